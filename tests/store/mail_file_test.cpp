// Writing and reading mail message files.
#include <gtest/gtest.h>

#include <limits>

#include <fcntl.h>

#include <fstream>

#include "posix/fd.h"
#include "store/mail_file.h"
#include "store/scramble.h"
#include "store_fixture.h"

namespace store {
namespace {

using store_test::Put;
using store_test::PutText;

// Gives tests two ways to make a file. WriteSample goes through WriteMailFile, while HandHeader,
// BodyRecords and HandFile assemble the bytes directly and so can hold counts, lengths and
// versions the writer would not produce. Reads go into message_, so a test that reads several
// files also shows what a later read does to the state an earlier one left.
class MailFileTest : public store_test::TempDirTest {
 protected:
  // A message written by WriteMailFile with fixed content.
  std::filesystem::path WriteSample(const std::string& name, std::string_view body = "Hi",
                                    std::string_view recipients = "0000ABCD ") {
    CurrentMessage m;
    ResetCurrentMessage(m, 0);
    m.RecipientIds = recipients;
    MailFileContent c;
    c.body = body;
    c.comment = "Hello";
    c.own_login_name = "ALICE";
    c.own_object_id = "1A2B";
    c.ack_requested = true;
    c.date_time_text = "05-03-2024 14:30:00";
    EXPECT_TRUE(WriteMailFile(m, Path(name), c));
    return Path(name);
  }

  // A header record built byte by byte: version, body record count and
  // attachment length as given, everything else as a writer leaves it.
  static std::vector<std::uint8_t> HandHeader(std::int16_t version, double count, double attachment = 0) {
    // Filled with spaces first, so that bytes no setter below touches are blank, as in a written
    // header. The fill has to come before the setters or it would wipe their values.
    HeaderRecord h;
    h.bytes.fill(' ');
    h.SetFormatVersion(version);
    h.SetNextHeader(0);
    h.SetPrevHeader(0);
    h.SetDateStamp(0);
    h.SetSenderId(0x1A2B);
    h.SetSenderName("BOB");
    h.SetScrambledComment("Subject");
    h.SetOldFormatMarker(0);
    h.SetAckRequested(0);
    h.SetBodyRecordCount(count);
    h.SetAttachmentLength(attachment);
    return {h.bytes.begin(), h.bytes.end()};
  }

  // Cuts a packed text block into 128-byte records, each with a zero 32-bit number at 0, up to 120
  // bytes of scrambled text from 4 and the key at 124. A block of 121 bytes gives two records, the
  // second with a one-byte chunk; an empty block gives none.
  static std::vector<std::uint8_t> BodyRecords(std::string_view block) {
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < block.size(); at += 120) {
      BodyRecord b;
      b.bytes.fill(' ');
      EncodeInt32(b.bytes, 0, 0);
      b.SetScrambledChunk(block.substr(at, 120));
      out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    return out;
  }

  // Joins header and rest without checking that they agree, which is what lets a test claim more
  // records than the file holds. The name is fixed, so a test has one such file at a time.
  std::filesystem::path HandFile(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& rest) {
    std::vector<std::uint8_t> all = header;
    all.insert(all.end(), rest.begin(), rest.end());
    WriteAll(Path("hand.nts"), all);
    return Path("hand.nts");
  }

