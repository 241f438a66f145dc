// One server used as it is in the field: by several host accounts whose mail
// directories are drop boxes, and by two workstations on two mounts of one
// network share. The program's own send, reading pass, archive,
// acknowledgment and compaction run unchanged; what one account may do to
// another's mail is what the drop box allows and no more. Each step of an
// account runs in a child process switched to it (root only), the share is
// served over SSH and mounted twice (root, FUSE, sshd, sshfs); skipped
// with the reason otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "fixture.h"
#include "host_accounts_fixture.h"
#include "mail/acknowledgment.h"
#include "mail/reading.h"
#include "mail/send.h"
#include "mail/user_table.h"
#include "net/emulated_netware.h"
#include "net/server.h"
#include "net/workstation.h"
#include "scripted_desktop.h"
#include "sshfs_share.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "text/ascii.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;
using platform::Answer;

// A user at a logged-in workstation of the server, as the program knows it.
struct User {
  fs::path station;
  fs::path mail_dir;  // host path
  std::string login;
  std::string id;  // OwnObjectId
};

// The failure of a step, or empty. A child process has only stderr to say why.
using Outcome = std::string;

int ExitCode(const Outcome& outcome) {
  if (outcome.empty()) return 0;
  std::cerr << outcome << "\n";
  return 1;
}

// The Ok click of SendToBox: comment to the user named to, with an
// acknowledgment asked for unless told otherwise.
Outcome Send(const User& from, const std::string& to, const std::string& comment, bool acknowledgment = true) {
  net::EmulatedNetWare client(from.station);
  testing_support::ScriptedDesktop desktop;
  const mail::Identity sender{client, desktop, from.id, from.login, "F:", "F:\\MAIL\\" + from.id + "\\"};
  const mail::UserTable table = mail::BuildUserTable(client, sender.SysDrive);
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const mail::UserRow& r) { return r.TrimmedName() == to; });
  if (row == table.end()) return "no row for " + to + " in the recipient table";
  store::CurrentMessage message;
  store::ResetCurrentMessage(message);
  std::string current_mail_file;
  const std::string body = "About " + comment;
  mail::SendRequest request{table,
                            {static_cast<std::size_t>(row - table.begin())},
                            {},
                            {},
                            body,
                            comment,
                            std::string(mail::kOutgoingMailFile),
                            {}};
  request.options.acknowledgment = acknowledgment;
  const mail::SendResult sent = mail::SendMessage(sender, message, current_mail_file, request);
  if (sent.outcome != mail::SendOutcome::Sent || !sent.AllDelivered()) {
    return "send of " + comment + " failed" +
           (sent.deliveries.empty() ? std::string() : ": " + sent.deliveries.front().result.Cause());
  }
  if (!desktop.boxes().empty()) return "send showed the box " + desktop.boxes().front().box.text;
  return {};
}

// A reading pass from message 1: expects the messages with these comments
// in order, answers the keep question of each, and checks that the kept
// ones were archived and every file deleted.
Outcome ReadAll(const User& user, const std::vector<std::pair<std::string, Answer>>& expected) {
  net::EmulatedNetWare client(user.station);
  testing_support::ScriptedDesktop desktop;
  store::Mailbox mailbox;
  if (const store::MailboxResult opened = store::Mailbox::OpenMailbox(user.mail_dir, user.id, mailbox); !opened) {
    return "the mailbox did not open: " + opened.detail;
  }
  const mail::UserTable table = mail::BuildUserTable(client, "F:");
  const mail::Identity reader{client, desktop, user.id, user.login, "F:", "F:\\MAIL\\" + user.id + "\\"};
  mail::ReadingSession session{reader, mailbox, table};
  mail::Reading reading;
  mail::LoadResult loaded = mail::StartReadingPass(session, reading);
  std::size_t kept = 0;
  for (const auto& [comment, keep] : expected) {
    if (loaded.outcome != mail::LoadOutcome::Shown) return "the pass ended before " + comment;
    if (loaded.shown.comment != comment) return "shown " + loaded.shown.comment + ", not " + comment;
    kept += keep == Answer::Yes ? 1 : 0;
    desktop.ExpectBox(keep);
    loaded = mail::NextMail(session, reading);
  }
  if (loaded.outcome != mail::LoadOutcome::PassEnded) return "more mail than expected: " + loaded.shown.comment;
  // The keep questions and nothing else (a failed acknowledgment shows a box).
  if (desktop.boxes().size() != expected.size()) return "a box beside the keep questions was shown";
  const mail::ArchiveResult& archive = loaded.archive;
  if (static_cast<std::size_t>(archive.archived) != kept || !archive.not_archived.empty()) {
    return "archived " + std::to_string(archive.archived) + " of " + std::to_string(kept);
  }
  if (static_cast<std::size_t>(archive.deleted) != expected.size()) return "not every incoming file was deleted";
  return {};
}

