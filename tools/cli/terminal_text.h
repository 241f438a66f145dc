#pragma once
// What the subcommands share: the program's texts as terminal lines, and
// the workstation's logged-in user.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "session/startup.h"
#include "text/output_text.h"

namespace kestrel_cli {

// Lines for a terminal: CR LF ends a line, every other control is shown.
inline std::string ForTerminal(std::string_view cp1252) {
  return text::OutputText(cp1252, text::TextUse::kTerminalText);
}

// A message box as one line on err: its title, its text and what failed.
inline void PrintBoxLine(std::ostream& err, const platform::MessageBoxSpec& box) {
  err << ForTerminal(box.title) << ": " << ForTerminal(box.text);
  if (!box.detail.empty()) err << " (" << box.detail << ")";
  err << "\n";
}

// The user logged in on this workstation, or nothing after telling `err` why
// in the program's own words.
inline std::optional<session::WorkstationUser> LoggedInUser(net::NetWareClient& client, std::ostream& err) {
  session::WorkstationUserResult found = session::FindWorkstationUser(client);
  if (!found.ok) {
    err << ForTerminal(found.error_title) << ": " << ForTerminal(found.error) << "\n";
    return std::nullopt;
  }
  return std::move(found.user);
}

}  // namespace kestrel_cli
