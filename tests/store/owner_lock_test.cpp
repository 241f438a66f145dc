// The mailbox's lock file: what keeps a second copy of the same user out
// where the lock of the open file is not seen (another machine on a network
// file system), and the owner-only modes of the mailbox and mail files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "posix/fault.h"
#include "posix/lock_file.h"
#include "store/mailbox.h"
#include "store_fixture.h"

namespace store {
namespace {

constexpr std::string_view kOwnId = "1A2B";

class OwnerLockTest : public store_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    old_umask_ = ::umask(0);  // the modes seen are the ones asked for
  }
  void TearDown() override {
    ::umask(old_umask_);
    TempDirTest::TearDown();
  }

  std::filesystem::path LockPath() const { return dir_ / OwnerLockFileName(kOwnId); }
  std::filesystem::path BoxPath() const { return dir_ / MailboxFileName(kOwnId); }

  // A lock file as another copy would leave it.
  void PlantLock(const std::string& host, const std::string& boot, long pid) const {
    std::ofstream(LockPath()) << "KESTREL-LOCK 1\nHOST " << host << "\nBOOT " << boot << "\nPID " << pid
                              << "\nTIME 0\n";
  }

  std::filesystem::path MessageFile(const std::string& name) const {
    CurrentMessage m;
    ResetCurrentMessage(m, 0);
    m.RecipientIds = "00001A2B ";
    MailFileContent c;
    c.body = "hello";
    c.comment = name;
    c.own_login_name = "ALICE";
    c.own_object_id = "77";
    const std::filesystem::path path = dir_ / name;
    EXPECT_TRUE(WriteMailFile(m, path, c));
    return path;
  }

  static mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  mode_t old_umask_ = 0;
};

TEST_F(OwnerLockTest, TheOpenMailboxHoldsItsLockFileUntilClosed) {
  Mailbox box;
  ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
  EXPECT_EQ(ModeOf(BoxPath()), 0600u);
  EXPECT_EQ(ModeOf(LockPath()), 0600u);
  const auto holder = posix::ReadLockHolder(LockPath());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, static_cast<long>(::getpid()));

  // Compaction renames a new file over the mailbox; the lock file stays.
  ASSERT_TRUE(box.AppendEntry(MessageFile("MAIL00.IN")));
  ASSERT_TRUE(box.AppendEntry(MessageFile("MAIL01.IN")));
  ASSERT_TRUE(box.DeleteEntry(1));
  EXPECT_EQ(ModeOf(BoxPath()), 0600u);
  EXPECT_EQ(posix::ReadLockHolder(LockPath()), holder);

  box.Close();
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  Mailbox again;
  EXPECT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, again));
}

// A lock file is never synced (after a crash of its machine it is stale
// anyway): the one fsync of opening a new mailbox is its header's.
TEST_F(OwnerLockTest, TakingTheLockFileSyncsNothing) {
  int fsyncs = 0;
  const posix::ScopedFault count([&fsyncs](posix::Op op) {
    if (op == posix::Op::Fsync) ++fsyncs;
    return 0;
  });
  Mailbox box;
  ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
  EXPECT_EQ(fsyncs, 1);
  ASSERT_TRUE(posix::ReadLockHolder(LockPath()));
  Mailbox second;
  EXPECT_EQ(Mailbox::OpenMailbox(dir_, kOwnId, second).outcome, MailboxOutcome::InUse);
  box.Close();
  fsyncs = 0;
  ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
  EXPECT_EQ(fsyncs, 0);
}

// A compaction's work file that a crash left, and the temporaries of lock
// files taken and left by crashed copies, go when the mailbox is next opened.
TEST_F(OwnerLockTest, LeftoversOfCrashedCopiesAreSweptWhenTheLockIsTaken) {
  const std::filesystem::path work = dir_ / WorkFileName(kOwnId);
  const std::filesystem::path old_temporary = dir_ / (OwnerLockFileName(kOwnId) + ".0123456789ABCDEF.TMP");
  const std::filesystem::path young_temporary = dir_ / (OwnerLockFileName(kOwnId) + ".FEDCBA9876543210.TMP");
  const std::filesystem::path unrelated = dir_ / "NOTES.TMP";
  for (const auto& path : {work, old_temporary, young_temporary, unrelated}) std::ofstream(path) << "left";
  const auto two_hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& path : {work, old_temporary, unrelated}) std::filesystem::last_write_time(path, two_hours_ago);
  Mailbox box;
  ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
  EXPECT_FALSE(std::filesystem::exists(work));
  EXPECT_FALSE(std::filesystem::exists(old_temporary));
  EXPECT_TRUE(std::filesystem::exists(young_temporary));  // perhaps a copy taking the lock right now
  EXPECT_TRUE(std::filesystem::exists(unrelated));
}

TEST_F(OwnerLockTest, ALockFileOfALiveCopyRefusesTheOpen) {
  std::optional<posix::LockFile> other;
  ASSERT_EQ(posix::LockFile::TryAcquire(LockPath(), other).outcome, posix::LockFileOutcome::Acquired);
  Mailbox box;
  const MailboxResult refused = Mailbox::OpenMailbox(dir_, kOwnId, box);
  EXPECT_EQ(refused.outcome, MailboxOutcome::InUse);
  EXPECT_NE(refused.detail.find("process " + std::to_string(::getpid())), std::string::npos) << refused.detail;
  EXPECT_FALSE(box.is_open());
  other.reset();
  EXPECT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
}

