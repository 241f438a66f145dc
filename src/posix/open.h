#pragma once
// Opening files in directories that other users can write into (mail
// directories, the server's state folders). Anyone may plant a symbolic
// link, a FIFO or a directory under a name we expect; none is ever
// followed, waited on or read as mail.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "posix/fd.h"
#include "posix/status.h"

namespace posix {

struct Opened {
  UniqueFd fd;
  // error kNotRegularFile: the name holds a link, FIFO, directory or
  // device; ENOENT: nothing there; otherwise the errno of open or fstat.
  Status status;
  struct stat info {};  // the open file as fstat saw it just after the open
};

// Whether a symbolic link as the last component is refused (any name in a
// shared directory) or followed (a file the user named, such as an
// attachment on the workstation).
enum class FinalLink { Refuse, Follow };

// open(2) with O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC added, then fstat: only a
// regular file is accepted, and O_NONBLOCK is cleared again. flags may hold
// O_CREAT (with mode) and O_EXCL.
Opened OpenRegular(const std::filesystem::path& path, int flags, mode_t mode = 0666,
                   FinalLink link = FinalLink::Refuse);

struct ReadFile {
  std::string content;
  // The step's errno ("open" as in Opened); EFBIG at "read" when the file
  // holds more than the most asked for.
  Status status;
};

// The whole of a regular file, opened as OpenRegular opens it.
ReadFile ReadRegularFile(const std::filesystem::path& path, std::size_t max_size, FinalLink link = FinalLink::Refuse);

// lstat: true when path names a regular file (not a link to one).
bool IsRegularFile(const std::filesystem::path& path);

}  // namespace posix
