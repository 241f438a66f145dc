// Lock files for locks whose holders may sit on other machines (the
// bindery, a mailbox): exclusive while held, stale only when the holder is
// gone from this host, and cleared by an administrator otherwise.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "net/server.h"
#include "posix/fault.h"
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

// A process killed anywhere in taking the lock file leaves none that keeps
// the next one out: the file appears at its name only whole.
TEST(LockFile, AKillAtAnyStepOfTakingItLeavesNoHalfWrittenLockFile) {
  TempServer server;
  const fs::path path = server.root() / "X.OWN";
  int calls = 0;
  {
    int seen = 0;
    const posix::ScopedFault count([&seen](posix::Op) {
      ++seen;
      return 0;
    });
    std::optional<posix::LockFile> lock;
    ASSERT_EQ(posix::LockFile::TryAcquire(path, lock).outcome, posix::LockFileOutcome::Acquired);
    calls = seen;  // not the release's
  }
  ASSERT_GE(calls, 2);  // the write and the link
  for (int kill_at = 1; kill_at <= calls; ++kill_at) {
    SCOPED_TRACE("killed at call " + std::to_string(kill_at));
    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      const posix::ScopedFault kill([&seen, kill_at](posix::Op) {
        if (++seen == kill_at) ::raise(SIGKILL);
        return 0;
      });
      std::optional<posix::LockFile> lock;
      (void)posix::LockFile::TryAcquire(path, lock);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::optional<posix::LockFile> lock;
    const auto attempt = posix::LockFile::TryAcquire(path, lock);
    EXPECT_EQ(attempt.outcome, posix::LockFileOutcome::Acquired);
    lock.reset();
    std::error_code error;
    fs::remove(path, error);
  }
}

// Empty or damaged (a crash before its data reached the disk): held while
// young, since an older holder may be about to write it; stale once older
// than the grace by the time stamp of a file just made beside it.
TEST(LockFile, OneThatNamesNoHolderIsStaleOnceOlderThanTheGrace) {
  TempServer server;
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* what;
    const char* content;
    fs::file_time_type changed;
    posix::LockFileOutcome outcome;
  };
  const Case cases[] = {
      {"empty, just made", "", now, posix::LockFileOutcome::Held},
      {"empty, past the grace", "", now - posix::kUnnamedLockGrace - std::chrono::seconds(2),
       posix::LockFileOutcome::Acquired},
      {"damaged, past the grace", "KESTREL-LOCK 1\nHO", now - std::chrono::hours(72), posix::LockFileOutcome::Acquired},
  };
  for (const Case& c : cases) {
    const fs::path path = server.root() / (std::string(c.what) + ".OWN");
    std::ofstream(path) << c.content;
    fs::last_write_time(path, c.changed);
    std::optional<posix::LockFile> lock;
    const auto attempt = posix::LockFile::TryAcquire(path, lock);
    EXPECT_EQ(attempt.outcome, c.outcome) << c.what;
    if (c.outcome == posix::LockFileOutcome::Acquired) {
      EXPECT_EQ(posix::ReadLockHolder(path), posix::ThisProcess()) << c.what;
    } else {
      EXPECT_FALSE(attempt.holder) << c.what;
    }
  }
}

// What an administrator clears: any lock file, also one that names no
// holder, and nothing that is not a lock file.
TEST(LockFile, BreakingRemovesLockFilesOnly) {
  TempServer server;
  const fs::path named = server.root() / "A.OWN", empty = server.root() / "B.OWN", other = server.root() / "NOTES";
  Plant(named, {"far-away", "x", 4242, 0});
  std::ofstream(empty).close();
  std::ofstream(other) << "notes";
  const auto cleared = posix::BreakLockFile(named, true);
  EXPECT_EQ(cleared.outcome, posix::ClearedLock::Outcome::kRemoved);
  ASSERT_TRUE(cleared.holder);
  EXPECT_EQ(cleared.holder->pid, 4242);
  EXPECT_EQ(posix::BreakLockFile(empty, true).outcome, posix::ClearedLock::Outcome::kRemoved);
  EXPECT_EQ(posix::BreakLockFile(other, false).outcome, posix::ClearedLock::Outcome::kNotALockFile);
  EXPECT_FALSE(fs::exists(named));
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_TRUE(fs::exists(other));
  const auto gone = posix::BreakLockFile(named, true);
  EXPECT_EQ(gone.outcome, posix::ClearedLock::Outcome::kFailed);
  EXPECT_EQ(gone.status.error, ENOENT);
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
