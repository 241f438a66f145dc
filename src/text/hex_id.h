#pragma once
// Object ids in hexadecimal, as the server showed them: upper case without
// leading zeros ("1A2B3"), or zero padded to 8 digits for fixed-width
// fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

std::string HexId(std::uint32_t id);
std::string HexId8(std::uint32_t id);
// 1 to 8 hexadecimal digits in either case; nothing else (no sign, no
// blank, no "0x").
std::optional<std::uint32_t> ParseHexId(std::string_view digits);

}  // namespace text
