/*
 * Sends message files from one user, ANN, into other users' mail directories on an emulated
 * server, then checks the files, results, boxes and broadcasts. DeliveryTest prepares the server,
 * a source file and a call for one recipient; BatchDeliveryTest builds on it to send to three at
 * once. Some tests record or fail single system calls, and others fork real sender processes. A
 * forked child reports through its exit status or a pipe, because a gtest failure inside it would
 * not reach the parent.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <map>
#include <random>
#include <set>

#include "forwarding_client.h"
#include "mail/delivery.h"
#include "posix/fault.h"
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

// ANN is logged in from the start and owns the outgoing file. BOB has a mail directory but no
// connection, so a test that expects broadcasts must log him in itself.
class DeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ann_id_ = server_.AddUser("ANN");
    bob_id_ = server_.AddUser("BOB");
    ann_ = &server_.LoginStation("ANN");
    source_ = server_.MailDirectory(ann_id_) / "$$$.NTS";
    // Plain text is enough, since the tests that send this file compare its bytes and do not parse
    // it.
    WriteFile(source_, "a finished message file\r\n" + std::string(300, 'm'));
  }

  // ANN as the sender, on `client` with `desktop`.
  Identity Ann(net::NetWareClient& client, platform::Desktop& desktop, std::string login = "ANN") const {
    const std::string id = text::HexId(ann_id_);
    return {client, desktop, id, std::move(login), ann_->sys_drive, ann_->sys_drive + "\\MAIL\\" + id + "\\"};
  }

  // The login name is padded and the path is in drive form with a lower-case extension. Each call
  // therefore also relies on the path reaching the $$$.NTS written by SetUp, and the broadcast
  // tests on the blanks being dropped, as they expect "From User ANN".
  DeliveryResult Deliver(std::string_view name, std::string_view id, bool notify = false) {
    const Identity environment = Ann(*ann_->client, desktop_, " ANN ");
    return DeliverToUser(environment, ann_->sys_drive + "\\MAIL\\" + text::HexId(ann_id_) + "\\$$$.nts", name, id,
                         notify);
  }

  // A failed ASSERT leaves only this helper, so the calling test goes on after it.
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
  // Points at a station held by server_; the fixture does not own it.
  Station* ann_ = nullptr;
  std::filesystem::path source_;
  testing_support::ScriptedDesktop desktop_;
};

// Slots are numbered from zero and appear in the file name with two digits, so slot 2 is
// MAIL02.IN.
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

// BOB is logged in and notify is set, so the missing broadcast can only come from the failed
// delivery. The names in his directory must still number exactly 100, the slots filled beforehand.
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

// The user's id is 0x1A2B3, so the eight-digit "0001A2B3" has to lead to the directory 1A2B3.
TEST_F(DeliveryTest, LeadingZerosOfTheIdAreDroppedFromTheDirectoryName) {
  ASSERT_EQ(server_.AddUser("CARL", 0x1A2B3), 0x1A2B3u);
  EXPECT_EQ(Deliver("CARL", "0001A2B3").slot, 0);
  EXPECT_TRUE(std::filesystem::exists(server_.MailDirectory(0x1A2B3) / "MAIL00.IN"));
}

TEST_F(DeliveryTest, AnIdWithNothingLeftOrAMissingDirectoryIsAFailedDelivery) {
  const auto mail_root = server_.volume() / "MAIL";
  // The first two ids have nothing left once leading zeros are dropped. Joined to the path they
  // would name MAIL itself, which does exist, hence the check below that no MAIL00.IN turns up
  // there. "0000DEAD" belongs to no user, and "../BOB" is not a hex number.
  for (const std::string_view id : {"00000000", "", "0000DEAD", "../BOB"}) {
    testing_support::ScriptedDesktop desktop;
    desktop.ExpectBox(Answer::Ok);
    const Identity environment = Ann(*ann_->client, desktop);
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
  // The set reaches three only if each message names a different connection.
  EXPECT_EQ(connections.size(), 3u);
}

// Eleven logins make one too many. Only the total is checked, so which connection is left out
// stays open.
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
  // Both deliveries succeeded; a missing broadcast is not a failed delivery.
  EXPECT_EQ(MailServer::Names(server_.MailDirectory(bob_id_)).size(), 2u);
}

// The source is changed between the two copies, so an overwritten target would show in its bytes.
// The last call checks that a missing source does not leave an empty target behind.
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
  // The letter depends on the sender and the length on the message: sender 2, message 4 gives
  // seven lines of 'c'. Text mixed up between two messages would therefore not match.
  for (int line = 0; line < 3 + m; ++line) body += "\r\n" + std::string(60, static_cast<char>('a' + sender));
  return body;
}

// Ten senders at once, nine messages each, all to BOB.
TEST_F(DeliveryTest, ConcurrentSendersNeverShareASlot) {
  // Both numbers stay small for a reason: the tag "P3 M7" is taken apart by position below, which
  // needs a one-digit sender, and 10 * 9 = 90 messages fit into the 100 slots.
  constexpr int kSenders = 10;
  constexpr int kMessages = 9;
  const std::string bob_id = text::HexId8(bob_id_);
  // This pipe is a starting gate. No one writes to it: the children block in read until the last
  // copy of the write end is closed, and then all of them see end of file.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int sender = 0; sender < kSenders; ++sender) {
    // A child leaves through _exit, which runs no destructors, so it does not tear down its forked
    // copy of the fixture while the others still need the directories.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      // End of file returns 0 and is the start signal; only a negative result is an error. The
      // child had to close its own copy of the write end first, or the read would never end.
      if (::read(start[0], &go, 1) < 0) ::_exit(3);
      // Each child opens its own client on ANN's station instead of using the one copied by fork.
      net::EmulatedNetWare client(ann_->dir);
      testing_support::ScriptedDesktop desktop;
      const Identity environment = Ann(client, desktop);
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
        // The file is named after the sender, so the children do not write over each other's. It
        // is reused for all nine messages, which is possible because DeliverToUser has returned
        // before the next one is written.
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
  // All children must have ended before the directory is listed, or unfinished deliveries would be
  // counted.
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
    // In "P3 M7" the sender is the character at index 1 and the message number starts at index 4.
    const int sender = tag[1] - '0';
    const int m = std::stoi(tag.substr(4));
    EXPECT_EQ(message.text, BodyFor(tag, sender, m));
    EXPECT_EQ(message.RecipientIds, bob_id + "  ");  // the blank before FFFFFFFF comes back too
    tags.insert(tag);
  }
  // Ninety slots with ninety different tags mean that no message was lost and none was stored
  // twice.
  EXPECT_EQ(tags.size(), static_cast<std::size_t>(kSenders * kMessages));
}

// BOB, CARL and DAN receive from ANN in one batch.
class BatchDeliveryTest : public DeliveryTest {
 protected:
  // The base SetUp runs first, since it creates the server's users ANN and BOB and sets bob_id_.
  // recipients_ and ids_ keep the same order: results[i], ids_[i] and bit i of the mask in the
  // kill test stand for the same user.
  void SetUp() override {
    DeliveryTest::SetUp();
    carl_id_ = server_.AddUser("CARL");
    dan_id_ = server_.AddUser("DAN");
    recipients_ = {
        {"BOB", text::HexId8(bob_id_), {}}, {"CARL", text::HexId8(carl_id_), {}}, {"DAN", text::HexId8(dan_id_), {}}};
    ids_ = {bob_id_, carl_id_, dan_id_};
  }

  // The desktop is a parameter so that a test which repeats the batch can count the boxes of each
  // round separately.
  std::vector<DeliveryResult> DeliverAll(testing_support::ScriptedDesktop& desktop) {
    const Identity environment = Ann(*ann_->client, desktop);
    return DeliverToUsers(environment, source_.string(), recipients_, false);
  }

  // Removes every name, including temporary files left by a killed sender, so each round starts
  // again at MAIL00.IN. Names returns a finished list, so removing files inside the loop does not
  // disturb it.
  void EmptyInboxes() {
    for (const net::ObjectId id : ids_) {
      for (const std::string& name : MailServer::Names(server_.MailDirectory(id))) {
        std::filesystem::remove(server_.MailDirectory(id) / name);
      }
    }
  }

  net::ObjectId carl_id_ = 0;
  net::ObjectId dan_id_ = 0;
  std::vector<Recipient> recipients_;
  std::vector<net::ObjectId> ids_;
};

// Results and boxes come in recipient order, each box with its cause.
TEST_F(BatchDeliveryTest, ResultsAndBoxesKeepRecipientOrder) {
  for (int slot = 0; slot < kSlotCount; ++slot) WriteFile(server_.MailDirectory(carl_id_) / SlotFileName(slot), "x");
  // From here on the results no longer line up with ids_: 0 is GHOST, 1 BOB, 2 CARL and 3 DAN.
  // Each failing recipient is followed by a good one, so a batch that stopped at the first failure
  // would be noticed.
  recipients_.insert(recipients_.begin(), Recipient{"GHOST", "0000BEEF", {}});
  desktop_.ExpectBox(Answer::Ok);
  desktop_.ExpectBox(Answer::Ok);

  const std::vector<DeliveryResult> results = DeliverAll(desktop_);

  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].failure, DeliveryFailure::NoDirectory);
  EXPECT_TRUE(results[1]);
  EXPECT_EQ(results[2].failure, DeliveryFailure::DirectoryFull);
  EXPECT_TRUE(results[3]);
  ASSERT_EQ(desktop_.boxes().size(), 2u);
  EXPECT_EQ(desktop_.boxes()[0].box.text,
            "Mail Not Sent To User GHOST\r\n\r\n Directory may be full or Mail Dir does not exist.");
  // The text has the same wording for both failures; only `detail` tells a missing directory from
  // a full one.
  EXPECT_EQ(desktop_.boxes()[0].box.detail, "no such mail directory");
  EXPECT_EQ(desktop_.boxes()[1].box.text,
            "Mail Not Sent To User CARL\r\n\r\n Directory may be full or Mail Dir does not exist.");
  EXPECT_EQ(desktop_.boxes()[1].box.detail, "all 100 slots are taken");
  EXPECT_EQ(ReadFile(server_.MailDirectory(dan_id_) / "MAIL00.IN"), ReadFile(source_));
}

// The recipients' connections come from one read of the connection table
// for the whole send; a client without the table is asked per recipient.
TEST_F(BatchDeliveryTest, OneConnectionTableReadTellsEveryRecipient) {
  Station& bob = server_.LoginStation("BOB");
  Station& carl = server_.LoginStation("CARL");
  Station& carl_again = server_.LoginStation("CARL");
  // The second round repeats the send with a client that has no table. The stations stay logged
  // in, so the same broadcast counts are expected.
  for (const bool has_table : {true, false}) {
    EmptyInboxes();
    mail_testing::ForwardingClient client(*ann_->client, has_table);
    const Identity environment = Ann(client, desktop_);

    const std::vector<DeliveryResult> results = DeliverToUsers(environment, source_.string(), recipients_, true);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].broadcasts, 1) << has_table;
    EXPECT_EQ(results[1].broadcasts, 2) << has_table;
    EXPECT_EQ(results[2].broadcasts, 0) << has_table;  // DAN is not logged in
    // The read is counted even when the client has no table: it is tried once, not once per
    // recipient, and then three lookups follow, one of them for DAN, who is not logged in.
    EXPECT_EQ(client.table_reads, 1);
    EXPECT_EQ(client.object_lookups, has_table ? 0 : 3);
    for (Station* station : {&bob, &carl, &carl_again}) {
      // Taking the messages also empties the queue, so the second round sees only its own.
      const auto messages = station->client->TakeBroadcastMessages();
      ASSERT_EQ(messages.size(), 1u) << has_table;
      EXPECT_EQ(messages[0].text, "You Have Received New Mail From User ANN");
    }
  }
}

// Every copy is synced before any slot is claimed, and every directory is
// synced after its claim, before the delivery reports success.
TEST_F(BatchDeliveryTest, CopiesAreSyncedBeforeTheClaimsAndEachDirectoryAfter) {
  std::vector<posix::Op> ops;
  std::vector<DeliveryResult> results;
  {
    // Returning 0 lets the operation go ahead, so this callback only records the order of calls.
    // It is removed at the end of the block, before the checks run.
    const posix::ScopedFault record([&](posix::Op op) {
      ops.push_back(op);
      return 0;
    });
    results = DeliverAll(desktop_);
  }
  for (const DeliveryResult& result : results) EXPECT_TRUE(result);
  const auto first_link = std::find(ops.begin(), ops.end(), posix::Op::Link);
  // base() of the reverse iterator points just behind the last Link. The range from first_link to
  // last_link therefore holds all claims, and the range from last_link on holds only what came
  // after them.
  const auto last_link = std::find(ops.rbegin(), ops.rend(), posix::Op::Link).base();
  ASSERT_NE(first_link, ops.end());
  // Leaving out the writes, the expected order is three Fsync, three Link, three Fsync. A claim
  // made before its copy was synced could, after a crash, leave a slot name whose contents never
  // reached the disk.
  EXPECT_EQ(std::count(ops.begin(), first_link, posix::Op::Fsync), 3);  // each copy
  EXPECT_EQ(std::count(first_link, ops.end(), posix::Op::Link), 3);     // one claim each
  EXPECT_EQ(std::count(last_link, ops.end(), posix::Op::Fsync), 3);     // each directory
  EXPECT_EQ(std::count(first_link, last_link, posix::Op::Fsync), 0);
}

// Each write, fsync and link of a batch fails in turn, with the errno that
// tells its cause. The recipient it hits gets nothing and is told why; the
// others get the whole message once; no temporary or partial file is left
// and the sender's file is untouched.
TEST_F(BatchDeliveryTest, EveryFailingStepLeavesWholeMessagesOnly) {
  struct Kind {
    posix::Op op;
    int error;
    std::string cause;
  };
  const Kind kinds[] = {{posix::Op::Write, ENOSPC, "copy: No space left on device"},
                        {posix::Op::Fsync, EIO, "fsync: Input/output error"},
                        {posix::Op::Link, EACCES, "link: Permission denied"}};
  const std::string source_bytes = ReadFile(source_);
  int points = 0;
  for (const Kind& kind : kinds) {
    // Round n makes the n-th call of this kind fail. There is no fixed upper limit: once n is
    // larger than the number of such calls, nothing fires and the loop ends.
    for (int n = 1;; ++n) {
      EmptyInboxes();
      testing_support::ScriptedDesktop desktop;
      // Three answers are queued although one box is expected, so a batch that fails for more
      // recipients still runs to its end and is caught by the counts below.
      for (int i = 0; i < 3; ++i) desktop.ExpectBox(Answer::Ok);
      int seen = 0;
      bool fired = false;
      std::vector<DeliveryResult> results;
      {
        const posix::ScopedFault fault([&](posix::Op op) {
          // Because of the short circuit, `seen` counts only calls of the kind under test; all
          // others return 0 and go through.
          if (op != kind.op || ++seen != n) return 0;
          fired = true;
          return kind.error;
        });
        results = DeliverAll(desktop);
      }
      if (!fired) break;
      ++points;
      const std::string at = testing::PrintToString(static_cast<int>(kind.op)) + " #" + std::to_string(n);
      ASSERT_EQ(results.size(), 3u);
      int failed = 0;
      for (std::size_t i = 0; i < results.size(); ++i) {
        const std::vector<std::string> inbox = server_.Inbox(ids_[i]);
        if (results[i]) {
          EXPECT_EQ(inbox, std::vector<std::string>{"MAIL00.IN"}) << at;
          EXPECT_EQ(ReadFile(server_.MailDirectory(ids_[i]) / "MAIL00.IN"), source_bytes) << at;
          continue;
        }
        ++failed;
        // This also covers a directory sync that fails after the slot was claimed: the claimed
        // name must be gone again, since the sender is told that the delivery failed.
        EXPECT_TRUE(inbox.empty()) << at << ": " << testing::PrintToString(inbox);
        EXPECT_EQ(results[i].status.error, kind.error) << at;
        // Fsync is used for the copies and for the directories, and both fail with the same errno.
        // Only the description tells which one was hit, and the expected cause follows from it.
        const bool directory_sync = kind.op == posix::Op::Fsync &&
                                    results[i].status.Describe().find("directory") != std::string::npos;
        EXPECT_EQ(results[i].Cause(), directory_sync ? "fsync of the directory: Input/output error" : kind.cause) << at;
      }
      // The batch carries on past the failure: exactly one recipient is hit, and the other two
      // have been checked for the whole message above.
      EXPECT_EQ(failed, 1) << at;
      EXPECT_EQ(desktop.boxes().size(), static_cast<std::size_t>(failed)) << at;
      EXPECT_EQ(ReadFile(source_), source_bytes) << at;
    }
  }
  // Three copies' writes, six syncs (three copies, three directories), three links.
  EXPECT_EQ(points, 12);
}

// The sweep is part of a normal delivery into the same directory. Age decides, not the name, since
// both files have the same form of name.
TEST_F(DeliveryTest, StaleTemporariesAreSweptAndFreshOnesKept) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  const std::string stale = (bob_dir / "~DLV0123456789ABCDEF.TMP").string();
  const std::string fresh = (bob_dir / "~DLVFEDCBA9876543210.TMP").string();
  WriteFile(stale, "left by a crash");
  WriteFile(fresh, "another sender, busy now");
  // WriteFile has just given both files the current time, so one is set back by 7200 seconds,
  // which is two hours. The test does not fix the exact age limit between these two.
  const struct utimbuf two_hours_ago { ::time(nullptr) - 7200, ::time(nullptr) - 7200 };
  ASSERT_EQ(::utime(stale.c_str(), &two_hours_ago), 0);

  ASSERT_TRUE(Deliver("BOB", text::HexId8(bob_id_)));

  EXPECT_EQ(MailServer::Names(bob_dir), (std::vector<std::string>{"MAIL00.IN", "~DLVFEDCBA9876543210.TMP"}));
}

// Anyone can plant names in a mail directory: a link as the outgoing file is
// not followed, and a FIFO under a slot name is only a taken slot.
TEST_F(DeliveryTest, PlantedLinksAndFifosAreNeitherFollowedNorWaitedOn) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  // Opening a FIFO can block until another process opens its other end, so a delivery that tried
  // to open this one might never return. It has to count as taken by its name alone, which makes
  // slot 1 the first free one.
  ASSERT_EQ(::mkfifo((bob_dir / "MAIL00.IN").c_str(), 0666), 0);
  const DeliveryResult result = Deliver("BOB", text::HexId8(bob_id_));
  EXPECT_EQ(result.slot, 1);

  const auto secret = server_.root() / "SECRET";
  WriteFile(secret, "not for BOB");
  // The old file has to go first, because create_symlink fails when the name already exists.
  std::filesystem::remove(source_);
  std::filesystem::create_symlink(secret, source_);
  desktop_.ExpectBox(Answer::Ok);
  const DeliveryResult linked = Deliver("BOB", text::HexId8(bob_id_));
  EXPECT_FALSE(linked);
  // The failure is put down to the source and not to BOB's directory, and the list below shows
  // that no slot was used for it.
  EXPECT_EQ(linked.failure, DeliveryFailure::Source);
  EXPECT_EQ(linked.Cause(), "cannot read the outgoing file: open: Not a regular file");
  EXPECT_EQ(MailServer::Names(bob_dir), (std::vector<std::string>{"MAIL00.IN", "MAIL01.IN"}));
}

// Other users may create names in a mail directory but not read it: its
// own fsync cannot be had, and the new name is made durable through the
// file that carries it. The sender here is another user (nobody, when the
// tests run as root) and the directory is write-and-search only.
TEST_F(DeliveryTest, ADropBoxTheSenderCannotReadStillGetsItsMessage) {
  const auto bob_dir = server_.MailDirectory(bob_id_);
  // The other user must be able to reach the station, the source file and BOB's directory, so the
  // whole tree is opened up before one directory is restricted.
  std::filesystem::permissions(server_.root(), std::filesystem::perms::all);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(server_.root())) {
    std::filesystem::permissions(entry.path(), entry.is_directory() ? std::filesystem::perms::all
                                                                    : std::filesystem::perms::owner_all |
                                                                          std::filesystem::perms::group_read |
                                                                          std::filesystem::perms::others_read);
  }
  // This has to come after the loop, which would otherwise set the directory back to full access.
  // 0333 gives write and search to everyone and read to no one, the owner included.
  ASSERT_EQ(::chmod(bob_dir.c_str(), 0333), 0);
  const std::string bob_id = text::HexId8(bob_id_);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Permission bits do not hold root back, so a root process has to become another user first,
    // or the restricted directory would prove nothing.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    if (DIR* listing = ::opendir(bob_dir.c_str())) {
      ::closedir(listing);
      ::_exit(3);  // the directory is readable after all: nothing is shown
    }
    net::EmulatedNetWare client(ann_->dir);
    testing_support::ScriptedDesktop desktop;
    const Identity environment = Ann(client, desktop);
    // The exit status tells the parent what happened: 2 means the user could not be changed, 3
    // that the directory was readable, and 10 or more the failure reason.
    const DeliveryResult result = DeliverToUser(environment, source_.string(), "BOB", bob_id, false);
    ::_exit(result ? 0 : 10 + static_cast<int>(result.failure));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Listing the directory needs read permission, so it is given back before the names are checked.
  ASSERT_EQ(::chmod(bob_dir.c_str(), 0755), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(MailServer::Names(bob_dir), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(ReadFile(bob_dir / "MAIL00.IN"), ReadFile(source_));
}

// A sender killed at any point of a batched delivery: no recipient ever
// holds a partial or a second copy of a message, and every message the
// sender was told is delivered is there after the kill.
TEST_F(BatchDeliveryTest, KilledAtAnyPointNoPartialOrDuplicateAndReportedIsThere) {
  constexpr int kKills = 40;
  std::mt19937 random(20261224);  // fixed: a failure reproduces
  std::uniform_int_distribution<int> delay_us(0, 30000);
  // The length grows by 37 bytes with each k, so message 2 has 3074 'm' after its first line. A
  // cut-off file or a mix of two messages cannot match.
  const auto message = [](int k) { return "message " + std::to_string(k) + "\n" + std::string(3000 + 37 * k, 'm'); };
  const auto outgoing = server_.MailDirectory(ann_id_);
  int reported_total = 0;
  int slots_checked = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    EmptyInboxes();
    // A new pipe for each round carries the child's record of finished sends, which stays readable
    // after the child is killed.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(report[0]);
      net::EmulatedNetWare client(ann_->dir);
      testing_support::ScriptedDesktop desktop;
      const Identity environment = Ann(client, desktop);
      // Ninety messages stay below the 100 slots of each inbox, so a full directory cannot be the
      // cause of a missing message. The number also fits into the one byte of the record.
      for (int k = 0; k < 90; ++k) {
        const auto file = outgoing / ("$K" + std::to_string(k) + ".NTS");
        WriteFile(file, message(k));
        const std::vector<DeliveryResult> results = DeliverToUsers(environment, file.string(), recipients_, false);
        // The record holds the message number and one bit per recipient: if BOB and DAN got the
        // message but CARL did not, the mask is 1 + 4 = 5.
        unsigned char delivered[2] = {static_cast<unsigned char>(k), 0};
        for (std::size_t i = 0; i < results.size(); ++i) {
          if (results[i]) delivered[1] |= static_cast<unsigned char>(1u << i);
        }
        // The report goes out only after DeliverToUsers has returned, so a record stands for what
        // the sender was told. Two bytes are far below the size up to which a pipe write is
        // atomic, so a kill does not leave half a record.
        if (::write(report[1], delivered, sizeof delivered) != 2) ::_exit(3);
      }
      ::_exit(0);
    }
    ::close(report[1]);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    // The child must be gone before the inboxes are read, or a message could still arrive during
    // the check.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // At most 90 records of two bytes are waiting, which fits into the pipe, so the child never
    // had to wait for a reader. The parent has closed its own write end, so the loop ends at end
    // of file.
    std::map<int, unsigned> reported;
    unsigned char record[2];
    while (::read(report[0], record, sizeof record) == 2) reported[record[0]] = record[1];
    ::close(report[0]);
    reported_total += static_cast<int>(reported.size());

    for (std::size_t i = 0; i < ids_.size(); ++i) {
      const auto dir = server_.MailDirectory(ids_[i]);
      std::set<int> held;
      for (const std::string& name : MailServer::Names(dir)) {
        if (name.starts_with("~DLV")) continue;  // invisible to readers; swept later
        ASSERT_TRUE(name.starts_with("MAIL") && name.ends_with(".IN")) << name;
        const std::string bytes = ReadFile(dir / name);
        // atoi stops at the line end, so this gives the message number from the first line. The
        // whole content is then compared with what that number should have produced.
        const int k = std::atoi(bytes.c_str() + std::string("message ").size());
        EXPECT_EQ(bytes, message(k)) << "kill " << kill << ": " << name << " is partial";
        // insert reports false for a number already held, which would mean that two slots carry
        // the same message.
        EXPECT_TRUE(held.insert(k).second) << "kill " << kill << ": message " << k << " twice";
        ++slots_checked;
      }
      for (const auto& [k, mask] : reported) {
        // The check goes in one direction only. A message that is there without a report is
        // allowed, since the kill may fall between the claim and the write to the pipe.
        if ((mask & (1u << i)) != 0) {
          EXPECT_TRUE(held.count(k)) << "kill " << kill << ": reported " << k << " lost";
        }
      }
    }
  }
  // The kills landed both before and after whole sends.
  EXPECT_GT(reported_total, 0);
  // A reported send counts once on the right, whatever its mask, while each message file found
  // counts on the left, up to three for one send.
  EXPECT_GT(slots_checked, reported_total);
}

}  // namespace
}  // namespace mail
