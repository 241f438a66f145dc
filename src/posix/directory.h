#pragma once
// Listing a directory by its names alone, as readdir gives them: a mail or
// connection directory may hold thousands of unrelated entries, and no path
// is built for one that the caller skips.

#include <dirent.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "posix/status.h"

namespace posix {

struct DirectoryEntry {
  std::string_view name;  // valid during the call only
  unsigned char type;     // d_type: DT_REG, DT_DIR, ... or DT_UNKNOWN
  int directory_fd;       // for fstatat and unlinkat on the name
};

// Calls visit for every name but "." and ".."; the failed step ("open",
// "opendir", "readdir") otherwise.
Status ForEachName(const std::filesystem::path& directory, const std::function<void(const DirectoryEntry&)>& visit);

}  // namespace posix
