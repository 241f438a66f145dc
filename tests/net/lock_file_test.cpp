// Lock files for locks whose holders may sit on other machines (the
// bindery, a mailbox): exclusive while held, stale only when the holder is
// gone from this host, and cleared by an administrator otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "net/server.h"
#include "posix/lock_file.h"
#include "temp_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempServer;

void Plant(const fs::path& path, const posix::LockHolder& holder) {
  std::ofstream(path) << "KESTREL-LOCK 1\nHOST " << holder.host << "\nBOOT " << holder.boot_id << "\nPID " << holder.pid
                      << "\nTIME " << holder.time << "\n";
}

// The pid of a process that has ended.
long EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(LockFile, HeldUntilReleasedAndNamesItsHolder) {
  TempServer server;
  const fs::path path = server.root() / "X.OWN";
  std::optional<posix::LockFile> first, second;
  ASSERT_EQ(posix::LockFile::TryAcquire(path, first).outcome, posix::LockFileOutcome::Acquired);
  const auto attempt = posix::LockFile::TryAcquire(path, second);
  EXPECT_EQ(attempt.outcome, posix::LockFileOutcome::Held);
  ASSERT_TRUE(attempt.holder);
  EXPECT_EQ(attempt.holder->pid, static_cast<long>(::getpid()));
  EXPECT_EQ(attempt.holder->host, posix::ThisProcess().host);
  EXPECT_FALSE(second);
  first.reset();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(posix::LockFile::TryAcquire(path, second).outcome, posix::LockFileOutcome::Acquired);
}

// Only this host can tell that a holder is gone; another host's lock, or a
// file that is no lock, stays until an administrator clears it.
TEST(LockFile, StaleOnlyWhenItsHolderIsGoneFromThisHost) {
  TempServer server;
  const posix::LockHolder me = posix::ThisProcess();
  struct Case {
    const char* what;
    posix::LockHolder holder;
    posix::LockFileOutcome outcome;
  };
  const Case cases[] = {
      {"ended process here", {me.host, me.boot_id, EndedProcess(), me.time}, posix::LockFileOutcome::Acquired},
      {"before the last boot", {me.host, "another-boot", me.pid, me.time}, posix::LockFileOutcome::Acquired},
      {"live process here", {me.host, me.boot_id, me.pid, me.time}, posix::LockFileOutcome::Held},
      {"another host", {me.host + "-other", me.boot_id, EndedProcess(), me.time}, posix::LockFileOutcome::Held},
  };
  for (const Case& c : cases) {
    const fs::path path = server.root() / (std::string(c.what) + ".OWN");
    Plant(path, c.holder);
    std::optional<posix::LockFile> lock;
    const auto attempt = posix::LockFile::TryAcquire(path, lock);
    EXPECT_EQ(attempt.outcome, c.outcome) << c.what;
    if (c.outcome == posix::LockFileOutcome::Held) {
      ASSERT_TRUE(attempt.holder) << c.what;
      EXPECT_EQ(*attempt.holder, c.holder) << c.what;
    }
  }
  const fs::path damaged = server.root() / "damaged.OWN";
  std::ofstream(damaged) << "not a lock";
  std::optional<posix::LockFile> lock;
  EXPECT_EQ(posix::LockFile::TryAcquire(damaged, lock).outcome, posix::LockFileOutcome::Held);
  EXPECT_TRUE(fs::exists(damaged));
}

// A bindery writer that died on this host does not block the next one; one
// on another machine is cleared with nwemu unlock.
TEST(LockFile, TheBinderyHolderFileOfAnEndedWriterIsTakenOver) {
  TempServer server;
  const posix::LockHolder me = posix::ThisProcess();
  const fs::path holder_file = server.server_dir() / "BINDERY.OWN";
  Plant(holder_file, {me.host, me.boot_id, EndedProcess(), me.time});
  EXPECT_TRUE(net::AddUser(server.server_dir(), "ALICE"));
  EXPECT_FALSE(fs::exists(holder_file));
}

}  // namespace