// Removes the archived entry at position and checks what is left.
Outcome DeleteArchived(const User& user, std::int64_t position, const std::vector<std::string>& left) {
  store::Mailbox mailbox;
  if (const store::MailboxResult opened = store::Mailbox::OpenMailbox(user.mail_dir, user.id, mailbox); !opened) {
    return "the mailbox did not open: " + opened.detail;
  }
  if (const store::MailboxResult deleted = mailbox.DeleteEntry(position); !deleted) return deleted.detail;
  const store::ListResult list = mailbox.ListEntries();
  std::vector<std::string> subjects;
  for (const store::EntryLine& line : list.entries) subjects.push_back(line.subject);
  if (!list.result || subjects != left) return "the mailbox lists something else after the compaction";
  return {};
}

// A new file at path holding text, as anyone with create rights makes one
// (0666: in a drop box its owner may then open it for writing).
bool CreateFile(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class SharedServerTest : public testing_support::HostAccountsTest {
 protected:
  static constexpr std::size_t kAlice = 0, kBob = 1, kCarol = 2;

  void SetUp() override {
    HostAccountsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (std::size_t who : {kAlice, kBob, kCarol}) {
      const std::string login = std::string(1, static_cast<char>('A' + who)) + "USER";
      User user{root_ / ("WS-" + login), MailDir(who), login, text::HexId(ids_[who])};
      ASSERT_EQ(::mkdir(user.station.c_str(), 0700), 0);
      ASSERT_EQ(::chown(user.station.c_str(), accounts_[who].uid, gid_), 0);
      ASSERT_EQ(As(who, [&] { return net::Login(user.station, server_, login) ? 0 : 1; }), 0) << login;
      users_at_.push_back(std::move(user));
    }
  }

  std::vector<User> users_at_;
};

TEST_F(SharedServerTest, MailTravelsBetweenAccountsAndStaysWithItsOwner) {
  const User& alice = users_at_[kAlice];
  const User& bob = users_at_[kBob];
  EXPECT_EQ(As(kAlice, [&] { return ExitCode(Send(alice, "BUSER", "first")); }), 0);
  EXPECT_EQ(As(kAlice, [&] { return ExitCode(Send(alice, "BUSER", "second")); }), 0);
  ASSERT_EQ(mail_testing::IncomingNames(bob.mail_dir), (std::vector<std::string>{"MAIL00.IN", "MAIL01.IN"}));
  // The outgoing file was the sender's alone, and is gone.
  EXPECT_EQ(mail_testing::IncomingNames(alice.mail_dir), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(alice.mail_dir / mail::kOutgoingMailFile));

  // CAROL, another sender, can do nothing to what waits for BOB.
  const fs::path waiting = bob.mail_dir / "MAIL00.IN";
  struct Attempt {
    const char* what;
    std::function<int()> call;
    int error;
  } attempts[] = {
      {"list the directory", [&] { return ::opendir(bob.mail_dir.c_str()) == nullptr ? errno : 0; }, EACCES},
      {"open a guessed name", [&] { return ErrnoOf(::open(waiting.c_str(), O_RDONLY)); }, EACCES},
      {"read it as mail",
       [&] {
         store::CurrentMessage message;
         const store::ReadMailResult read = store::ReadMailFile(message, waiting, bob.id);
         return read.loaded() ? 0 : (read.status.error != 0 ? read.status.error : -1);
       },
       EACCES},
      {"open it for writing", [&] { return ErrnoOf(::open(waiting.c_str(), O_WRONLY | O_TRUNC)); }, EACCES},
      {"delete it", [&] { return ErrnoOf(::unlink(waiting.c_str())); }, EPERM},
      {"replace it", [&] { return ReplaceByRename(waiting); }, EPERM},
  };
  for (const Attempt& attempt : attempts) {
    EXPECT_EQ(As(kCarol, attempt.call), attempt.error) << "CAROL could " << attempt.what;
  }

  // BOB reads both (each asks for an acknowledgment), keeps both, and
  // deletes one from his archive.
  EXPECT_EQ(As(kBob, [&] { return ExitCode(ReadAll(bob, {{"first", Answer::Yes}, {"second", Answer::Yes}})); }), 0);
  EXPECT_EQ(mail_testing::IncomingNames(bob.mail_dir), std::vector<std::string>{});
  EXPECT_EQ(As(kBob, [&] { return ExitCode(DeleteArchived(bob, 1, {"second"})); }), 0);
  const fs::path box = bob.mail_dir / store::MailboxFileName(bob.id);
  EXPECT_EQ(ModeOf(box), 0600u);
  EXPECT_FALSE(fs::exists(bob.mail_dir / store::OwnerLockFileName(bob.id))) << "released when BOB stopped";

  // The mailbox is BOB's alone, to read and to replace.
  EXPECT_EQ(As(kAlice, [&] { return ErrnoOf(::open(box.c_str(), O_RDONLY)); }), EACCES);
  EXPECT_EQ(As(kAlice,
               [&] {
                 store::Mailbox mailbox;
                 return store::Mailbox::OpenMailbox(bob.mail_dir, bob.id, mailbox).status.error;
               }),
            EACCES);

  // Both acknowledgments, written by BOB into ALICE's drop box, are hers
  // to read and delete.
  const std::string ack(mail::kAcknowledgmentComment);
  EXPECT_EQ(mail_testing::IncomingNames(alice.mail_dir), (std::vector<std::string>{"MAIL00.IN", "MAIL01.IN"}));
  EXPECT_EQ(As(kCarol, [&] { return ErrnoOf(::open((alice.mail_dir / "MAIL00.IN").c_str(), O_RDONLY)); }), EACCES);
  EXPECT_EQ(As(kAlice, [&] { return ExitCode(ReadAll(alice, {{ack, Answer::No}, {ack, Answer::No}})); }), 0);
  EXPECT_EQ(mail_testing::IncomingNames(alice.mail_dir), std::vector<std::string>{});
}

// A sender may create any name in a drop box: a mailbox made there before
// its owner's first start is refused (it would stay readable to the one
// who made it), and a lock file made there keeps nobody out.
TEST_F(SharedServerTest, FilesASenderPlantsAsTheMailboxOrItsLockFileAreNotTrusted) {
  const User& bob = users_at_[kBob];
  const fs::path box = bob.mail_dir / store::MailboxFileName(bob.id);
  const fs::path lock = bob.mail_dir / store::OwnerLockFileName(bob.id);
  EXPECT_EQ(As(kCarol,
               [&] {
                 const std::string holder = "KESTREL-LOCK 1\nHOST far-away\nBOOT x\nPID 1\nTIME 0\n";
                 return CreateFile(lock, holder) && CreateFile(box, "") ? 0 : 1;
               }),
            0);
  EXPECT_EQ(As(kBob,
               [&] {
                 store::Mailbox mailbox;
                 const store::MailboxResult refused = store::Mailbox::OpenMailbox(bob.mail_dir, bob.id, mailbox);
                 if (refused.status.error != EPERM || mailbox.is_open()) return 1;
                 // What BOB may do about it: remove it (the directory is his).
                 if (::unlink(box.c_str()) != 0) return 2;
                 return ExitCode(ReadAll(bob, {}));
               }),
            0);
  EXPECT_EQ(ModeOf(box), 0600u);
  EXPECT_EQ(As(kCarol, [&] { return ErrnoOf(::open(box.c_str(), O_RDONLY)); }), EACCES);
}

// Two workstations on two mounts of one share: the locks of open files do
// not cross the mounts, so only the lock file keeps BOB from running twice.
class TwoWorkstationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = share_.Start()) GTEST_SKIP() << *why;
    const fs::path one = share_.mount(0) / "SRV", two = share_.mount(1) / "SRV";
    ASSERT_TRUE(net::CreateServer(one, {.name = "SRV"}));
    for (const auto& [login, server] : {std::pair{"ALICE", one}, std::pair{"BOB", two}}) {
      auto id = net::AddUser(one, login);
      ASSERT_TRUE(id) << id.error();
      const fs::path station = share_.root() / ("WS-" + std::string(login));
      ASSERT_TRUE(net::Login(station, server, login));
      users_.push_back({station, server / "SYS" / "MAIL" / text::HexId(id.value()), login, text::HexId(id.value())});
    }
    // BOB's directory as the other workstation sees it.
    bob_from_one_ = one / "SYS" / "MAIL" / users_[1].id;
  }

  testing_support::SshfsShare share_;
  std::vector<User> users_;  // ALICE on mount one, BOB on mount two
  fs::path bob_from_one_;
};

