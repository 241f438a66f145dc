/*
 * Pins the byte layout of values kept in a record: tests encode into a zeroed record at chosen
 * offsets, compare the raw bytes with literals where the layout matters, and decode the same
 * offsets again, so a matching error in encoder and decoder cannot hide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "store/codec.h"
#include "store_fixture.h"

namespace store {
namespace {

using store_test::Bytes;

TEST(Codec, IntegersAreLittleEndianTwosComplement) {
  Record r{};
  EncodeInt16(r, 0, 57);
  EncodeInt16(r, 2, -1);
  EncodeInt16(r, 4, -32768);
  EncodeInt32(r, 6, 0x1A2B3C4D);
  EncodeInt32(r, 10, -2);
  const std::vector<std::uint8_t> expected = {0x39, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x4D,
                                              0x3C, 0x2B, 0x1A, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 14), expected);
  EXPECT_EQ(DecodeInt16(r, 0), 57);
  EXPECT_EQ(DecodeInt16(r, 2), -1);
  EXPECT_EQ(DecodeInt16(r, 4), -32768);
  EXPECT_EQ(DecodeInt32(r, 6), 0x1A2B3C4D);
  EXPECT_EQ(DecodeInt32(r, 10), -2);
}

TEST(Codec, DoublesAreIeeeLittleEndian) {
  Record r{};
  EncodeDouble(r, 3, 1.0);
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 3, r.begin() + 11),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(DecodeDouble(r, 3), 1.0);
  EncodeDouble(r, 20, 5000000.0);
  EXPECT_EQ(DecodeDouble(r, 20), 5000000.0);
  // NaN compares unequal to itself, so EXPECT_EQ would fail even after a perfect round trip.
  EncodeDouble(r, 40, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(DecodeDouble(r, 40)));
}

TEST(Codec, TextIsPaddedWithSpacesOrCut) {
  Record r{};
  EncodeText(r, 1, 5, "ab");
  EncodeText(r, 6, 3, "abcdef");
  // The explicit length 10 keeps the zero bytes in the literal. Bytes 0 and 9 must stay zero,
  // which shows that neither field writes outside its range.
  EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 10), Bytes(std::string("\0ab   abc\0", 10)));
  EXPECT_EQ(DecodeText(r, 1, 5), "ab   ");
  EXPECT_EQ(TrimTrailingSpaces("ab  "), "ab");
  EXPECT_EQ(TrimTrailingSpaces("    "), "");
  EXPECT_EQ(PadOrCut("abcdef", 4), "abcd");
  EXPECT_EQ(PadOrCut("ab", 4), "ab  ");
}

}  // namespace
}  // namespace store
