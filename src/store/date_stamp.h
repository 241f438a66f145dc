#pragma once
// The packed date and time of writing: DateStamp = D + 65535 * T in 32-bit
// arithmetic, with the date word D = day + 32 * month + 512 * (year - 1980)
// (years 1980 to 2107; 0 = no date) and the time word T = 32 * minute +
// 2048 * hour for hours up to 12, with bit 15 as the afternoon flag for
// hours 13 to 23 (0 = no time).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// Local date and time as "dd-mm-yyyy hh:mm:ss" (19 characters, day first).
std::string DateTimeText(std::chrono::system_clock::time_point when);
std::string NowDateTimeText();

// From the 19-character text above. A text that does not hold a date from
// 1980 to 2107 gives date word 0; the time word needs the full 19 characters.
std::int32_t PackDateStamp(std::string_view date_time_text);

struct DateParts {
  int day = 0;
  int month = 0;
  int year = 0;  // four digits
};
struct TimeParts {
  int hour = 0;
  int minute = 0;
};
struct DecodedDateStamp {
  std::optional<DateParts> date;  // absent when the date word is 0
  std::optional<TimeParts> time;  // absent when the time word is 0
};
DecodedDateStamp DecodeDateStamp(std::int32_t stamp);

// "dd-mm-yyyy hh:mm"; only the part present when the other is absent;
// empty when both are.
std::string DateStampText(std::int32_t stamp);

}  // namespace store
