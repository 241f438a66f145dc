#pragma once
// Two users on one temporary server: ALICE writes to BOB, and BOB reads
// with his own mailbox open, as a running window would hold it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "text/hex_id.h"
#include "mail/attachment.h"
#include "mail/delivery.h"
#include "mail/reading.h"
#include "mail/user_table.h"
#include "scripted_desktop.h"
#include "server_fixture.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "text/ascii.h"

namespace mail_testing {

// An incoming message as another user's program wrote it.
struct Incoming {
  explicit Incoming(std::string comment_text = "Hello") : comment(std::move(comment_text)) {}
  Incoming& Body(std::string text) {
    body = std::move(text);
    return *this;
  }
  Incoming& From(std::string name) {
    sender = std::move(name);
    return *this;
  }
  Incoming& To(std::string ids) {
    recipients = std::move(ids);
    return *this;
  }
  Incoming& Ack() {
    ack = true;
    return *this;
  }
  Incoming& Attach(std::string bytes) {
    attachment = std::move(bytes);
    return *this;
  }

  std::string comment;
  std::string body = "Dear Bob";
  std::string sender = "ALICE";
  std::string recipients;  // empty: BOB alone
  bool ack = false;
  std::string attachment;  // bytes of the attached file; empty: none
};

// Writes `incoming` as path, as its sender's program does: the recipient
// list defaults to default_ids; an attachment goes through a file in scratch.
inline std::filesystem::path WriteIncoming(const Incoming& incoming, const std::filesystem::path& path,
                                           const std::string& default_ids, const std::string& sender_id,
                                           const std::filesystem::path& scratch) {
  store::CurrentMessage message;
  store::ResetCurrentMessage(message);
  message.RecipientIds = incoming.recipients.empty() ? default_ids : incoming.recipients;
  store::MailFileContent content;
  content.body = incoming.body;
  content.comment = incoming.comment;
  content.own_login_name = incoming.sender;
  content.own_object_id = sender_id;
  content.ack_requested = incoming.ack;
  EXPECT_TRUE(store::WriteMailFile(message, path, content));
  if (!incoming.attachment.empty()) {
    const std::string source = (scratch / "ATTACH.DAT").string();
    WriteFile(source, incoming.attachment);
    testing_support::ScriptedDesktop quiet;
    EXPECT_TRUE(mail::AppendAttachment(quiet, mail::AttachmentChoice::FromPath(source), source, path.string()));
  }
  return path;
}

class ReadingFixture : public testing::Test {
 protected:
  // BOB's id holds "100"; CARL's id 1001 contains it as a substring.
  static constexpr net::ObjectId kBobId = 0x100;
  static constexpr net::ObjectId kCarlId = 0x1001;

  void SetUp() override {
    alice_ = server_.AddUser("ALICE");
    bob_ = server_.AddUser("BOB", kBobId);
    carl_ = server_.AddUser("CARL", kCarlId);
    alice_station_ = &server_.LoginStation("ALICE");
    bob_station_ = &server_.LoginStation("BOB");
    table_ = mail::BuildUserTable(*bob_station_->client, bob_station_->sys_drive);
    const store::MailboxResult opened = store::Mailbox::OpenMailbox(server_.MailDirectory(bob_), text::HexId(bob_),
                                                                    mailbox_);
    ASSERT_TRUE(opened) << opened.detail;
    identity_ = std::make_unique<mail::Identity>(
        mail::Identity{*bob_station_->client, desktop_, text::HexId(bob_), "BOB", bob_station_->sys_drive,
                       bob_station_->sys_drive + "\\MAIL\\" + text::HexId(bob_) + "\\"});
    session_ = std::make_unique<mail::ReadingSession>(mail::ReadingSession{*identity_, mailbox_, table_});
  }

  std::filesystem::path BobDir() const { return server_.MailDirectory(bob_); }
  std::filesystem::path SlotPath(int slot) const { return BobDir() / mail::SlotFileName(slot); }

  // Writes message into BOB's slot.
  std::filesystem::path Put(int slot, const Incoming& incoming) {
    return WriteIncoming(incoming, SlotPath(slot), text::HexId8(bob_) + " ", text::HexId(alice_), server_.root());
  }

  mail::LoadResult Start() { return mail::StartReadingPass(*session_, reading_, Recorder()); }
  // Next with the answer to the keep question.
  mail::LoadResult Next(platform::Answer keep) {
    desktop_.ExpectBox(keep);
    return mail::NextMail(*session_, reading_, Recorder());
  }

  mail::ShowMailView Recorder() {
    return [this](const store::CurrentMessage& message, const mail::ShownMessage& shown) {
      shown_.push_back(shown.file_name + " " + std::string(text::Trim(message.header.Comment())));
    };
  }

  // The incoming files left in BOB's directory.
  std::vector<std::string> Slots() const { return IncomingNames(BobDir()); }

  // The subjects of BOB's archive, in chain order.
  std::vector<std::string> Archived() {
    std::vector<std::string> subjects;
    const store::ListResult list = mailbox_.ListEntries();
    EXPECT_TRUE(list.result) << list.result.detail;
    for (const store::EntryLine& line : list.entries) subjects.push_back(line.subject);
    return subjects;
  }

  std::vector<std::string> BoxTitles() const {
    std::vector<std::string> titles;
    for (const auto& shown : desktop_.boxes()) titles.push_back(shown.box.title);
    return titles;
  }

  MailServer server_;
  net::ObjectId alice_ = 0, bob_ = 0, carl_ = 0;
  Station* alice_station_ = nullptr;
  Station* bob_station_ = nullptr;
  mail::UserTable table_;
  store::Mailbox mailbox_;
  testing_support::ScriptedDesktop desktop_;
  std::unique_ptr<mail::Identity> identity_;
  std::unique_ptr<mail::ReadingSession> session_;
  mail::Reading reading_;
  mail::ReadingPass& pass_ = reading_.pass;
  store::CurrentMessage& message_ = reading_.message;
  std::string& current_mail_file_ = reading_.CurrentMailFile;
  std::vector<std::string> shown_;  // "MAIL02.IN Comment" per message shown
};

}  // namespace mail_testing
