// The printed pages, line by line against the expected text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/page_layout.h"

namespace {

using Lines = std::vector<std::string>;

// Fields run year, month, day, hour, minute. The month counts from 1, so 3 prints as Mar.
const print::PrintTime kMarch14 = {1996, 3, 14, 9, 5};
const std::string kTitle = "Kestrel v0.57";

// The header of a message from JSMITH about "Lunch", printed on 14 March 1996 at 09:05.
Lines Header(const std::string& first_line) {
  // Six lines stand above the body on a page: four of 80 columns and two of a single space. The
  // title has 13 characters, which leaves 67 spaces; the odd one goes to the left, giving 34 and
  // 33. The information line has 44 characters and is filled with 36 spaces.
  return {
      first_line,
      std::string(34, ' ') + "Kestrel v0.57" + std::string(33, ' '),
      " ",
      "Mail From User: JSMITH   Mail Comment: Lunch" + std::string(36, ' '),
      "----------------------------------------------------------- Mar-14-96 09:05 ----",
      " ",
  };
}
const std::string kPage1 =
    "------ Printed by Kestrel ---------------------------------------- Page N\xBA"
    " 1 ---";
const std::string kPage2 =
    "------ Printed by Kestrel ---------------------------------------- Page N\xBA"
    " 2 ---";

// A printer_lines_per_page of 0 means that the printer gives no page length, so pages end by the
// layout's own rule alone.
std::vector<Lines> Sheets(const std::string& body, int printer_lines_per_page = 0) {
  const print::PrintedMessage message{"JSMITH", "Lunch", body};
  std::vector<Lines> out;
  for (const print::PrintedPage& page : print::LayOutMessage(kTitle, message, kMarch14, printer_lines_per_page)) {
    out.push_back(page.lines);
  }
  return out;
}

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `count` body lines "line 1", "line 2", ... joined by CR LF.
std::string NumberedLines(int count) {
  std::string body;
  // The separator goes before each line but the first. A CR LF at the end would add an empty last
  // line and upset the counts that the page tests rely on.
  for (int i = 1; i <= count; ++i) {
    body += (i > 1 ? "\r\n" : "") + std::string("line ") + std::to_string(i);
  }
  return body;
}
Lines IndentedNumberedLines(int from, int to) {
  Lines out;
  for (int i = from; i <= to; ++i) {
    out.push_back("     line " + std::to_string(i));
  }
  return out;
}

TEST(PageLayout, EmptyBodyPrintsTheHeaderAndOneLineOfFiveSpaces) {
  const std::vector<Lines> sheets = Sheets("");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0], Concat(Header(kPage1), {"     "}));
  for (int line : {0, 1, 3, 4}) {
    EXPECT_EQ(sheets[0][line].size(), 80u) << line;
  }
  // The ordinal indicator is the code page 1252 byte, in column 74.
  EXPECT_EQ(sheets[0][0][73], '\xBA');
}

TEST(PageLayout, LongLinesAreCutIntoIndentedPiecesOfSeventy) {
  // A full piece takes 75 columns: five of indent and 70 of text.
  const std::string a70(70, 'a'), b70(70, 'b');
  struct Case {
    std::string body;
    Lines lines;
  } cases[] = {
      {a70 + b70 + "0123456789", {"     " + a70, "     " + b70, "     0123456789"}},
      {a70 + b70, {"     " + a70, "     " + b70}},  // no empty piece after an exact cut
      {a70 + "x", {"     " + a70, "     x"}},
      {"one\r\n\r\nthree\r\n", {"     one", "     ", "     three", "     "}},
      // A lone CR or LF is part of its line; only CR LF ends one.
      {"a\rb\nc", {"     a\rb\nc"}},
  };
  for (const Case& c : cases) {
    const std::vector<Lines> sheets = Sheets(c.body);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], Concat(Header(kPage1), c.lines)) << c.body;
  }
}

TEST(PageLayout, FiftyEightLinesFillTheFirstPageAndTheSecondHoldsOnlyItsHeader) {
  // Six header lines and 57 body lines make 63, one short of the 64 that end a page, so no second
  // sheet begins.
  EXPECT_EQ(Sheets(NumberedLines(57)), (std::vector<Lines>{Concat(Header(kPage1), IndentedNumberedLines(1, 57))}));

  const std::vector<Lines> sheets = Sheets(NumberedLines(58));
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0], Concat(Header(kPage1), IndentedNumberedLines(1, 58)));
  EXPECT_EQ(sheets[0].size(), 64u);
  // The 58th line brings the page to 64, and the next header is laid out at once, without looking
  // whether any body is left.
  EXPECT_EQ(sheets[1], Header(kPage2));

  const std::vector<Lines> more = Sheets(NumberedLines(59));
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[1], Concat(Header(kPage2), {"     line 59"}));
}

