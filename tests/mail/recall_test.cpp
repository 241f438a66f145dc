// The sent log and recall: kestrel-cli sent and recall on a temporary
// server, a slot name reused before the recall, a recall killed at every
// faultable call, and sent logs that are not the user's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "host_accounts_fixture.h"
#include "mail/delivery.h"
#include "mail/sent_log.h"
#include "posix/fault.h"
#include "scripted_desktop.h"
#include "server_fixture.h"
#include "text/hex_id.h"

namespace mail {
namespace {

using mail_testing::CliRun;
using mail_testing::MailServer;
using mail_testing::ReadFile;
using mail_testing::WriteFile;
namespace fs = std::filesystem;

// Names a recall may leave behind in a recipient's directory.
bool HasRecallLeftover(const fs::path& dir) {
  for (const std::string& name : MailServer::Names(dir)) {
    if (name.starts_with(kRecallPrefix)) return true;
  }
  return false;
}

class RecallTest : public testing::Test {
 protected:
  void SetUp() override {
    const MailServer::Cast cast = server_.AddCast();
    ann_ = cast.ann;
    bob_ = cast.bob;
    carl_ = cast.carl;
    dave_ = server_.AddUser("DAVE");
    ann_station_ = server_.LoginWorkstation("ANN-PC", "ANN");
    carl_station_ = server_.LoginWorkstation("CARL-PC", "CARL");
    ann_client_ = server_.Client("ANN-PC");
    drive_ = "F:";
  }

  CliRun Cli(const fs::path& workstation, std::vector<std::string> args, const std::string& input = {}) {
    return mail_testing::RunCli(server_.root(), workstation, std::move(args), input);
  }

  Identity Ann() {
    const std::string id = text::HexId(ann_);
    return {*ann_client_, desktop_, id, "ANN", drive_, drive_ + "\\MAIL\\" + id + "\\"};
  }

  fs::path LogPath() const { return server_.MailDirectory(ann_) / (text::HexId(ann_) + ".SNT"); }

  // ANN's message `body` delivered to `ids` and recorded, as a send does.
  void SendAsAnn(const std::string& body, const std::vector<net::ObjectId>& ids) {
    const fs::path source = server_.MailDirectory(ann_) / "OUT.NTS";
    WriteFile(source, body);
    std::vector<Recipient> recipients;
    for (const net::ObjectId id : ids) recipients.push_back({"U" + text::HexId(id), text::HexId8(id), {}});
    const Identity ann = Ann();
    SentLogRecorder recorder(ann, "Wrong group", 0);
    for (const DeliveryResult& result : DeliverToUsers(ann, source.string(), recipients, false, &recorder)) {
      ASSERT_TRUE(result);
    }
    ASSERT_EQ(recorder.trouble(), "");
    fs::remove(source);
  }

