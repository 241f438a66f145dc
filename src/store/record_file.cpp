/*
 * Reads and writes a file as numbered fixed-size records on top of the posix helpers. Record calls
 * turn a number into a byte offset and go through ReadBytes or WriteBytes. System failures pass
 * through Fail, which keeps the step and error code in status_ for the caller, while reading
 * beyond the end is reported as PastEnd and leaves status_ alone.
 */
#include "store/record_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace store {

RecordFile RecordFile::Open(const std::filesystem::path& path, OpenMode mode, posix::FinalLink link) {
  int flags = 0;
  switch (mode) {
    case OpenMode::Read:
      flags = O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags = O_RDWR;
      break;
    case OpenMode::Create:
      flags = O_RDWR | O_CREAT;
      break;
    case OpenMode::CreateEmpty:
      // Same flags as Create: the old content is dropped below by Truncate, not by the open
      // itself.
      flags = O_RDWR | O_CREAT;
      break;
    case OpenMode::CreateNew:
      flags = O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  posix::Opened opened = posix::OpenRegular(path, flags, 0666, link);
  RecordFile file(std::move(opened.fd));
  file.status_ = opened.status;
  // Emptied only once it is known to be a regular file of ours to write.
  if (mode == OpenMode::CreateEmpty && file.is_open() && file.Truncate(0) != IoStatus::Ok) file.Close();
  return file;
}

// Takes over the descriptor as it is, without the regular-file check that Open asks for.
RecordFile RecordFile::Adopt(posix::UniqueFd fd) { return RecordFile(std::move(fd)); }

// Returns Error so that callers can record and return in one statement. Later successful reads and
// writes do not clear status_.
IoStatus RecordFile::Fail(const char* step, int error) {
  status_ = posix::Status::Failed(step, error);
  return IoStatus::Error;
}

LockStatus RecordFile::LockExclusive() {
  const int error = posix::LockWholeFile(fd_.get(), posix::LockKind::Exclusive, posix::LockWait::No);
  if (error == 0) return LockStatus::Locked;
  Fail("lock", error);
  // Either code can mean that another holder has the lock, depending on the system. status_ is set
  // in that case too, so tell the two apart by the returned value.
  return (error == EAGAIN || error == EACCES) ? LockStatus::InUse : LockStatus::Error;
}

std::int64_t RecordFile::Size() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    Fail("fstat", errno);
    return -1;
  }
  return st.st_size;
}

std::int64_t RecordFile::RecordCount() {
  const auto size = Size();
  // A partial record at the end is not counted: 300 bytes hold 2 records of 128.
  return size < 0 ? -1 : size / static_cast<std::int64_t>(RecordSize);
}

IoStatus RecordFile::ReadBytes(std::int64_t offset, std::span<std::uint8_t> data) {
  if (offset < 0) return IoStatus::PastEnd;
  const ssize_t got = posix::PReadFull(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
  if (got < 0) return Fail("read", errno);
  // On PastEnd the front of data may already be overwritten with the bytes that were there.
  return static_cast<std::size_t>(got) == data.size() ? IoStatus::Ok : IoStatus::PastEnd;
}

IoStatus RecordFile::WriteBytes(std::int64_t offset, std::span<const std::uint8_t> data) {
  // A negative offset is an error for a write, though ReadBytes treats it as PastEnd.
  if (offset < 0) return Fail("write", EINVAL);
  const int error = posix::PWriteAll(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
  return error == 0 ? IoStatus::Ok : Fail("write", error);
}

IoStatus RecordFile::ReadRecord(std::int64_t number, Record& record) {
  // Records count from 1, so 0 is out of range and never reaches RecordOffset.
  if (number < 1) return IoStatus::PastEnd;
  return ReadBytes(RecordOffset(number), record);
}

IoStatus RecordFile::WriteRecord(std::int64_t number, const Record& record) { return WriteRecords(number, record); }

// The size of data decides how many records are read; if the file ends before data is full, the
// result is PastEnd, not a shorter count.
IoStatus RecordFile::ReadRecords(std::int64_t first, std::span<std::uint8_t> data) {
  if (first < 1) return IoStatus::PastEnd;
  return ReadBytes(RecordOffset(first), data);
}

IoStatus RecordFile::WriteRecords(std::int64_t first, std::span<const std::uint8_t> data) {
  if (first < 1) return Fail("write", EINVAL);
  return WriteBytes(RecordOffset(first), data);
}

IoStatus RecordFile::Sync() {
  const int error = posix::SyncFile(fd_.get());
  return error == 0 ? IoStatus::Ok : Fail("fsync", error);
}

// As fdatasync, it may leave out metadata not needed to read the data back, such as the
// modification time; use Sync where that must be on disk too.
IoStatus RecordFile::SyncData() {
  const int error = posix::SyncData(fd_.get());
  return error == 0 ? IoStatus::Ok : Fail("fdatasync", error);
}

// The size is in bytes: to keep records 1 to n, pass n x RecordSize.
IoStatus RecordFile::Truncate(std::int64_t size) {
  const int error = posix::Truncate(fd_.get(), static_cast<off_t>(size));
  return error == 0 ? IoStatus::Ok : Fail("truncate", error);
}

}  // namespace store
