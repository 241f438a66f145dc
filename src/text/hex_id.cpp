/*
 * Formats 32-bit ids as upper-case hexadecimal and parses them back, accepting both padded and
 * unpadded forms.
 */
#include "text/hex_id.h"

#include <cstdio>

namespace text {

std::string HexId(std::uint32_t id) {
  // Eight digits, the most 32 bits need, and the terminating null.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(id));
  return digits;
}

std::string HexId8(std::uint32_t id) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(id));
  return digits;
}

std::optional<std::uint32_t> ParseHexId(std::string_view digits) {
  // With at most 8 digits of four bits each, the shift below never pushes out a set bit.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace text
