#pragma once
// Byte-string helpers for the fixed-width, code page 1252 text of the
// server and the mail files. Only ASCII letters change case: the server's
// DOS name space upper-cased nothing else.

#include <string>
#include <string_view>

namespace text {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperAscii(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Trailing blanks removed (the way a padded field is shown).
std::string_view TrimTrailingSpaces(std::string_view text);
// Leading and trailing blanks and tabs removed.
std::string_view Trim(std::string_view text);

}  // namespace text
