#pragma once
// A lock that holds where open-file-description locks do not reach: a file
// created with O_EXCL beside the data it guards, naming its holder (host,
// boot, process, time). Exclusive create works on every network file system
// that shares the directory (NFS, SMB, SSH), while a lock taken through one
// client may be unseen through another. A lock file is stale only when its
// holder is on this host and is gone (its process ended, or the host booted
// since); one held elsewhere stays until an administrator removes it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "posix/fd.h"
#include "posix/status.h"

namespace posix {

struct LockHolder {
  std::string host;
  std::string boot_id;
  long pid = 0;
  std::int64_t time = 0;  // seconds since the epoch, when taken

  bool operator==(const LockHolder&) const = default;
  // "pid 1234 on host ws7 since 2026-12-24 04:01:02 UTC".
  std::string Describe() const;
};

// The calling process as a holder.
LockHolder ThisProcess();

// The holder named in a lock file; nothing when it is missing or unreadable
// as a lock file.
std::optional<LockHolder> ReadLockHolder(const std::filesystem::path& path);

// True when the holder is on this host and no longer runs.
bool IsStaleHolder(const LockHolder& holder);

// Whether a file of owner in directory is this account's own: its owner is
// the running account or the directory's owner. The second holds where a
// file system shows every file as its server's account (sshfs without an
// ID map), and a file another account planted in a drop box has neither.
bool IsOwnedHere(uid_t owner, const std::filesystem::path& directory);

enum class LockFileOutcome { Acquired, Held, Failed };

class LockFile {
 public:
  struct Attempt {
    LockFileOutcome outcome = LockFileOutcome::Failed;
    std::optional<LockHolder> holder;  // Held: who holds it (when readable)
    Status status;                     // Failed: what failed
  };

  // Who may hold the lock. kOwnAccount: only processes of this host
  // account, for a lock file in a directory others may create files in (a
  // mail drop box): a lock file there that is not IsOwnedHere is planted,
  // not held, and is removed.
  enum class Holders { kAnyAccount, kOwnAccount };

  // When the lock file's content is made durable: kNow, before TryAcquire
  // returns; kLater, at Sync (a window's start syncs it once it shows). The
  // sync only matters when the machine holding the file crashes: a lock
  // file left empty then stays held until an administrator clears it.
  enum class Durability { kNow, kLater };

  // Creates path naming this process. A stale lock file found there is
  // removed first (atomically: a lock taken meanwhile by another is kept).
  static Attempt TryAcquire(const std::filesystem::path& path, std::optional<LockFile>& lock, mode_t mode = 0644,
                            Holders holders = Holders::kAnyAccount, Durability durability = Durability::kNow);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();  // releases

  // Syncs a lock file taken with Durability::kLater (once; then nothing).
  Status Sync();

  // Removes the lock file when it still names this holder.
  void Release();

 private:
  LockFile(std::filesystem::path path, LockHolder holder, UniqueFd unsynced)
      : path_(std::move(path)), holder_(std::move(holder)), unsynced_(std::move(unsynced)) {}
  std::filesystem::path path_;
  LockHolder holder_;
  UniqueFd unsynced_;  // open until Sync
};

// Removes a lock file whatever holds it (an administrator's clear) and
// returns its holder; nothing when there was none.
std::optional<LockHolder> BreakLockFile(const std::filesystem::path& path, Status& status);

}  // namespace posix
