/*
 * Checks how picked table rows become a list of recipient ids, and then the whole send against a
 * temporary emulated server. The first test feeds a fixed table straight to ResolveRecipientIds.
 * The fixture tests log ANN in, build a request from names, call SendMessage, and judge it by its
 * result, the message boxes shown and the files left in the mail directories. Message boxes are
 * scripted, so expected answers are queued before the send that shows them. The user table is a
 * snapshot, so a test that adds a user or group rebuilds it before making its request.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mail/send.h"
#include "scripted_desktop.h"
#include "server_fixture.h"
#include "store/mail_file.h"
#include "text/hex_id.h"
#include "text/ascii.h"

namespace mail {
namespace {

UserRow User(const std::string& name, const std::string& id) { return {FitDisplayName(name), id, {}}; }
// Member ids are written as eight digits, each followed by a space, which is also the form of the
// id list that ResolveRecipientIds returns.
UserRow Group(const std::string& name, const std::string& id, const std::string& members) {
  return {FitDisplayName("[Grp] " + name), id, members};
}

// Sorted as BuildUserTable leaves it. The sender is ANN (id B).
const UserTable& Table() {
  // The cases below pick rows by position, from 0 for ANN to 5 for STAFF, so inserting or moving a
  // row changes what they mean. The groups come last because "[" sorts after the capital letters.
  static const UserTable table = {
      User("ANN", "0000000B"),
      User("BOB", "0000000C"),
      User("CARL", "0000000D"),
      Group("EMPTY", "00000020", ""),  // unreadable member list: looks like a user
      Group("GHOSTS", "00000021", "00000099 00000000 "),
      Group("STAFF", "00000022", "0000000B 0000000D 00000000 "),
  };
  return table;
}

TEST(ResolveRecipientIds, ExpandsGroupsInTableOrderWithoutDuplicatesOrTheSender) {
  struct Case {
    std::vector<std::size_t> picked;
    std::string ids;
  };
  // The sender is passed as "B" while the rows hold "0000000B", so the match must not depend on
  // leading zeros. For {5, 1, 1, 99}, BOB's row 1 precedes STAFF's row 5 and gives 0000000C first.
  // STAFF then adds only 0000000D, because its other ids are the sender's and 00000000, which no
  // row has.
  const Case cases[] = {
      {{1}, "0000000C "},
      {{5, 2}, "0000000D "},                  // CARL picked and in STAFF: once
      {{5}, "0000000D "},                     // the sender is never added through a group
      {{0, 5}, "0000000B 0000000D "},         // picked by name, the sender is a recipient
      {{4}, ""},                              // no member is a row of the table
      {{3}, "00000020 "},                     // empty member list: the group's own id
      {{5, 1, 1, 99}, "0000000C 0000000D "},  // first mention in table order; rows out of range ignored
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveRecipientIds(Table(), c.picked, "B"), c.ids) << testing::PrintToString(c.picked);
  }
}

using mail_testing::MailServer;
using mail_testing::ReadFile;
using mail_testing::Station;
using mail_testing::WriteFile;
using platform::Answer;

// ANN sends; BOB and CARL receive; STAFF holds all three.
class SendMessageTest : public testing::Test {
 protected:
  // The order matters: the cast must exist before ANN can log in, and the table and session both
  // need her station's client and drive.
  void SetUp() override {
    const MailServer::Cast cast = server_.AddCast();
    ann_ = cast.ann;
    bob_ = cast.bob;
    carl_ = cast.carl;
    station_ = &server_.LoginStation("ANN");
    table_ = BuildUserTable(*station_->client, station_->sys_drive);
    session_ = std::make_unique<Identity>(Identity{*station_->client, desktop_, text::HexId(ann_), "ANN",
                                                   station_->sys_drive,
                                                   station_->sys_drive + "\\MAIL\\" + text::HexId(ann_) + "\\"});
    store::ResetCurrentMessage(message_);
  }

  // Groups are named without their "[Grp] " prefix. A name that is not found fails the test but
  // does not stop it: the negative row becomes a huge index, which recipient resolution ignores as
  // out of range.
  SendRequest Request(std::vector<std::string> names, SendOptions options = {}) {
    SendRequest request{table_, {}, options, {}, body_, comment_, std::string(kOutgoingMailFile), {}};
    for (const std::string& name : names) {
      const int row = FindUserRow(table_, name);
      EXPECT_GE(row, 0) << name;
      request.picked_rows.push_back(static_cast<std::size_t>(row));
    }
    return request;
  }

  // Declared first and so destroyed last, after the session and the desktop that tests use with
  // it.
  MailServer server_;
  net::ObjectId ann_ = 0, bob_ = 0, carl_ = 0;
  // Owned by server_, which keeps each station in its own allocation, so this pointer stays valid
  // when a test logs in a second station.
  Station* station_ = nullptr;
  UserTable table_;
  testing_support::ScriptedDesktop desktop_;
  std::unique_ptr<Identity> session_;
  store::CurrentMessage message_;
  // A recognisable starting value: the tests compare it after a send to show that the caller's
  // current file name is left as it was, whether the send succeeds or stops.
  std::string current_mail_file_ = "[Reply]";
  std::string body_ = "Hello\r\nSecond line";
  std::string comment_ = "Greetings";
};

TEST_F(SendMessageTest, DeliversOnceToEachRecipientAndCleansUp) {
  SendRequest request = Request({"BOB", "STAFF"}, {.acknowledgment = true, .attach = false, .notify = false});
  std::vector<std::string> captions;
  request.set_caption = [&](std::string_view caption) { captions.emplace_back(caption); };

  const SendResult result = SendMessage(*session_, message_, current_mail_file_, request);

  // Sent only says that the send ran through to its deliveries. Whether each one succeeded is a
  // separate question, answered by AllDelivered.
  EXPECT_EQ(result.outcome, SendOutcome::Sent);
  EXPECT_TRUE(result.AllDelivered());
  // BOB is picked directly and is also in STAFF, yet his id appears once. ANN's is dropped because
  // she is only reached through the group.
  EXPECT_EQ(message_.RecipientIds, text::HexId8(bob_) + " " + text::HexId8(carl_) + " ");
  ASSERT_EQ(result.deliveries.size(), 2u);
  EXPECT_EQ(result.deliveries[0].name, "BOB");
  EXPECT_EQ(result.deliveries[1].name, "CARL");
  EXPECT_EQ(server_.Inbox(bob_), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(server_.Inbox(carl_), std::vector<std::string>{"MAIL00.IN"});
  // Never to the sender through a group; outgoing file removed, the send recorded for a recall.
  EXPECT_EQ(server_.Inbox(ann_), std::vector<std::string>{text::HexId(ann_) + ".SNT"});
  EXPECT_EQ(current_mail_file_, "[Reply]");
  EXPECT_EQ(captions, std::vector<std::string>{"Sending Mail Messages......"});
  EXPECT_TRUE(desktop_.boxes().empty());
  EXPECT_FALSE(desktop_.busy());

  // CARL's copy is read back because she was reached only through STAFF, so this covers group
  // expansion as well as the stored content.
  const store::CurrentMessage received = server_.Received(carl_);
  EXPECT_EQ(received.text, body_);
  EXPECT_EQ(std::string(text::TrimTrailingSpaces(received.header.Comment())), "Greetings");
  EXPECT_EQ(std::string(text::TrimTrailingSpaces(received.header.SenderName())), "ANN");
  EXPECT_TRUE(received.header.AckBitSet());
}

TEST_F(SendMessageTest, TheSenderPickedByNameGetsACopy) {
  const SendResult result = SendMessage(*session_, message_, current_mail_file_, Request({"ANN", "STAFF"}));
  EXPECT_TRUE(result.AllDelivered());
  // The inbox listing is sorted by name, and a name starting with a hex digit comes before
  // "MAIL00.IN".
  EXPECT_EQ(server_.Inbox(ann_), (std::vector<std::string>{text::HexId(ann_) + ".SNT", "MAIL00.IN"}));
  EXPECT_EQ(server_.Inbox(bob_).size(), 1u);
}

TEST_F(SendMessageTest, NoRecipientsIsRefusedAndNothingIsWritten) {
  server_.AddGroup("GHOSTS");
  // The table from SetUp predates GHOSTS, and without this rebuild the name would not be found.
  table_ = BuildUserTable(*station_->client, station_->sys_drive);
  desktop_.ExpectBox(Answer::Ok);
  for (auto names : {std::vector<std::string>{}, std::vector<std::string>{"GHOSTS"}}) {
    // The box for the empty selection is queued above the loop; this queues the one for GHOSTS.
    // Boxes accumulate over both sends, so index 1 below belongs to GHOSTS.
    if (!names.empty()) desktop_.ExpectBox(Answer::Ok);
    const SendResult result = SendMessage(*session_, message_, current_mail_file_, Request(names));
    EXPECT_EQ(result.outcome, SendOutcome::NoNamesSelected);
  }
  ASSERT_EQ(desktop_.boxes().size(), 2u);
  EXPECT_EQ(desktop_.boxes()[1].box.text, "No Names Selected !");
  EXPECT_EQ(desktop_.boxes()[1].box.title, "Send Error !");
  EXPECT_EQ(desktop_.boxes()[1].box.icon, platform::Icon::Stop);
  EXPECT_EQ(desktop_.beeps(), 2);
  // Neither an outgoing file nor a recall record may remain, so the refusal has to come before the
  // first write.
  EXPECT_TRUE(server_.Inbox(ann_).empty());
  EXPECT_EQ(current_mail_file_, "[Reply]");
}

TEST_F(SendMessageTest, OutgoingFileThatCannotBeWrittenStopsTheSend) {
  std::filesystem::create_directory(server_.MailDirectory(ann_) / "$$$.NTS");  // in the way of the rename
  desktop_.ExpectBox(Answer::Ok);
  const SendResult result = SendMessage(*session_, message_, current_mail_file_, Request({"BOB"}));
  EXPECT_EQ(result.outcome, SendOutcome::CannotWriteMailFile);
  ASSERT_EQ(desktop_.boxes().size(), 1u);
  EXPECT_EQ(desktop_.boxes()[0].box.text,
            "Cannot create mail file in Your ObjectId directory !\r\nCheck your user Rights ?");
  EXPECT_EQ(desktop_.boxes()[0].box.title, "File Error !");
  EXPECT_EQ(desktop_.boxes()[0].box.detail, "open: Not a regular file");  // the real cause, for a tool's line
  EXPECT_TRUE(server_.Inbox(bob_).empty());
  EXPECT_EQ(current_mail_file_, "[Reply]");
}

TEST_F(SendMessageTest, AttachmentTravelsAfterTheBodyRecords) {
  const std::string path = (server_.root() / "Quarterly Figures.xls").string();
  std::string bytes;
  // The pattern repeats every 251 bytes, a prime, so it never lines up with power-of-two blocks:
  // byte 256 is 5, not 0. A block that is repeated or shifted by such a size would therefore show
  // up in the comparison.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i % 251);
  WriteFile(path, bytes);
  SendRequest request = Request({"BOB"}, {.attach = true});
  request.attachment = AttachmentChoice::FromPath(path);

  const SendResult result = SendMessage(*session_, message_, current_mail_file_, request);

  EXPECT_TRUE(result.AllDelivered());
  EXPECT_TRUE(result.attachment_sent);
  const store::CurrentMessage received = server_.Received(bob_);
  // The header keeps the first 12 characters of the file name, counting the space.
  EXPECT_EQ(received.header.AttachmentName(), "Quarterly Fi");
  const std::string file = ReadFile(server_.MailDirectory(bob_) / "MAIL00.IN");
  // The attachment's start is computed from the number of body records in the received header.
  // Taking everything from there to the end of the file also proves that nothing follows the
  // attachment.
  const auto offset = store::AttachmentOffset(static_cast<std::uint64_t>(received.header.BodyRecordCount()));
  EXPECT_EQ(file.substr(offset), bytes);
}

TEST_F(SendMessageTest, LargeAttachmentIsAnnouncedAtTheSendAndAgainWhenAppended) {
  const std::string path = (server_.root() / "LARGE.BIN").string();
  mail_testing::MakeFileOfSize(path, 2'000'001);
  SendRequest request = Request({"BOB"}, {.attach = true});
  request.attachment = AttachmentChoice::FromPath(path);
  desktop_.ExpectBox(Answer::Ok);
  desktop_.ExpectBox(Answer::Ok);

  EXPECT_TRUE(SendMessage(*session_, message_, current_mail_file_, request).AllDelivered());
  ASSERT_EQ(desktop_.boxes().size(), 2u);
  for (const auto& shown : desktop_.boxes()) EXPECT_EQ(shown.box.title, "Information !");
  // The length is held as a floating-point number, which represents whole numbers of this size
  // exactly, so plain equality is sound.
  EXPECT_EQ(server_.Received(bob_).header.AttachmentLength(), 2'000'001.0);
}

TEST_F(SendMessageTest, RefusedAttachmentStopsBeforeAnythingIsWritten) {
  const std::string path = (server_.root() / "EMPTY.TXT").string();
  WriteFile(path, "");
  SendRequest request = Request({"BOB"}, {.attach = true});
  request.attachment = AttachmentChoice::FromPath(path);
  desktop_.ExpectBox(Answer::Ok);

  EXPECT_EQ(SendMessage(*session_, message_, current_mail_file_, request).outcome, SendOutcome::AttachmentRefused);
  EXPECT_EQ(desktop_.boxes()[0].box.title, "Atachment Error !");
  // ANN's directory is checked too, since an outgoing file would be written there before any
  // delivery.
  EXPECT_TRUE(server_.Inbox(ann_).empty());
  EXPECT_TRUE(server_.Inbox(bob_).empty());
}

// The attachment passes its checks but cannot be copied: the user decides.
TEST_F(SendMessageTest, LockedAttachmentAsksWhetherToSendWithoutIt) {
  const std::string path = (server_.root() / "LOCKED.DOC").string();
  WriteFile(path, "in use");
  const int holder = ::open(path.c_str(), O_RDWR);
  // Zeroed fields make the lock cover the whole file from its start, and an open file description
  // lock requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  // An ordinary fcntl lock belongs to the process and would not conflict with the send, which runs
  // in this same process. A lock on the open file description does conflict with another open of
  // the file. A write lock needs the descriptor open for writing, and the lock lasts until holder
  // is closed after the loop.
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);

  // No has to come first: it leaves both mail directories empty for the second round. After Yes,
  // the recall record and BOB's mail would still be there and the empty checks for No would fail.
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    SendRequest request = Request({"BOB"}, {.attach = true});
    request.attachment = AttachmentChoice::FromPath(path);
    desktop_.ExpectBox(Answer::Ok);  // "File Attachment Locked By Another Application."
    desktop_.ExpectBox(answer);
    const SendResult result = SendMessage(*session_, message_, current_mail_file_, request);
    // Boxes accumulate over the rounds, two per send, so the question is the last one rather than
    // a fixed index.
    const platform::MessageBoxSpec& question = desktop_.boxes().back().box;
    EXPECT_EQ(question.text, "Continue to send Mail without attachment");
    EXPECT_EQ(question.title, "Warrning No Attachment !");
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(question.icon, platform::Icon::Question);
    // The outgoing file is gone; a send that went is recorded for a recall.
    EXPECT_EQ(server_.Inbox(ann_),
              answer == Answer::No ? std::vector<std::string>{} : std::vector<std::string>{text::HexId(ann_) + ".SNT"});
    EXPECT_EQ(current_mail_file_, "[Reply]");
    if (answer == Answer::No) {
      EXPECT_EQ(result.outcome, SendOutcome::StoppedWithoutAttachment);
      EXPECT_TRUE(server_.Inbox(bob_).empty());
    } else {
      EXPECT_TRUE(result.AllDelivered());
      EXPECT_FALSE(result.attachment_sent);
      EXPECT_EQ(server_.Received(bob_).header.AttachmentLength(), 0.0);
    }
  }
  ::close(holder);
}

TEST_F(SendMessageTest, AFailedDeliveryDoesNotStopTheOthers) {
  // Occupying every slot name leaves no free file name for BOB's delivery, while CARL's directory
  // stays empty.
  for (int slot = 0; slot < kSlotCount; ++slot) WriteFile(server_.MailDirectory(bob_) / SlotFileName(slot), "x");
  desktop_.ExpectBox(Answer::Ok);

  const SendResult result = SendMessage(*session_, message_, current_mail_file_, Request({"BOB", "CARL"}));

  EXPECT_EQ(result.outcome, SendOutcome::Sent);
  EXPECT_FALSE(result.AllDelivered());
  ASSERT_EQ(result.deliveries.size(), 2u);
  // Deliveries keep table order, so the failed one is BOB's and the one after it is CARL's.
  EXPECT_FALSE(result.deliveries[0].result);
  EXPECT_TRUE(result.deliveries[1].result);
  EXPECT_EQ(desktop_.boxes()[0].box.text,
            "Mail Not Sent To User BOB\r\n\r\n Directory may be full or Mail Dir does not exist.");
  EXPECT_EQ(server_.Inbox(carl_), std::vector<std::string>{"MAIL00.IN"});
}

// The recipient table shows 25 characters of a login name; the server knows
// the user by the whole name, and that is what finds the connections.
TEST_F(SendMessageTest, ALoginNameLongerThanTheTableShowsStillGetsTheBroadcast) {
  const std::string long_name = "FREDERICKA_VON_ALTENBURG_2";  // 26 characters
  server_.AddUser(long_name);
  // She has to be logged in when the mail is sent, since a broadcast goes to a connection. This
  // one station accounts for the single broadcast counted below.
  Station& fredericka = server_.LoginStation(long_name);
  table_ = BuildUserTable(*station_->client, station_->sys_drive);

  // The name asked for is the 25-character form without the final "2", as a user would pick it
  // from the table.
  const SendResult result = SendMessage(*session_, message_, current_mail_file_,
                                        Request({"FREDERICKA_VON_ALTENBURG_"}, {.notify = true}));

  ASSERT_TRUE(result.AllDelivered());
  EXPECT_EQ(result.deliveries[0].name, "FREDERICKA_VON_ALTENBURG_");  // as the table shows it
  EXPECT_EQ(result.deliveries[0].result.broadcasts, 1);
  const auto messages = fredericka.client->TakeBroadcastMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "You Have Received New Mail From User ANN");
}

}  // namespace
}  // namespace mail
