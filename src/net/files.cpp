/*
 * Reads, replaces, creates and locks files through the posix helpers and turns their statuses into
 * messages that name the path. A new file is first written under a temporary name by
 * StagedFile::Write and then given its real name by Claim, so that name never shows partial
 * content; the destructor unlinks the temporary name. CreateFileExclusively joins these steps,
 * while ReplaceFile covers names that may already exist. FileLock and RefuseLinks are independent
 * of that path.
 */
#include "net/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/claim.h"
#include "posix/open.h"
#include "posix/replace.h"
#include "posix/temp.h"

namespace net {

namespace fs = std::filesystem;

namespace {

// A bare name such as "a.txt" has an empty parent; "." stands in, so the temporary file is created
// beside its target.
fs::path DirectoryOf(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Error FileError(std::string_view what, const fs::path& path, const posix::Status& status) {
  return Error{"Cannot " + std::string(what) + " " + path.string() + ": " + status.Describe()};
}

Result<std::string> ReadWholeFile(const fs::path& path, std::size_t max_size) {
  posix::ReadFile read = posix::ReadRegularFile(path, max_size);
  // Tested before the general failure so that an oversized file gets its own message.
  if (read.status.error == EFBIG) return Error{path.string() + " is too large."};
  if (!read.status) {
    return FileError(std::string_view(read.status.step) == "open" ? "open" : "read", path, read.status);
  }
  // A member of a local variable is not moved implicitly on return; without the move the whole
  // content would be copied.
  return std::move(read.content);
}

Outcome ReplaceFile(const fs::path& path, std::string_view content, mode_t mode) {
  const posix::Replacement::Committed committed = posix::WriteAndCommit(path, content, mode);
  if (committed.status) return {};
  // The rename took place but a later step failed, so readers already see the new content. The
  // true in the Error separates this case from a replacement that never happened.
  if (committed.renamed) {
    return Error{"The change to " + path.string() +
                     " is in place but may not be durable (a crash may undo it): " + committed.status.Describe(),
                 true};
  }
  return FileError("replace", path, committed.status);
}

Result<StagedFile> StagedFile::Write(const fs::path& directory, std::string_view content, mode_t mode,
                                     Durability durability) {
  posix::TempFile temp = posix::CreateTempFile(directory, kTemporaryPrefix, "", mode);
  if (!temp.status) return FileError("create a file in", directory, temp.status);
  StagedFile staged;
  staged.directory_ = directory;
  // Set before writing, so that on each failed return below the destructor removes the partly
  // written file.
  staged.temporary_ = temp.path;
  staged.durability_ = durability;
  if (const int error = posix::WriteAll(temp.fd.get(), content.data(), content.size())) {
    return FileError("write", temp.path, posix::Status::Failed("write", error));
  }
  // Transient files skip the sync here and again in Claim: they may be lost in a crash, in
  // exchange for less waiting on the disk.
  if (durability == Durability::kTransient) return staged;
  if (const int error = posix::SyncFile(temp.fd.get())) {
    return FileError("write", temp.path, posix::Status::Failed("fsync", error));
  }
  return staged;
}

// Returns 0 or an error number. The file is reopened by its temporary name because the descriptor
// used by Write is not kept; if that fails, only the directory is synced.
int StagedFile::SyncClaimedName() const {
  posix::Opened opened = posix::OpenRegular(temporary_, O_RDONLY);
  if (!opened.status) return posix::SyncDirectory(directory_);
  return posix::SyncNewName(directory_, opened.fd.get());
}

StagedFile::~StagedFile() {
  // The path is empty when no temporary file was recorded. The result is ignored, since a
  // destructor has no way to report it.
  if (!temporary_.empty()) (void)::unlink(temporary_.c_str());
}

CreateOutcome StagedFile::Claim(const fs::path& name, std::string* error) {
  const posix::Claim claim = posix::ClaimName(temporary_, name);
  switch (claim.outcome) {
    case posix::ClaimOutcome::Claimed:
      if (durability_ == Durability::kTransient) return CreateOutcome::kCreated;
      if (const int synced = SyncClaimedName()) {
        // Undone: a caller told "failed" must find nothing under the name.
        (void)::unlink(name.c_str());
        if (error) {
          *error = FileError("create", name, posix::Status::Failed("fsync of the directory", synced)).message;
        }
        return CreateOutcome::kFailed;
      }
      return CreateOutcome::kCreated;
    case posix::ClaimOutcome::Taken:
      // A name already taken is an ordinary answer and leaves *error as it was; only kFailed sets
      // it.
      return CreateOutcome::kExists;
    case posix::ClaimOutcome::Failed:
      break;
  }
  if (error) *error = FileError("create", name, claim.status).message;
  return CreateOutcome::kFailed;
}

CreateOutcome CreateFileExclusively(const fs::path& path, std::string_view content, std::string* error, mode_t mode) {
  auto staged = StagedFile::Write(DirectoryOf(path), content, mode);
  if (!staged) {
    if (error) *error = staged.error();
    return CreateOutcome::kFailed;
  }
  // The staged file is destroyed on return, which unlinks its temporary name whatever Claim
  // answered.
  return staged->Claim(path, error);
}

void SweepIfTemporary(const fs::path& file) {
  // The prefix test keeps ordinary files out of reach; for the rest, RemoveIfStale decides whether
  // the file goes.
  if (file.filename().string().starts_with(kTemporaryPrefix)) (void)posix::RemoveIfStale(AT_FDCWD, file.c_str());
}

// Waits for an exclusive lock and hands the open descriptor to the FileLock. Holding the lock is
// not enough: if the file was deleted while we waited, another process could create and lock a new
// one under the same name, and both would believe they were alone. The path is therefore compared
// after locking, and a mismatch starts again with a fresh open.
Result<FileLock> FileLock::Acquire(const fs::path& lock_path, mode_t mode) {
  // Bounded: a file system whose names and open files never agree on their
  // identity must not spin for ever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    posix::Opened opened = posix::OpenRegular(lock_path, O_RDWR | O_CREAT, mode);
    if (!opened.status) return FileError("open", lock_path, opened.status);
    if (const int error = posix::LockWholeFile(opened.fd.get(), posix::LockKind::Exclusive, posix::LockWait::Yes)) {
      return FileError("lock", lock_path, posix::Status::Failed("lock", error));
    }
    // Removed or replaced while we waited: that lock guards nothing.
    if (posix::IsFileAtPath(opened.fd.get(), lock_path)) return FileLock(std::move(opened.fd));
  }
  return Error{"Cannot lock " + lock_path.string() +
               ": it is replaced each time it is locked (or the file system cannot tell)."};
}

Outcome RefuseLinks(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  // Only paths below root are examined. For root /s, /s/a/b becomes a/b and is checked, while /t/x
  // becomes ../t/x and is passed over.
  if (relative.empty() || *relative.begin() == "..") return {};
  fs::path current = root;
  for (const auto& component : relative) {
    if (component == ".") continue;
    // Each level is tested in turn, first /s/a and then /s/a/b, because lstat on the full path
    // alone would follow a link in the middle. Root itself is not tested.
    current /= component;
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) return {};  // the rest does not exist yet
    if (S_ISLNK(info.st_mode)) {
      return Error{current.string() + " is a symbolic link; the server follows no link inside its directory."};
    }
  }
  return {};
}

}  // namespace net
