/*
 * Replaces a file's contents by filling a temporary file and renaming it over the target. Create
 * or CreateNamed opens the temporary, the caller writes through fd(), and Commit syncs and renames
 * it. A non-empty path_ marks a temporary that still has to be removed, so moves, Commit and
 * Discard all clear it. WriteAndCommit runs the whole sequence for contents already in memory.
 */
#include "posix/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/open.h"
#include "posix/temp.h"

namespace posix {

namespace {

// The target's permission bits go to its replacement; lstat, so that a
// link planted at the target cannot lend the bits of what it points to.
void TakeTargetMode(int fd, const std::filesystem::path& target) {
  struct stat st {};
  // The mask drops the file type, so 0100640 gives 0640. A failed fchmod is ignored and the file
  // keeps its creation mode.
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

Replacement Replacement::Create(const std::filesystem::path& target, mode_t mode) {
  Replacement out;
  out.target_ = target;
  // The temporary shares the target's directory because rename cannot cross file systems; a bare
  // name has an empty parent, hence ".".
  TempFile temp = CreateTempFile(target.parent_path().empty() ? "." : target.parent_path(),
                                 target.filename().string() + ".", ".TMP", mode);
  if (!temp.status) {
    out.status_ = temp.status;
    return out;
  }
  TakeTargetMode(temp.fd.get(), target);
  out.fd_ = std::move(temp.fd);
  out.path_ = std::move(temp.path);
  return out;
}

Replacement::Replacement(Replacement&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      status_(other.status_) {
  other.path_.clear();  // the moved-from object must not remove the file
}

Replacement Replacement::CreateNamed(const std::filesystem::path& target, const std::filesystem::path& temporary,
                                     mode_t mode) {
  Replacement out;
  out.target_ = target;
  Opened opened = OpenRegular(temporary, O_RDWR | O_CREAT | O_EXCL, mode);
  if (!opened.status) {
    // path_ is still empty here, so the destructor leaves a file that already held the name alone.
    out.status_ = Status::Failed("create", opened.status.error);
    return out;
  }
  TakeTargetMode(opened.fd.get(), target);
  out.fd_ = std::move(opened.fd);
  out.path_ = temporary;
  return out;
}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    status_ = other.status_;
    other.path_.clear();
  }
  return *this;
}

Replacement::~Replacement() { Discard(); }

Replacement::Committed Replacement::Commit() {
  // Syncing must precede the rename, or a crash could leave the target's name on incomplete data.
  if (const int error = SyncFile(fd_.get())) {
    Discard();
    return {Status::Failed("fsync", error), false};
  }
  if (const int error = Rename(path_, target_)) {
    Discard();
    return {Status::Failed("rename", error), false};
  }
  // The temporary name is gone; clearing it turns a later Discard into a no-op that leaves the
  // descriptor open.
  path_.clear();
  const int error = SyncDirectory(target_.parent_path());
  return {error ? Status::Failed("fsync of the directory", error) : Status{}, true};
}

void Replacement::Discard() {
  if (!path_.empty()) {
    (void)::unlink(path_.c_str());
    path_.clear();
    fd_ = UniqueFd();
  }
}

Replacement::Committed WriteAndCommit(const std::filesystem::path& target, std::string_view content, mode_t mode) {
  Replacement replacement = Replacement::Create(target, mode);
  if (!replacement.status()) return {replacement.status(), false};
  if (const int error = WriteAll(replacement.fd(), content.data(), content.size())) {
    // The destructor of replacement unlinks the partly written temporary.
    return {Status::Failed("write", error), false};
  }
  return replacement.Commit();
}

// Dropping renamed means an error here can also come after the target was replaced.
Status ReplaceFileContents(const std::filesystem::path& target, std::string_view content, mode_t mode) {
  return WriteAndCommit(target, content, mode).status;
}

}  // namespace posix
