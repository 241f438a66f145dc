#include "posix/open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace posix {

Opened OpenRegular(const std::filesystem::path& path, int flags, mode_t mode, FinalLink link) {
  Opened out;
  const int no_follow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
  out.fd = UniqueFd(::open(path.c_str(), flags | no_follow | O_NONBLOCK | O_CLOEXEC, mode));
  if (!out.fd.ok()) {
    // O_NOFOLLOW on a link: ELOOP; a link or a directory with O_CREAT |
    // O_EXCL: EEXIST, which stays what it is.
    const int error = errno;
    out.status = Status::Failed("open", error == ELOOP ? kNotRegularFile : error);
    if (error == EISDIR || error == ENXIO) out.status.error = kNotRegularFile;
    return out;
  }
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) {
    out.status = Status::Failed("fstat", errno);
    out.fd = UniqueFd();
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = Status::Failed("open", kNotRegularFile);
    out.fd = UniqueFd();
    return out;
  }
  const int current = ::fcntl(out.fd.get(), F_GETFL);
  if (current == -1 || ::fcntl(out.fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) {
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
