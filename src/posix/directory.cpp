/*
 * Walks a directory with readdir and hands each entry to a callback, turning a failed step into a
 * Status.
 */
#include "posix/directory.h"

#include <fcntl.h>

#include <cerrno>

#include "posix/fd.h"

namespace posix {

Status ForEachName(const std::filesystem::path& directory, const std::function<void(const DirectoryEntry&)>& visit) {
  UniqueFd dir_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) return Status::Failed("open", errno);
  DIR* dir = ::fdopendir(dir_fd.get());
  if (dir == nullptr) return Status::Failed("opendir", errno);
  // Released only once fdopendir has succeeded; until then dir_fd still closes the descriptor on
  // the error return.
  const int fd = dir_fd.release();  // closedir closes it
  Status status;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) status = Status::Failed("readdir", errno);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    visit({name, entry->d_type, fd});
  }
  ::closedir(dir);
  return status;
}

}  // namespace posix
