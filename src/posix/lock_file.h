#pragma once
// A lock that holds where open-file-description locks do not reach: a file
// beside the data it guards, naming its holder (host, boot, process, time).
// It is written whole under a temporary name and linked into place, so
// nobody ever sees one half-written, and link(2) refuses a name that exists
// on every network file system that shares the directory (NFS, SMB, SSH),
// while a lock taken through one client may be unseen through another.
// A lock file is stale when its holder is on this host and is gone (its
// process ended, or the host booted since), or when it names no holder
// (empty or damaged: its machine crashed before the data reached the disk)
// and is older than kUnnamedLockGrace by the share's own clock. One held
// elsewhere stays until an administrator removes it.
//
// The lock file is never synced: after a crash of its machine it is stale
// anyway, whether its name, its data or neither survived.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// How long a lock file that names no holder is taken as being written:
// measured against the time stamp of a file just made beside it (the
// share's clock, not this machine's).
inline constexpr std::chrono::seconds kUnnamedLockGrace{10};

enum class LockFileOutcome { Acquired, Held, Failed };

class LockFile {
 public:
  struct Attempt {
    LockFileOutcome outcome = LockFileOutcome::Failed;
    std::optional<LockHolder> holder;  // Held: who holds it (nothing: a lock file still being written)
    Status status;                     // Failed: what failed
  };

  // Who may hold the lock. kOwnAccount: only processes of this host
  // account, for a lock file in a directory others may create files in (a
  // mail drop box): a lock file there that is not IsOwnedHere is planted,
  // not held, and is removed.
  enum class Holders { kAnyAccount, kOwnAccount };

  // Links a file naming this process to path. A stale lock file found
  // there is removed first (atomically: a lock taken meanwhile by another
  // is kept). Once acquired, the temporaries of earlier holders that a
  // crash left beside it (path + ".*.TMP", older than an hour) are swept.
  static Attempt TryAcquire(const std::filesystem::path& path, std::optional<LockFile>& lock, mode_t mode = 0644,
                            Holders holders = Holders::kAnyAccount);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();  // releases

  // Removes the lock file when it still names this holder.
  void Release();

 private:
  LockFile(std::filesystem::path path, LockHolder holder) : path_(std::move(path)), holder_(std::move(holder)) {}
  std::filesystem::path path_;
  LockHolder holder_;
};

struct ClearedLock {
  enum class Outcome { kRemoved, kNotALockFile, kFailed };
  Outcome outcome = Outcome::kFailed;
  std::optional<LockHolder> holder;  // kRemoved: who held it; nothing when it named no holder
  Status status;                     // kFailed: what failed (ENOENT: nothing there)
};

// Removes a lock file whatever holds it (an administrator's clear). A file
// that names no holder (empty or damaged) is removed only when
// lock_file_name says that path is a lock file's name; kNotALockFile
// otherwise. The file removed is the one examined: one replaced meanwhile
// is left (kFailed, EAGAIN).
ClearedLock BreakLockFile(const std::filesystem::path& path, bool lock_file_name);

}  // namespace posix
