#pragma once
// Fault injection for tests: every write, fsync, rename, link, unlink and
// truncate that the file layers make goes through posix::, so that a test
// can make the nth call of one kind fail with a chosen errno and check that
// the previous state survives, or kill the process at it. A PowerCut
// recorder beside the hook keeps what a power cut would lose: file data
// written since the file's last fsync, and names made or removed in a
// directory since the directory's last fsync; Cut() puts those back as the
// disk would have them.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace posix {

enum class Op { Write, Fsync, Rename, Link, Truncate, Unlink };

// What a call acts on: the descriptor written, synced or truncated, or the
// names it links, renames or removes (from: the existing or old name).
struct CallSite {
  int fd = -1;
  const std::filesystem::path* from = nullptr;
  const std::filesystem::path* to = nullptr;
};

// Returns 0 to let the call through or an errno to make it fail. At most one
// hook is installed at a time; tests install it with ScopedFault.
using FaultHook = std::function<int(Op)>;

class ScopedFault {
 public:
  explicit ScopedFault(FaultHook hook);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// The errno the installed hook asks for this call, or 0. Called before the
// call; a PowerCut recorder keeps what the call is about to change.
int InjectedFault(Op op, const CallSite& site = {});
// After a call that worked (names made or removed, syncs).
void CallDone(Op op, const CallSite& site);
// After an open that created path.
void FileCreated(const std::filesystem::path& path);
// Whether a PowerCut is recording (an open then looks whether it creates).
bool RecordingPowerCut();

// Records, while it lives, what the calls through posix:: change, and on
// Cut() leaves the files as a power cut at that moment would: every file
// written through the seam holds what it held at its last fsync (or when it
// was first written here), and every name made or removed in a directory
// since that directory's last fsync is undone. The state from before the
// recorder counts as durable. Old contents are kept as hard links in
// stash_dir, which must be on the same file system and is emptied by Cut().
class PowerCut {
 public:
  explicit PowerCut(std::filesystem::path stash_dir);
  ~PowerCut();
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Drops what was not synced. The caller ends the process (or stops using
  // the files) right after: descriptors still open see the older state.
  void Cut();
  // How many files and names would be put back now (for the tests' checks).
  std::size_t UnsyncedFiles() const;
  std::size_t UnsyncedNames() const;

  // Called through the seam.
  void Before(Op op, const CallSite& site);
  void After(Op op, const CallSite& site);
  void Created(const std::filesystem::path& path);

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct FileState {
    std::filesystem::path stash;  // a hard link to the file
    std::string synced;           // its content at the last fsync
    bool changed = false;         // written since
  };
  struct NameChange {
    Key directory;
    std::filesystem::path name;      // the name in the directory
    std::filesystem::path previous;  // a stash link to what it named before, or empty: nothing
  };

  std::filesystem::path Stash(const std::filesystem::path& existing);
  void Track(int fd);

  std::filesystem::path stash_dir_;
  int stashed_ = 0;
  std::map<Key, FileState> files_;
  std::vector<NameChange> names_;  // in the order made
  // Stash links of names about to change, taken by Before for After.
  std::filesystem::path pending_from_;
  std::filesystem::path pending_to_;
};

}  // namespace posix
