/*
 * Wraps file and socket calls so that short transfers are continued and errors come back as errno
 * values, with 0 for success, except where a function returns a count or a bool. Calls that change
 * files ask InjectedFault first, and syncs and name changes report success through CallDone, which
 * is how the fault hook and the power-cut recorder follow them. The larger operations are built
 * from the smaller: CopyRange falls back on PReadFull and PWriteAll, and SyncNewName on
 * SyncDirectory and SyncFile.
 */
#include "posix/fd.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "posix/fault.h"

namespace posix {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool UniqueFd::Close() {
  // Given up before the close, whatever that returns, so the destructor does not close a number
  // that may already belong to another file. Holding no descriptor counts as success.
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // Asked on every pass, so a hook can also fail a write that has been partly done.
    if (const int injected = InjectedFault(Op::Write, {.fd = fd})) return injected;
    const ssize_t written = ::write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int WriteAllPieces(int fd, std::span<const std::string> pieces) {
  std::vector<iovec> vectors;
  std::size_t first = 0;   // the first piece not written whole
  std::size_t offset = 0;  // bytes of it written
  while (first < pieces.size()) {
    if (const int injected = InjectedFault(Op::Write, {.fd = fd})) return injected;
    vectors.clear();
    // writev refuses more than IOV_MAX pieces at once; the rest go in a later pass.
    for (std::size_t i = first; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
      const std::size_t skip = i == first ? offset : 0;
      // writev takes non-const pointers; nothing is written through them.
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
      vectors.push_back({const_cast<char*>(pieces[i].data()) + skip, pieces[i].size() - skip});
    }
    const ssize_t written = ::writev(fd, vectors.data(), static_cast<int>(vectors.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<std::size_t>(written);
    // Steps over the pieces written whole and keeps the remainder as an offset. For pieces of 4, 2
    // and 3 bytes with 5 written, first becomes 1 and offset 1, so the next pass starts at the
    // second piece's last byte. An empty piece is stepped over too, since 0 >= 0.
    while (first < pieces.size() && left >= pieces[first].size() - offset) {
      left -= pieces[first].size() - offset;
      offset = 0;
      ++first;
    }
    offset += left;
  }
  return 0;
}

int SendAll(int socket, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a connection closed by the peer into EPIPE instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(socket, next, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Taken as a closed connection, since repeating a send that makes no progress could loop
    // forever.
    if (sent == 0) return EPIPE;
    next += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return 0;
}

// Writes at an explicit offset and leaves the descriptor's own position where it was.
int PWriteAll(int fd, const void* data, std::size_t size, off_t offset) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    if (const int injected = InjectedFault(Op::Write, {.fd = fd})) return injected;
    const ssize_t written = ::pwrite(fd, next, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    next += written;
    offset += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A count below size means the file ended there; -1 means a read failed, with the reason in errno,
// even if earlier passes had read something.
ssize_t PReadFull(int fd, void* data, std::size_t size, off_t offset) {
  char* next = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, next + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

int CopyRange(int in, off_t in_offset, int out, off_t out_offset, std::uint64_t size) {
  bool kernel_copy = true;
  while (size > 0) {
    if (const int injected = InjectedFault(Op::Write, {.fd = out})) return injected;
    // At most 1 GiB is asked for in one pass, so 2.5 GiB takes at least three.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
    if (kernel_copy) {
      // The kernel advances both offsets itself, so the fallback below carries on exactly where
      // this stopped.
      const ssize_t copied = ::copy_file_range(in, &in_offset, out, &out_offset, want, 0);
      if (copied > 0) {
        size -= static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied == 0) return ENODATA;  // the source ended early
      if (errno == EINTR) continue;
      // These four say that the kernel cannot copy between these two files, so the copy goes on
      // through a buffer; another errno is a real failure and is returned.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return errno;
      kernel_copy = false;
    }
    char buffer[64 * 1024];
    const ssize_t got = PReadFull(in, buffer, std::min(want, sizeof buffer), in_offset);
    if (got < 0) return errno;
    if (got == 0) return ENODATA;
    // PWriteAll consults the fault hook again, so on this path a hook that counts writes sees at
    // least two for each block of up to 64 KiB.
    if (const int error = PWriteAll(out, buffer, static_cast<std::size_t>(got), out_offset)) return error;
    in_offset += got;
    out_offset += got;
    size -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

int SyncFile(int fd) {
  if (const int injected = InjectedFault(Op::Fsync, {.fd = fd})) return injected;
  if (::fsync(fd) != 0) return errno;
  // Reported only after success: a sync that failed must not make the recorder take the data as
  // durable.
  CallDone(Op::Fsync, {.fd = fd});
  return 0;
}

// fdatasync may leave out metadata such as timestamps that is not needed to read the data back.
// Hooks and the recorder see it as an ordinary Op::Fsync.
int SyncData(int fd) {
  if (const int injected = InjectedFault(Op::Fsync, {.fd = fd})) return injected;
  if (::fdatasync(fd) != 0) return errno;
  CallDone(Op::Fsync, {.fd = fd});
  return 0;
}

int Truncate(int fd, off_t length) {
  if (const int injected = InjectedFault(Op::Truncate, {.fd = fd})) return injected;
  while (::ftruncate(fd, length) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Holds pointers to the caller's paths, so it is good only for the duration of this call.
  const CallSite site{.from = &from, .to = &to};
  if (const int injected = InjectedFault(Op::Rename, site)) return injected;
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  CallDone(Op::Rename, site);
  return 0;
}

int Link(const std::filesystem::path& existing, const std::filesystem::path& name) {
  const CallSite site{.from = &existing, .to = &name};
  if (const int injected = InjectedFault(Op::Link, site)) return injected;
  if (::link(existing.c_str(), name.c_str()) != 0) return errno;
  CallDone(Op::Link, site);
  return 0;
}

int Unlink(const std::filesystem::path& path) {
  const CallSite site{.from = &path};
  if (const int injected = InjectedFault(Op::Unlink, site)) return injected;
  if (::unlink(path.c_str()) != 0) return errno;
  CallDone(Op::Unlink, site);
  return 0;
}

int SyncDirectory(const std::filesystem::path& directory) {
  // An empty path, the parent of a bare file name, stands for the current directory.
  UniqueFd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  return SyncFile(fd.get());
}

int SyncNewName(const std::filesystem::path& directory, int file_fd) {
  const int error = SyncDirectory(directory);
  // A directory may allow new names yet refuse to be opened for reading, which its sync needs.
  // Only then is the file itself synced instead, and that result returned; other errors pass
  // straight through.
  if (error != EACCES && error != EPERM) return error;
  return SyncFile(file_fd);
}

int LockWholeFile(int fd, LockKind kind, LockWait wait) {
  // Zeroing the structure matters: the F_OFD commands require l_pid to be 0.
  struct flock lock {};
  lock.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 reaches to the end of the file however far it grows.
  lock.l_len = 0;
  // These locks belong to the open file description, not the process, so closing another
  // descriptor of the same file does not drop them, and two separate opens within one process can
  // conflict. Without waiting, a conflicting lock is returned as an error at once.
  const int command = wait == LockWait::Yes ? F_OFD_SETLKW : F_OFD_SETLK;
  while (::fcntl(fd, command, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

// On a local disk the cached pages are the file (every writer goes through
// them): dropping them would only send the next reads to the disk.
bool CacheIsTheFile(int fd) {
  struct statfs fs {};
  // When the file system cannot be told, the answer is the one that makes Revalidate drop the
  // pages.
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;  // a network or FUSE file system, or one not known
  }
}

}  // namespace

int Revalidate(int fd) {
  struct statx fresh {};
  // Called for its effect, as the values in fresh are not used: the forced sync has a network file
  // system ask its server for the current attributes.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &fresh) != 0) return errno;
  if (CacheIsTheFile(fd)) return 0;
  // Offset and length 0 cover the whole file. posix_fadvise returns the error number itself and
  // does not set errno.
  return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool IsFileAtPath(int fd, const std::filesystem::path& path) {
  struct stat open_file {
  }, named{};
  // lstat does not follow a symbolic link, so a link at path that leads to the open file does not
  // count as that file. If another file has been renamed over path, the inodes differ and the
  // answer is false.
  if (::fstat(fd, &open_file) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace posix
