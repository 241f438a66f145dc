#pragma once
// What the subcommands share: the program's texts as terminal lines.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "text/cp1252.h"

namespace kestrel_cli {

inline std::string ForTerminal(std::string_view cp1252) {
  const std::string text = text::Cp1252ToUtf8(cp1252);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// A message box as one line on err: its title, its text and what failed.
inline void PrintBoxLine(std::ostream& err, const platform::MessageBoxSpec& box) {
  err << ForTerminal(box.title) << ": " << ForTerminal(box.text);
  if (!box.detail.empty()) err << " (" << box.detail << ")";
  err << "\n";
}

}  // namespace kestrel_cli
