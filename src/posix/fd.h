#pragma once
// Small POSIX helpers shared by the file layers: an owned descriptor, a
// full write, a directory sync and open-file-description locks.

#include <cstddef>
#include <filesystem>

namespace posix {

// Owns a file descriptor; closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false when close reported an error (a lost write on NFS).
  bool Close();

 private:
  int fd_;
};

// Writes all of data, retrying short writes and EINTR.
bool WriteAll(int fd, const void* data, std::size_t size);

// fsync of a directory, so that a rename or create in it is durable.
// 0 or the errno of the failing step.
int SyncDirectory(const std::filesystem::path& directory);

enum class LockKind { Shared, Exclusive };
enum class LockWait { No, Yes };

// An open-file-description lock on the whole file, however it grows. Unlike
// a classic fcntl lock it belongs to the open file, so closing another
// descriptor of the same file does not drop it. 0 or errno (EAGAIN or
// EACCES: held by someone else).
int LockWholeFile(int fd, LockKind kind, LockWait wait);

}  // namespace posix
