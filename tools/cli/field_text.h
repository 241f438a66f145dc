#pragma once
// Text from the mail files as output: a record's fixed-width field with its
// padding cut, a body, a date stamp, each in UTF-8 and never with a
// sender's controls raw (text/output_text.h).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "store/date_stamp.h"
#include "text/ascii.h"
#include "text/output_text.h"

namespace kestrel_cli {

// A field for a terminal line.
inline std::string FieldText(std::string_view cp1252) {
  return text::OutputText(text::TrimTrailingSpaces(cp1252), text::TextUse::kTerminalLine);
}

// A field for JSON, which escapes the controls itself.
inline std::string JsonField(std::string_view cp1252) {
  return text::OutputText(text::TrimTrailingSpaces(cp1252), text::TextUse::kRawLine);
}

// A body for JSON, its lines ending in "\n".
inline std::string JsonText(std::string_view cp1252) { return text::OutputText(cp1252, text::TextUse::kRawText); }

// The stamp as ISO 8601 "YYYY-MM-DDTHH:MM": local time without an offset,
// since the stamp holds minutes and no zone; 00:00 when it holds no time.
// Nothing when it holds no date, or one that never was.
inline std::optional<std::string> IsoDate(std::int32_t stamp) {
  const store::DecodedDateStamp parts = store::DecodeDateStamp(stamp);
  if (!parts.date) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year{parts.date->year},
                                        std::chrono::month{static_cast<unsigned>(parts.date->month)},
                                        std::chrono::day{static_cast<unsigned>(parts.date->day)}};
  const store::TimeParts time = parts.time.value_or(store::TimeParts{});
  if (!day.ok() || time.hour > 23 || time.minute > 59) return std::nullopt;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d", parts.date->year, parts.date->month, parts.date->day,
                time.hour, time.minute);
  return std::string(iso);
}

// JSON text as the commands print it: a byte that is no UTF-8 (a host
// path holds any) becomes U+FFFD instead of ending the command.
template <class Json>
std::string JsonDump(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// IsoDate as a JSON value: a string, or null.
template <class Json>
Json IsoDateJson(std::int32_t stamp) {
  const std::optional<std::string> iso = IsoDate(stamp);
  return iso ? Json(*iso) : Json(nullptr);
}

}  // namespace kestrel_cli