  MailServer server_;
  net::ObjectId ann_ = 0, bob_ = 0, carl_ = 0, dave_ = 0;
  fs::path ann_station_, carl_station_;
  std::unique_ptr<net::EmulatedNetWare> ann_client_;
  std::string drive_;
  testing_support::ScriptedDesktop desktop_;
};

bool AccessTimesKept(const fs::path& dir) {
  struct statvfs volume {};
  return ::statvfs(dir.c_str(), &volume) == 0 && (volume.f_flag & ST_NOATIME) == 0;
}

TEST_F(RecallTest, RecallFromThreeRecipientsOfWhomOneTookIt) {
  const CliRun sent = Cli(ann_station_, {"send", "--to", "BOB", "CARL", "DAVE", "--comment", "Wrong group"}, "oops");
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  const fs::path log = LogPath();
  struct stat st {};
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // BOB's reading pass took it; CARL's window has it open.
  fs::remove(server_.MailDirectory(bob_) / "MAIL00.IN");
  EXPECT_FALSE(ReadFile(server_.MailDirectory(carl_) / "MAIL00.IN").empty());

  const CliRun listed = Cli(ann_station_, {"sent"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  ASSERT_EQ(listed.out.find("1  "), 0u) << listed.out;
  EXPECT_NE(listed.out.find("  Wrong group\n"
                            "    BOB           taken\n"
                            "    CARL          waiting\n"
                            "    DAVE          waiting\n"
                            "1 waiting\n"),
            std::string::npos)
      << listed.out;
  const CliRun json = Cli(ann_station_, {"sent", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["user"], "ANN");
  ASSERT_EQ(document["sent"].size(), 1u);
  EXPECT_EQ(document["sent"][0]["number"], 1);
  EXPECT_EQ(document["sent"][0]["comment"], "Wrong group");
  EXPECT_TRUE(document["sent"][0]["date_iso"].is_string()) << json.out;
  EXPECT_EQ(
      document["sent"][0]["recipients"][0],
      (nlohmann::json{{"name", "BOB"}, {"object_id", text::HexId8(bob_)}, {"state", "taken"}, {"file", "MAIL00.IN"}}));
  EXPECT_EQ(document["sent"][0]["recipients"][2]["state"], "waiting");

  const CliRun recalled = Cli(ann_station_, {"recall", "1"});
  EXPECT_EQ(recalled.exit_code, 0) << recalled.err;
  const std::string carl_line = "CARL: recalled (it may have been on screen)\n";
  const std::string dave_line = AccessTimesKept(server_.MailDirectory(dave_))
                                    ? "DAVE: recalled\n"
                                    : "DAVE: recalled (it may have been on screen)\n";
  EXPECT_EQ(recalled.out, "BOB: already taken\n" + carl_line + dave_line);
  for (const net::ObjectId id : {bob_, carl_, dave_}) EXPECT_TRUE(server_.Inbox(id).empty());

  // Nothing is left to list, and the record is gone from the log.
  EXPECT_EQ(Cli(ann_station_, {"sent"}).out, "0 waiting\n");
  const CliRun again = Cli(ann_station_, {"recall", "1"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "kestrel-cli: no sent message 1 is waiting (see kestrel-cli sent)\n");
  EXPECT_EQ(fs::file_size(log), 12u);  // the header alone
  // Numbers are never reused.
  ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "Right one"}, "ok").exit_code, 0);
  EXPECT_EQ(Cli(ann_station_, {"sent"}).out.find("2  "), 0u);
}

TEST_F(RecallTest, ARecallAfterTheSlotNameWasReusedRemovesNothing) {
  ASSERT_EQ(Cli(ann_station_, {"send", "--to", "BOB", "--comment", "First"}, "from ann").exit_code, 0);
  fs::remove(server_.MailDirectory(bob_) / "MAIL00.IN");
  ASSERT_EQ(Cli(carl_station_, {"send", "--to", "BOB", "--comment", "Other"}, "from carl").exit_code, 0);
  const std::string carls = ReadFile(server_.MailDirectory(bob_) / "MAIL00.IN");

  const CliRun recalled = Cli(ann_station_, {"recall", "1"});
  EXPECT_EQ(recalled.exit_code, 0) << recalled.err;
  EXPECT_EQ(recalled.out, "BOB: already taken\n");
  EXPECT_EQ(server_.Inbox(bob_), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(ReadFile(server_.MailDirectory(bob_) / "MAIL00.IN"), carls);
}

// The slot changes hands between the recall's look and its rename: the
// file it took is checked with fstat, found to be another's and put back.
TEST_F(RecallTest, AMessageThatTookTheSlotDuringTheRecallIsPutBack) {
  SendAsAnn("ann's message", {bob_});
  const fs::path slot = server_.MailDirectory(bob_) / "MAIL00.IN";
  // The same size, and maybe the same inode number once ours is gone: the
  // hash tells them apart.
  std::string other = ReadFile(slot);
  other[0] = static_cast<char>(other[0] ^ 1);
  SentLog log = SentLog::Open(LogPath(), false);
  ASSERT_TRUE(log.is_open());
  SentRecall recall;
  {
    bool swapped = false;
    const posix::ScopedFault swap([&](posix::Op op) {
      if (op == posix::Op::Rename && !swapped) {
        swapped = true;
        fs::remove(slot);
        WriteFile(slot.string(), other);
      }
      return 0;
    });
    recall = RecallSent(Ann(), log, 1);
  }
  ASSERT_TRUE(recall.found);
  ASSERT_EQ(recall.copies.size(), 1u);
  EXPECT_EQ(recall.copies[0].outcome, RecallOutcome::AlreadyTaken);
  EXPECT_EQ(server_.Inbox(bob_), std::vector<std::string>{"MAIL00.IN"});
  EXPECT_EQ(ReadFile(slot), other);
}

// A recall killed before each of its faultable calls (writes, syncs,
// renames, links), while another message takes one slot during it: after
// the kill each copy is either still waiting or gone, the other message is
// in a slot, and the next look (kestrel-cli sent) leaves no private name.
TEST_F(RecallTest, ARecallKilledAtAnyCallLeavesNothingHalfDone) {
  int finished_at = 0;
  for (int kill_at = 1; kill_at < 40 && finished_at == 0; ++kill_at) {
    for (const net::ObjectId id : {bob_, carl_, dave_}) {
      for (const std::string& name : MailServer::Names(server_.MailDirectory(id))) {
        fs::remove(server_.MailDirectory(id) / name);
      }
    }
    fs::remove(LogPath());
    SendAsAnn("recall me", {bob_, carl_, dave_});
    const fs::path bob_slot = server_.MailDirectory(bob_) / "MAIL00.IN";
    const std::string other = "a message of someone else";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int calls = 0;
      bool swapped = false;
      const posix::ScopedFault fault([&](posix::Op op) {
        if (op == posix::Op::Rename && !swapped) {
          swapped = true;
          ::unlink(bob_slot.c_str());
          const int fd = ::open(bob_slot.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd < 0 || ::write(fd, other.data(), other.size()) != static_cast<ssize_t>(other.size())) ::_exit(4);
          ::close(fd);
        }
        if (++calls == kill_at) ::raise(SIGKILL);
        return 0;
      });
      SentLog log = SentLog::Open(LogPath(), false);
      if (!log.is_open()) ::_exit(2);
      const SentRecall recall = RecallSent(Ann(), log, 1);
      ::_exit(recall.found && recall.log_status.ok() ? 3 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 3) << "kill " << kill_at;
      finished_at = kill_at;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill_at;
    }
    for (const net::ObjectId id : {carl_, dave_}) {
      const std::vector<std::string> names = MailServer::Names(server_.MailDirectory(id));
      for (const std::string& name : names) {
        EXPECT_TRUE(name == "MAIL00.IN" || name.starts_with(kRecallPrefix)) << "kill " << kill_at << ": " << name;
        EXPECT_EQ(ReadFile(server_.MailDirectory(id) / name), "recall me") << "kill " << kill_at;
      }
    }
    // The next look finishes whatever the recall left.
    const CliRun look = Cli(ann_station_, {"sent"});
    EXPECT_EQ(look.exit_code, 0) << "kill " << kill_at << ": " << look.err;
    const std::vector<std::string> bobs = MailServer::Names(server_.MailDirectory(bob_));
    ASSERT_EQ(bobs.size(), 1u) << "kill " << kill_at;
    EXPECT_TRUE(bobs[0].starts_with("MAIL")) << "kill " << kill_at << ": " << bobs[0];
    EXPECT_EQ(ReadFile(server_.MailDirectory(bob_) / bobs[0]), other) << "kill " << kill_at;
    for (const net::ObjectId id : {carl_, dave_}) {
      EXPECT_FALSE(HasRecallLeftover(server_.MailDirectory(id))) << "kill " << kill_at;
    }
    // And a recall run again ends it (or finds nothing left to do).
    if (!WIFEXITED(status)) {
      const CliRun again = Cli(ann_station_, {"recall", "1"});
      if (again.exit_code != 0) {
        EXPECT_EQ(again.err, "kestrel-cli: no sent message 1 is waiting (see kestrel-cli sent)\n");
      }
    }
    for (const net::ObjectId id : {carl_, dave_}) EXPECT_TRUE(server_.Inbox(id).empty()) << "kill " << kill_at;
  }
  // The kills landed at every call of a whole recall.
  EXPECT_GT(finished_at, 4);
}

TEST_F(RecallTest, ATornLogTailIsCutOffByTheNextSend) {
  SendAsAnn("first", {bob_});
  const std::uintmax_t whole = fs::file_size(LogPath());
  {
    std::ofstream torn(LogPath(), std::ios::binary | std::ios::app);
    torn << std::string("\x30\x00\x00\x00garbage", 11);
  }
  SentLog log = SentLog::Open(LogPath(), false);
  ASSERT_TRUE(log.is_open());
  EXPECT_EQ(log.records().size(), 1u);
  log.Close();
  SendAsAnn("second", {carl_});
  log = SentLog::Open(LogPath(), false);
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[1].number, 2u);
  EXPECT_GT(fs::file_size(LogPath()), whole);
  // One damaged byte in a record ends the log there.
  std::string bytes = ReadFile(LogPath());
  bytes[20] = static_cast<char>(bytes[20] ^ 1);
  EXPECT_TRUE(DecodeSentLog(bytes).records.empty());
}

// A log that grows past its limit loses the records nobody waits for at
// the next send; the waiting ones stay.
TEST_F(RecallTest, TheLogNeverGrowsWithoutBound) {
  SendAsAnn("stays", {dave_});
  {
    // Sends whose copies have all been taken since.
    SentLog log = SentLog::Open(LogPath(), false);
    ASSERT_TRUE(log.is_open());
    SentCopy gone{"BOB", text::HexId8(bob_), 7, 1, 2, 3, 4};
    while (log.size() <= kSentLogPruneSize) {
      SentRecord record{0, 5, 0, "taken", {gone, gone, gone}};
      ASSERT_TRUE(log.Append(record).ok());
    }
  }
  SendAsAnn("new", {carl_});
  EXPECT_LT(fs::file_size(LogPath()), 1024u);
  SentLog log = SentLog::Open(LogPath(), false);
  ASSERT_TRUE(log.is_open());
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[0].number, 1u);
  EXPECT_EQ(log.records()[0].copies.front().object_id, text::HexId8(dave_));
  EXPECT_GT(log.records()[1].number, 2u);  // numbers of dropped records are not reused
}

// Someone else's file, a link, or the user's own file open to others: the
// tool refuses to use it and says why.
TEST_F(RecallTest, ALogThatIsNotTheUsersOwnUserOnlyFileIsRefused) {
  struct Case {
    std::function<void(const fs::path&)> plant;
    std::string reason;
  };
  const Case cases[] = {
      {[](const fs::path& log) {
         WriteFile(log.string(), "");
         fs::permissions(
             log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
       },
       "its mode is 0644, not 0600"},
      {[this](const fs::path& log) { fs::create_symlink(server_.root() / "elsewhere", log); },
       "it is not a regular file"},
      {[this](const fs::path& log) {
         const fs::path other = server_.root() / "other";
         WriteFile(other.string(), "");
         fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_hard_link(other, log);
       },
       "it has other names"},
  };
  for (const Case& c : cases) {
    fs::remove(LogPath());
    c.plant(LogPath());
    const CliRun listed = Cli(ann_station_, {"sent"});
    EXPECT_EQ(listed.exit_code, 1) << c.reason;
    EXPECT_EQ(listed.err, "kestrel-cli: the sent log " + LogPath().string() + " is refused: " + c.reason +
                              " (it must be this account's own file with mode 0600)\n");
    EXPECT_EQ(Cli(ann_station_, {"recall", "1"}).exit_code, 1);
    // A send still goes; it only cannot be recalled.
    const CliRun sent = Cli(ann_station_, {"send", "--to", "BOB", "--comment", "x"}, "body");
    EXPECT_EQ(sent.exit_code, 0);
    EXPECT_NE(sent.err.find("kestrel-cli: the message cannot be recalled: the sent log"), std::string::npos)
        << sent.err;
    fs::remove(server_.MailDirectory(bob_) / "MAIL00.IN");
  }
}

// On a share whose mail directories are drop boxes of separate host
// accounts: a sent log planted by another account is refused.
class RecallAccountsTest : public testing_support::HostAccountsTest {};

TEST_F(RecallAccountsTest, ASentLogPlantedByAnotherAccountIsRefused) {
  const fs::path log = MailDir(0) / (text::HexId(ids_[0]) + ".SNT");
  struct Case {
    mode_t mode;
    std::string refusal;
  };
  for (const Case& c : {Case{0600, "this account may not open it"}, Case{0666, "it belongs to another account"}}) {
    std::error_code ignored;
    fs::remove(log, ignored);
    ASSERT_EQ(As(1,
                 [&] {
                   const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                   if (fd < 0 || ::fchmod(fd, c.mode) != 0) return errno;
                   return ::close(fd);
                 }),
              0);
    // Neither looked at nor written, also by a send that would create one.
    for (const bool create : {false, true}) {
      EXPECT_EQ(As(0,
                   [&] {
                     const SentLog opened = SentLog::Open(log, create);
                     return opened.outcome() == SentLog::Outcome::Refused && opened.refusal() == c.refusal ? 0 : 1;
                   }),
                0)
          << c.refusal;
    }
    EXPECT_EQ(fs::file_size(log), 0u);
  }
}

// Recall across accounts: the recipients' directories are drop boxes of
// their own accounts (write and search only, sticky), where the sender may
// rename and remove only what it made.
class RecallAcrossAccountsTest : public RecallAccountsTest {
 protected:
  void SetUp() override {
    RecallAccountsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (std::size_t who = 0; who < 3; ++who) {
      const std::string login = std::string(1, static_cast<char>('A' + who)) + "USER";
      stations_.push_back(root_ / ("WS-" + login));
      ASSERT_EQ(::mkdir(stations_.back().c_str(), 0700), 0);
      ASSERT_EQ(::chown(stations_.back().c_str(), accounts_[who].uid, gid_), 0);
      ASSERT_EQ(As(who, [&] { return net::Login(stations_[who], server_, login) ? 0 : 1; }), 0) << login;
    }
  }

  // Runs step as account who with that user's identity on its workstation.
  int AsUser(std::size_t who, const std::function<int(const Identity&)>& step) {
    return As(who, [&] {
      net::EmulatedNetWare client(stations_[who]);
      testing_support::ScriptedDesktop desktop;
      const std::string id = text::HexId(ids_[who]);
      const Identity user{
          client, desktop, id, std::string(1, static_cast<char>('A' + who)) + "USER", "F:", "F:\\MAIL\\" + id + "\\"};
      return step(user);
    });
  }

  // Delivers `body` from account who to the others named, recorded.
  int Send(std::size_t who, const std::string& body, const std::vector<std::size_t>& to) {
    return AsUser(who, [&](const Identity& user) {
      const fs::path source = MailDir(who) / "OUT.NTS";
      const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return 2;
      ::close(fd);
      std::vector<Recipient> recipients;
      for (const std::size_t r : to) recipients.push_back({users_[r], text::HexId8(ids_[r]), {}});
      SentLogRecorder recorder(user, "x", 0);
      for (const DeliveryResult& result : DeliverToUsers(user, source.string(), recipients, false, &recorder)) {
        if (!result) return 3;
      }
      ::unlink(source.c_str());
      return recorder.trouble().empty() ? 0 : 4;
    });
  }

  std::vector<fs::path> stations_;
};

TEST_F(RecallAcrossAccountsTest, TheSenderTakesBackOnlyItsOwnFile) {
  ASSERT_EQ(Send(0, "from auser", {1, 2}), 0);
  // BUSER took it; CUSER's own message to BUSER now holds the slot name.
  fs::remove(MailDir(1) / "MAIL00.IN");
  ASSERT_EQ(Send(2, "from cuser", {1}), 0);

  const int recalled = AsUser(0, [&](const Identity& user) {
    SentLog log = SentLog::Open(MailDir(0) / (user.OwnObjectId + ".SNT"), false);
    if (!log.is_open()) return 10;
    const SentRecall recall = RecallSent(user, log, 1);
    if (!recall.found || recall.copies.size() != 2) return 11;
    if (recall.copies[0].outcome != RecallOutcome::AlreadyTaken) return 12;
    if (recall.copies[1].outcome != RecallOutcome::Recalled) return 13 + static_cast<int>(recall.copies[1].outcome);
    return log.records().empty() ? 0 : 20;
  });
  EXPECT_EQ(recalled, 0);
  EXPECT_EQ(mail_testing::ReadFile(MailDir(1) / "MAIL00.IN"), "from cuser");
  EXPECT_TRUE(mail_testing::IncomingNames(MailDir(2)).empty());
  for (const std::size_t who : {1, 2}) EXPECT_FALSE(HasRecallLeftover(MailDir(who)));
}

}  // namespace
}  // namespace mail
