// One share, two mounts: an SSH server on the loopback address serves a
// folder that sshfs mounts twice, as two workstations would. Exclusive
// create and hard links cross the mounts; locks of open files need not, so
// the lock files must. Needs root, FUSE, sshd and sshfs; skipped otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include "net/files.h"
#include "net/server.h"
#include "net/share_check.h"
#include "net/workstation.h"
#include "nwemu_run.h"
#include "host_accounts.h"
#include "posix/lock_file.h"
#include "sshfs_share.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;

class TwoMountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = share_.Start()) GTEST_SKIP() << *why;
    root_ = share_.root();
    one_ = share_.mount(0) / "SRV";
    two_ = share_.mount(1) / "SRV";
    ASSERT_TRUE(net::CreateServer(one_, {.name = "SRV"}));
  }

  testing_support::SshfsShare share_;
  fs::path root_, one_, two_;
};

TEST_F(TwoMountsTest, TheCheckReportsLocksThatDoNotCrossAndPassesTheRest) {
  auto properties = net::CheckShare(one_, two_);
  ASSERT_TRUE(properties) << properties.error();
  for (const auto& property : properties->properties) {
    EXPECT_FALSE(property.unsafe && property.verdict == net::ShareProperty::Verdict::kMissing)
        << property.name << ": " << property.meaning;
    if (property.name == "locks seen across mounts") {
      EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kMissing);
    }
    if (property.name == "hard links" || property.name == "exclusive create" ||
        property.name == "atomic rename over an existing file") {
      EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kOk) << property.name;
    }
  }
}

// The same user started on two machines: the second start is refused by
// the lock file, whatever the locks of open files do.
TEST_F(TwoMountsTest, ALockFileTakenThroughOneMountIsRefusedThroughTheOther) {
  std::optional<posix::LockFile> first, second;
  ASSERT_EQ(posix::LockFile::TryAcquire(one_ / "2.OWN", first).outcome, posix::LockFileOutcome::Acquired);
  const auto refused = posix::LockFile::TryAcquire(two_ / "2.OWN", second);
  EXPECT_EQ(refused.outcome, posix::LockFileOutcome::Held);
  ASSERT_TRUE(refused.holder);
  EXPECT_EQ(refused.holder->pid, static_cast<long>(::getpid()));
  first.reset();
  EXPECT_EQ(posix::LockFile::TryAcquire(two_ / "2.OWN", second).outcome, posix::LockFileOutcome::Acquired);
}

// Two copies taking one lock file at the same moment, one through each
// mount: one gets it and the other is told it is held, never that taking
// it failed (an SFTP server reports a name that exists as a plain failure).
TEST_F(TwoMountsTest, OfTwoSimultaneousTakersOneHoldsTheLockAndTheOtherIsRefused) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = std::to_string(round) + ".OWN";
    std::optional<posix::LockFile> locks[2];
    posix::LockFile::Attempt attempts[2];
    std::latch start(2);
    const auto take = [&](int which) {
      start.arrive_and_wait();
      attempts[which] = posix::LockFile::TryAcquire((which == 0 ? one_ : two_) / name, locks[which]);
    };
    std::thread other(take, 1);
    take(0);
    other.join();
    int acquired = 0;
    for (const auto& attempt : attempts) {
      EXPECT_NE(attempt.outcome, posix::LockFileOutcome::Failed) << attempt.status.Describe();
      if (attempt.outcome == posix::LockFileOutcome::Acquired) ++acquired;
    }
    EXPECT_EQ(acquired, 1);
  }
}

// A slot claimed through one mount is taken for the other, and the mail in
// it reads whole there; logins through both mounts get distinct numbers.
TEST_F(TwoMountsTest, DeliveryAndLoginsAgreeAcrossTheMounts) {
  auto bob = net::AddUser(one_, "BOB");
  ASSERT_TRUE(bob) << bob.error();
  const fs::path slot = "SYS/MAIL/" + text::HexId(bob.value()) + "/MAIL00.IN";
  auto sent = net::StagedFile::Write((one_ / slot).parent_path(), "from one");
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_EQ(sent->Claim(one_ / slot), net::CreateOutcome::kCreated);
  auto other = net::StagedFile::Write((two_ / slot).parent_path(), "from two");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->Claim(two_ / slot), net::CreateOutcome::kExists);
  auto read = net::ReadWholeFile(two_ / slot);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), "from one");

  auto first = net::Login(root_ / "WS1", one_, "BOB", false);
  auto second = net::Login(root_ / "WS2", two_, "BOB", false);
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_NE(first->connection_number, second->connection_number);
}

