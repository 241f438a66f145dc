#pragma once
// The printed form of a message: lines of at most 80 columns, a six-line
// header at the top of every page, the body indented by five spaces and cut
// into pieces of 70 characters. A pure function of the message's fields, the
// time and the printer's page length; the output lives in print_message.h.
//
// Texts are code page 1252 bytes, one byte a column. The page text "Nº" ends
// with the masculine ordinal indicator, byte 0xBA; the line printer converts
// each line to Unicode (U+00BA) only when it draws it.

#include <string>
#include <string_view>
#include <vector>

namespace print {

inline constexpr int kColumns = 80;
inline constexpr int kBodyIndent = 5;
inline constexpr int kPieceLength = 70;
// A page ends once this many lines are printed at the end of a body line.
inline constexpr int kPageEndLineCount = 64;
inline constexpr int kHeaderLineCount = 6;
// 1-based column where " Page Nº n " is written over the first header line.
inline constexpr int kPageNumberColumn = 67;
inline constexpr char kOrdinalIndicator = '\xBA';
// The fixed text of the first header line.
inline constexpr std::string_view kBanner = "Printed by Kestrel";

// Local date and time of printing, as the header shows it.
struct PrintTime {
  int year = 0;  // four digits; the header shows the last two
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
};

// What is printed, as the mail view shows it.
struct PrintedMessage {
  std::string_view sender;   // MailFromField
  std::string_view comment;  // MailCommentField
  std::string_view body;     // Text1, lines separated by CR LF
};

// "Kestrel v0.57": the caption, a space and the version label.
std::string PrintTitle(std::string_view base_caption);
// "Mail From User: <sender>   Mail Comment: <comment>".
std::string PrintInfo(const PrintedMessage& message);

// The six header lines of page `page` (1 for the first).
std::vector<std::string> PrintPageHeader(std::string_view title, std::string_view info, int page,
                                         const PrintTime& time);

// One sheet as the printer ejects it.
struct PrintedPage {
  std::vector<std::string> lines;
};

// Every sheet of the document. `printer_lines_per_page` is how many lines the
// printer puts on a sheet before it starts the next by itself (0: never);
// such a sheet counts in the page numbers as the printer counts it.
std::vector<PrintedPage> LayOutMessage(std::string_view title, const PrintedMessage& message, const PrintTime& time,
                                       int printer_lines_per_page = 0);

}  // namespace print
