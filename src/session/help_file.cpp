// FindHelpFile: the server's PUBLIC directory first, then the program's own
// directory, then every directory of PATH, and last the installed data
// directory (share/kestrel beside the program's ../share), where a package
// puts the help file.

#include <filesystem>
#include <system_error>

#include "session/startup.h"

namespace session {
namespace {

constexpr std::string_view kHelpMissingText = " not found in your path.";
constexpr std::string_view kHelpMissingAdvice =
    "Windows searches your PATH environment variable for help files, so you need to copy ";
constexpr std::string_view kHelpMissingWhere =
    " to a directory included in your PATH if you wish to obtain help while running ";
constexpr std::string_view kHelpMissingTitle = " help not available";

bool EndsWithSeparator(std::string_view dir) { return !dir.empty() && (dir.back() == '\\' || dir.back() == '/'); }

// A DOS directory takes a backslash, a host one a slash.
std::string WithSeparator(std::string_view dir) {
  if (EndsWithSeparator(dir)) return std::string(dir);
  const bool dos = dir.find('\\') != std::string_view::npos || dir.find(':') != std::string_view::npos;
  return std::string(dir) + (dos && !dir.starts_with('/') ? '\\' : '/');
}

// Errors (a drive that is not there, a path that cannot be resolved) mean
// only that the file is not there.
bool HelpFileIn(net::NetWareClient& client, const std::string& dir) {
  const net::ResolvedPath resolved = client.ResolvePath(dir + std::string(HelpFileName));
  std::error_code error;
  // An installed help file may be a link to the packaged one.
  return resolved.ok && std::filesystem::is_regular_file(resolved.host_path, error);
}

}  // namespace

std::string FindHelpFile(net::NetWareClient& client, platform::Desktop& desktop, std::string_view first_dir,
                         std::string_view program_dir, std::string_view path_variable) {
  std::string dir = first_dir.empty() ? WithSeparator(program_dir) : std::string(first_dir);
  bool found = HelpFileIn(client, dir);
  if (!found) {
    dir = WithSeparator(program_dir);
    found = HelpFileIn(client, dir);
  }
  // PATH entries are separated by ':' here; an empty entry stands for the
  // root, as an empty DOS entry stood for the root of the current drive.
  std::string_view rest = path_variable;
  while (!found && !rest.empty()) {
    const std::size_t end = rest.find(':');
    dir = WithSeparator(rest.substr(0, end));
    found = HelpFileIn(client, dir);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (!found && !program_dir.empty()) {
    const std::filesystem::path program(program_dir);
    if (program.is_absolute()) {
      dir = WithSeparator(((program / "..").lexically_normal() / "share" / "kestrel").string());
      found = HelpFileIn(client, dir);
    }
  }
  if (found) return dir;
  platform::MessageBoxSpec box;
  box.text = std::string(HelpFileName) + std::string(kHelpMissingText) + "\r\n\r\n" + std::string(kHelpMissingAdvice) +
             std::string(HelpFileName) + std::string(kHelpMissingWhere) + std::string(BaseCaption) + ".";
  box.title = std::string(BaseCaption) + std::string(kHelpMissingTitle);
  box.icon = platform::Icon::Information;
  desktop.MessageBox(box);
  return {};
}

}  // namespace session
