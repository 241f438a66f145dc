#include "export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Written whole under a temporary name and linked to the name, which fails
// when something took it meanwhile: an existing file is never overwritten
// and nobody sees half an export.
ExportWritten Create(const std::filesystem::path& path, std::string_view content) {
  posix::Replacement file = posix::Replacement::Create(path, 0600);
  if (!file.status()) return {file.status()};
  if (const int error = posix::WriteAll(file.fd(), content.data(), content.size())) {
    return {Status::Failed("write", error)};
  }
  if (const int error = posix::SyncFile(file.fd())) return {Status::Failed("fsync", error)};
  const posix::Claim claim = posix::ClaimName(file.path(), path);
  if (claim.outcome == posix::ClaimOutcome::Taken) return {Status::Failed("link", EEXIST)};
  if (claim.outcome == posix::ClaimOutcome::Failed) return {claim.status};
  file.Discard();  // the temporary name; the file keeps its new one
  if (const int error = posix::SyncDirectory(DirectoryOf(path))) {
    return {Status::Failed("fsync of the directory", error), true};
  }
  return {{}, true};
}

// mbox messages are separated by a blank line: what the file ends with
// decides how many line ends come first.
std::string_view Separator(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return "";
  char tail[2] = {0, 0};
  const off_t at = info.st_size >= 2 ? info.st_size - 2 : 0;
  const ssize_t got = posix::PReadFull(fd, tail, static_cast<std::size_t>(info.st_size - at), at);
  if (got == 2 && tail[0] == '\n' && tail[1] == '\n') return "";
  if (got >= 1 && tail[got - 1] == '\n') return "\n";
  return "\n\n";
}

ExportWritten Append(const std::filesystem::path& path, std::string_view content) {
  struct stat before {};
  const bool existed = ::lstat(path.c_str(), &before) == 0;
  const posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ok()) return {Status::Failed("open", errno)};
  const std::string data = std::string(Separator(fd.get())) + std::string(content);
  if (const int error = posix::WriteAll(fd.get(), data.data(), data.size())) return {Status::Failed("write", error)};
  if (const int error = posix::SyncFile(fd.get())) return {Status::Failed("fsync", error), true};
  if (!existed) {
    if (const int error = posix::SyncDirectory(DirectoryOf(path))) {
      return {Status::Failed("fsync of the directory", error), true};
    }
  }
  return {{}, true};
}

}  // namespace

ExportWritten WriteExport(const std::filesystem::path& path, std::string_view content, ExportMode mode) {
  switch (mode) {
    case ExportMode::kCreate: {
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0) return {Status::Failed("create", EEXIST)};
      return Create(path, content);
    }
    case ExportMode::kReplace: {
      const posix::Replacement::Committed written = posix::WriteAndCommit(path, content, 0600);
      return {written.status, written.renamed};
    }
    case ExportMode::kAppend:
      return Append(path, content);
  }
  return {Status::Failed("export", EINVAL)};
}

std::string ServerName(net::NetWareClient& client) {
  std::string name;
  if (client.GetFileServerName(client.GetDefaultConnectionID(), name) != net::kSuccess) return {};
  return net::CutAtNul(name);
}

}  // namespace kestrel_cli
