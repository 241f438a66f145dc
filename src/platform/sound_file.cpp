#include "platform/sound_file.h"

#include <filesystem>
#include <system_error>

#include "text/ascii.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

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
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      if (text::EqualsIgnoringAsciiCase(it->path().filename().string(), name) && IsRegular(it->path())) {
        return it->path().string();
      }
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