// What a mount caches decides whether a write through the other is seen
// after an open here: a mount made stale on purpose fails the check, each
// stale property named with the option that helps; the safe one passes.
TEST(StaleMountsTest, TheCheckFailsAMountThatShowsOldSizesDataOrNames) {
  struct Case {
    std::string options;
    int exit_code;
    std::vector<std::string> stale;
  };
  const std::vector<std::string> across = {"size seen across mounts", "data seen across mounts",
                                           "new names seen across mounts", "removed names seen across mounts"};
  for (const Case& c :
       {Case{"", 0, {}},
        Case{",kernel_cache,attr_timeout=30,entry_timeout=30",
             1,
             {"size seen across mounts", "data seen across mounts", "removed names seen across mounts"}},
        Case{",negative_timeout=30", 1, {"new names seen across mounts"}}}) {
    testing_support::SshfsShare share;
    if (const auto why = share.Start(c.options)) GTEST_SKIP() << *why;
    ASSERT_TRUE(net::CreateServer(share.mount(0) / "SRV", {.name = "SRV"}));
    const auto check = testing_support::RunNwemu(
        {"check", (share.mount(0) / "SRV").string(), "--peer", (share.mount(1) / "SRV").string()});
    EXPECT_EQ(check.exit_code, c.exit_code) << c.options << "\n" << check.out << check.err;
    for (const auto& name : across) {
      const auto line = check.Line(name + ": ");
      ASSERT_TRUE(line) << name << " in\n" << check.out;
      const bool stale = std::find(c.stale.begin(), c.stale.end(), name) != c.stale.end();
      if (stale) {
        EXPECT_EQ(line->rfind(name + ": missing - ", 0), 0u) << c.options << ": " << *line;
        EXPECT_NE(line->find("sshfs -o "), std::string::npos) << *line;
      } else {
        EXPECT_EQ(*line, name + ": ok") << c.options;
      }
    }
  }
}

// The server made on the file server's host, each user mounting it with
// their own login: what a user delivers through their mount belongs to
// their account, its owner reads it through theirs, the drop boxes keep
// the others out, and each user's check through their mount passes.
TEST(OwnLoginsTest, EachUserMountsWithTheirOwnLoginAndTheAccountsStayApart) {
  testing_support::HostAccounts hosts;
  if (const auto why = hosts.Create(2)) GTEST_SKIP() << *why;
  testing_support::SshfsShare share;
  if (const auto why = share.StartAs({hosts.name(0), hosts.name(1)}, ",allow_other")) GTEST_SKIP() << *why;
  const fs::path host_side = share.shared() / "SRV";
  ASSERT_TRUE(net::CreateServer(host_side, {.name = "SRV", .host_group = hosts.group()}));
  auto alice = net::AddUser(host_side, "ALICE", std::nullopt, hosts.name(0));
  auto bob = net::AddUser(host_side, "BOB", std::nullopt, hosts.name(1));
  ASSERT_TRUE(alice && bob);
  const fs::path bob_mail = fs::path("SYS") / "MAIL" / text::HexId(bob.value());
  const fs::path as_alice = share.mount(0) / "SRV", as_bob = share.mount(1) / "SRV";

  EXPECT_EQ(hosts.As(0,
                     [&] {
                       return net::CreateFileExclusively(as_alice / bob_mail / "MAIL00.IN", "from alice") ==
                                      net::CreateOutcome::kCreated
                                  ? 0
                                  : 1;
                     }),
            0);
  struct stat info {};
  ASSERT_EQ(::lstat((host_side / bob_mail / "MAIL00.IN").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, hosts.account(0).uid);
  EXPECT_EQ(info.st_mode & 0007, 0u);  // the default ACL acted: nothing for others
  EXPECT_EQ(hosts.As(1,
                     [&] {
                       auto read = net::ReadWholeFile(as_bob / bob_mail / "MAIL00.IN");
                       return read && read.value() == "from alice" ? 0 : 1;
                     }),
            0);
  EXPECT_EQ(hosts.As(0, [&] { return ::opendir((as_alice / bob_mail).c_str()) == nullptr ? errno : 0; }), EACCES);
  EXPECT_EQ(hosts.As(1, [&] { return ::unlink((as_bob / bob_mail / "MAIL00.IN").c_str()) == 0 ? 0 : errno; }), 0);

  for (std::size_t who = 0; who < 2; ++who) {
    const auto check = testing_support::RunNwemu({"check", (share.mount(who) / "SRV").string()},
                                                 testing_support::RunAs{hosts.account(who).uid, hosts.gid()});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out.rfind("Tested in SYS:MAIL\\", 0), 0u) << check.out;
    EXPECT_TRUE(check.Line("mail directory rights: ok")) << check.out;
  }
  ASSERT_EQ(::chmod((host_side / "CONN").c_str(), 0777), 0);
  const auto opened = testing_support::RunNwemu({"check", as_alice.string()},
                                                testing_support::RunAs{hosts.account(0).uid, hosts.gid()});
  EXPECT_EQ(opened.exit_code, 1) << opened.out;
  EXPECT_TRUE(opened.Line("CONN: missing - has mode 0777, needs 3770")) << opened.out;
}

}  // namespace