// Left by a copy that ended: taken over only when it can be told from
// here that the holder has gone; otherwise until an administrator clears it.
TEST_F(OwnerLockTest, ALeftLockFileIsTakenOverOnlyWhenItsHolderIsKnownGone) {
  const posix::LockHolder here = posix::ThisProcess();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

  struct Case {
    const char* what;
    std::string host;
    std::string boot;
    long pid;
    bool opens;
  } cases[] = {
      {"this host, process gone", here.host, here.boot_id, gone, true},
      {"this host, booted since", here.host, "an-earlier-boot", static_cast<long>(::getppid()), true},
      {"this host, process alive", here.host, here.boot_id, static_cast<long>(::getppid()), false},
      {"another host", "far-away-ws7", here.boot_id, gone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantLock(c.host, c.boot, c.pid);
    Mailbox box;
    const MailboxResult opened = Mailbox::OpenMailbox(dir_, kOwnId, box);
    EXPECT_EQ(opened.outcome, c.opens ? MailboxOutcome::Ok : MailboxOutcome::InUse) << opened.detail;
    if (!c.opens) {
      EXPECT_NE(opened.detail.find(c.host), std::string::npos) << opened.detail;
      EXPECT_EQ(posix::BreakLockFile(LockPath(), true).outcome,
                posix::ClearedLock::Outcome::kRemoved);  // what nwemu unlock does
      EXPECT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
    }
    ASSERT_TRUE(box.is_open());
    EXPECT_EQ(posix::ReadLockHolder(LockPath())->pid, static_cast<long>(::getpid()));
    box.Close();
  }
}

// A lock file that cannot be written is a failure, not a held mailbox:
// nothing is left that would keep the next start out.
TEST_F(OwnerLockTest, ALockFileThatCannotBeWrittenFailsTheOpenAndLeavesNothing) {
  Mailbox box;
  for (const posix::Op failing : {posix::Op::Write, posix::Op::Link}) {
    const posix::ScopedFault fault([failing](posix::Op op) { return op == failing ? EIO : 0; });
    const MailboxResult failed = Mailbox::OpenMailbox(dir_, kOwnId, box);
    EXPECT_EQ(failed.outcome, MailboxOutcome::IoError);
    EXPECT_EQ(failed.status.error, EIO) << failed.detail;
  }
  EXPECT_FALSE(box.is_open());
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), MailboxFileName(kOwnId));
  }
  EXPECT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
}

// Dumps and tools read a mailbox without keeping its user out.
TEST_F(OwnerLockTest, ReadingOpensTakeNoLockFile) {
  Mailbox box;
  ASSERT_TRUE(Mailbox::OpenMailbox(dir_, kOwnId, box));
  Mailbox reader;
  ASSERT_TRUE(Mailbox::OpenForReading(BoxPath(), kOwnId, reader));
  EXPECT_TRUE(reader.ListEntries().result);
  reader.Close();
  EXPECT_EQ(posix::ReadLockHolder(LockPath())->pid, static_cast<long>(::getpid()));
  box.Close();
  ASSERT_TRUE(Mailbox::OpenForReading(BoxPath(), kOwnId, reader));
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

// Files in a mail directory count as the user's when the running account
// or the directory's owner owns them: a mount may show every file as its
// server's account, while a file a sender planted has neither owner.
TEST_F(OwnerLockTest, FilesCountAsTheUsersWhenItsAccountOrTheDirectorysOwnerOwnsThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other owners needs root";
  constexpr uid_t kDirectoryOwner = 61001, kThirdAccount = 61002;
  struct Case {
    const char* what;
    uid_t file_owner;
    bool own;
  } cases[] = {
      {"made by the running account", ::geteuid(), true},
      {"owned like its directory", kDirectoryOwner, true},
      {"made by a third account", kThirdAccount, false},
  };
  const posix::LockHolder alive{posix::ThisProcess().host, posix::ThisProcess().boot_id, static_cast<long>(::getppid()),
                                0};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dir = dir_ / std::to_string(n++);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    ASSERT_EQ(::chown(dir.c_str(), kDirectoryOwner, 0), 0);
    EXPECT_EQ(posix::IsOwnedHere(c.file_owner, dir), c.own);

    // The mailbox: refused, and left as it was, when not the user's.
    const std::filesystem::path box = dir / MailboxFileName(kOwnId);
    std::ofstream(box).close();
    ASSERT_EQ(::chown(box.c_str(), c.file_owner, 0), 0);
    Mailbox mailbox;
    const MailboxResult opened = Mailbox::OpenMailbox(dir, kOwnId, mailbox);
    EXPECT_EQ(opened.status.error, c.own ? 0 : EPERM) << opened.detail;
    EXPECT_EQ(std::filesystem::file_size(box), c.own ? RecordSize : 0u);
    mailbox.Close();

    // The lock file of a live copy: held when the user's, planted otherwise.
    const std::filesystem::path lock = dir / OwnerLockFileName(kOwnId);
    std::ofstream(lock) << "KESTREL-LOCK 1\nHOST " << alive.host << "\nBOOT " << alive.boot_id << "\nPID " << alive.pid
                        << "\nTIME 0\n";
    ASSERT_EQ(::chown(lock.c_str(), c.file_owner, 0), 0);
    ASSERT_EQ(::chown(box.c_str(), ::geteuid(), 0), 0);
    EXPECT_EQ(Mailbox::OpenMailbox(dir, kOwnId, mailbox).outcome, c.own ? MailboxOutcome::InUse : MailboxOutcome::Ok);
  }
}

TEST_F(OwnerLockTest, MailFilesAreCreatedForTheirWriterOnly) {
  const std::filesystem::path written = MessageFile("SAVED.MSG");
  EXPECT_EQ(ModeOf(written), 0600u);
  // One rewritten keeps the mode it was given.
  ASSERT_EQ(::chmod(written.c_str(), 0640), 0);
  MessageFile("SAVED.MSG");
  EXPECT_EQ(ModeOf(written), 0640u);
}

}  // namespace
}  // namespace store
