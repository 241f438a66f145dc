// The message text block and the header/body record accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "store/message_format.h"

namespace store {
namespace {

// Builds an expected line record: a two-byte length, low byte first, then the text. The high byte
// is fixed at zero, so the text must stay below 256 bytes; the longest used here is 70.
std::string LineRecord(std::string_view text) {
  std::string r;
  r += static_cast<char>(text.size());
  r += '\0';
  r += text;
  return r;
}

// The terminator is itself a line record: 0x0F is 15, the length of "End Of Document". The count
// of 2 keeps the NUL byte in the string, and the text stands in a literal of its own because its E
// is a hex digit and would be drawn into the \x00 escape.
const std::string kTerminator = std::string("\x0F\x00", 2) + "End Of Document";

TEST(MessageText, PacksRecipientsMarkerLineRecordsAndTerminator) {
  const std::string block = PackMessageText("0000ABCD 00001234 ", "Hi\r\n\r\nthere");
  // The blank line in the body becomes a record of length 0 between those of 2 and 5 bytes. Two
  // blanks precede the marker: one ends the recipient list, the other belongs to the marker.
  const std::string expected = "0000ABCD 00001234  FFFFFFFF" + std::string("\x02\x00Hi", 4) +
                               std::string("\x00\x00", 2) + std::string("\x05\x00there", 7) + kTerminator;
  EXPECT_EQ(block, expected);
}

TEST(MessageText, EmptyBodyIsOneEmptyLineRecord) {
  EXPECT_EQ(PackMessageText("", ""), " FFFFFFFF" + std::string(2, '\0') + kTerminator);
}

TEST(MessageText, LongLinesAreCutInto70BytePieces) {
  const std::string line150(150, 'x');
  const std::string block = PackMessageText("", line150);
  EXPECT_EQ(block, " FFFFFFFF" + LineRecord(std::string(70, 'x')) + LineRecord(std::string(70, 'x')) +
                       LineRecord(std::string(10, 'x')) + kTerminator);
  const UnpackedText back = UnpackMessageText(block, 57, "1");
  // A cut is not undone on reading. Each record becomes a line, so 150 bytes without a break
  // return as lines of 70, 70 and 10.
  EXPECT_EQ(back.body, std::string(70, 'x') + "\r\n" + std::string(70, 'x') + "\r\n" + std::string(10, 'x'));
  EXPECT_EQ(back.status, UnpackStatus::Complete);

  // Exactly 140 bytes: two full pieces and no empty remainder record.
  EXPECT_EQ(PackMessageText("", std::string(140, 'y')),
            " FFFFFFFF" + LineRecord(std::string(70, 'y')) + LineRecord(std::string(70, 'y')) + kTerminator);
}

TEST(MessageText, RoundTripsBodyAndRecipients) {
  const std::string body = "Dear all,\r\n\r\n  indented\r\nlast line";
  const UnpackedText back = UnpackMessageText(PackMessageText("0000ABCD ", body), 57, "1");
  // Everything before the eight F, the blank in front of them included.
  EXPECT_EQ(back.RecipientIds, "0000ABCD  ");
  EXPECT_EQ(back.body, body);
  EXPECT_EQ(back.status, UnpackStatus::Complete);
}

TEST(MessageText, TrailingBlanksOfTheLastRecordDoNotDisturbReading) {
  std::string block = PackMessageText("0000ABCD ", "text");
  // Fills up to the next multiple of 120. The block is 41 bytes (9 recipients, 9 marker, 6 text
  // record, 17 terminator), so 79 blanks are added; a block already at a multiple would gain a
  // full 120.
  block.append(120 - block.size() % 120, ' ');
  const UnpackedText back = UnpackMessageText(block, 57, "1");
  EXPECT_EQ(back.body, "text");
  EXPECT_EQ(back.status, UnpackStatus::Complete);
}

TEST(MessageText, ALineThatIsTheTerminatorEndsTheText) {
  // This body line packs to the same bytes as the terminator, so the reader cannot tell them
  // apart: "two" is lost and the status is still Complete.
  const UnpackedText back = UnpackMessageText(PackMessageText("", "one\r\nEnd Of Document\r\ntwo"), 57, "1");
  EXPECT_EQ(back.body, "one");
  EXPECT_EQ(back.status, UnpackStatus::Complete);
}

TEST(MessageText, ReadsAtMost400LineRecords) {
  std::string body;
  for (int i = 0; i < 450; ++i) body += "L" + std::to_string(i) + "\r\n";
  const UnpackedText back = UnpackMessageText(PackMessageText("", body), 57, "1");
  EXPECT_EQ(back.status, UnpackStatus::LineLimit);
  std::size_t lines = 1;
  // Separators stand only between lines, so the count starts at 1. The records kept are L0 to
  // L399.
  for (std::size_t p = back.body.find("\r\n"); p != std::string::npos; p = back.body.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 400u);
  EXPECT_EQ(back.body.substr(back.body.size() - 4), "L399");
}

TEST(MessageText, WithoutMarkerOrBeforeVersion48TheReaderIsTheOnlyRecipient) {
  // The block starts directly with a line record, so the recipient can only come from the reader's
  // ID, padded to eight digits.
  const std::string records = LineRecord("hello") + kTerminator;
  UnpackedText back = UnpackMessageText(records, 57, "1A2B");
  EXPECT_EQ(back.RecipientIds, "00001A2B");
  EXPECT_EQ(back.body, "hello");

  // Version 47: the marker is not looked for, the block is all line records.
  back = UnpackMessageText(records, 47, "1A2B");
  EXPECT_EQ(back.RecipientIds, "00001A2B");
  EXPECT_EQ(back.body, "hello");
}

TEST(MessageText, DamagedBlocksStopWithTheirStatus) {
  // A line record that claims more bytes than remain.
  const std::string head = " FFFFFFFF" + LineRecord("ok");
  // The length 0x46 claims 70 bytes where 5 follow.
  UnpackedText back = UnpackMessageText(head + std::string("\x46\x00short", 7), 57, "1");
  EXPECT_EQ(back.status, UnpackStatus::BadLineLength);
  EXPECT_EQ(back.body, "ok");
  // The offset is that of the damaged record's length bytes, not of its text.
  EXPECT_EQ(back.damage_offset, head.size());

  // A length of 0xFFFF (as a negative int16 would read).
  back = UnpackMessageText(" FFFFFFFF\xFF\xFF", 57, "1");
  EXPECT_EQ(back.status, UnpackStatus::BadLineLength);

  // The block simply ends, without a terminator.
  back = UnpackMessageText(head, 57, "1");
  EXPECT_EQ(back.status, UnpackStatus::Unterminated);
  EXPECT_EQ(back.body, "ok");
  // A single byte left over is too short to hold a length, so it counts as a missing terminator
  // and not as a bad length.
  back = UnpackMessageText(head + "x", 57, "1");
  EXPECT_EQ(back.status, UnpackStatus::Unterminated);
}

TEST(MessageText, AFinalPrefixUnpacksAsTheWholeBlockWouldWhateverFollows) {
  // A reader stops reading once the block is final: nothing after that
  // point may change what it shows.
  std::string many;
  for (int i = 0; i < 450; ++i) many += "L" + std::to_string(i) + "\r\n";
  const std::string zeros(9000, '\0');
  struct Case {
    const char* what;
    std::string block;
    std::int16_t version;
  };
  const Case cases[] = {
      {"terminated", PackMessageText("0000ABCD ", "one\r\ntwo"), 57},
      {"line limit", PackMessageText("0000ABCD ", many), 57},
      {"no marker", LineRecord("hello") + kTerminator, 57},
      {"version 47", LineRecord("FFFFFFFF") + kTerminator, 47},
      {"zeros", zeros, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What follows holds a marker, a text record and a terminator of its own, so a reader that ran
    // on past a final block would show different recipients or text.
    const std::string garbage = " FFFFFFFF" + std::string("\x05\x00", 2) + "extra" + kTerminator;
    const UnpackedText whole = UnpackMessageText(c.block + garbage, c.version, "1A2B");
    bool became_final = false;
    for (std::size_t n = 0; n <= c.block.size(); ++n) {
      const std::string_view prefix = std::string_view(c.block).substr(0, n);
      if (!TextBlockIsFinal(prefix, c.version)) {
        // Finality must not be withdrawn: once a prefix is final, each longer one must be too.
        EXPECT_FALSE(became_final) << "final at a shorter prefix, not at " << n;
        continue;
      }
      became_final = true;
      const UnpackedText part = UnpackMessageText(prefix, c.version, "1A2B");
      EXPECT_EQ(part.RecipientIds, whole.RecipientIds) << n;
      EXPECT_EQ(part.body, whole.body) << n;
      EXPECT_EQ(part.status, whole.status) << n;
    }
    // Only a block without a marker within reach may stay open this short.
    EXPECT_EQ(became_final, std::string_view(c.what) != "no marker" && std::string_view(c.what) != "zeros");
  }
}

TEST(MessageText, AMarkerBeyondTheRecipientListLimitIsNotLookedFor) {
  const std::string tail = " FFFFFFFF" + LineRecord("late") + kTerminator;
  // The marker's blank will sit exactly at the limit. One byte short of it, the block must stay
  // open, since a marker could still begin there.
  std::string block(MaxRecipientListBytes, '\0');
  EXPECT_FALSE(TextBlockIsFinal(std::string_view(block).substr(0, MaxRecipientListBytes - 1), 57));
  block += tail;
  EXPECT_TRUE(TextBlockIsFinal(block, 57));
  const UnpackedText back = UnpackMessageText(block, 57, "1A2B");
  EXPECT_TRUE(back.RecipientIds == "00001A2B");
  EXPECT_EQ(back.status, UnpackStatus::LineLimit);  // 400 empty line records of zeros
  // Starting just within the limit, the marker is found.
  const std::string near = std::string(MaxRecipientListBytes - 2, '0') + tail;
  const UnpackedText found = UnpackMessageText(near, 57, "1A2B");
  EXPECT_TRUE(found.body == "late");
  // The list is the limit less 2 digits plus the marker's blank, which is kept as part of the
  // recipients.
  EXPECT_EQ(found.RecipientIds.size(), MaxRecipientListBytes - 1);
}

TEST(Counts, StoredDoublesAreCheckedBeforeUse) {
  EXPECT_EQ(CountFromDouble(3.0, 10), 3u);
  // Values are rounded to the nearest whole number, so 2.6 gives 3 and -0.2 gives 0 instead of
  // being refused as negative. The limit itself is allowed.
  EXPECT_EQ(CountFromDouble(2.6, 10), 3u);
  EXPECT_EQ(CountFromDouble(-0.2, 10), 0u);
  EXPECT_EQ(CountFromDouble(10.0, 10), 10u);
  EXPECT_EQ(CountFromDouble(11.0, 10), std::nullopt);
  EXPECT_EQ(CountFromDouble(-1.0, 10), std::nullopt);
  EXPECT_EQ(CountFromDouble(std::numeric_limits<double>::quiet_NaN(), 10), std::nullopt);
  EXPECT_EQ(CountFromDouble(std::numeric_limits<double>::infinity(), 10), std::nullopt);
  // Converting a double beyond the integer's range is undefined behaviour in C++, so the range has
  // to be checked before the cast.
  EXPECT_EQ(CountFromDouble(1e300, std::uint64_t{1} << 53), std::nullopt);
}

TEST(ObjectIds, ParseAndPad) {
  EXPECT_EQ(ParseObjectId("1A2B"), 0x1A2B);
  // Eight digits fill all 32 bits, so the top bit makes the ID negative. A ninth digit would not
  // fit and is refused.
  EXPECT_EQ(ParseObjectId("ffffffff"), -1);
  EXPECT_EQ(ParseObjectId(""), std::nullopt);
  EXPECT_EQ(ParseObjectId("123456789"), std::nullopt);
  EXPECT_EQ(ParseObjectId("12G"), std::nullopt);
  EXPECT_EQ(PaddedObjectId("1A2B"), "00001A2B");
}

}  // namespace
}  // namespace store
