#pragma once
// Small POSIX helpers shared by the file layers: an owned descriptor, full
// writes, syncs, renames, links and unlinks that report their errno (and pass the
// fault-injection seam of fault.h), and open-file-description locks.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "posix/status.h"

namespace posix {

// Owns a file descriptor; closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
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

// Writes all of data, retrying short writes and EINTR. 0 or errno.
int WriteAll(int fd, const void* data, std::size_t size);
// All of data to a socket, retrying short sends and EINTR, with no SIGPIPE
// for a closed peer; not seen by the fault seam (a socket is no file of the
// mail). 0 or errno (EPIPE and the like).
int SendAll(int socket, const void* data, std::size_t size);
// The same at an offset (pwrite).
int PWriteAll(int fd, const void* data, std::size_t size, off_t offset);
// All of the pieces, one after the other, in as few calls as the system
// takes (writev). 0 or errno.
int WriteAllPieces(int fd, std::span<const std::string> pieces);
// Reads up to size bytes at offset, retrying short reads and EINTR; the
// count read (less at the end of the file) or -1 with errno set.
ssize_t PReadFull(int fd, void* data, std::size_t size, off_t offset);

// Copies size bytes of in from in_offset to out at out_offset with
// copy_file_range(2) (shared extents or a server-side copy where the file
// system can), falling back to pread/pwrite where the kernel cannot; short
// copies are continued. Each piece passes the fault seam as a write. 0 or
// errno; ENODATA when in ends early.
int CopyRange(int in, off_t in_offset, int out, off_t out_offset, std::uint64_t size);

// fsync; 0 or errno.
int SyncFile(int fd);
// fdatasync: the data and what reading it back needs (the size), not the
// times; 0 or errno. The fault seam sees it as an fsync.
int SyncData(int fd);
// ftruncate; 0 or errno.
int Truncate(int fd, off_t length);
// rename(2); 0 or errno.
int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
// link(2); 0 or errno (EEXIST when the name is taken).
int Link(const std::filesystem::path& existing, const std::filesystem::path& name);
// unlink(2); 0 or errno.
int Unlink(const std::filesystem::path& path);

// fsync of a directory, so that a rename or create in it is durable.
// 0 or the errno of the failing step.
int SyncDirectory(const std::filesystem::path& directory);

// Makes a name just created in directory durable, where the caller may not
// open the directory (a mail drop box grants write and search only): the
// directory is synced when it can be read, else the named file (file_fd),
// which on journalling file systems commits the transaction that holds the
// new name, and on NFS the server has made the name stable already.
// 0 or the errno of the failing sync.
int SyncNewName(const std::filesystem::path& directory, int file_fd);

enum class LockKind { Shared, Exclusive };
enum class LockWait { No, Yes };

// An open-file-description lock on the whole file, however it grows. Unlike
// a classic fcntl lock it belongs to the open file, so closing another
// descriptor of the same file does not drop it. 0 or errno (EAGAIN or
// EACCES: held by someone else).
int LockWholeFile(int fd, LockKind kind, LockWait wait);

// Makes the next reads of fd show what other clients of a network file
// system wrote and synced: its attributes are asked for afresh (statx with
// AT_STATX_FORCE_SYNC; a client such as FUSE or NFS may hold a size from
// before another client's write, cut reads short at it, and keep the old
// pages while the file seems unchanged), and its cached pages are dropped
// (not on a local disk's file system, whose cache is the file). 0 or errno.
int Revalidate(int fd);

// True when fd is still the file named path (same device and inode, path
// not a link): a lock taken on a file that was renamed over or removed
// after it was opened guards nothing, and the caller must open again.
bool IsFileAtPath(int fd, const std::filesystem::path& path);

}  // namespace posix
