/*
 * Swaps a file's contents by way of a temporary sibling: one call creates it, the caller fills it
 * through the open RecordFile, and a commit or a discard ends its life. A non-empty path means
 * there is still a name to unlink, so it is cleared once the file is renamed or removed.
 */
#include "store/replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/fd.h"

namespace store {

ReplacementFile CreateReplacementBeside(const std::filesystem::path& target) {
  ReplacementFile out;
  struct stat st {};
  const bool target_exists = ::stat(target.c_str(), &st) == 0;
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              (static_cast<unsigned long long>(::getpid()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name comes from the upper 32 bits, since the low bits of such a generator repeat
    // quickly. A clash costs only another attempt, as O_EXCL refuses an existing name.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llX.TMP", (seed >> 32) & 0xFFFFFFFFULL);
    std::filesystem::path candidate = target;
    candidate += suffix;
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The mode passed to open is cut by the umask; fchmod is not.
      if (target_exists) (void)::fchmod(fd, st.st_mode & 07777);
      out.file = RecordFile::Adopt(fd);
      out.path = std::move(candidate);
      return out;
    }
    if (errno != EEXIST) {
      out.error = errno;
      return out;
    }
  }
  out.error = EEXIST;
  return out;
}

CommitResult CommitReplacement(ReplacementFile& replacement, const std::filesystem::path& target) {
  if (replacement.file.Sync() != IoStatus::Ok) {
    const int error = replacement.file.error();
    DiscardReplacement(replacement);
    return {error, false};
  }
  if (::rename(replacement.path.c_str(), target.c_str()) != 0) {
    // Saved first, because the close and unlink in the discard may overwrite errno.
    const int error = errno;
    DiscardReplacement(replacement);
    return {error, false};
  }
  // The temporary name is gone, so a later discard only closes the file. A failed directory sync
  // still reports renamed as true.
  replacement.path.clear();
  return {posix::SyncDirectory(target.parent_path()), true};
}

void DiscardReplacement(ReplacementFile& replacement) {
  replacement.file.Close();
  if (!replacement.path.empty()) ::unlink(replacement.path.c_str());
  replacement.path.clear();
}

}  // namespace store
