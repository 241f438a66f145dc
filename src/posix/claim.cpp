#include "posix/claim.h"

#include <sys/stat.h>

#include <cerrno>

#include "posix/fd.h"

namespace posix {

Claim ClaimName(const std::filesystem::path& temporary, const std::filesystem::path& name) {
  const int error = Link(temporary, name);
  if (error == 0) return {ClaimOutcome::Claimed, {}};
  // An NFS reply lost after the server made the link: the link count says.
  struct stat st {};
  if (::lstat(temporary.c_str(), &st) == 0 && st.st_nlink == 2) {
    struct stat named {};
    if (::lstat(name.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev) {
      return {ClaimOutcome::Claimed, {}};
    }
  }
  // An SFTP server reports a name that exists as a plain failure, which
  // sshfs gives as EPERM: a name that is there now was taken.
  if (error == EEXIST || (error == EPERM && ::lstat(name.c_str(), &st) == 0)) return {ClaimOutcome::Taken, {}};
  return {ClaimOutcome::Failed, Status::Failed("link", error)};
}

}  // namespace posix
