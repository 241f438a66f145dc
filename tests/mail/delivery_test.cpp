#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "mail/delivery.h"
#include "scripted_desktop.h"
#include "server_fixture.h"
#include "store/mail_file.h"
#include "text/hex_id.h"
#include "text/ascii.h"

namespace mail {
namespace {

using mail_testing::MailServer;
using mail_testing::ReadFile;
using mail_testing::Station;
using mail_testing::WriteFile;
using platform::Answer;

class DeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ann_id_ = server_.AddUser("ANN");
    bob_id_ = server_.AddUser("BOB");
    ann_ = &server_.LoginStation("ANN");
    source_ = server_.MailDirectory(ann_id_) / "$$$.NTS";
    WriteFile(source_, "a finished message file\r\n" + std::string(300, 'm'));
  }

  DeliveryResult Deliver(std::string_view name, std::string_view id, bool notify = false) {
    const DeliveryEnvironment environment{*ann_->client, desktop_, ann_->sys_drive, " ANN "};
    return DeliverToUser(environment, ann_->sys_drive + "\\MAIL\\" + text::HexId(ann_id_) + "\\$$$.nts", name, id,
                         notify);
  }

  void ExpectNotSentBox(const std::string& name) {
    ASSERT_EQ(desktop_.boxes().size(), 1u);
    const platform::MessageBoxSpec& box = desktop_.boxes()[0].box;
    EXPECT_EQ(box.text, "Mail Not Sent To User " + name + "\r\n\r\n Directory may be full or Mail Dir does not exist.");
    EXPECT_EQ(box.title, "Corvane Kestrel");
    EXPECT_EQ(box.icon, platform::Icon::Information);
  }

  MailServer server_;
  net::ObjectId ann_id_ = 0;
  net::ObjectId bob_id_ = 0;
  Station* ann_ = nullptr;
  std::filesystem::path source_;
  testing_support::ScriptedDesktop desktop_;
};

TEST_F(DeliveryTest, FillsTheFirstFreeSlotsWithTheSourceBytes) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  for (int slot = 0; slot < 3; ++slot) {
    const DeliveryResult result = Deliver("BOB", text::HexId8(bob_id_));
    ASSERT_TRUE(result);
    EXPECT_EQ(result.slot, slot);
  }
  EXPECT_EQ(MailServer::Names(bob_dir), (std::vector<std::string>{"MAIL00.IN", "MAIL01.IN", "MAIL02.IN"}));
  EXPECT_EQ(ReadFile(bob_dir / "MAIL02.IN"), ReadFile(source_));
  EXPECT_TRUE(desktop_.boxes().empty());
}

TEST_F(DeliveryTest, TakenSlotsAreSkippedAndNeverOverwritten) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  WriteFile(bob_dir / "MAIL00.IN", "first");
  WriteFile(bob_dir / "MAIL01.IN", "second");
  const DeliveryResult result = Deliver("BOB", text::HexId8(bob_id_));
  EXPECT_EQ(result.slot, 2);
  EXPECT_EQ(ReadFile(bob_dir / "MAIL00.IN"), "first");
  EXPECT_EQ(ReadFile(bob_dir / "MAIL01.IN"), "second");
  EXPECT_EQ(ReadFile(bob_dir / "MAIL02.IN"), ReadFile(source_));
}

TEST_F(DeliveryTest, FullDirectoryGetsNothingAndNoBroadcast) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  for (int slot = 0; slot < kSlotCount; ++slot) WriteFile(bob_dir / SlotFileName(slot), "taken");
  Station& bob = server_.LoginStation("BOB");
  desktop_.ExpectBox(Answer::Ok);

  const DeliveryResult result = Deliver("BOB", text::HexId8(bob_id_), true);

  EXPECT_FALSE(result);
  EXPECT_EQ(result.broadcasts, 0);
  ExpectNotSentBox("BOB");
  EXPECT_EQ(MailServer::Names(bob_dir).size(), 100u);  // no temporary file left
  EXPECT_TRUE(bob.client->TakeBroadcastMessages().empty());
}

TEST_F(DeliveryTest, LeadingZerosOfTheIdAreDroppedFromTheDirectoryName) {
  ASSERT_EQ(server_.AddUser("CARL", 0x1A2B3), 0x1A2B3u);
  EXPECT_EQ(Deliver("CARL", "0001A2B3").slot, 0);
  EXPECT_TRUE(std::filesystem::exists(server_.MailDirectory(0x1A2B3) / "MAIL00.IN"));
}

TEST_F(DeliveryTest, AnIdWithNothingLeftOrAMissingDirectoryIsAFailedDelivery) {
  const auto mail_root = server_.volume() / "MAIL";
  for (const std::string_view id : {"00000000", "", "0000DEAD", "../BOB"}) {
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    const DeliveryEnvironment environment{*ann_->client, desktop, ann_->sys_drive, "ANN"};
    EXPECT_FALSE(DeliverToUser(environment, source_.string(), "NOBODY", id, false)) << id;
    EXPECT_EQ(desktop.boxes().size(), 1u) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(mail_root / "MAIL00.IN"));
  EXPECT_TRUE(MailServer::Names(server_.MailDirectory(bob_id_)).empty());
}

