#pragma once
// Temporary files with names no other writer will choose, created with
// O_EXCL so that nothing planted under the name is ever written through,
// and the sweep of ones a crash or a failed unlink left behind.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "posix/fd.h"
#include "posix/status.h"

namespace posix {

// 16 upper-case hexadecimal digits of fresh random bits.
std::string RandomHex();

struct TempFile {
  UniqueFd fd;  // open for reading and writing
  std::filesystem::path path;
  Status status;
};

// Creates directory / (prefix + RandomHex() + suffix), read-write, with
// O_CREAT | O_EXCL | O_NOFOLLOW; retries on a name clash.
TempFile CreateTempFile(const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix,
                        mode_t mode = 0666);

// Removes the regular files of directory whose name starts with prefix and
// ends with suffix and which were last changed more than max_age ago: the
// temporaries of a writer that died or whose unlink failed. Returns how
// many it removed. Errors are ignored: a sweep is housekeeping.
int SweepStaleFiles(const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix,
                    std::chrono::seconds max_age = std::chrono::hours(1));

// The test SweepStaleFiles applies to each name it matches, for a caller
// that lists the directory anyway: removes name (relative to directory_fd,
// or a path with AT_FDCWD) if it is a regular file last changed more than
// max_age ago. Returns whether it removed it.
bool RemoveIfStale(int directory_fd, const char* name, std::chrono::seconds max_age = std::chrono::hours(1));

}  // namespace posix