TEST(PageLayout, PageEndIsTestedOnlyAfterTheLastPieceOfALine) {
  // 56 short lines reach line 62; a 150-character line adds three pieces.
  const std::string long_line = std::string(70, 'a') + std::string(70, 'b') + std::string(10, 'c');
  const std::vector<Lines> sheets = Sheets(NumberedLines(56) + "\r\n" + long_line + "\r\nlast");
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0], Concat(Concat(Header(kPage1), IndentedNumberedLines(1, 56)),
                              {"     " + std::string(70, 'a'), "     " + std::string(70, 'b'), "     cccccccccc"}));
  EXPECT_EQ(sheets[0].size(), 65u);
  EXPECT_EQ(sheets[1], Concat(Header(kPage2), {"     last"}));
}

TEST(PageLayout, PageNumbersFromColumn67KeepTheLineAt80) {
  // Eleven full pages of 58 lines: page 12 holds only its header.
  const std::vector<Lines> sheets = Sheets(NumberedLines(58 * 11));
  ASSERT_EQ(sheets.size(), 12u);
  const std::string page12 =
      "------ Printed by Kestrel ---------------------------------------- Page N\xBA"
      " 12 --";
  EXPECT_EQ(sheets[11], Header(page12));
  EXPECT_EQ(sheets[10], Concat(Header("------ Printed by Kestrel ---------------------------------------- Page N\xBA"
                                      " 11 --"),
                               IndentedNumberedLines(581, 638)));

  // After the ordinal sign in column 74 six columns remain: a space and five more. A longer number
  // eats into the closing dashes, and 12345678 is cut to its first five digits.
  struct Case {
    int page;
    std::string first_line;
  } cases[] = {
      {999,
       "------ Printed by Kestrel ---------------------------------------- Page N\xBA"
       " 999 -"},
      {12345678,
       "------ Printed by Kestrel ---------------------------------------- Page N\xBA"
       " 12345"},
  };
  for (const Case& c : cases) {
    const Lines header = print::PrintPageHeader(kTitle, "x", c.page, kMarch14);
    EXPECT_EQ(header[0], c.first_line);
  }
}

TEST(PageLayout, InfoLineIsPaddedOrCutTo80) {
  const std::string comment30 = "Budget meeting moved to Friday";
  ASSERT_EQ(comment30.size(), 30u);
  // The fixed words and gaps take 33 columns and the comment 30. A sender of 12, counting its two
  // trailing spaces, gives 75 and five spaces of filling; one of 16 gives 79 and one space; one of
  // 20 gives 83, so the last three letters are cut.
  struct Case {
    std::string sender;
    std::string line4;
  } cases[] = {
      {"SUPERVISOR  ",
       "Mail From User: SUPERVISOR     Mail Comment: Budget meeting moved to Friday" + std::string(5, ' ')},
      {"ACCOUNTS_MANAGER", "Mail From User: ACCOUNTS_MANAGER   Mail Comment: Budget meeting moved to Friday "},
      {"WAREHOUSE_SUPERVISOR", "Mail From User: WAREHOUSE_SUPERVISOR   Mail Comment: Budget meeting moved to Fri"},
  };
  for (const Case& c : cases) {
    const print::PrintedMessage message{c.sender, comment30, "x"};
    const Lines header = print::PrintPageHeader(kTitle, print::PrintInfo(message), 1, kMarch14);
    EXPECT_EQ(header[3], c.line4);
    EXPECT_EQ(header[3].size(), 80u);
  }
}

TEST(PageLayout, DateAndTimeStandRightAlignedOnTheFifthLine) {
  // The year is printed with two digits, so 2000 becomes 00, and the 24-hour time keeps its
  // leading zeros. 59 dashes, a space, 15 characters of date and time, a space and four dashes
  // make 80.
  struct Case {
    print::PrintTime time;
    std::string line5;
  } cases[] = {
      {{2000, 12, 1, 0, 0}, "----------------------------------------------------------- Dec-01-00 00:00 ----"},
      {{2026, 1, 31, 23, 59}, "----------------------------------------------------------- Jan-31-26 23:59 ----"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print::PrintPageHeader(kTitle, "", 1, c.time)[4], c.line5);
  }
}

TEST(PageLayout, TitleIsCentredOnTheSecondLine) {
  EXPECT_EQ(print::PrintTitle("Kestrel"), "Kestrel v0.57");
  EXPECT_EQ(print::PrintPageHeader("ab", "", 1, kMarch14)[1], std::string(39, ' ') + "ab" + std::string(39, ' '));
  // With three characters 77 spaces are left over, and the odd one goes to the left: 39 and 38.
  EXPECT_EQ(print::PrintPageHeader("abc", "", 1, kMarch14)[1], std::string(39, ' ') + "abc" + std::string(38, ' '));
}

// A sheet the printer ejects by itself counts in the page numbers.
TEST(PageLayout, SheetsThePrinterStartsByItselfCountAsPages) {
  const std::vector<Lines> sheets = Sheets(NumberedLines(58), 60);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0], Concat(Header(kPage1), IndentedNumberedLines(1, 54)));
  EXPECT_EQ(sheets[1], IndentedNumberedLines(55, 58));
  EXPECT_EQ(sheets[2], Header("------ Printed by Kestrel ---------------------------------------- Page N\xBA"
                              " 3 ---"));

  // A sheet exactly full at the page end gives no empty sheet.
  const std::vector<Lines> exact = Sheets(NumberedLines(58), 64);
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[1], Header(kPage2));
}

}  // namespace