  CurrentMessage message_;
};

TEST_F(MailFileTest, WritesHeaderAndBodyRecordsByteForByte) {
  const auto path = WriteSample("out.nts");
  const auto file = ReadAll(path);
  // One header and one body record of 128 bytes each.
  ASSERT_EQ(file.size(), 256u);

  std::vector<std::uint8_t> header(128, ' ');
  Put(header, 0, {0x39, 0x00});               // FormatVersion 57
  Put(header, 2, {0, 0, 0, 0, 0, 0, 0, 0});   // NextHeader, PrevHeader
  Put(header, 13, {0xA5, 0xC4, 0xC0, 0x93});  // 05-03-2024 14:30
  Put(header, 17, {0x2B, 0x1A, 0x00, 0x00});  // SenderId 1A2B
  PutText(header, 21, "ALICE       ");
  // The comment is padded to its full 30 bytes before scrambling, so the padding is scrambled too
  // and fills bytes 33 to 62. The expected bytes come from a fresh call, so the test relies on
  // ScrambleText giving the same key for the same text.
  const ScrambledField comment = ScrambleText("Hello" + std::string(25, ' '));
  PutText(header, 33, comment.text);
  header[63] = comment.key;
  Put(header, 64, {0, 0});                          // OldFormatMarker
  Put(header, 68, {0xFF, 0xFF});                    // AckRequested -1
  Put(header, 70, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F});  // BodyRecordCount 1.0
  Put(header, 94, {0, 0, 0, 0, 0, 0, 0, 0});        // AttachmentLength 0.0
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 128), header);

  // Recipients (9 bytes) and the FFFFFFFF marker with its leading space (9) come first, then line
  // records, each a 16-bit little-endian length and its text. The terminator is a line record too:
  // length 15, then End Of Document. The explicit length 24 is needed because the literal contains
  // zero bytes, at which a plain C string would end.
  const std::string block = std::string("0000ABCD  FFFFFFFF\x02\x00Hi\x0F\x00", 24) + "End Of Document";
  std::vector<std::uint8_t> body(128, ' ');
  Put(body, 0, {0, 0, 0, 0});
  // The block has 39 bytes, so 81 spaces are scrambled along with it to fill the chunk.
  const ScrambledField chunk = ScrambleText(block + std::string(120 - block.size(), ' '));
  PutText(body, 4, chunk.text);
  body[124] = chunk.key;
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 128, file.end()), body);
}

TEST_F(MailFileTest, RoundTripsEveryField) {
  // The 150 z's are longer than a line record takes, so this also covers wrapping. The block needs
  // 18 bytes for recipients and marker, 10 + 2 + 72 + 72 + 12 for the lines and 17 for the
  // terminator: 203 bytes, hence the two body records expected below.
  const auto path = WriteSample("round.nts", "line one\r\n\r\n" + std::string(150, 'z'));
  const ReadMailResult r = ReadMailFile(message_, path, "ABCD");
  ASSERT_EQ(r.outcome, ReadMailOutcome::Read);
  const HeaderRecord& h = message_.header;
  EXPECT_EQ(h.FormatVersion(), 57);
  EXPECT_EQ(h.NextHeader(), 0);
  EXPECT_EQ(h.PrevHeader(), 0);
  // The stored bytes A5 C4 C0 93 are 0x93C0C4A5. Its top bit is set, so as a signed 32-bit number
  // the stamp is negative.
  EXPECT_EQ(h.DateStamp(), -1816083291);
  EXPECT_EQ(h.SenderId(), 0x1A2B);
  EXPECT_EQ(h.SenderName(), "ALICE       ");
  EXPECT_EQ(h.Comment(), "Hello" + std::string(25, ' '));  // plain after reading
  EXPECT_EQ(h.OldFormatMarker(), 0);
  EXPECT_TRUE(h.AckBitSet());
  EXPECT_EQ(h.BodyRecordCount(), 2.0);
  EXPECT_EQ(h.AttachmentName(), std::string(12, ' '));
  EXPECT_EQ(h.AttachmentLength(), 0.0);
  // One space more than was written: everything before FFFFFFFF is kept, including the marker's
  // own leading space.
  EXPECT_EQ(message_.RecipientIds, "0000ABCD  ");
  // Breaks put in by wrapping at 70 characters come back as real line ends, so a long line does
  // not return in its original form. The empty line survives as a record of length 0.
  EXPECT_EQ(message_.text,
            "line one\r\n\r\n" + std::string(70, 'z') + "\r\n" + std::string(70, 'z') + "\r\n" + std::string(10, 'z'));
}

TEST_F(MailFileTest, BlockOf120BytesFillsOneRecordAnd121Two) {
  // 9 recipient bytes + 9 marker + (2 + 70) + (2 + n) + 17 terminator
  const std::string first(70, 'a');
  // 18 + 72 + 13 + 17 is exactly 120; one more b in the next file pushes a single byte into a
  // second record.
  WriteSample("120.nts", first + "\r\n" + std::string(11, 'b'));
  WriteSample("121.nts", first + "\r\n" + std::string(12, 'b'));
  EXPECT_EQ(ReadAll(Path("120.nts")).size(), 256u);
  const auto two = ReadAll(Path("121.nts"));
  ASSERT_EQ(two.size(), 384u);
  BodyRecord second;
  std::copy(two.begin() + 256, two.end(), second.bytes.begin());
  // The 121st byte is the last letter of End Of Document, so here the terminator itself is split
  // across two records and reading has to join the chunks before looking for it.
  EXPECT_EQ(second.UnscrambledChunk(), "t" + std::string(119, ' '));
  ASSERT_TRUE(ReadMailFile(message_, Path("121.nts"), "ABCD").loaded());
  EXPECT_EQ(message_.text, first + "\r\n" + std::string(12, 'b'));
}

