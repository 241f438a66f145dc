#include "store/record_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/fd.h"

namespace store {

RecordFile::~RecordFile() { Close(); }

RecordFile::RecordFile(RecordFile&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

RecordFile RecordFile::Open(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::Create: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::CreateEmpty: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  RecordFile file(::open(path.c_str(), flags, 0666));
  if (file.fd_ < 0) file.error_ = errno;
  return file;
}

RecordFile RecordFile::Adopt(int fd) { return RecordFile(fd); }

std::string RecordFile::ErrorText() const { return error_ == 0 ? std::string() : std::strerror(error_); }

IoStatus RecordFile::Fail() {
  error_ = errno;
  return IoStatus::Error;
}

LockStatus RecordFile::LockExclusive() {
  const int error = posix::LockWholeFile(fd_, posix::LockKind::Exclusive, posix::LockWait::No);
  if (error == 0) return LockStatus::Locked;
  error_ = error;
  return (error == EAGAIN || error == EACCES) ? LockStatus::InUse : LockStatus::Error;
}

std::int64_t RecordFile::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return -1;
  }
  return st.st_size;
}

std::int64_t RecordFile::RecordCount() {
  const auto size = Size();
  return size < 0 ? -1 : size / static_cast<std::int64_t>(RecordSize);
}

IoStatus RecordFile::ReadBytes(std::int64_t offset, std::span<std::uint8_t> data) {
  if (offset < 0) return IoStatus::PastEnd;
  std::size_t done = 0;
  while (done < data.size()) {
    const auto n = ::pread(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) return IoStatus::PastEnd;
    done += static_cast<std::size_t>(n);
  }
  return IoStatus::Ok;
}

IoStatus RecordFile::WriteBytes(std::int64_t offset, std::span<const std::uint8_t> data) {
  if (offset < 0) {
    error_ = EINVAL;
    return IoStatus::Error;
  }
  if (const int error = posix::PWriteAll(fd_, data.data(), data.size(), static_cast<off_t>(offset))) {
    error_ = error;
    return IoStatus::Error;
  }
  return IoStatus::Ok;
}

IoStatus RecordFile::ReadRecord(std::int64_t number, Record& record) {
  if (number < 1) return IoStatus::PastEnd;
  return ReadBytes(RecordOffset(number), record);
}

IoStatus RecordFile::WriteRecord(std::int64_t number, const Record& record) {
  return WriteRecords(number, record);
}

IoStatus RecordFile::ReadRecords(std::int64_t first, std::span<std::uint8_t> data) {
  if (first < 1) return IoStatus::PastEnd;
  return ReadBytes(RecordOffset(first), data);
}

IoStatus RecordFile::WriteRecords(std::int64_t first, std::span<const std::uint8_t> data) {
  if (first < 1) {
    error_ = EINVAL;
    return IoStatus::Error;
  }
  return WriteBytes(RecordOffset(first), data);
}

IoStatus RecordFile::Sync() {
  if (const int error = posix::SyncFile(fd_)) {
    error_ = error;
    return IoStatus::Error;
  }
  return IoStatus::Ok;
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace store
