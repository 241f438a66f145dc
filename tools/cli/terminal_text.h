#pragma once
// The program's own texts as terminal lines: UTF-8, CR LF as a newline.

#include <string>
#include <string_view>

#include "store/cp1252.h"

namespace kestrel_cli {

inline std::string ForTerminal(std::string_view cp1252) {
  const std::string text = store::Cp1252ToUtf8(cp1252);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace kestrel_cli
