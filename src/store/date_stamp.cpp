/*
 * Packs a local date and time text into one 32-bit number and unpacks it again, to the minute.
 * PackDateStamp joins two signed 16-bit words, one for the date and one for the time, where 0
 * stands for a part that is absent or not valid. DecodeDateStamp separates the words by rounding,
 * and DateStampText prints the parts it finds.
 */
#include "store/date_stamp.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace store {
namespace {

constexpr int kFirstYear = 1980;
// The year offset has seven bits in the date word.
constexpr int kLastYear = kFirstYear + 127;
constexpr std::int32_t kTimeScale = 65535;

// Two or four decimal digits at pos, or -1.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::int32_t DateWord(std::string_view text) {
  if (text.size() < 10 || text[2] != '-' || text[5] != '-') return 0;
  const int day = Digits(text, 0, 2);
  const int month = Digits(text, 3, 2);
  const int year = Digits(text, 6, 4);
  // The -1 that Digits returns for a bad character fails these ranges too.
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < kFirstYear || year > kLastYear) return 0;
  // Years from 2044 set bit 15: the word is a signed 16-bit value.
  const auto word = static_cast<std::uint16_t>(day + 32 * month + 512 * (year - kFirstYear));
  // 01-01-2044 gives 1 + 32 + 512 * 64 = 32801, which becomes -32735.
  return static_cast<std::int16_t>(word);
}

std::int32_t TimeWord(std::string_view text) {
  if (text.size() != 19 || text[13] != ':') return 0;
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return 0;
  if (hour <= 12) return 32 * minute + 2048 * hour;
  // 14:30 gives 960 + 4096 - 32768 = -27712; the subtraction sets bit 15 and keeps the word in
  // signed 16-bit range.
  return 32 * minute + 2048 * (hour - 12) - 32768;
}

}  // namespace

std::string DateTimeText(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  // A four-digit year makes this 19 characters, the length TimeWord insists on.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string NowDateTimeText() { return DateTimeText(std::chrono::system_clock::now()); }

std::int32_t PackDateStamp(std::string_view date_time_text) {
  return DateWord(date_time_text) + kTimeScale * TimeWord(date_time_text);
}

DecodedDateStamp DecodeDateStamp(std::int32_t stamp) {
  // A packed date word is smaller than half of kTimeScale in size, so rounding finds the time word
  // exactly. For 05-03-1998 14:30 the stamp is -1816096603, giving t = -27712 and d = 9317;
  // truncation would give -27711.
  const std::int64_t t = std::llround(static_cast<double>(stamp) / kTimeScale);
  const std::int64_t d = stamp - std::int64_t{kTimeScale} * t;
  DecodedDateStamp out;
  // The unsigned casts restore the raw 16 bits, so the shifts and masks below also work for
  // negative words.
  const auto date = static_cast<std::uint16_t>(d);
  const auto time = static_cast<std::uint16_t>(t);
  if (date != 0) out.date = DateParts{date & 31, (date >> 5) & 15, kFirstYear + ((date >> 9) & 127)};
  if (time != 0) out.time = TimeParts{((time >> 11) & 15) + ((time & 0x8000) != 0 ? 12 : 0), (time >> 5) & 63};
  return out;
}

std::string DateStampText(std::int32_t stamp) {
  const DecodedDateStamp parts = DecodeDateStamp(stamp);
  char buf[64] = "";
  if (parts.date && parts.time) {
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d", parts.date->day, parts.date->month, parts.date->year,
                  parts.time->hour, parts.time->minute);
  } else if (parts.date) {
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", parts.date->day, parts.date->month, parts.date->year);
  } else if (parts.time) {
    std::snprintf(buf, sizeof buf, "%02d:%02d", parts.time->hour, parts.time->minute);
  }
  return buf;
}

}  // namespace store
