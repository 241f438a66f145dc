#pragma once
// Windows code page 1252 <-> UTF-8. Text fields in files are code page 1252
// bytes; conversion happens only where text leaves or enters the program
// (the window, JSON output).

#include <string>
#include <string_view>

namespace text {

// Every byte has a character: the five bytes that code page 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, so that any byte string survives a round trip.
std::string Cp1252ToUtf8(std::string_view cp1252);

struct Utf8ToCp1252Result {
  std::string text;
  // False when a character had no code page 1252 byte (written as '?') or
  // the input was not valid UTF-8 (each bad byte written as '?').
  bool exact = true;
};
Utf8ToCp1252Result Utf8ToCp1252(std::string_view utf8);

}  // namespace text
