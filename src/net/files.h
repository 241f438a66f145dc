// File helpers of the emulation on top of posix/: whole-file reads with a
// size cap that never follow a planted link, atomic replacement, exclusive
// creation with full content, a waiting lock, and the refusal of links
// inside a server directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "net/result.h"
#include "posix/fd.h"
#include "posix/status.h"

namespace net {

// Files of the emulation are small text files; anything bigger is damage.
inline constexpr std::size_t kMaxStateFileSize = 16u * 1024u * 1024u;

// Reads a regular file (a link, FIFO or directory at path is refused).
Result<std::string> ReadWholeFile(const std::filesystem::path& path, std::size_t max_size = kMaxStateFileSize);

// Replaces path atomically (posix::WriteAndCommit). On failure the old
// file is left as it was, except when only the directory sync after the
// rename failed: then the error says the change is in place (in_place).
Outcome ReplaceFile(const std::filesystem::path& path, std::string_view content, mode_t mode = 0666);

// The server's own files (BINDERY, SERVER.INI): every station reads them,
// only the administrator writes them, whatever the umask lets a group do.
inline constexpr mode_t kSharedFileMode = 0644;

enum class CreateOutcome { kCreated, kExists, kFailed };

// Prefix of the temporaries CreateFileExclusively leaves when its unlink
// fails; listings of the directory sweep old ones.
inline constexpr std::string_view kTemporaryPrefix = ".tmp.";

// kTransient: neither the file nor its name is synced (a broadcast).
enum class Durability { kSynced, kTransient };

// A finished temporary file, written and synced once, that can then be
// claimed under one name after another until a free one is found.
class StagedFile {
 public:
  // Writes content to a fresh temporary in directory and syncs it.
  static Result<StagedFile> Write(const std::filesystem::path& directory, std::string_view content, mode_t mode = 0666,
                                  Durability durability = Durability::kSynced);
  StagedFile(StagedFile&& other) noexcept
      : directory_(std::move(other.directory_)),
        temporary_(std::exchange(other.temporary_, {})),
        durability_(other.durability_) {}
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // removes the temporary name

  // Links the staged file to name (which must be in the same directory):
  // kExists when the name is taken. The directory is synced after a claim;
  // when that fails the name is removed again (kFailed).
  CreateOutcome Claim(const std::filesystem::path& name, std::string* error = nullptr);

 private:
  StagedFile() = default;
  // 0 or errno: the directory synced, or the file where the directory
  // cannot be read (a drop box of another user).
  int SyncClaimedName() const;
  std::filesystem::path directory_;
  std::filesystem::path temporary_;
  Durability durability_ = Durability::kSynced;
};

// Creates path with its whole content at once, failing when it exists: a
// temporary file is written and linked to the name, so no reader ever sees
// it half written and two creators never both succeed.
CreateOutcome CreateFileExclusively(const std::filesystem::path& path, std::string_view content,
                                    std::string* error = nullptr, mode_t mode = 0666);

// For one entry of a directory the caller lists anyway: removes file if its
// name is one of those temporaries and it is stale (older than an hour).
void SweepIfTemporary(const std::filesystem::path& file);

// Holds an exclusive lock on a lock file (created when missing), waiting
// for it. Open-file-description lock: safe with other descriptors of the
// same file in the process, and honoured over NFS. The lock is taken on the
// file that is at the path once locked: one removed or replaced while we
// waited is opened again.
class FileLock {
 public:
  static Result<FileLock> Acquire(const std::filesystem::path& lock_path, mode_t mode = 0666);
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(posix::UniqueFd fd) : fd_(std::move(fd)) {}
  posix::UniqueFd fd_;  // closing the description releases the lock
};

// Refuses a path below root that passes through a symbolic link: the
// emulation follows no link inside a server directory, whoever planted it.
// Components that do not exist yet are fine.
Outcome RefuseLinks(const std::filesystem::path& root, const std::filesystem::path& path);

// "Cannot <what> <path>: <step>: <errno text>".
Error FileError(std::string_view what, const std::filesystem::path& path, const posix::Status& status);

}  // namespace net
