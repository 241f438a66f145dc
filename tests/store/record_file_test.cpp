/*
 * Checks RecordFile against real files in the temporary directory that the fixture makes for each
 * test: where numbered records land, what a short tail, a missing file, a link or a FIFO gives,
 * and who holds the lock. The fixture's byte helpers prepare and inspect the files outside
 * RecordFile, so its layout is compared with raw bytes and not just with its own reads.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "store/record_file.h"
#include "store_fixture.h"

namespace store {
namespace {

class RecordFileTest : public store_test::TempDirTest {};

TEST_F(RecordFileTest, RecordsAreNumberedFromOneAt128ByteSteps) {
  RecordFile f = RecordFile::Open(Path("r.dat"), OpenMode::CreateEmpty);
  ASSERT_TRUE(f.is_open());
  Record a{}, b{};
  a.fill('a');
  b.fill('b');
  // Record 2 goes first, so its place must come from its number: (2 - 1) * 128 = 128. Writing
  // record 1 afterwards fills bytes 0 to 127 and must leave the size at 256.
  ASSERT_EQ(f.WriteRecord(2, b), IoStatus::Ok);
  ASSERT_EQ(f.WriteRecord(1, a), IoStatus::Ok);
  EXPECT_EQ(f.Size(), 256);
  const auto bytes = ReadAll(Path("r.dat"));
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[127], 'a');
  EXPECT_EQ(bytes[128], 'b');
  Record back{};
  ASSERT_EQ(f.ReadRecord(2, back), IoStatus::Ok);
  EXPECT_EQ(back, b);
  EXPECT_EQ(f.ReadRecord(3, back), IoStatus::PastEnd);
  EXPECT_EQ(f.ReadRecord(0, back), IoStatus::PastEnd);
}

TEST_F(RecordFileTest, TornTailIsPastEndAndNotCounted) {
  // 188 bytes are one whole record and 60 bytes of a second; 188 / 128 rounds down to a count of
  // 1.
  WriteAll(Path("t.dat"), std::vector<std::uint8_t>(128 + 60, 'x'));
  RecordFile f = RecordFile::Open(Path("t.dat"), OpenMode::Read);
  Record r{};
  EXPECT_EQ(f.RecordCount(), 1);
  EXPECT_EQ(f.ReadRecord(1, r), IoStatus::Ok);
  EXPECT_EQ(f.ReadRecord(2, r), IoStatus::PastEnd);
}

TEST_F(RecordFileTest, MissingFileReportsErrno) {
  RecordFile f = RecordFile::Open(Path("none"), OpenMode::Read);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.error(), ENOENT);
}

TEST_F(RecordFileTest, LinksAreFollowedOnlyWhenAskedAndOnlyRegularFilesOpen) {
  WriteAll(Path("real.dat"), std::vector<std::uint8_t>(128, 'r'));
  std::filesystem::create_symlink(Path("real.dat"), Path("link.dat"));
  EXPECT_TRUE(RecordFile::Open(Path("real.dat"), OpenMode::Read).is_open());
  EXPECT_TRUE(RecordFile::Open(Path("link.dat"), OpenMode::Read).not_regular());
  EXPECT_TRUE(RecordFile::Open(Path("link.dat"), OpenMode::Read, posix::FinalLink::Follow).is_open());
  // Emptying through a refused name empties nothing.
  EXPECT_TRUE(RecordFile::Open(Path("link.dat"), OpenMode::CreateEmpty).not_regular());
  EXPECT_EQ(ReadAll(Path("real.dat")).size(), 128u);
  const posix::UniqueFd held = store_test::Plant(store_test::Planted::Fifo, Path("fifo.dat"), {});
  // Follow is passed so that the refusal comes from the kind of file and not from the rule about
  // links.
  EXPECT_TRUE(RecordFile::Open(Path("fifo.dat"), OpenMode::Read, posix::FinalLink::Follow).not_regular());
  EXPECT_TRUE(RecordFile::Open(dir_, OpenMode::Read, posix::FinalLink::Follow).not_regular());
}

TEST_F(RecordFileTest, ExclusiveLockRefusesSecondOpenerAndSurvivesOtherDescriptorsClosing) {
  RecordFile first = RecordFile::Open(Path("l.dat"), OpenMode::Create);
  ASSERT_EQ(first.LockExclusive(), LockStatus::Locked);
  {
    // A classic process lock would be dropped here, when another
    // descriptor of the same file is closed.
    RecordFile other = RecordFile::Open(Path("l.dat"), OpenMode::Read);
    ASSERT_TRUE(other.is_open());
  }
  RecordFile second = RecordFile::Open(Path("l.dat"), OpenMode::ReadWrite);
  EXPECT_EQ(second.LockExclusive(), LockStatus::InUse);
  // second stays open after its refusal; once first closes, it can take the lock without a new
  // open.
  first.Close();
  EXPECT_EQ(second.LockExclusive(), LockStatus::Locked);
}

}  // namespace
}  // namespace store
