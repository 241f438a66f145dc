// The file primitives: opens in shared directories, atomic replace, link
// claims, temporary names and their sweep, the lock check, the fault seam.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "posix/claim.h"
#include "posix/fault.h"
#include "posix/fd.h"
#include "posix/open.h"
#include "posix/replace.h"
#include "posix/temp.h"

namespace posix {
namespace {

namespace fs = std::filesystem;

// Gives each test a new directory under /tmp and removes it with its contents afterwards. Put and
// Read go through ordinary streams, not through the primitives under test, so an injected fault
// does not disturb the checks.
class PosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/posix_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of its statement, so the content has reached
  // the file before the path is returned. An existing file of that name is truncated.
  fs::path Put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  // A missing file reads as an empty string, just like an empty one, so tests that care about the
  // difference ask fs::exists. Links are followed.
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Counts directory entries of whatever kind, so a leftover temporary file shows up without its
  // name being known.
  int CountFiles() { return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

  fs::path dir_;
};

TEST_F(PosixTest, OpenRegularRefusesLinksFifosAndDirectoriesWithoutWaiting) {
  const fs::path victim = Put("victim", "keep me");
  fs::create_symlink(victim, dir_ / "link");
  // Opening a fifo for reading normally blocks until a writer comes, so an open that waited would
  // hang the test here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir");
  for (const char* name : {"link", "fifo", "dir"}) {
    // O_CREAT is tried as well because an open that may create must still refuse a name that is
    // already taken by something other than a regular file.
    for (int flags : {O_RDONLY, O_RDWR | O_CREAT}) {
      const Opened opened = OpenRegular(dir_ / name, flags, 0600);
      EXPECT_FALSE(opened.fd.ok()) << name;
      EXPECT_EQ(opened.status.error, kNotRegularFile) << name << " " << opened.status.Describe();
    }
  }
  EXPECT_EQ(Read(victim), "keep me");
  EXPECT_EQ(OpenRegular(dir_ / "missing", O_RDONLY).status.error, ENOENT);

  const Opened plain = OpenRegular(victim, O_RDWR);
  ASSERT_TRUE(plain.fd.ok());
  EXPECT_EQ(::fcntl(plain.fd.get(), F_GETFL) & O_NONBLOCK, 0);  // cleared again
}

TEST_F(PosixTest, ReplaceKeepsTheOldFileWhenAnyStepFails) {
  const fs::path target = Put("NETWARE.INI", "old");
  ::chmod(target.c_str(), 0640);
  // The three faults hit successive stages: filling the temporary file, syncing it, and moving it
  // over the target. After each one the old content must stand and the temporary file must be
  // gone.
  for (Op op : {Op::Write, Op::Fsync, Op::Rename}) {
    // The function receives the kind of call about to be made and returns the errno to fail it
    // with, or 0 to let it through. The fault ends with the loop body, so the replacement after
    // the loop runs undisturbed.
    ScopedFault fault([op](Op called) { return called == op ? ENOSPC : 0; });
    const Status status = ReplaceFileContents(target, "new");
    EXPECT_EQ(status.error, ENOSPC);
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(CountFiles(), 1) << "a temporary file was left";
  }
  ASSERT_TRUE(ReplaceFileContents(target, "new").ok());
  EXPECT_EQ(Read(target), "new");
  // The new file takes over the 0640 set on the old one, although it began as a separate temporary
  // file.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(CountFiles(), 1);
}

TEST_F(PosixTest, ReplaceNeverWritesThroughAPlantedLink) {
  const fs::path victim = Put("victim", "keep me");
  // A writer that could guess the name still finds it taken by O_EXCL.
  const TempFile temp = CreateTempFile(dir_, "A.", ".TMP");
  ASSERT_TRUE(temp.status.ok());
  fs::remove(temp.path);
  // The link now occupies the name that was just handed out. The next call must come up with a
  // different name and leave the file behind the link alone.
  fs::create_symlink(victim, temp.path);
  const TempFile again = CreateTempFile(dir_, "A.", ".TMP");
  EXPECT_TRUE(again.status.ok());
  EXPECT_NE(again.path, temp.path);
  EXPECT_EQ(Read(victim), "keep me");
}

TEST_F(PosixTest, ClaimTakesAFreeNameOnce) {
  const fs::path first = Put("~DLV1.TMP", "one");
  const fs::path second = Put("~DLV2.TMP", "two");
  EXPECT_EQ(ClaimName(first, dir_ / "MAIL00.IN").outcome, ClaimOutcome::Claimed);
  // The name is held by a different file than the one offered, which makes it Taken, and the loser
  // does not overwrite the winner's content.
  EXPECT_EQ(ClaimName(second, dir_ / "MAIL00.IN").outcome, ClaimOutcome::Taken);
  EXPECT_EQ(Read(dir_ / "MAIL00.IN"), "one");
  {
    // Nothing stands at MAIL01.IN yet, so the injected EIO is a genuine failure and not a sign
    // that the name is in use.
    ScopedFault fault([](Op op) { return op == Op::Link ? EIO : 0; });
    const Claim failed = ClaimName(second, dir_ / "MAIL01.IN");
    EXPECT_EQ(failed.outcome, ClaimOutcome::Failed);
    EXPECT_EQ(failed.status.Describe(), "link: Input/output error");
  }
  // A link that worked although it was reported as failed (NFS) counts.
  ASSERT_EQ(::link(second.c_str(), (dir_ / "MAIL01.IN").c_str()), 0);
  ScopedFault fault([](Op op) { return op == Op::Link ? EIO : 0; });
  // The seam still reports EIO, but the name already leads to the same file as "second". What
  // stands at the name decides, not the error alone.
  EXPECT_EQ(ClaimName(second, dir_ / "MAIL01.IN").outcome, ClaimOutcome::Claimed);
}

TEST_F(PosixTest, SweepRemovesOnlyOldMatchingRegularFiles) {
  const fs::path old_temp = Put("~DLV0123.TMP", "");
  const fs::path fresh_temp = Put("~DLV4567.TMP", "");
  const fs::path old_mail = Put("MAIL00.IN", "");
  // A sweep that judged this entry by its target would see a regular file, so the link tests that
  // the entry itself is examined.
  fs::create_symlink("/etc/passwd", dir_ / "~DLVLINK.TMP");
  struct utimbuf hours_ago {};
  // Two hours is 7200 seconds. The old mail file gets the same age as the old temporary file, so
  // that its name is the one thing that protects it.
  hours_ago.actime = hours_ago.modtime = ::time(nullptr) - 2 * 3600;
  for (const fs::path& p : {old_temp, old_mail}) ASSERT_EQ(::utime(p.c_str(), &hours_ago), 0);
  EXPECT_EQ(SweepStaleFiles(dir_, "~DLV", ".TMP"), 1);
  EXPECT_FALSE(fs::exists(old_temp));
  EXPECT_TRUE(fs::exists(fresh_temp));
  EXPECT_TRUE(fs::exists(old_mail));
  EXPECT_TRUE(fs::is_symlink(dir_ / "~DLVLINK.TMP"));
}

TEST_F(PosixTest, IsFileAtPathTellsAReplacedFile) {
  const fs::path box = Put("1A.BOX", "old");
  UniqueFd fd(::open(box.c_str(), O_RDWR));
  ASSERT_TRUE(fd.ok());
  EXPECT_TRUE(IsFileAtPath(fd.get(), box));
  // The replacement puts a new file at the path while the descriptor still refers to the old one.
  // A lock held on that descriptor would then guard a file nobody can reach by name.
  ASSERT_TRUE(ReplaceFileContents(box, "new").ok());
  EXPECT_FALSE(IsFileAtPath(fd.get(), box));
  fs::remove(box);
  // With nothing at the path the answer is also false, not an error.
  EXPECT_FALSE(IsFileAtPath(fd.get(), box));
}

// On a local disk the cache is the file: revalidating keeps its pages, so
// that the reads after it do not go to the disk (a network or FUSE mount's
// are dropped).
TEST_F(PosixTest, RevalidateKeepsTheCachedPagesOfALocalFile) {
  const fs::path path = Put("box", std::string(std::size_t{64} << 10, 'x'));
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.ok());
  ASSERT_EQ(::fsync(fd.get()), 0);  // clean pages: the ones a drop takes
  std::string read_back(std::size_t{64} << 10, '\0');
  // Reading the whole file first makes sure that its pages are in the cache before Revalidate gets
  // a chance to drop them.
  ASSERT_EQ(::pread(fd.get(), read_back.data(), read_back.size(), 0), static_cast<ssize_t>(read_back.size()));
  ASSERT_EQ(Revalidate(fd.get()), 0);
  // mincore reports on mapped memory, hence the mapping. The mapped bytes must not be touched
  // before the query, since a read would bring a dropped page back and hide the loss.
  void* mapped = ::mmap(nullptr, read_back.size(), PROT_READ, MAP_SHARED, fd.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  // Rounds up to whole pages: with pages of 4096 bytes, (65536 + 4095) / 4096 gives 16.
  const std::size_t pages = (read_back.size() + ::getpagesize() - 1) / ::getpagesize();
  std::string resident(pages, '\0');
  ASSERT_EQ(::mincore(mapped, read_back.size(), reinterpret_cast<unsigned char*>(resident.data())), 0);
  ::munmap(mapped, read_back.size());
  // The lowest bit of each byte tells whether that page is resident; the other bits are masked off
  // because their meaning is not fixed.
  for (std::size_t i = 0; i < pages; ++i) EXPECT_EQ(resident[i] & 1, 1) << "page " << i;
}

TEST_F(PosixTest, FaultSeamCountsCallsOfOneKind) {
  const fs::path target = Put("t", "");
  UniqueFd fd(::open(target.c_str(), O_WRONLY));
  int writes = 0;
  // The counter moves only when the kind is Write, thanks to the order of the && operands.
  // WriteAll and PWriteAll share that kind, so the calls below count 1, 2, 3 and the second gets
  // EDQUOT, while the sync is not counted.
  ScopedFault fault([&](Op op) { return op == Op::Write && ++writes == 2 ? EDQUOT : 0; });
  EXPECT_EQ(WriteAll(fd.get(), "a", 1), 0);
  EXPECT_EQ(PWriteAll(fd.get(), "b", 1, 1), EDQUOT);
  EXPECT_EQ(WriteAll(fd.get(), "c", 1), 0);
  EXPECT_EQ(SyncFile(fd.get()), 0);
}

// More pieces than one writev takes, empty ones among them: every byte in
// order; and an injected fault is the answer.
TEST_F(PosixTest, WriteAllPiecesWritesEveryPieceInOrder) {
  std::vector<std::string> pieces;
  std::string whole;
  // Linux takes at most 1024 pieces in one writev. Of these 2500, 2135 are not empty, so at least
  // three calls are needed even if empty pieces are skipped. Lengths and letters vary from piece
  // to piece, so a lost or swapped piece changes the result.
  for (int i = 0; i < 2500; ++i) {
    pieces.push_back(i % 7 == 0 ? std::string()
                                : std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
    whole += pieces.back();
  }
  const fs::path target = Put("pieces", "");
  {
    UniqueFd fd(::open(target.c_str(), O_WRONLY));
    ASSERT_EQ(WriteAllPieces(fd.get(), pieces), 0);
  }
  EXPECT_EQ(Read(target), whole);
  UniqueFd fd(::open(target.c_str(), O_WRONLY));
  ScopedFault fault([](Op op) { return op == Op::Write ? ENOSPC : 0; });
  EXPECT_EQ(WriteAllPieces(fd.get(), pieces), ENOSPC);
}

TEST_F(PosixTest, CopyRangeCopiesBetweenOffsetsAndReportsAShortSourceAndFaults) {
  std::string source(300000, '\0');
  // The repeating alphabet makes a copy from a slightly wrong offset differ from the expected
  // bytes.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
  UniqueFd in(::open(Put("in", source).c_str(), O_RDONLY));
  UniqueFd out(::open(Put("out", std::string(10, '-')).c_str(), O_RDWR));
  ASSERT_EQ(CopyRange(in.get(), 7, out.get(), 3, 200000), 0);
  const std::string copied = Read(dir_ / "out");
  // The copy starts at offset 3 and is 200000 bytes long, which makes 200003. Of the ten dashes
  // the first three survive and the other seven are overwritten.
  EXPECT_EQ(copied.size(), 200003u);
  EXPECT_EQ(copied.substr(0, 3), "---");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 200000 bytes twice.
  EXPECT_TRUE(copied.substr(3) == source.substr(7, 200000));
  // The source ends before the length: told, not padded.
  EXPECT_EQ(CopyRange(in.get(), 299990, out.get(), 0, 100), ENODATA);
  // It passes the seam as a write.
  const std::string before = Read(dir_ / "out");
  ScopedFault fault([](Op op) { return op == Op::Write ? ENOSPC : 0; });
  EXPECT_EQ(CopyRange(in.get(), 0, out.get(), 0, 10), ENOSPC);
  EXPECT_TRUE(Read(dir_ / "out") == before);
}

TEST_F(PosixTest, NamedReplacementRefusesATakenNameAndReplacesTheTarget) {
  const fs::path target = Put("1A2B.BOX", "old");
  ::chmod(target.c_str(), 0600);
  const fs::path victim = Put("victim", "keep me");
  fs::create_symlink(victim, dir_ / "1A2B.$$$");
  // The working name is fixed by the caller, so unlike CreateTempFile there is no other name to
  // try: a taken one is an error, even when it is a link.
  EXPECT_EQ(Replacement::CreateNamed(target, dir_ / "1A2B.$$$").status().error, EEXIST);
  EXPECT_EQ(Read(victim), "keep me");
  fs::remove(dir_ / "1A2B.$$$");
  {
    Replacement work = Replacement::CreateNamed(target, dir_ / "1A2B.$$$");
    ASSERT_TRUE(work.status().ok());
    ASSERT_EQ(WriteAll(work.fd(), "new", 3), 0);
    // The rename and the overall status are reported separately, so both are checked.
    const Replacement::Committed committed = work.Commit();
    EXPECT_TRUE(committed.renamed);
    EXPECT_TRUE(committed.status.ok());
  }
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(dir_ / "1A2B.$$$"));
}

TEST_F(PosixTest, ReplacementTakesNoModeFromWhatAPlantedLinkPointsTo) {
  const fs::path open_file = Put("open", "anyone may write me");
  ::chmod(open_file.c_str(), 0666);
  fs::create_symlink(open_file, dir_ / "SAVED.NTS");
  // The mode passed here, 0600, applies because the target name is a link; the 0666 of the file
  // behind it must not be taken over.
  ASSERT_TRUE(ReplaceFileContents(dir_ / "SAVED.NTS", "mine", 0600).ok());
  // symlink_status looks at the name itself, which shows that the link was replaced and not
  // written through.
  EXPECT_EQ(fs::symlink_status(dir_ / "SAVED.NTS").type(), fs::file_type::regular);
  EXPECT_EQ(fs::status(dir_ / "SAVED.NTS").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read(open_file), "anyone may write me");
}

// A simulated power cut keeps what was synced and nothing else: a file's
// data as of its last fsync, a directory's names as of its last fsync.
TEST_F(PosixTest, APowerCutDropsWhatWasNotSynced) {
  const fs::path synced = Put("SYNCED", "old");
  const fs::path unsynced = Put("UNSYNCED", "old");
  const fs::path removed = Put("REMOVED", "kept");
  const fs::path replaced = Put("REPLACED", "before");
  const fs::path gone = Put("GONE", "gone");
  {
    // The files above were put in place before this object existed, so their content is what a cut
    // falls back to. From here on the test writes, renames, links and unlinks through the posix
    // functions, which is how the simulation learns of the changes.
    PowerCut cut(dir_ / "stash");
    {
      UniqueFd fd(::open(synced.c_str(), O_WRONLY | O_TRUNC));
      ASSERT_EQ(WriteAll(fd.get(), "new and synced", 14), 0);
      ASSERT_EQ(SyncFile(fd.get()), 0);
      ASSERT_EQ(PWriteAll(fd.get(), "LATER", 5, 0), 0);  // after the sync: lost
    }
    {
      UniqueFd fd(::open(unsynced.c_str(), O_WRONLY));
      ASSERT_EQ(PWriteAll(fd.get(), "longer and never synced", 23, 0), 0);
    }
    ASSERT_EQ(Unlink(removed), 0);
    // A replacement whose rename is not followed by a directory sync.
    Replacement replacement = Replacement::Create(replaced);
    ASSERT_TRUE(replacement.status());
    ASSERT_EQ(WriteAll(replacement.fd(), "after", 5), 0);
    ASSERT_EQ(SyncFile(replacement.fd()), 0);
    ASSERT_EQ(Rename(replacement.path(), replaced), 0);
    // A name made and synced into the directory survives with its data.
    Opened made = OpenRegular(dir_ / "MADE", O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(made.status);
    ASSERT_EQ(WriteAll(made.fd.get(), "made", 4), 0);
    ASSERT_EQ(SyncFile(made.fd.get()), 0);
    // This one sync settles the name changes made so far: the removal of REMOVED, the rename onto
    // REPLACED and the new name MADE. Syncing a file's data alone would not keep its name.
    ASSERT_EQ(SyncDirectory(dir_), 0);
    // Removed after the directory sync, and not synced again: comes back.
    ASSERT_EQ(Unlink(gone), 0);
    ASSERT_EQ(Link(dir_ / "MADE", dir_ / "LINKED"), 0);
    // The two names are GONE, unlinked after the directory sync, and LINKED, created after it.
    EXPECT_EQ(cut.UnsyncedNames(), 2u);
    // The two files are SYNCED, written once more after its fsync, and UNSYNCED, which never had
    // one. REPLACED and MADE were synced after their last write.
    EXPECT_EQ(cut.UnsyncedFiles(), 2u);
    cut.Cut();
  }
  EXPECT_EQ(Read(synced), "new and synced");
  EXPECT_EQ(Read(unsynced), "old");
  EXPECT_FALSE(fs::exists(removed));  // the directory was synced after
  // Survives because both halves were synced: the data through the replacement's descriptor, then
  // the rename through the directory.
  EXPECT_EQ(Read(replaced), "after");
  EXPECT_EQ(Read(dir_ / "MADE"), "made");
  EXPECT_EQ(Read(gone), "gone");
  // The data was synced under the name MADE, but this second name was not, so the name alone is
  // lost.
  EXPECT_FALSE(fs::exists(dir_ / "LINKED"));
}

}  // namespace
}  // namespace posix