TEST_F(TwoWorkstationsTest, MailCrossesTheMountsAndTheSecondStartIsRefused) {
  const User& alice = users_[0];
  const User& bob = users_[1];
  ASSERT_EQ(Send(alice, "BOB", "across"), "");

  {
    // BOB runs on workstation two; his start on workstation one is refused.
    store::Mailbox running;
    const store::MailboxResult opened = store::Mailbox::OpenMailbox(bob.mail_dir, bob.id, running);
    ASSERT_TRUE(opened) << opened.detail;
    store::Mailbox second;
    const store::MailboxResult refused = store::Mailbox::OpenMailbox(bob_from_one_, bob.id, second);
    EXPECT_EQ(refused.outcome, store::MailboxOutcome::InUse) << refused.detail;
    EXPECT_FALSE(second.is_open());
  }

  EXPECT_EQ(ReadAll(bob, {{"across", Answer::Yes}}), "");
  EXPECT_EQ(ReadAll(alice, {{std::string(mail::kAcknowledgmentComment), Answer::No}}), "");
  // Once BOB has stopped, he starts on the other workstation and finds his archive.
  store::Mailbox moved;
  ASSERT_TRUE(store::Mailbox::OpenMailbox(bob_from_one_, bob.id, moved));
  const store::ListResult list = moved.ListEntries();
  ASSERT_TRUE(list.result) << list.result.detail;
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].subject, "across");
}

}  // namespace

