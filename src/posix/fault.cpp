/*
 * Decides whether a file call should fail, and keeps enough of the old state to undo what was not
 * synced. A call asks InjectedFault first, which consults the hook and then lets the recorder save
 * what is about to change; CallDone or FileCreated reports success afterwards. The recorder keeps
 * file contents and directory names apart, because an fsync of a file and one of its directory
 * make different things durable. Cut replays both records to restore the older state.
 */
#include "posix/fault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <utility>

namespace posix {

namespace {

// Set only by tests; read on every faultable call, so the check is one
// relaxed load when nothing is installed.
std::atomic<bool> hook_installed{false};
// Not owned: the PowerCut constructor puts itself here, and its destructor or Cut takes it out. A
// second recorder would replace the first.
std::atomic<PowerCut*> recorder{nullptr};

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

// A bare name such as "a.txt" has an empty parent, which lstat would reject; "." names the same
// directory.
std::filesystem::path ParentOf(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The recorder works below the seam: plain system calls only.
std::string ReadWhole(const std::filesystem::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

// Overwrites in place, so the inode stays and every hard link to it shows the old content again.
// Restoring 10 bytes over a file of 25 rewrites the first 10, and the ftruncate then drops the
// other 15.
void WriteWhole(const std::filesystem::path& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  (void)::ftruncate(fd, static_cast<off_t>(content.size()));
  ::close(fd);
}

// Device and inode identify a file whatever name it goes by, so records still match after a
// rename.
bool KeyOf(const std::filesystem::path& path, std::pair<dev_t, ino_t>& key) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

ScopedFault::ScopedFault(FaultHook hook) {
  Hook() = std::move(hook);
  // The flag is released after the hook is stored, so a thread that sees the flag set also sees
  // the hook.
  hook_installed.store(true, std::memory_order_release);
}

ScopedFault::~ScopedFault() {
  hook_installed.store(false, std::memory_order_release);
  Hook() = nullptr;
}

int InjectedFault(Op op, const CallSite& site) {
  if (hook_installed.load(std::memory_order_acquire) && Hook()) {
    // A call made to fail returns before the recorder hears of it, since it will change nothing.
    if (const int error = Hook()(op)) return error;
  }
  if (PowerCut* cut = recorder.load(std::memory_order_acquire)) cut->Before(op, site);
  return 0;
}

void CallDone(Op op, const CallSite& site) {
  if (PowerCut* cut = recorder.load(std::memory_order_acquire)) cut->After(op, site);
}

void FileCreated(const std::filesystem::path& path) {
  if (PowerCut* cut = recorder.load(std::memory_order_acquire)) cut->Created(path);
}

bool RecordingPowerCut() { return recorder.load(std::memory_order_acquire) != nullptr; }

PowerCut::PowerCut(std::filesystem::path stash_dir) : stash_dir_(std::move(stash_dir)) {
  std::filesystem::create_directories(stash_dir_);
  recorder.store(this, std::memory_order_release);
}

PowerCut::~PowerCut() {
  recorder.store(nullptr, std::memory_order_release);
  std::error_code ignored;
  for (const auto& [key, file] : files_) std::filesystem::remove(file.stash, ignored);
  for (const NameChange& change : names_) {
    if (!change.previous.empty()) std::filesystem::remove(change.previous, ignored);
  }
}

// A hard link keeps the old file's inode alive after its name is removed or replaced. An empty
// result means the link could not be made, as when a rename's target does not exist yet, and is
// later read as nothing to put back.
std::filesystem::path PowerCut::Stash(const std::filesystem::path& existing) {
  std::filesystem::path stash = stash_dir_ / ("s" + std::to_string(++stashed_));
  if (::link(existing.c_str(), stash.c_str()) != 0) return {};
  return stash;
}

void PowerCut::Track(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const Key key{st.st_dev, st.st_ino};
  // The content to go back to was taken at the first write or at the last fsync, so a later write
  // only marks the file changed.
  if (const auto found = files_.find(key); found != files_.end()) {
    found->second.changed = true;
    return;
  }
  const std::filesystem::path stash = stash_dir_ / ("f" + std::to_string(++stashed_));
  // Only the descriptor is known here. Linking through its /proc entry, with the symlink followed,
  // gives the open file a name in the stash.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, stash.c_str(), AT_SYMLINK_FOLLOW) != 0) return;
  // Runs before the write goes through, so the content read is still the old one.
  files_[key] = FileState{stash, ReadWhole(stash), true};
}

void PowerCut::Before(Op op, const CallSite& site) {
  switch (op) {
    case Op::Write:
    case Op::Truncate:
      if (site.fd >= 0) Track(site.fd);
      break;
    case Op::Rename:
      // Both links must be taken before the rename, because afterwards the old name is gone and
      // the target's former file may be too.
      pending_from_ = site.from ? Stash(*site.from) : std::filesystem::path();
      pending_to_ = site.to ? Stash(*site.to) : std::filesystem::path();
      break;
    case Op::Unlink:
      pending_from_ = site.from ? Stash(*site.from) : std::filesystem::path();
      break;
    case Op::Fsync:
    case Op::Link:
      break;
  }
}

void PowerCut::After(Op op, const CallSite& site) {
  Key directory;
  switch (op) {
    case Op::Fsync: {
      struct stat st {};
      if (site.fd < 0 || ::fstat(site.fd, &st) != 0) return;
      const Key key{st.st_dev, st.st_ino};
      if (S_ISDIR(st.st_mode)) {
        // Syncing a directory makes its name changes durable, so they leave the undo list; those
        // of other directories stay.
        std::erase_if(names_, [&](const NameChange& change) { return change.directory == key; });
      } else if (const auto found = files_.find(key); found != files_.end() && found->second.changed) {
        // What the file holds now becomes the content that Cut would restore.
        found->second.synced = ReadWhole(found->second.stash);
        found->second.changed = false;
      }
      return;
    }
    case Op::Rename:
      // A rename counts as two changes, one per name, each filed under its own directory: between
      // two directories, syncing one leaves the other's change pending.
      if (site.from && KeyOf(ParentOf(*site.from), directory)) names_.push_back({directory, *site.from, pending_from_});
      if (site.to && KeyOf(ParentOf(*site.to), directory)) names_.push_back({directory, *site.to, pending_to_});
      break;
    case Op::Unlink:
      if (site.from && KeyOf(ParentOf(*site.from), directory)) names_.push_back({directory, *site.from, pending_from_});
      break;
    case Op::Link:
      if (site.to) Created(*site.to);
      break;
    case Op::Write:
    case Op::Truncate:
      break;
  }
  pending_from_.clear();
  pending_to_.clear();
}

void PowerCut::Created(const std::filesystem::path& path) {
  Key directory;
  if (KeyOf(ParentOf(path), directory)) names_.push_back({directory, path, {}});
}

std::size_t PowerCut::UnsyncedFiles() const {
  return static_cast<std::size_t>(
      std::count_if(files_.begin(), files_.end(), [](const auto& entry) { return entry.second.changed; }));
}

std::size_t PowerCut::UnsyncedNames() const { return names_.size(); }

void PowerCut::Cut() {
  // Recording stops first, so that calls made afterwards are not added to the lists being undone.
  recorder.store(nullptr, std::memory_order_release);
  for (const auto& [key, file] : files_) {
    // Goes through the stash link because the file's own name may have been removed or changed
    // since.
    if (file.changed) WriteWhole(file.stash, file.synced);
  }
  // Newest first, because a name can change more than once. If x was created and then removed,
  // undoing the removal links x back and undoing the creation unlinks it again.
  for (auto change = names_.rbegin(); change != names_.rend(); ++change) {
    (void)::unlink(change->name.c_str());
    if (!change->previous.empty()) (void)::link(change->previous.c_str(), change->name.c_str());
  }
  std::error_code ignored;
  // Removing the stash links leaves a restored file in place, as it has its own name again.
  for (const auto& [key, file] : files_) std::filesystem::remove(file.stash, ignored);
  for (const NameChange& change : names_) {
    if (!change.previous.empty()) std::filesystem::remove(change.previous, ignored);
  }
  files_.clear();
  names_.clear();
}

}  // namespace posix
