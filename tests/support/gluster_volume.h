// testing_support::GlusterVolume: a replicated GlusterFS volume of three
// local bricks (replica 3, arbiter 1, with quorum, as a site would run it)
// mounted twice with the FUSE client, as two workstations would mount one
// share. Needs root, FUSE, the GlusterFS client and a glusterd that answers
// (scripts/gluster.sh start); Start tells why it cannot when it cannot, so
// the test can skip with that reason.
//
//   testing_support::GlusterVolume volume;
//   if (auto why = volume.Start("acl")) GTEST_SKIP() << *why;
//   volume.mount(0) and volume.mount(1) name the same folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class GlusterVolume {
 public:
  static constexpr std::size_t kBricks = 3;

  GlusterVolume() = default;
  ~GlusterVolume();  // unmounts, stops and deletes the volume, removes the bricks
  GlusterVolume(const GlusterVolume&) = delete;
  GlusterVolume& operator=(const GlusterVolume&) = delete;

  // The README's recipe: no cache of the client keeps what another mount
  // changed (attributes, names, small files' data, directory listings).
  static constexpr const char* kSafeMountOptions = "acl,attribute-timeout=0,entry-timeout=0,negative-timeout=0";
  static std::vector<std::string> SafeVolumeOptions() {
    return {"performance.stat-prefetch off", "performance.quick-read off", "performance.io-cache off",
            "performance.readdir-ahead off", "performance.open-behind off"};
  }

  // mount_options: the client's -o options, or empty; volume_options: "KEY
  // VALUE" pairs set before the volume starts (client quorum is always on).
  std::optional<std::string> Start(const std::string& mount_options = kSafeMountOptions,
                                   const std::vector<std::string>& volume_options = SafeVolumeOptions());

  const std::string& name() const { return name_; }
  // The temporary directory holding the bricks and the mount points.
  const std::filesystem::path& root() const { return root_; }
  // Mount 0 or 1 of the volume.
  const std::filesystem::path& mount(std::size_t which) const { return mounted_.at(which); }

  // The process serving brick (0..2); -1 when it is not running.
  pid_t BrickProcess(std::size_t brick) const;
  // Kills the brick's process with SIGKILL, as a crash of its machine would.
  bool KillBrick(std::size_t brick) const;
  // Starts the bricks that are down again.
  bool StartBricks() const;
  // Starts a heal and waits (up to the deadline) until no entry is left to
  // heal on any brick. The entries left when the deadline passed, or 0.
  long Heal(int seconds = 120) const;

 private:
  std::filesystem::path root_;
  std::string name_;
  std::string host_;
  std::vector<std::filesystem::path> mounted_;
  bool created_ = false;
};

}  // namespace testing_support
