/*
 * Resolves a sound name to a path by probing the file system, without opening the sound itself.
 * SoundDirectories supplies the search list and FindSoundFile walks it, finishing both spellings
 * in one directory before it moves to the next.
 */
#include "platform/sound_file.h"

#include <filesystem>
#include <system_error>

#include "posix/directory.h"
#include "text/ascii.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreachable path count as no file instead of
// throwing.
bool IsRegular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string FindSoundFile(std::string_view name, const std::vector<std::string>& directories) {
  if (name.find('/') != std::string_view::npos) {
    return std::string(name);
  }
  if (const auto backslash = name.rfind('\\'); backslash != std::string_view::npos) {
    name.remove_prefix(backslash + 1);
  }
  // "C:\WINDOWS\" leaves nothing after its last backslash, and the dot names would denote
  // directories.
  if (name.empty() || name == "." || name == "..") {
    return {};
  }
  for (const std::string& directory : directories) {
    if (directory.empty()) {
      continue;
    }
    const fs::path exact = fs::path(directory) / name;
    if (IsRegular(exact)) {
      return exact.string();
    }
    // A directory that cannot be listed has no other spelling to offer.
    fs::path found;
    (void)posix::ForEachName(directory, [&](const posix::DirectoryEntry& entry) {
      // The listing cannot be stopped early, so the first match in readdir order is kept.
      if (found.empty() && text::EqualsIgnoringAsciiCase(entry.name, name) &&
          IsRegular(fs::path(directory) / entry.name)) {
        found = fs::path(directory) / entry.name;
      }
    });
    if (!found.empty()) {
      return found.string();
    }
  }
  return {};
}

std::vector<std::string> SoundDirectories(const std::string& program_dir) {
  if (program_dir.empty()) {
    return {};
  }
  const fs::path dir(program_dir);
  return {dir.string(), (dir.parent_path() / "share" / "kestrel").string()};
}

}  // namespace platform
