// Scrambling and the packed date stamp.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/date_stamp.h"
#include "store/scramble.h"

namespace store {
namespace {

TEST(Scramble, MatchesHandComputedBytes) {
  // key = (65 + 66) mod 251 = 131; 'A' ^ ((66 + 131) mod 256), 'B' ^ ((131 + 131) mod 256)
  const ScrambledField ab = ScrambleText("AB");
  EXPECT_EQ(ab.key, 131);
  EXPECT_EQ(ab.text, std::string("\x84\x44"));
  EXPECT_EQ(UnscrambleText(ab.text, ab.key), "AB");

  // Thirty spaces: key = 960 mod 251 = 207; 0x20 ^ 0xEF for all but the
  // last byte, which is mixed with the key: 0x20 ^ ((207 + 207) mod 256).
  const ScrambledField blanks = ScrambleText(std::string(30, ' '));
  EXPECT_EQ(blanks.key, 207);
  EXPECT_EQ(blanks.text, std::string(29, '\xCF') + '\xBE');
  EXPECT_EQ(UnscrambleText(blanks.text, blanks.key), std::string(30, ' '));
}

TEST(Scramble, RoundTripsEveryByteAndKeyZero) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const ScrambledField f = ScrambleText(all);
  EXPECT_EQ(UnscrambleText(f.text, f.key), all);

  // A field whose byte sum is a multiple of the modulus has key 0 and still chains.
  const std::string zero_key(std::string(1, static_cast<char>(ScrambleModulus - 1)) + '\x01');
  const ScrambledField z = ScrambleText(zero_key);
  EXPECT_EQ(z.key, 0);
  EXPECT_EQ(z.text, std::string("\xFB\x01"));  // 0xFA ^ 0x01, 0x01 ^ 0x00
  EXPECT_EQ(UnscrambleText(z.text, z.key), zero_key);
}

// Records unscrambled side by side give what each unscrambles to alone,
// whatever the count (the groups, the lanes and the rest) and the width
// (whole blocks of 16 columns and a part), after text already there.
TEST(Scramble, RunsOfRecordsUnscrambleAsEachAlone) {
  for (const ScrambledFieldLayout layout : {ScrambledFieldLayout{16, 3, 10, 14}, ScrambledFieldLayout{128, 4, 120, 124},
                                            ScrambledFieldLayout{40, 1, 33, 0}, ScrambledFieldLayout{48, 0, 32, 47}}) {
    for (std::size_t count = 0; count <= 37; ++count) {
      std::vector<std::uint8_t> records(count * layout.record_size, 0x5A);
      std::string expected = "before";
      for (std::size_t r = 0; r < count; ++r) {
        std::string plain;
        for (std::size_t i = 0; i < layout.text_width; ++i) plain += static_cast<char>((r * 37 + i * 11) & 0xFF);
        const ScrambledField field = ScrambleText(plain);
        std::copy(field.text.begin(), field.text.end(),
                  records.begin() + static_cast<std::ptrdiff_t>(r * layout.record_size + layout.text_offset));
        records[r * layout.record_size + layout.key_offset] = field.key;
        expected += plain;
      }
      std::string out = "before";
      AppendUnscrambledRecords(out, records.data(), count, layout);
      EXPECT_EQ(out, expected) << layout.text_width << " x " << count;
    }
  }
}

// Every way of unscrambling runs of records that this processor has, forced
// one at a time, against each record unscrambled alone: widths around the
// 16-column blocks, counts around the groups of 16, 32 and 64 and their
// rests, and strides that keep no record aligned.
class UnscrambleLanes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UnscrambleLanes, MatchEachRecordAlone) {
  const std::size_t lanes = GetParam();
  if (testing::WidestUnscrambleLanes() < lanes) {
    GTEST_SKIP() << "this processor has no " << (lanes == 32 ? "AVX2" : "AVX-512BW") << " for " << lanes
                 << " records at once";
  }
  std::mt19937 random(static_cast<std::uint32_t>(lanes));
  for (const std::size_t width : {16, 17, 31, 32, 33, 63, 64, 120, 127}) {
    // The key after the field or before it, the field not at the start.
    ScrambledFieldLayout layout{width + 5 + width % 3, 1 + width % 4, width, 0};
    if (width % 2 == 0) layout.key_offset = layout.record_size - 1;
    for (const std::size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 200}) {
      std::vector<std::uint8_t> records(count * layout.record_size);
      for (std::uint8_t& byte : records) byte = static_cast<std::uint8_t>(random());
      std::string expected = "before";
      for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t* record = records.data() + r * layout.record_size;
        AppendUnscrambled(expected, std::string_view(reinterpret_cast<const char*>(record + layout.text_offset), width),
                          record[layout.key_offset]);
      }
      std::string out = "before";
      testing::AppendUnscrambledRecordsWithLanes(out, records.data(), count, layout, lanes);
      ASSERT_EQ(out, expected) << lanes << " lanes, " << width << " x " << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, UnscrambleLanes, ::testing::Values(1, 16, 32, 64),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return param_info.param == 1 ? std::string("OneAtATime")
                                                        : "By" + std::to_string(param_info.param);
                         });

