#pragma once
// What failed in a file operation, and why: the step ("write", "fsync",
// "rename", "link", ...) and its errno, so that callers can tell a full disk
// from missing rights and say so.

#include <string>

namespace posix {

struct Status {
  int error = 0;          // errno; 0 when everything worked
  const char* step = "";  // the system call or step that failed

  bool ok() const { return error == 0; }
  explicit operator bool() const { return ok(); }

  static Status Failed(const char* step, int error) { return {error, step}; }

  // "write: No space left on device"; empty when ok.
  std::string Describe() const;
};

// The errno that marks a file in a shared directory that is not a regular
// file (a symbolic link, a FIFO, a directory, a device): no system call
// reports it, so a value outside the errno range stands for it.
inline constexpr int kNotRegularFile = 0x10000;

// strerror text, also for kNotRegularFile.
std::string ErrorText(int error);

}  // namespace posix
