#pragma once
// A file's parsed form, kept while the file stays the same: the emulation
// asks for the shell state and the server's settings dozens of times a
// start, and every change replaces such a file or at least touches it.
// As with any such cache, a file written within the clock's coarse tick of
// the read (a reused inode number, an equal size and time) could pass for
// the old one, so only a file written a while ago is kept.

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "net/result.h"

namespace net {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  // Of a regular file (not through a link); none otherwise.
  static std::optional<FileIdentity> Of(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
  bool Settled() const {
    constexpr long kSettledSeconds = 2;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - modified.tv_sec >= kSettledSeconds;
  }
};

// One file at a time (the last one asked for); any thread.
template <class T>
class KeptFile {
 public:
  // read() reads and parses the file; its result is kept when nothing
  // replaced the file meanwhile.
  template <class Read>
  Result<T> Get(const std::filesystem::path& file, Read&& read) {
    const std::optional<FileIdentity> before = FileIdentity::Of(file);
    {
      std::lock_guard lock(mutex_);
      if (before && value_ && file_ == file && identity_ == *before) return *value_;
    }
    Result<T> fresh = read();
    if (!fresh) return fresh;
    if (const std::optional<FileIdentity> after = FileIdentity::Of(file);
        before && after && *before == *after && after->Settled()) {
      std::lock_guard lock(mutex_);
      file_ = file;
      identity_ = *after;
      value_ = fresh.value();
    }
    return fresh;
  }

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
  FileIdentity identity_;
  std::optional<T> value_;
};

}  // namespace net
