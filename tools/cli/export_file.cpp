#include "export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "net/names.h"
#include "posix/claim.h"
#include "posix/fd.h"
#include "posix/replace.h"

namespace kestrel_cli {
namespace {

using posix::Status;

std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// mbox messages are separated by a blank line: what the file (of size
// bytes) ends with decides how many line ends come first.
std::string_view Separator(int fd, off_t size) {
  if (size == 0) return "";
  char tail[2] = {0, 0};
  const off_t at = size >= 2 ? size - 2 : 0;
  const ssize_t got = posix::PReadFull(fd, tail, static_cast<std::size_t>(size - at), at);
  if (got == 2 && tail[0] == '\n' && tail[1] == '\n') return "";
  if (got >= 1 && tail[got - 1] == '\n') return "\n";
  return "\n\n";
}

// Adds content to the file (made when missing) after the blank line that
// separates mbox messages; a write that fails part way is cut back, so that
// the file ends as it did.
ExportWritten Append(const std::filesystem::path& path, std::vector<std::string>& pieces) {
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  const posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ok()) return {Status::Failed("open", errno)};
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return {Status::Failed("fstat", errno)};
  pieces.insert(pieces.begin(), std::string(Separator(fd.get(), opened.st_size)));
  if (const int error = posix::WriteAllPieces(fd.get(), pieces)) {
    // What a failed write added goes again: the file ends as it did.
    (void)::ftruncate(fd.get(), opened.st_size);
    return {Status::Failed("write", error)};
  }
  if (const int error = posix::SyncFile(fd.get())) return {Status::Failed("fsync", error), true};
  if (!existed) {
    if (const int error = posix::SyncDirectory(DirectoryOf(path))) {
      return {Status::Failed("fsync of the directory", error), true};
    }
  }
  return {{}, true};
}

}  // namespace

ExportSink::ExportSink(std::filesystem::path path, ExportMode mode) : path_(std::move(path)), mode_(mode) {
  if (mode_ == ExportMode::kAppend) return;
  struct stat info {};
  if (mode_ == ExportMode::kCreate && ::lstat(path_.c_str(), &info) == 0) {
    status_ = Status::Failed("create", EEXIST);
    return;
  }
  file_ = std::make_unique<posix::Replacement>(posix::Replacement::Create(path_, 0600));
  status_ = file_->status();
  if (status_) writer_ = std::jthread([this] { WriteOut(); });
}

ExportSink::~ExportSink() { StopWriter(); }  // an unfinished file is discarded after

void ExportSink::StopWriter() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void ExportSink::Write(std::vector<std::string>& pieces) {
  if (!status_ || pieces.empty()) return;
  if (!file_) {
    std::move(pieces.begin(), pieces.end(), std::back_inserter(held_));
    pieces.clear();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !has_waiting_; });
  std::swap(waiting_, pieces);
  pieces.clear();
  has_waiting_ = true;
  lock.unlock();
  changed_.notify_all();
}

void ExportSink::WriteOut() {
  std::vector<std::string> writing;
  off_t written = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return has_waiting_ || closing_; });
    if (!has_waiting_) return;
    std::swap(writing, waiting_);
    has_waiting_ = false;
    const bool failed = !write_status_;
    lock.unlock();
    changed_.notify_all();
    if (!failed) {
      std::size_t size = 0;
      for (const std::string& piece : writing) size += piece.size();
      if (const int error = posix::WriteAllPieces(file_->fd(), writing)) {
        lock.lock();
        write_status_ = Status::Failed("write", error);
        writing.clear();
        continue;
      }
      // Only a hint (file systems without it say so, and the sync at the
      // end is what counts): the disk starts on these pieces now.
      (void)::sync_file_range(file_->fd(), written, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
      written += static_cast<off_t>(size);
    }
    writing.clear();  // the pieces are freed here, not on the caller's thread
    lock.lock();
  }
}

ExportWritten ExportSink::Finish() {
  if (!status_) return {status_};
  StopWriter();  // every piece written
  if (!write_status_) return {write_status_};
  switch (mode_) {
    case ExportMode::kAppend:
      return Append(path_, held_);
    case ExportMode::kReplace: {
      const posix::Replacement::Committed committed = file_->Commit();
      return {committed.status, committed.renamed};
    }
    case ExportMode::kCreate:
      break;
  }
  return PublishNewFile(*file_, path_);
}

ExportWritten PublishNewFile(posix::Replacement& fresh, const std::filesystem::path& name) {
  if (const int error = posix::SyncFile(fresh.fd())) return {Status::Failed("fsync", error)};
  const posix::Claim claim = posix::ClaimName(fresh.path(), name);
  if (claim.outcome == posix::ClaimOutcome::Taken) return {Status::Failed("link", EEXIST)};
  if (claim.outcome == posix::ClaimOutcome::Failed) return {claim.status};
  fresh.Discard();  // the temporary name; the file keeps its new one
  if (const int error = posix::SyncDirectory(DirectoryOf(name))) {
    return {Status::Failed("fsync of the directory", error), true};
  }
  return {{}, true};
}

std::string ServerName(net::NetWareClient& client) {
  std::string name;
  if (client.GetFileServerName(client.GetDefaultConnectionID(), name) != net::kSuccess) return {};
  return net::CutAtNul(name);
}

}  // namespace kestrel_cli
