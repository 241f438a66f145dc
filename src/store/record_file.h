#pragma once
// Random-access files of 128-byte records numbered from 1, read and written
// with pread/pwrite at (n - 1) x 128. Exclusive use is an open-file-
// description write lock on the whole file, taken without waiting: unlike a
// classic fcntl lock it is not dropped when another descriptor of the same
// file is closed.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "store/codec.h"

namespace store {

enum class IoStatus {
  Ok,
  PastEnd,  // the file ends before the requested bytes: nothing partial is used
  Error,    // the system refused; see error()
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
  ~RecordFile();
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens path; is_open() tells whether it worked, error() why not.
  static RecordFile Open(const std::filesystem::path& path, OpenMode mode);
  // Takes ownership of an open descriptor (a memory file in the fuzzers).
  static RecordFile Adopt(int fd);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // errno of the last failed call on this file (0 when none failed).
  int error() const { return error_; }
  std::string ErrorText() const;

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
  void Close();

 private:
  explicit RecordFile(int fd) : fd_(fd) {}
  IoStatus Fail();

  int fd_ = -1;
  int error_ = 0;
};

// Byte offset of record number n (numbered from 1).
constexpr std::int64_t RecordOffset(std::int64_t number) {
  return (number - 1) * static_cast<std::int64_t>(RecordSize);
}

}  // namespace store