TEST_F(MailFileTest, EmptyBodyStillFillsOneBodyRecord) {
  WriteSample("empty.nts", "");
  // Recipients, marker and terminator alone take 9 + 9 + 17 = 35 bytes, so a record is needed even
  // without text.
  EXPECT_EQ(ReadAll(Path("empty.nts")).size(), 256u);
  ASSERT_EQ(ReadMailFile(message_, Path("empty.nts"), "ABCD").outcome, ReadMailOutcome::Read);
  EXPECT_EQ(message_.text, "");
}

TEST_F(MailFileTest, SavingOverAFileReplacesIt) {
  // This first version needs 447 bytes of block, so four body records and a 640-byte file. The 256
  // bytes after the second save show that no tail of the longer file remains.
  WriteSample("save.nts", std::string(400, 'x'));
  WriteSample("save.nts", "short");
  EXPECT_EQ(ReadAll(Path("save.nts")).size(), 256u);
  ASSERT_TRUE(ReadMailFile(message_, Path("save.nts"), "ABCD").loaded());
  EXPECT_EQ(message_.text, "short");
  // A single directory entry means the save left no helper file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(MailFileTest, FailedSaveLeavesThePreviousFileWhole) {
  WriteSample("keep.nts", "previous");
  const auto before = ReadAll(Path("keep.nts"));
  CurrentMessage m;
  ResetCurrentMessage(m, 0);
  MailFileContent c;
  const std::string big(1000, 'y');
  c.body = big;
  WriteMailResult r;
  {
    // The 256-byte file already there fits under 300 bytes, but the new message does not, so the
    // save fails part-way through its data. The limit ends with this block and does not affect the
    // checks that follow.
    const store_test::ScopedFileSizeLimit limit(300);
    r = WriteMailFile(m, Path("keep.nts"), c);
  }
  EXPECT_EQ(r.outcome, WriteMailOutcome::IoError);
  EXPECT_EQ(r.status.error, EFBIG);
  EXPECT_STREQ(r.status.step, "write");
  EXPECT_EQ(ReadAll(Path("keep.nts")), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(MailFileTest, WriteIntoAMissingDirectoryFails) {
  CurrentMessage m;
  ResetCurrentMessage(m, 0);
  const WriteMailResult r = WriteMailFile(m, Path("no/such/dir.nts"), MailFileContent{});
  EXPECT_EQ(r.outcome, WriteMailOutcome::IoError);
  EXPECT_EQ(r.status.error, ENOENT);
}

TEST_F(MailFileTest, ResetKeepsOnlyTheKeys) {
  CurrentMessage m;
  // Both records start with values that are neither blank nor zero, so any byte the reset misses
  // shows up in the comparisons. The two different fillers also tell the header's key from the
  // body record's.
  m.header.bytes.fill(0x77);
  m.body_record.bytes.fill(0x66);
  m.text = "x";
  m.RecipientIds = "y";
  ResetCurrentMessage(m, 1234);
  std::vector<std::uint8_t> header(128, ' ');
  Put(header, 0, {0x39, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // 1234 is 0x04D2, stored low byte first in the date stamp; the four zeros after it are the
  // sender id.
  Put(header, 13, {0xD2, 0x04, 0, 0, 0, 0, 0, 0});
  header[63] = 0x77;
  Put(header, 64, {0, 0});
  // Ten zeros cover two neighbouring fields, the 16-bit AckRequested and the 64-bit
  // BodyRecordCount.
  Put(header, 68, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Put(header, 94, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::vector<std::uint8_t>(m.header.bytes.begin(), m.header.bytes.end()), header);
  std::vector<std::uint8_t> body(128, ' ');
  Put(body, 0, {0, 0, 0, 0});
  body[124] = 0x66;
  EXPECT_EQ(std::vector<std::uint8_t>(m.body_record.bytes.begin(), m.body_record.bytes.end()), body);
  EXPECT_TRUE(m.text.empty());
  EXPECT_TRUE(m.RecipientIds.empty());
}

// One row of the version table. The marker is written as a single byte, so it must lie within 0 to
// 255, and a count of 0 also means that no body record is put in the file.
struct VersionCase {
  std::int16_t version;
  std::int16_t marker;
  double count;
  ReadMailOutcome outcome;
};

class ReadVersionTest : public MailFileTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ReadVersionTest, GivesItsOutcome) {
  const VersionCase& c = GetParam();
  auto header = HandHeader(c.version, c.count);
  // HandHeader sets the marker to zero, so the row's value is patched in afterwards at its offset,
  // 64.
  Put(header, 64, {static_cast<std::uint8_t>(c.marker), 0});
  const std::string block = PackMessageText("0000ABCD ", "body");
  const auto path = HandFile(header, c.count > 0 ? BodyRecords(block) : std::vector<std::uint8_t>{});
  const ReadMailResult r = ReadMailFile(message_, path, "ABCD");
  EXPECT_EQ(r.outcome, c.outcome);
  // The version found in the file is reported in the result whatever the outcome, since after a
  // successful load the header no longer shows it.
  EXPECT_EQ(r.file_version, c.version);
  if (r.loaded()) {
    EXPECT_EQ(message_.text, "body");
    EXPECT_EQ(message_.header.FormatVersion(), 57);  // any later copy records this version
  } else {
    EXPECT_EQ(message_.text, "");
    // A message that is not loaded keeps the file's own version in the header, in contrast to the
    // branch above.
    EXPECT_EQ(message_.header.FormatVersion(), c.version);
  }
}

// The rows sit on the edges of the accepted range: 48 and 56 still load as older versions, while
// 47 and 58 are just outside. Version 47 without records gives NothingReadable, not TooOldVersion,
// so an empty count takes precedence over age.
INSTANTIATE_TEST_SUITE_P(Table, ReadVersionTest,
                         ::testing::Values(VersionCase{57, 0, 1, ReadMailOutcome::Read},
                                           VersionCase{48, 0, 1, ReadMailOutcome::ReadOlderVersion},
                                           VersionCase{56, 0, 1, ReadMailOutcome::ReadOlderVersion},
                                           VersionCase{57, 1, 1, ReadMailOutcome::OldFormatMarker},
                                           VersionCase{47, 0, 1, ReadMailOutcome::TooOldVersion},
                                           VersionCase{47, 0, 0, ReadMailOutcome::NothingReadable},
                                           VersionCase{57, 0, 0, ReadMailOutcome::NothingReadable},
                                           VersionCase{58, 0, 1, ReadMailOutcome::NewerVersion}),
                         [](const ::testing::TestParamInfo<VersionCase>& param_info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. All three values are needed, as some rows differ in just
                           // the marker or the count, and the cast to int avoids the decimal point
                           // std::to_string gives a double.
                           return "version" + std::to_string(param_info.param.version) + "_marker" +
                                  std::to_string(param_info.param.marker) + "_records" +
                                  std::to_string(static_cast<int>(param_info.param.count));
                         });

TEST(OlderVersionLabel, ShowsTheVersionAsADecimalFraction) {
  EXPECT_EQ(OlderVersionLabel(48), "Message:  V.48 Mail File !");
  // As a fraction .50 equals .5, so the trailing zero is dropped.
  EXPECT_EQ(OlderVersionLabel(50), "Message:  V.5 Mail File !");
  EXPECT_EQ(OlderVersionLabel(56), "Message:  V.56 Mail File !");
}

TEST_F(MailFileTest, MalformedFilesAreCorrupt) {
  const std::string block = PackMessageText("0000ABCD ", "body");
  const auto body = BodyRecords(block);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> rest;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The body is one record, so a file with it has 256 bytes. Five records would need 128 + 5 * 128
  // = 768, and a 10-byte attachment would end at 266. NaN, infinity and 1e300 have to be caught
  // while still doubles: converting them to an integer type is undefined behaviour.
  const std::vector<Case> cases = {
      {"shorter than a header", std::vector<std::uint8_t>(100, ' '), {}},
      {"count NaN", HandHeader(57, nan), body},
      {"count infinite", HandHeader(57, inf), body},
      {"count negative", HandHeader(57, -1), body},
      {"count huge", HandHeader(57, 1e300), body},
      {"count past the end", HandHeader(57, 5), body},
      {"attachment past the end", HandHeader(57, 1, 10), body},
      {"attachment NaN", HandHeader(57, 1, nan), body},
      {"attachment negative", HandHeader(57, 1, -5), body},
  };
  for (const Case& c : cases) {
    const ReadMailResult r = ReadMailFile(message_, HandFile(c.header, c.rest), "ABCD");
    EXPECT_EQ(r.outcome, ReadMailOutcome::Corrupt) << c.what;
    EXPECT_FALSE(r.detail.empty()) << c.what;
    EXPECT_EQ(message_.text, "") << c.what;
  }
}

TEST_F(MailFileTest, BytesAfterTheBodyAreIgnoredWhenNoAttachmentIsRecorded) {
  auto rest = BodyRecords(PackMessageText("0000ABCD ", "body"));
  // The 77 extra bytes are not even a whole record. With an attachment length of 0 the body count
  // alone decides what is read, so the file may be longer than its header accounts for, though not
  // shorter.
  rest.resize(rest.size() + 77, 0xEE);  // an attachment append that failed half-way
  ASSERT_EQ(ReadMailFile(message_, HandFile(HandHeader(57, 1), rest), "ABCD").outcome, ReadMailOutcome::Read);
  EXPECT_EQ(message_.text, "body");
}

TEST_F(MailFileTest, DamagedTextBlockLoadsWhatPrecedesTheDamage) {
  std::string block = PackMessageText("0000ABCD ", "good\r\nlost");
  // The block goes from 47 bytes to 24 and then ends right after the record of the first line.
  block.resize(block.size() - 17 - 6);  // cut the last line record and the terminator
  block += std::string("\x7F\x00", 2);  // 127 bytes claimed, fewer there
  const ReadMailResult r = ReadMailFile(message_, HandFile(HandHeader(57, 1), BodyRecords(block)), "ABCD");
  // Damage inside the text does not change the outcome; a caller learns of it only from r.body.
  EXPECT_EQ(r.outcome, ReadMailOutcome::Read);
  EXPECT_EQ(r.body, UnpackStatus::BadLineLength);
  EXPECT_EQ(message_.text, "good");
}

TEST_F(MailFileTest, MissingFileIsAnIoError) {
  const ReadMailResult r = ReadMailFile(message_, Path("absent.nts"), "ABCD");
  EXPECT_EQ(r.outcome, ReadMailOutcome::IoError);
  EXPECT_EQ(r.status.error, ENOENT);
}

TEST_F(MailFileTest, PlantedNamesAreDamagedFilesNeverFollowedOrWaitedOn) {
  WriteSample("victim.nts", "secret");
  const auto victim = ReadAll(Path("victim.nts"));
  CurrentMessage m;
  ResetCurrentMessage(m, 0);
  MailFileContent c;
  c.body = "overwrite";
  for (const store_test::Planted kind : store_test::kAllPlanted) {
    SCOPED_TRACE(store_test::PlantedName(kind));
    // Kept in a named variable so that the descriptor stays open through the read and the save,
    // until the end of this round.
    const posix::UniqueFd held = store_test::Plant(kind, Path("MAIL00.IN"), Path("victim.nts"));
    const ReadMailResult read = ReadMailFile(message_, Path("MAIL00.IN"), "ABCD");
    EXPECT_EQ(read.outcome, ReadMailOutcome::NotRegularFile);
    EXPECT_EQ(read.status.error, posix::kNotRegularFile);
    EXPECT_EQ(message_.text, "");
    // A save onto the name is refused too, and the name stays as it was.
    const WriteMailResult written = WriteMailFile(m, Path("MAIL00.IN"), c);
    EXPECT_EQ(written.outcome, WriteMailOutcome::NotRegularFile);
    // symlink_status looks at the name itself, where status would follow a link and report the
    // type of its target.
    EXPECT_EQ(std::filesystem::symlink_status(Path("MAIL00.IN")).type(),
              kind == store_test::Planted::Fifo        ? std::filesystem::file_type::fifo
              : kind == store_test::Planted::Directory ? std::filesystem::file_type::directory
                                                       : std::filesystem::file_type::symlink);
    EXPECT_EQ(ReadAll(Path("victim.nts")), victim);
    // Frees the name for the next kind. For a link this removes the link and leaves its target.
    std::filesystem::remove(Path("MAIL00.IN"));
  }
  // Nothing was left behind but the victim.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(MailFileTest, SparseHugeFilesAreReadOnlyAsFarAsTheLineLimitCanUse) {
  // Any sender can plant a file that claims gigabytes and takes a few
  // kilobytes of disk: every reader must stop where the 400 line records
  // (or the terminator) end, and never allocate from the claimed count.
  constexpr std::uint64_t kBound = 8u << 20;
  for (const std::uint64_t size : {std::uint64_t{256} << 20, std::uint64_t{4} << 30}) {
    for (const bool real_start : {true, false}) {
      SCOPED_TRACE(std::to_string(size >> 20) + " MiB, " + (real_start ? "a real message first" : "all zeros"));
      // The second form is a bare 128-byte header; everything after it will be the zeros of the
      // extended file.
      const auto path = real_start ? WriteSample("MAIL00.IN", "Hi") : HandFile(HandHeader(57, 0), {});
      auto header = ReadAll(path);
      header.resize(128);
      HeaderRecord h;
      std::copy(header.begin(), header.end(), h.bytes.begin());
      // The header takes one of the size / 128 records, so the count matches the file exactly and
      // cannot be refused as past the end: 2097151 for 256 MiB. A double holds both counts
      // exactly.
      h.SetBodyRecordCount(static_cast<double>(size / 128 - 1));
      std::copy(h.bytes.begin(), h.bytes.end(), header.begin());
      {
        // Opened without O_TRUNC, so that writing the new header leaves the real body record in
        // place. Truncate then extends the file without writing data, and the block closes the
        // descriptor before the file is read.
        posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.ok());
        ASSERT_EQ(posix::PWriteAll(fd.get(), header.data(), header.size(), 0), 0);
        ASSERT_EQ(posix::Truncate(fd.get(), static_cast<off_t>(size)), 0);
      }
      std::uint64_t before = store_test::BytesReadByThisProcess();
      const ReadMailResult read = ReadMailFile(message_, path, "ABCD");
      EXPECT_LT(store_test::BytesReadByThisProcess() - before, kBound);
      EXPECT_EQ(read.outcome, ReadMailOutcome::Read);
      // The real message stops at its terminator in the first record. The zeros contain none, so
      // the limit on line records is what ends that read.
      EXPECT_EQ(read.body, real_start ? UnpackStatus::Complete : UnpackStatus::LineLimit);
      if (real_start) {
        EXPECT_EQ(message_.text, "Hi");
      }

      // The counter is taken anew, so that the second reader, DecodeMessageFile on a RecordFile,
      // is held to the bound by itself.
      before = store_test::BytesReadByThisProcess();
      RecordFile file = RecordFile::Open(path, OpenMode::Read);
      const DecodeMessageResult decoded = DecodeMessageFile(file, "ABCD");
      EXPECT_LT(store_test::BytesReadByThisProcess() - before, kBound);
      EXPECT_EQ(decoded.status, DecodeStatus::Ok);
      // The claimed count is passed on as it stands, even though only a small part of those
      // records was read.
      EXPECT_EQ(decoded.message.body_record_count, size / 128 - 1);
      // Allows two bytes for each line record, the line end of an empty line: 800 bytes at 400
      // records.
      EXPECT_LE(decoded.message.text.body.size(), 2u * MaxLineRecordsRead);
      std::filesystem::remove(path);
    }
  }
}

TEST(Attachment, AreaStartsAfterTheLastBodyRecord) {
  HeaderRecord h;
  h.SetBodyRecordCount(3);
  h.SetAttachmentLength(641);
  // Header and three body records end at 4 * 128 = 512, and 641 bytes from there reach exactly the
  // given file size. One byte less, as checked below, makes the attachment run past the end.
  AttachmentArea a = LocateAttachment(h, 128 * 4 + 641);
  ASSERT_EQ(a.status, DecodeStatus::Ok);
  EXPECT_EQ(a.offset, 512u);
  EXPECT_EQ(a.length, 641u);
  EXPECT_EQ(LocateAttachment(h, 128 * 4 + 640).status, DecodeStatus::Corrupt);
  // With no attachment recorded, the 5000 bytes after the body are neither an error nor counted as
  // an attachment.
  h.SetAttachmentLength(0);
  a = LocateAttachment(h, 128 * 4 + 5000);
  EXPECT_EQ(a.status, DecodeStatus::Ok);
  EXPECT_EQ(a.length, 0u);
}

}  // namespace
}  // namespace store
