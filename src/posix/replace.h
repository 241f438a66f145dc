#pragma once
// Replacing a file without ever losing it: the new contents go to a fresh
// file beside the target, which is synced and renamed over the target; the
// directory is synced after the rename. A failure before the rename leaves
// the target as it was and removes the fresh file.

#include <filesystem>
#include <string_view>

#include "posix/fd.h"
#include "posix/status.h"

namespace posix {

class Replacement {
 public:
  // A new empty file beside target, named target + "." + random + ".TMP"
  // (no mail file pattern matches it); it takes the target's permission
  // bits when the target exists, else mode.
  static Replacement Create(const std::filesystem::path& target, mode_t mode = 0666);
  // The same under a temporary name the caller chose (a designed work
  // file name), created with O_EXCL: whatever holds that name is never
  // written through, and the caller removes a stale one first.
  static Replacement CreateNamed(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                 mode_t mode = 0666);

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();  // discards an uncommitted file

  const Status& status() const { return status_; }  // of Create
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // fsync, rename over the target, fsync of the directory. renamed tells
  // whether the target now holds the new contents (a failed directory
  // sync after a rename is still reported). The descriptor stays open.
  struct Committed {
    Status status;
    bool renamed = false;
  };
  Committed Commit();
  // The open descriptor, for a caller that keeps using the new file.
  UniqueFd TakeFd() { return std::move(fd_); }
  // Removes an uncommitted file.
  void Discard();

 private:
  Replacement() = default;
  UniqueFd fd_;
  std::filesystem::path path_;  // the temporary name until committed
  std::filesystem::path target_;
  Status status_;
};

// Writes content to a Replacement of target and commits it.
Replacement::Committed WriteAndCommit(const std::filesystem::path& target, std::string_view content,
                                      mode_t mode = 0666);
// The same, for a caller to whom a failed directory sync is a failure.
Status ReplaceFileContents(const std::filesystem::path& target, std::string_view content, mode_t mode = 0666);

}  // namespace posix