struct DateCase {
  const char* text;
  std::int32_t stamp;
  const char* shown;
};

class DateStampCase : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateStampCase, PacksAndShows) {
  const DateCase& c = GetParam();
  EXPECT_EQ(PackDateStamp(c.text), c.stamp) << c.text;
  EXPECT_EQ(DateStampText(c.stamp), c.shown) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateStampCase,
    ::testing::Values(
        // afternoon: bit 15 set, hours less 12 in bits 11 to 14
        DateCase{"05-03-2024 14:30:00", -1816083291, "05-03-2024 14:30"},
        // a date of the nineties packs exactly as files of that time hold it
        DateCase{"17-08-1995 09:05:59", 1218434673, "17-08-1995 09:05"},
        // years from 2044 set the sign bit of the date word
        DateCase{"31-12-2050 23:59:00", -547377601, "31-12-2050 23:59"},
        DateCase{"12-06-2001 12:00:00", 12 + 32 * 6 + 512 * 21 + 65535 * (2048 * 12), "12-06-2001 12:00"},
        DateCase{"01-01-2107 01:00:00", 1 + 32 + 512 * 127 - 65536 + 65535 * 2048, "01-01-2107 01:00"},
        // midnight has time word 0, which means no time
        DateCase{"01-01-1980 00:00:00", 33, "01-01-1980"},
        DateCase{"24-12-2023", 24 + 32 * 12 + 512 * 43, "24-12-2023"},
        // outside 1980..2107 or not a date: no date word
        DateCase{"01-01-1979 10:00:00", 65535 * 2048 * 10, "10:00"},
        DateCase{"01-01-2108 10:00:00", 65535 * 2048 * 10, "10:00"},
        DateCase{"32-01-2001 10:00:00", 65535 * 2048 * 10, "10:00"},
        DateCase{"01-13-2001 10:00:00", 65535 * 2048 * 10, "10:00"},
        DateCase{"2001-01-01 10:00:00", 65535 * 2048 * 10, "10:00"}, DateCase{"hello", 0, ""}),
    [](const ::testing::TestParamInfo<DateCase>& param_info) {
      std::string name;
      for (const char* p = param_info.param.text; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(DateStamp, DecodesPartsAndSurvivesAnyValue) {
  const DecodedDateStamp d = DecodeDateStamp(-1816083291);
  ASSERT_TRUE(d.date && d.time);
  EXPECT_EQ(d.date->year, 2024);
  EXPECT_EQ(d.time->hour, 14);
  EXPECT_EQ(d.time->minute, 30);
  for (std::int32_t v :
       {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -1, 65535}) {
    EXPECT_LE(DateStampText(v).size(), 16u) << v;
  }
}

TEST(DateStamp, DateTimeTextIsDayFirstAnd19Characters) {
  const std::string now = NowDateTimeText();
  ASSERT_EQ(now.size(), 19u);
  EXPECT_EQ(now[2], '-');
  EXPECT_EQ(now[5], '-');
  EXPECT_EQ(now[13], ':');
  EXPECT_NE(DecodeDateStamp(PackDateStamp(now)).date, std::nullopt);
}

}  // namespace
}  // namespace store