namespace {

// A mount that shows every file as the server's account (sshfs without an
// ID map, used by another local account): the user's own lock file shows a
// foreign owner there and must still count as the user's.
class ServerOwnedMountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = hosts_.Create(1)) GTEST_SKIP() << *why;
    if (const auto why = share_.Start(",allow_other")) GTEST_SKIP() << *why;
    const fs::path one = share_.mount(0) / "SRV";
    ASSERT_TRUE(net::CreateServer(one, {.name = "SRV"}));
    auto id = net::AddUser(one, "BOB");
    ASSERT_TRUE(id) << id.error();
    id_ = text::HexId(id.value());
    for (std::size_t mount : {0u, 1u}) dirs_.push_back(share_.mount(mount) / "SRV" / "SYS" / "MAIL" / id_);
  }

  testing_support::HostAccounts hosts_;  // removed after the share is gone
  testing_support::SshfsShare share_;
  std::string id_;
  std::vector<fs::path> dirs_;  // BOB's directory through each mount
};

TEST_F(ServerOwnedMountsTest, TheSecondStartIsRefusedThoughEveryFileShowsAnotherOwner) {
  EXPECT_EQ(hosts_.As(0,
                      [&] {
                        store::Mailbox first, second;
                        if (const store::MailboxResult opened = store::Mailbox::OpenMailbox(dirs_[0], id_, first);
                            !opened) {
                          return ExitCode("the first start failed: " + opened.detail);
                        }
                        struct stat info {};
                        if (::stat(dirs_[1].c_str(), &info) != 0 || info.st_uid == ::geteuid()) {
                          return ExitCode("the mount shows this account's own files as its own");
                        }
                        const store::MailboxResult refused = store::Mailbox::OpenMailbox(dirs_[1], id_, second);
                        if (refused.outcome != store::MailboxOutcome::InUse) {
                          return ExitCode("the second start was not refused: " + refused.detail);
                        }
                        first.Close();
                        const store::MailboxResult opened = store::Mailbox::OpenMailbox(dirs_[1], id_, second);
                        return ExitCode(opened ? "" : "no start after the first ended: " + opened.detail);
                      }),
            0);
}

}  // namespace

