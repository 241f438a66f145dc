/*
 * Creates uniquely named files and removes old ones whose names have the same shape. A created
 * file comes back as an open descriptor with its path, a failure as a status without either. The
 * sweep matches names first and leaves the type and age test to RemoveIfStale.
 */
#include "posix/temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "posix/directory.h"
#include "posix/fault.h"

namespace posix {

std::string RandomHex() {
  // random_device reads the kernel's generator: distinct across processes
  // and machines sharing a directory, which a seeded engine is not.
  std::random_device random;
  const unsigned long long bits = (static_cast<unsigned long long>(random()) << 32) ^
                                  static_cast<unsigned long long>(random());
  char text[17];
  // Leading zeros are kept, so 16 digits and the NUL fill text exactly.
  std::snprintf(text, sizeof text, "%016llX", bits);
  return text;
}

TempFile CreateTempFile(const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix,
                        mode_t mode) {
  TempFile out;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate = directory / (std::string(prefix) + RandomHex() + std::string(suffix));
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      FileCreated(candidate);
      out.fd = UniqueFd(fd);
      out.path = std::move(candidate);
      return out;
    }
    // Another error, such as a missing directory, would meet the next name too, so only a clash is
    // retried.
    if (errno != EEXIST) {
      out.status = Status::Failed("create", errno);
      return out;
    }
  }
  out.status = Status::Failed("create", EEXIST);
  return out;
}

int SweepStaleFiles(const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix,
                    std::chrono::seconds max_age) {
  int removed = 0;
  (void)ForEachName(directory, [&](const DirectoryEntry& entry) {
    const std::string_view name = entry.name;
    // The length test stops prefix and suffix from sharing characters: "abc" starts with "ab" and
    // ends with "bc", but is too short to hold both.
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
      return;
    }
    if (RemoveIfStale(entry.directory_fd, std::string(name).c_str(), max_age)) ++removed;
  });
  return removed;
}

bool RemoveIfStale(int directory_fd, const char* name, std::chrono::seconds max_age) {
  struct stat st {};
  // A symbolic link is examined itself, not its target, so it fails the regular file test and
  // stays.
  if (::fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file exactly max_age old stays, as does one dated in the future, whose age is negative.
  if (std::time(nullptr) - st.st_mtime <= max_age.count()) return false;
  return ::unlinkat(directory_fd, name, 0) == 0;
}

}  // namespace posix
