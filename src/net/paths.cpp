/*
 * Turns volume paths into component lists and component lists into host paths. ParseVolumePath
 * splits off an optional server and the volume, then hands the remainder to ParseComponents, which
 * upper-cases the names. HostPathOnVolume walks down from the volume root one component at a time
 * through ComponentIn, which tries the exact name before it scans the directory. No state is kept
 * between calls, so an answer describes the host as it was during the call.
 */
#include "net/paths.h"

#include <sys/stat.h>

#include <optional>

#include "net/names.h"
#include "net/server.h"
#include "posix/directory.h"
#include "text/ascii.h"

namespace net {

namespace {

constexpr std::string_view kVolume = "SYS";

// The name in directory equal to name but for ASCII case; the first in
// byte order when several are. Nothing when the directory cannot be listed
// (a drop box) or holds no such name.
std::optional<std::string> FindIgnoringCase(const std::filesystem::path& directory, std::string_view name) {
  std::optional<std::string> found;
  const posix::Status listed = posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
    const std::string_view candidate = entry.name;
    if (candidate.size() != name.size() || !text::EqualsIgnoringAsciiCase(candidate, name)) return;
    // The listing order is up to the host, so keeping the smallest name makes the choice
    // repeatable: of "novell.ini" and "Novell.INI" the second wins, since 'N' sorts before 'n'.
    if (!found || candidate < *found) found = std::string(candidate);
  });
  if (!listed) return std::nullopt;
  return found;
}

// directory / name as stored, else as found in any case; exists and info
// say whether it is there and what lstat found.
std::filesystem::path ComponentIn(const std::filesystem::path& directory, std::string_view name, struct stat& info,
                                  bool& exists) {
  std::filesystem::path candidate = directory / name;
  exists = ::lstat(candidate.c_str(), &info) == 0;
  // The scan lists the whole directory, so it is left for names that the direct lstat misses.
  if (!exists) {
    if (auto found = FindIgnoringCase(directory, name)) {
      candidate = directory / *found;
      // info must describe the entry found, which may also have gone since the listing; exists is
      // then false again.
      exists = ::lstat(candidate.c_str(), &info) == 0;
    }
  }
  return candidate;
}

}  // namespace

std::filesystem::path HostPathIn(const std::filesystem::path& directory, std::string_view name) {
  // info and exists are dropped: the caller gets a path whether or not the file is there, and no
  // link check is made.
  struct stat info {};
  bool exists = false;
  return ComponentIn(directory, text::UpperAscii(name), info, exists);
}

bool HasVolume(std::string_view text) {
  // "SYS:PUBLIC" has its colon at 3 and passes; "C:\X" has it at 1 and does not, nor does
  // "DIR\A:B", with a backslash before the colon.
  const auto colon = text.find(':');
  // A single letter before the colon is a drive, not a volume; an absolute
  // host path may hold a colon in a file name.
  return colon != std::string_view::npos && colon != 1 && !text.starts_with('/') &&
         text.substr(0, colon).find('\\') == std::string_view::npos;
}

Result<std::vector<std::string>> ParseComponents(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Error{"The path contains a NUL character."};
  std::vector<std::string> components;
  std::size_t start = 0;
  // Empty pieces are skipped, so "\MAIL//1A2B3" gives MAIL and 1A2B3, and an empty text gives an
  // empty list, the directory itself.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view component = text.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      return Error{"The path \"" + std::string(text) + "\" may not contain \"..\"."};
    }
    components.push_back(text::UpperAscii(component));
  }
  return components;
}

Result<VolumePath> ParseVolumePath(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Error{"The path contains a NUL character."};
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    return Error{"\"" + std::string(text) + "\" names no volume (like SYS:PUBLIC)."};
  }
  VolumePath path;
  std::string_view volume = text.substr(0, colon);
  // For "DEMO/SYS:PUBLIC" volume is "DEMO/SYS", which splits into DEMO and SYS. Only the first
  // slash splits, so "A/B/SYS:" leaves "B/SYS" and fails the volume test below.
  if (const auto slash = volume.find('/'); slash != std::string_view::npos) {
    path.server = text::UpperAscii(volume.substr(0, slash));
    if (auto checked = CheckName(path.server, "server name"); !checked) {
      return Error{checked.error()};
    }
    volume = volume.substr(slash + 1);
  }
  if (text::UpperAscii(volume) != kVolume) {
    return Error{"The volume " + text::UpperAscii(volume) + ": does not exist; the server has SYS: only."};
  }
  auto components = ParseComponents(text.substr(colon + 1));
  if (!components) return Error{components.error()};
  path.components = std::move(components.value());
  return path;
}

std::string FormatVolumePath(const std::vector<std::string>& components) {
  std::string text = std::string(kVolume) + ":";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '\\';
    text += components[i];
  }
  return text;
}

Result<std::filesystem::path> HostPathOnVolume(const std::filesystem::path& server_dir,
                                               const std::vector<std::string>& components, VolumeTarget target) {
  namespace fs = std::filesystem;
  fs::path path = VolumeRoot(server_dir);
  bool exists = true;  // every component so far is on the host
  const auto refuse = [](const fs::path& link) {
    return Error{link.string() + " is a symbolic link; the server follows no link on its volume."};
  };
  struct stat info {};
  // The loop looks at components only, so the root needs its own link test. A missing root is no
  // error here.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return refuse(path);
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    // Nothing can exist below a missing component, so the remaining names are appended as given
    // without asking the host.
    if (!exists) {
      path /= components[i];
      continue;
    }
    fs::path candidate = ComponentIn(path, components[i], info, exists);
    // With kAny a link as the last component is let through, and the path returned is that of the
    // link itself.
    if (exists && S_ISLNK(info.st_mode) && (!last || target == VolumeTarget::kDirectory)) {
      return refuse(candidate);
    }
    path = std::move(candidate);
  }
  return path;
}

}  // namespace net
