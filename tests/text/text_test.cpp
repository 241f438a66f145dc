// Code page 1252, ASCII case and trimming, hexadecimal ids, output text.
#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"
#include "text/cp1252.h"
#include "text/hex_id.h"
#include "text/output_text.h"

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

// What a hostile sender may put into a comment or a body, and what each use
// makes of it: no control but TAB and the CR LF line end ever leaves raw for
// a terminal, and no undefined byte becomes a C1 control anywhere.
TEST(OutputText, ShowsEveryControlOfAHostileTextVisibly) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view in;
    std::string_view line;      // kTerminalLine
    std::string_view text;      // kTerminalText
    std::string_view raw_line;  // kRawLine
    std::string_view raw_text;  // kRawText
  };
  const Case cases[] = {
      // colour, and the window's title
      {"c\033[31mred", "c^[[31mred", "c^[[31mred", "c\033[31mred", "c\033[31mred"},
      {"\033]0;owned\007", "^[]0;owned^G", "^[]0;owned^G", "\033]0;owned\007", "\033]0;owned\007"},
      // a lone CR rewrites the line on screen; a lone LF forges a new one
      {"paid\runpaid", "paid^Munpaid", "paid^Munpaid", "paid\runpaid", "paid\runpaid"},
      {"one\ntwo\r", "one^Jtwo^M", "one^Jtwo^M", "one\ntwo\r", "one\ntwo\r"},
      {"one\r\ntwo\r\r\n", "one^M^Jtwo^M^M^J", "one\ntwo^M\n", "one\r\ntwo\r\r\n", "one\ntwo\r\n"},
      {"a\tb", "a\tb", "a\tb", "a\tb", "a\tb"},
      {"nul\0del\x7f"sv, "nul^@del^?", "nul^@del^?", "nul\0del\x7f"sv, "nul\0del\x7f"sv},
      // the undefined bytes: U+FFFD, never C1 controls (0x9D would start an
      // operating system command, 0x90 a device control string)
      {"\x81\x8d\x8f\x90\x9d", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      // the defined high bytes are their letters
      {"caf\xe9 \x80\x9b", "caf\u00e9 \u20ac\u203a", "caf\u00e9 \u20ac\u203a", "caf\u00e9 \u20ac\u203a",
       "caf\u00e9 \u20ac\u203a"},
      {"^[ stays", "^[ stays", "^[ stays", "^[ stays", "^[ stays"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(OutputText(c.in, TextUse::kTerminalLine), c.line);
    EXPECT_EQ(OutputText(c.in, TextUse::kTerminalText), c.text);
    EXPECT_EQ(OutputText(c.in, TextUse::kRawLine), c.raw_line);
    EXPECT_EQ(OutputText(c.in, TextUse::kRawText), c.raw_text);
  }
  // Every byte value: for a terminal, nothing below 0x20 but TAB and LF,
  // no DEL and no C1 control (U+0080..U+009F, 0xC2 0x80..0x9F in UTF-8).
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (const TextUse use : {TextUse::kTerminalLine, TextUse::kTerminalText}) {
    const std::string out = OutputText(all + "\r\n", use);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(out[i]);
      EXPECT_TRUE(byte >= 0x20 || byte == '\t' || (byte == '\n' && use == TextUse::kTerminalText)) << i;
      EXPECT_NE(byte, 0x7F) << i;
      if (byte == 0xC2 && i + 1 < out.size()) {
        EXPECT_GE(static_cast<unsigned char>(out[i + 1]), 0xA0) << i;
      }
    }
  }
}

// Within long plain text (scanned sixteen bytes at a time) every byte value,
// at every place, comes out as it does alone.
TEST(OutputText, EveryByteAtEveryPlaceOfALongTextAsAlone) {
  const std::string plain = "The quarterly figures\tare in: 42 (see above)~";
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string in = plain.substr(0, at) + byte + plain.substr(at);
      for (const TextUse use : {TextUse::kTerminalLine, TextUse::kRawLine}) {
        ASSERT_EQ(OutputText(in, use), plain.substr(0, at) + OutputText(byte, use) + plain.substr(at))
            << b << " at " << at;
      }
    }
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
