/*
 * Turns a message into sheets of text lines without touching a printer. LayOutMessage prints a
 * header, then the body piece by piece, and starts a new sheet when its own line count is reached
 * or when the printer would have ejected one. The two limits are counted separately: line_count
 * since the last header, lines.size() on the current sheet.
 */
#include "print/page_layout.h"

#include <algorithm>
#include <cstddef>

#include "store/version.h"

namespace print {
namespace {

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view kLineBreak = "\r\n";

// Padded with spaces and cut to the width of a line.
std::string FullLine(std::string text) {
  text.resize(kColumns, ' ');
  return text;
}

std::string TwoDigits(int value) {
  // The second addition keeps a negative value from giving characters below '0': 1996 gives "96",
  // -1 gives "99".
  value = ((value % 100) + 100) % 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// "Mar-14-96 09:05", the date and time of the fifth header line.
std::string DateAndTime(const PrintTime& time) {
  // Clamped because the month becomes an offset into kMonths: 3 reads from 6, "Mar", while 0 would
  // wrap round to a huge offset.
  const int month = std::clamp(time.month, 1, 12);
  std::string out(kMonths.substr(static_cast<std::size_t>(month - 1) * 3, 3));
  out += '-';
  out += TwoDigits(time.day);
  out += '-';
  out += TwoDigits(time.year);
  out += ' ';
  out += TwoDigits(time.hour);
  out += ':';
  out += TwoDigits(time.minute);
  return out;
}

}  // namespace

std::string PrintTitle(std::string_view base_caption) {
  std::string title(base_caption);
  title += ' ';
  title += store::VersionLabel;
  return title;
}

std::string PrintInfo(const PrintedMessage& message) {
  std::string info = "Mail From User: ";
  info += message.sender;
  info += "   Mail Comment: ";
  info += message.comment;
  return info;
}

std::vector<std::string> PrintPageHeader(std::string_view title, std::string_view info, int page,
                                         const PrintTime& time) {
  std::string first = "------ ";
  first += kBanner;
  first += ' ';
  first += std::string(kColumns, '-');
  first.resize(kColumns);
  std::string page_text = " Page N";
  page_text += kOrdinalIndicator;
  page_text += ' ';
  page_text += std::to_string(page);
  page_text += ' ';
  // Written over the line from its column on, never past its end.
  const std::size_t start = kPageNumberColumn - 1;
  // Column 67 leaves 14 bytes. Page 1 needs 11 and three dashes remain; a five-digit page needs 15
  // and loses its closing blank.
  first.replace(start, std::min(page_text.size(), first.size() - start), page_text.substr(0, first.size() - start));

  // Half the title goes left of column 40: 13 characters give an indent of 34. The test keeps the
  // unsigned subtraction from wrapping for titles of 82 or more.
  const std::size_t indent = title.size() / 2 >= 40 ? 0 : 40 - title.size() / 2;
  std::string centred(indent, ' ');
  centred += title;

  std::string dated = std::string(kColumns, '-') + ' ' + DateAndTime(time) + " ----";
  // Cutting from the front keeps the date at the right edge: 101 characters lose 21 dashes and 59
  // remain before the date.
  dated.erase(0, dated.size() - kColumns);

  return {first, FullLine(std::move(centred)), " ", FullLine(std::string(info)), dated, " "};
}

std::vector<PrintedPage> LayOutMessage(std::string_view title, const PrintedMessage& message, const PrintTime& time,
                                       int printer_lines_per_page) {
  const std::string info = PrintInfo(message);
  std::vector<PrintedPage> pages(1);
  int line_count = 0;

  auto print_line = [&](std::string line) {
    if (printer_lines_per_page > 0 && pages.back().lines.size() >= static_cast<std::size_t>(printer_lines_per_page)) {
      pages.emplace_back();  // the printer ejected a full sheet by itself
    }
    pages.back().lines.push_back(std::move(line));
  };
  auto print_header = [&] {
    // The page number is read before the first header line goes out, so sheets the printer ejected
    // earlier are included in it.
    for (std::string& line : PrintPageHeader(title, info, static_cast<int>(pages.size()), time)) {
      print_line(std::move(line));
    }
    // Set rather than added to, since a sheet the printer ejects by itself gets no header and does
    // not restart this count.
    line_count = kHeaderLineCount;
  };
  auto print_body_piece = [&](std::string_view piece) {
    std::string line(kBodyIndent, ' ');
    line += piece;
    print_line(std::move(line));
    ++line_count;
  };

  print_header();
  std::string text(message.body);
  // The loop handles only text that ends in a line break, so this one brings out the last line; an
  // empty body gives one blank line.
  text += kLineBreak;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find(kLineBreak, pos)) != std::string::npos;) {
    // A line of exactly 70 stays whole, and 150 characters become 70, 70 and 10.
    while (end - pos > kPieceLength) {
      print_body_piece(std::string_view(text).substr(pos, kPieceLength));
      pos += kPieceLength;
    }
    print_body_piece(std::string_view(text).substr(pos, end - pos));
    pos = end + kLineBreak.size();
    // Tested only between body lines, so a long one is not split by a header: from 63, a line of
    // three pieces runs on to 66.
    if (line_count >= kPageEndLineCount) {
      pages.emplace_back();
      print_header();
    }
  }
  return pages;
}

}  // namespace print