namespace {

// The same share mounted as a user would mount it with only sshfs's own
// cache off (cache=no): the kernel still caches attributes and names for a
// second. Each round ALICE sends three messages through one mount, then
// BOB, logged in once through each mount, runs read --keep through both
// at once: one of them reads, the other is refused or finds nothing, and
// no archived message may be lost on the way.
class CachedMountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = share_.Start(",cache=no", testing_support::SshfsShare::Caching::kDefault)) {
      GTEST_SKIP() << *why;
    }
    const fs::path one = share_.mount(0) / "SRV", two = share_.mount(1) / "SRV";
    ASSERT_TRUE(net::CreateServer(one, {.name = "SRV"}));
    for (const char* login : {"ALICE", "BOB"}) {
      auto id = net::AddUser(one, login);
      ASSERT_TRUE(id) << id.error();
      ids_.push_back(text::HexId(id.value()));
    }
    const fs::path alice = share_.root() / "WS-ALICE";
    ASSERT_TRUE(net::Login(alice, one, "ALICE"));
    alice_ = {alice, one / "SYS" / "MAIL" / ids_[0], "ALICE", ids_[0]};
    for (const auto& [name, server] : {std::pair{"WS-BOB1", one}, std::pair{"WS-BOB2", two}}) {
      bob_stations_.push_back(share_.root() / name);
      ASSERT_TRUE(net::Login(bob_stations_.back(), server, "BOB"));
      fs::create_directories(share_.root() / (std::string(name) + "-scratch"));
    }
    bob_dir_ = one / "SYS" / "MAIL" / ids_[1];
  }

  testing_support::SshfsShare share_;
  std::vector<std::string> ids_;
  User alice_;
  std::vector<fs::path> bob_stations_;
  fs::path bob_dir_;  // through mount one
};

TEST_F(CachedMountsTest, ReadKeepThroughBothMountsAtOnceLosesNoArchivedMessage) {
  constexpr int kRounds = 50;
  constexpr int kPerRound = 3;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) {
      ASSERT_EQ(Send(alice_, "BOB", "R" + std::to_string(round) + "-" + std::to_string(i), false), "");
    }
    std::vector<mail_testing::CliRun> runs(2);
    std::vector<std::thread> readers;
    for (std::size_t m = 0; m < 2; ++m) {
      readers.emplace_back([&, m] {
        runs[m] = mail_testing::RunCli(share_.root() / (bob_stations_[m].filename().string() + "-scratch"),
                                       bob_stations_[m], {"read", "--keep"});
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (const mail_testing::CliRun& run : runs) {
      if (run.exit_code != 0) {
        ++refused;
        // Held by the other reader: said in the window's words, or (over
        // sshfs, where the lock file's exclusive create can fail so) as the
        // lock file's refusal.
        EXPECT_TRUE(run.err.find("allready in use") != std::string::npos ||
                    run.err.find("cannot take the mailbox lock file") != std::string::npos)
            << "round " << round << ": " << run.err;
      }
    }
  }
  // What is left waiting (a read refused in the last round) is read now.
  mail_testing::RunCli(share_.root() / "WS-BOB1-scratch", bob_stations_[0], {"read", "--keep"});

  store::Mailbox mailbox;
  ASSERT_TRUE(store::Mailbox::OpenMailbox(bob_dir_, ids_[1], mailbox));
  const store::ListResult list = mailbox.ListEntries();
  ASSERT_TRUE(list.result) << list.result.detail;
  std::map<std::string, int> archived;
  for (const store::EntryLine& line : list.entries) ++archived[line.subject];
  int lost = 0;
  int doubled = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) {
      const int copies = archived["R" + std::to_string(round) + "-" + std::to_string(i)];
      lost += copies == 0 ? 1 : 0;
      doubled += copies > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(mail_testing::IncomingNames(bob_dir_), std::vector<std::string>{});
  RecordProperty("refused_reads", refused);
}

}  // namespace
