// File helpers of the emulation: whole-file reads with a size cap, atomic
// replacement, exclusive creation with full content, and a waiting lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/result.h"

namespace net {

// Files of the emulation are small text files; anything bigger is damage.
inline constexpr std::size_t kMaxStateFileSize = 16u * 1024u * 1024u;

Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                  std::size_t max_size = kMaxStateFileSize);

// Writes a temporary file beside path, syncs it, renames it over path and
// syncs the directory. On failure the old file is left as it was.
Outcome ReplaceFile(const std::filesystem::path& path, std::string_view content);

enum class CreateOutcome { kCreated, kExists, kFailed };

// Creates path with its whole content at once, failing when it exists: a
// temporary file is written and linked to the name, so no reader ever sees
// it half written and two creators never both succeed.
CreateOutcome CreateFileExclusively(const std::filesystem::path& path, std::string_view content,
                                    std::string* error = nullptr);

// A name no other writer will choose: time, process, random bits.
std::string UniqueSuffix();

// Holds an exclusive lock on a lock file (created when missing), waiting
// for it. Open-file-description lock: safe with other descriptors of the
// same file in the process, and honoured over NFS.
class FileLock {
 public:
  static Result<FileLock> Acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// errno as text, for error lines.
std::string ErrnoText(int error_number);

}  // namespace net
