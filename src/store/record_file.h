#pragma once
// Random-access files of 128-byte records numbered from 1, read and written
// with pread/pwrite at (n - 1) x 128. Every file a record file opens lies in
// a directory other users can write into, so an open never follows a link
// and never waits on a FIFO: anything but a regular file is refused with
// posix::kNotRegularFile. Writes, syncs and truncations go through posix::
// (and its fault seam). Exclusive use is an open-file-description write
// lock on the whole file, taken without waiting.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "posix/fd.h"
#include "posix/open.h"
#include "posix/status.h"
#include "store/codec.h"

namespace store {

enum class IoStatus {
  Ok,
  PastEnd,  // the file ends before the requested bytes: nothing partial is used
  Error,    // the system refused; see status()
};

enum class OpenMode {
  Read,         // existing file, read only
  ReadWrite,    // existing file
  Create,       // read and write, created when missing, contents kept
  CreateEmpty,  // read and write, created when missing, emptied
  CreateNew,    // read and write, created; fails when the name exists (even as a link)
};

enum class LockStatus { Locked, InUse, Error };

class RecordFile {
 public:
  RecordFile() = default;

  // Opens path; is_open() tells whether it worked, status() why not. A
  // link is followed only when asked (a file the user named on the
  // workstation, never a name in a mail directory).
  static RecordFile Open(const std::filesystem::path& path, OpenMode mode,
                         posix::FinalLink link = posix::FinalLink::Refuse);
  // Takes ownership of an open descriptor (a memory file in the fuzzers).
  static RecordFile Adopt(posix::UniqueFd fd);
  static RecordFile Adopt(int fd) { return Adopt(posix::UniqueFd(fd)); }

  bool is_open() const { return fd_.ok(); }
  int fd() const { return fd_.get(); }
  // The step and errno of the last failed call on this file (ok when none).
  const posix::Status& status() const { return status_; }
  int error() const { return status_.error; }
  bool not_regular() const { return status_.error == posix::kNotRegularFile; }
  std::string ErrorText() const { return status_.ok() ? std::string() : posix::ErrorText(status_.error); }

  // Non-blocking exclusive lock of the whole file for this open file.
  LockStatus LockExclusive();

  // Size in bytes, or -1 on error.
  std::int64_t Size();
  // Whole records in the file: Size() / 128 (a torn tail does not count).
  std::int64_t RecordCount();

  IoStatus ReadRecord(std::int64_t number, Record& record);
  IoStatus WriteRecord(std::int64_t number, const Record& record);
  // Records first .. first + count - 1 in one call; data.size() is a
  // multiple of 128.
  IoStatus ReadRecords(std::int64_t first, std::span<std::uint8_t> data);
  IoStatus WriteRecords(std::int64_t first, std::span<const std::uint8_t> data);

  // Raw bytes at a 0-based offset (attachments live after the records).
  IoStatus ReadBytes(std::int64_t offset, std::span<std::uint8_t> data);
  IoStatus WriteBytes(std::int64_t offset, std::span<const std::uint8_t> data);

  IoStatus Sync();
  // fdatasync: the data and the size, not the times.
  IoStatus SyncData();
  IoStatus Truncate(std::int64_t size);
  void Close() { fd_ = posix::UniqueFd(); }

 private:
  explicit RecordFile(posix::UniqueFd fd) : fd_(std::move(fd)) {}
  IoStatus Fail(const char* step, int error);

  posix::UniqueFd fd_;
  posix::Status status_;
};

// Byte offset of record number n (numbered from 1).
constexpr std::int64_t RecordOffset(std::int64_t number) {
  return (number - 1) * static_cast<std::int64_t>(RecordSize);
}

}  // namespace store
