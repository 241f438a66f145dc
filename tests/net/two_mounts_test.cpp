// One share, two mounts: an SSH server on the loopback address serves a
// folder that sshfs mounts twice, as two workstations would. Exclusive
// create and hard links cross the mounts; locks of open files need not, so
// the lock files must. Needs root, FUSE, sshd and sshfs; skipped otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include "net/files.h"
#include "net/server.h"
#include "net/share_check.h"
#include "net/workstation.h"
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
  for (const auto& property : properties.value()) {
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

}  // namespace
