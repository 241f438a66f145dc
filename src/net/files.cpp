#include "net/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "posix/fd.h"

namespace net {

namespace fs = std::filesystem;

std::string ErrnoText(int error_number) { return std::strerror(error_number); }

namespace {

using posix::UniqueFd;

// Writes content to a fresh temporary file in directory; returns its path.
Result<fs::path> WriteTemporary(const fs::path& directory, std::string_view content) {
  const fs::path temporary = directory / (".tmp." + UniqueSuffix());
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    return Error{"Cannot create " + temporary.string() + ": " + ErrnoText(errno)};
  }
  if (posix::WriteAll(fd.get(), content.data(), content.size()) != 0 || ::fsync(fd.get()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    return Error{"Cannot write " + temporary.string() + ": " + ErrnoText(saved)};
  }
  return temporary;
}

fs::path DirectoryOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Result<std::string> ReadWholeFile(const fs::path& path, std::size_t max_size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{"Cannot open " + path.string() + ": " + ErrnoText(errno)};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return Error{"Cannot read " + path.string() + ": " + ErrnoText(errno)};
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_size) {
    return Error{path.string() + " is too large (" + std::to_string(info.st_size) + " bytes)."};
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{"Cannot read " + path.string() + ": " + ErrnoText(errno)};
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > max_size) return Error{path.string() + " is too large."};
  }
  return content;
}

Outcome ReplaceFile(const fs::path& path, std::string_view content) {
  const fs::path directory = DirectoryOf(path);
  auto temporary = WriteTemporary(directory, content);
  if (!temporary) return Error{temporary.error()};
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary->c_str());
    return Error{"Cannot replace " + path.string() + ": " + ErrnoText(saved)};
  }
  posix::SyncDirectory(directory);
  return {};
}

CreateOutcome CreateFileExclusively(const fs::path& path, std::string_view content,
                                    std::string* error) {
  const fs::path directory = DirectoryOf(path);
  auto temporary = WriteTemporary(directory, content);
  if (!temporary) {
    if (error) *error = temporary.error();
    return CreateOutcome::kFailed;
  }
  CreateOutcome outcome = CreateOutcome::kCreated;
  if (::link(temporary->c_str(), path.c_str()) != 0) {
    const int saved = errno;
    struct stat info {};
    // Over NFS a link can report failure although it was made.
    if (::stat(temporary->c_str(), &info) == 0 && info.st_nlink == 2) {
      outcome = CreateOutcome::kCreated;
    } else if (saved == EEXIST) {
      outcome = CreateOutcome::kExists;
    } else {
      outcome = CreateOutcome::kFailed;
      if (error) *error = "Cannot create " + path.string() + ": " + ErrnoText(saved);
    }
  }
  ::unlink(temporary->c_str());
  if (outcome == CreateOutcome::kCreated) posix::SyncDirectory(directory);
  return outcome;
}

std::string UniqueSuffix() {
  std::random_device random;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  char text[64];
  std::snprintf(text, sizeof text, "%016llX.%X.%08X%08X",
                static_cast<unsigned long long>(nanoseconds), static_cast<unsigned>(::getpid()),
                static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return text;
}

Result<FileLock> FileLock::Acquire(const fs::path& lock_path) {
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Error{"Cannot open " + lock_path.string() + ": " + ErrnoText(errno)};
  if (const int error = posix::LockWholeFile(fd.get(), posix::LockKind::Exclusive, posix::LockWait::Yes)) {
    return Error{"Cannot lock " + lock_path.string() + ": " + ErrnoText(error)};
  }
  return FileLock(fd.release());
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases the lock
}

}  // namespace net