TEST_F(DeliveryTest, BroadcastArrivesOnEachOfThreeConnections) {
  std::vector<Station*> bob;
  for (int i = 0; i < 3; ++i) bob.push_back(&server_.LoginStation("BOB"));

  const DeliveryResult result = Deliver("BOB", text::HexId8(bob_id_), true);

  EXPECT_EQ(result.broadcasts, 3);
  std::set<net::ConnectionNumber> connections;
  for (Station* station : bob) {
    const auto messages = station->client->TakeBroadcastMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "You Have Received New Mail From User ANN");
    connections.insert(messages[0].connection);
  }
  EXPECT_EQ(connections.size(), 3u);
}

TEST_F(DeliveryTest, AtMostTenConnectionsAreTold) {
  std::vector<Station*> bob;
  for (int i = 0; i < 11; ++i) bob.push_back(&server_.LoginStation("BOB"));

  EXPECT_EQ(Deliver("BOB", text::HexId8(bob_id_), true).broadcasts, 10);
  std::size_t told = 0;
  for (Station* station : bob) told += station->client->TakeBroadcastMessages().size();
  EXPECT_EQ(told, 10u);
}

TEST_F(DeliveryTest, NoBroadcastWithoutNotifyOrWhenNotLoggedIn) {
  EXPECT_EQ(Deliver("BOB", text::HexId8(bob_id_), true).broadcasts, 0);  // BOB is not logged in
  Station& bob = server_.LoginStation("BOB");
  EXPECT_EQ(Deliver("BOB", text::HexId8(bob_id_), false).broadcasts, 0);
  EXPECT_TRUE(bob.client->TakeBroadcastMessages().empty());
  EXPECT_EQ(MailServer::Names(server_.MailDirectory(bob_id_)).size(), 2u);
}

TEST_F(DeliveryTest, CopyMailFileNeverReplacesATarget) {
  const auto target = (server_.MailDirectory(bob_id_) / "MAIL05.IN").string();
  EXPECT_TRUE(CopyMailFile(source_.string(), target));
  EXPECT_EQ(ReadFile(target), ReadFile(source_));
  WriteFile(source_, "changed");
  EXPECT_FALSE(CopyMailFile(source_.string(), target));
  EXPECT_NE(ReadFile(target), "changed");
  EXPECT_FALSE(CopyMailFile(source_.string() + ".absent", target + "X"));
  EXPECT_EQ(MailServer::Names(server_.MailDirectory(bob_id_)), (std::vector<std::string>{"MAIL05.IN"}));
}

// Lines of at most 70 bytes come back from a message file as they went in.
std::string BodyFor(const std::string& tag, int sender, int m) {
  std::string body = "Body of " + tag;
  for (int line = 0; line < 3 + m; ++line) body += "\r\n" + std::string(60, static_cast<char>('a' + sender));
  return body;
}

// Ten senders at once, nine messages each, all to BOB.
TEST_F(DeliveryTest, ConcurrentSendersNeverShareASlot) {
  constexpr int kSenders = 10;
  constexpr int kMessages = 9;
  const std::string bob_id = text::HexId8(bob_id_);
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int sender = 0; sender < kSenders; ++sender) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) < 0) ::_exit(3);
      net::EmulatedNetWare client(ann_->dir);
      testing_support::ScriptedDesktop desktop;
      const DeliveryEnvironment environment{client, desktop, ann_->sys_drive, "ANN"};
      const std::string ann_hex = text::HexId(ann_id_);
      int failures = 0;
      for (int m = 0; m < kMessages; ++m) {
        store::CurrentMessage message;
        store::ResetCurrentMessage(message);
        message.RecipientIds = bob_id + " ";
        const std::string tag = "P" + std::to_string(sender) + " M" + std::to_string(m);
        const std::string body = BodyFor(tag, sender, m);
        store::MailFileContent content;
        content.body = body;
        content.comment = tag;
        content.own_login_name = "ANN";
        content.own_object_id = ann_hex;
        const auto file = server_.MailDirectory(ann_id_) / ("$P" + std::to_string(sender) + ".NTS");
        if (!store::WriteMailFile(message, file, content) || !DeliverToUser(environment, file, "BOB", bob_id, false)) {
          ++failures;
        }
      }
      ::_exit(failures == 0 && desktop.boxes().empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // every child starts now
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const auto bob_dir = server_.MailDirectory(bob_id_);
  std::vector<std::string> expected_names;
  for (int slot = 0; slot < kSenders * kMessages; ++slot) expected_names.push_back(SlotFileName(slot));
  EXPECT_EQ(MailServer::Names(bob_dir), expected_names);  // ninety slots, no temporary file

  std::set<std::string> tags;
  for (const std::string& name : expected_names) {
    store::CurrentMessage message;
    const store::ReadMailResult read = store::ReadMailFile(message, bob_dir / name, text::HexId(bob_id_));
    ASSERT_TRUE(read.loaded()) << name;
    const std::string tag(text::TrimTrailingSpaces(message.header.Comment()));
    const int sender = tag[1] - '0';
    const int m = std::stoi(tag.substr(4));
    EXPECT_EQ(message.text, BodyFor(tag, sender, m));
    EXPECT_EQ(message.RecipientIds, bob_id + "  ");  // the blank before FFFFFFFF comes back too
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kSenders * kMessages));
}

}  // namespace
}  // namespace mail
