#include "mail/archive_export.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "store/date_stamp.h"
#include "text/ascii.h"
#include "text/cp1252.h"

namespace mail {
namespace {

bool Holds(std::string_view haystack, std::string_view needle) {
  return text::UpperAscii(haystack).find(text::UpperAscii(needle)) != std::string::npos;
}

struct Stamp {
  std::chrono::year_month_day date{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}};
  int hour = 0;
  int minute = 0;
};

Stamp Unpack(std::int32_t date_stamp) {
  Stamp stamp;
  const store::DecodedDateStamp decoded = store::DecodeDateStamp(date_stamp);
  if (decoded.date) {
    const std::chrono::year_month_day date{std::chrono::year{decoded.date->year},
                                           std::chrono::month{static_cast<unsigned>(decoded.date->month)},
                                           std::chrono::day{static_cast<unsigned>(decoded.date->day)}};
    if (date.ok()) stamp.date = date;
  }
  if (decoded.time) {
    stamp.hour = decoded.time->hour;
    stamp.minute = decoded.time->minute;
  }
  return stamp;
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* DayName(const Stamp& stamp) {
  return kDays[std::chrono::weekday{std::chrono::sys_days{stamp.date}}.c_encoding()];
}
const char* MonthName(const Stamp& stamp) { return kMonths[static_cast<unsigned>(stamp.date.month()) - 1]; }

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// A header value: as it is when plain printable ASCII, else one encoded word.
std::string HeaderValue(std::string_view cp1252) {
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return "=?utf-8?b?" + Base64(text::Cp1252ToUtf8(cp1252)) + "?=";
  }
  return std::string(cp1252);
}

// The From_ line's address: one word.
std::string EnvelopeSender(std::string_view sender) {
  std::string out;
  for (const char c : sender) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte > 0x20 && byte < 0x7F ? c : '_';
  }
  return out.empty() ? std::string("UNKNOWN") : out;
}

bool NeedsQuoting(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i).starts_with("From ");
}

}  // namespace

bool ArchiveEntryMatches(const ArchivedMessage& message, std::string_view needle) {
  return Holds(message.sender, needle) || Holds(message.comment, needle) || Holds(message.body, needle);
}

std::string MailHeaderDate(std::int32_t date_stamp) {
  const Stamp stamp = Unpack(date_stamp);
  char text[48];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:00 -0000", DayName(stamp),
                static_cast<unsigned>(stamp.date.day()), MonthName(stamp), static_cast<int>(stamp.date.year()),
                stamp.hour, stamp.minute);
  return text;
}

std::string MboxrdMessage(const ArchivedMessage& message) {
  const Stamp stamp = Unpack(message.date_stamp);
  char envelope[48];
  std::snprintf(envelope, sizeof envelope, " %s %s %2u %02d:%02d:00 %04d\n", DayName(stamp), MonthName(stamp),
                static_cast<unsigned>(stamp.date.day()), stamp.hour, stamp.minute, static_cast<int>(stamp.date.year()));
  std::string out = "From " + EnvelopeSender(message.sender) + envelope;
  out += "From: " + HeaderValue(message.sender) + "\n";
  out += "Subject: " + HeaderValue(message.comment) + "\n";
  out += "Date: " + MailHeaderDate(message.date_stamp) + "\n";
  out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n";

  const std::string body = text::Cp1252ToUtf8(message.body);
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (NeedsQuoting(line)) out += '>';
    out += line;
    out += '\n';
    start = end + 1;
  }
  out += '\n';
  return out;
}

}  // namespace mail
