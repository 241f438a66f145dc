#pragma once
// A record's fixed-width field as output text: its padding cut, in UTF-8.

#include <string>
#include <string_view>

#include "text/ascii.h"
#include "text/cp1252.h"

namespace kestrel_cli {

inline std::string FieldText(std::string_view cp1252) { return text::Cp1252ToUtf8(text::TrimTrailingSpaces(cp1252)); }

}  // namespace kestrel_cli
