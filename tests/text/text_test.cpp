// Code page 1252, ASCII case and trimming, hexadecimal ids.
#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"
#include "text/cp1252.h"
#include "text/hex_id.h"

namespace text {
namespace {

TEST(Cp1252, ConvertsToUtf8AndBackForEveryByte) {
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80 \x9F"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");  // undefined byte: its C1 control
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const Utf8ToCp1252Result back = Utf8ToCp1252(Cp1252ToUtf8(all));
  EXPECT_TRUE(back.exact);
  EXPECT_EQ(back.text, all);
}

TEST(Cp1252, UnmappableOrInvalidUtf8BecomesQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  };
  for (const Case& c : {Case{"\xE6\x97\xA5", "?"}, Case{"a\xC3", "a?"}, Case{"\xC0\xAF", "??"},
                        Case{"\xED\xA0\x80", "???"}, Case{"\xFF", "?"}}) {
    const Utf8ToCp1252Result r = Utf8ToCp1252(c.utf8);
    EXPECT_FALSE(r.exact) << c.utf8;
    EXPECT_EQ(r.text, c.cp1252) << c.utf8;
  }
}

TEST(Ascii, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(UpperAscii("mail00.in \xE9z"), "MAIL00.IN \xE9Z");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Novell.INI", "NOVELL.ini"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xE9", "\xC9"));  // code page 1252 e acute vs E acute
  EXPECT_FALSE(EqualsIgnoringAsciiCase("MAIL", "MAIL0"));
}

TEST(Ascii, Trims) {
  EXPECT_EQ(TrimTrailingSpaces("  ROOT   "), "  ROOT");
  EXPECT_EQ(TrimTrailingSpaces("     "), "");
  EXPECT_EQ(Trim(" \tCheckMail = 1 \t"), "CheckMail = 1");
  EXPECT_EQ(Trim(" \t "), "");
}

TEST(HexId, PrintsAndParses) {
  EXPECT_EQ(HexId(0x1A2B3), "1A2B3");
  EXPECT_EQ(HexId(0), "0");
  EXPECT_EQ(HexId8(0x1A2B3), "0001A2B3");
  EXPECT_EQ(ParseHexId("1a2B3"), 0x1A2B3u);
  EXPECT_EQ(ParseHexId("FFFFFFFF"), 0xFFFFFFFFu);
  for (const char* bad : {"", "123456789", "0x12", "-1", " 12", "12 ", "G"}) {
    EXPECT_EQ(ParseHexId(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace text
