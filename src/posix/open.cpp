#include "posix/open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "posix/fault.h"

namespace posix {

ReadFile ReadRegularFile(const std::filesystem::path& path, std::size_t max_size, FinalLink link) {
  ReadFile out;
  Opened opened = OpenRegular(path, O_RDONLY, 0, link);
  if (!opened.status) {
    out.status = opened.status;
    return out;
  }
  const struct stat& st = opened.info;
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    out.status = Status::Failed("read", EFBIG);
    return out;
  }
  // One more byte than the size asks for: a file that grew is read on.
  out.content.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.content.size()) {
      if (out.content.size() > max_size) {
        out.status = Status::Failed("read", EFBIG);
        out.content.clear();
        return out;
      }
      out.content.resize(std::min(out.content.size() * 2, max_size + 1));
    }
    const ssize_t got = PReadFull(opened.fd.get(), out.content.data() + have, out.content.size() - have,
                                  static_cast<off_t>(have));
    if (got < 0) {
      out.status = Status::Failed("read", errno);
      out.content.clear();
      return out;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > max_size) {
    out.status = Status::Failed("read", EFBIG);
    out.content.clear();
    return out;
  }
  out.content.resize(have);
  return out;
}

Opened OpenRegular(const std::filesystem::path& path, int flags, mode_t mode, FinalLink link) {
  Opened out;
  const int no_follow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
  // A power-cut test undoes names made since the last directory sync.
  struct stat before {};
  const bool creates = (flags & O_CREAT) != 0 && RecordingPowerCut() && ::lstat(path.c_str(), &before) != 0;
  out.fd = UniqueFd(::open(path.c_str(), flags | no_follow | O_NONBLOCK | O_CLOEXEC, mode));
  if (creates && out.fd.ok()) FileCreated(path);
  if (!out.fd.ok()) {
    // O_NOFOLLOW on a link: ELOOP; a link or a directory with O_CREAT |
    // O_EXCL: EEXIST, which stays what it is.
    const int error = errno;
    out.status = Status::Failed("open", error == ELOOP ? kNotRegularFile : error);
    if (error == EISDIR || error == ENXIO) out.status.error = kNotRegularFile;
    return out;
  }
  if (::fstat(out.fd.get(), &out.info) != 0) {
    out.status = Status::Failed("fstat", errno);
    out.fd = UniqueFd();
    return out;
  }
  if (!S_ISREG(out.info.st_mode)) {
    out.status = Status::Failed("open", kNotRegularFile);
    out.fd = UniqueFd();
    return out;
  }
  // F_SETFL takes only the status flags (O_APPEND, O_DIRECT, O_NONBLOCK and
  // the like) and ignores the rest: those asked for stand, O_NONBLOCK goes.
  if (::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    out.status = Status::Failed("fcntl", errno);
    out.fd = UniqueFd();
  }
  return out;
}

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace posix
