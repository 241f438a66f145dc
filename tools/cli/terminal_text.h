#pragma once
// What the subcommands share: the program's texts as terminal lines.

#include <ostream>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "text/output_text.h"

namespace kestrel_cli {

// Lines for a terminal: CR LF ends a line, every other control is shown.
inline std::string ForTerminal(std::string_view cp1252) {
  return text::OutputText(cp1252, text::TextUse::kTerminalText);
}

// A message box as one line on err: its title, its text and what failed.
inline void PrintBoxLine(std::ostream& err, const platform::MessageBoxSpec& box) {
  err << ForTerminal(box.title) << ": " << ForTerminal(box.text);
  if (!box.detail.empty()) err << " (" << ForTerminal(box.detail) << ")";
  err << "\n";
}

}  // namespace kestrel_cli
