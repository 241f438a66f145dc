/*
 * Builds a replicated volume for one test by running the gluster and mount commands through a
 * shell and judging them by exit status and output text. Start goes from checks to bricks, volume,
 * options, start and two mounts, and records its progress in root_, created_ and mounted_, so that
 * the destructor undoes just what was reached, mounts first. The brick and heal methods build
 * their commands from name_ and host_, so they need a Start that succeeded.
 */
#include "gluster_volume.h"

#include <netdb.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "posix/temp.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The command's output and whether it exited 0.
std::pair<bool, std::string> Run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {false, "popen failed"};
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  // Reading to the end comes first, so the command cannot block on a full pipe; pclose then gives
  // the wait status, which is 0 only for a normal exit with code 0.
  return {::pclose(pipe) == 0, output};
}

std::pair<bool, std::string> Gluster(const std::string& arguments) { return Run("gluster --mode=script " + arguments); }

// The bricks are named by this machine's name: glusterd refuses "localhost"
// and loopback addresses, so the name must resolve to one (no traffic
// leaves the machine).
std::optional<std::string> LoopbackHostName() {
  char name[256] = {};
  // One byte is held back because a cut-off name may come without its ending zero; the buffer
  // starts zeroed, so name stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool loopback = (ntohl(address->sin_addr.s_addr) >> 24) == 127;
  ::freeaddrinfo(found);
  if (!loopback) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> GlusterVolume::Start(const std::string& mount_options,
                                                const std::vector<std::string>& volume_options) {
  if (::geteuid() != 0) return "mounting with FUSE and serving GlusterFS bricks needs root";
  for (const char* needed : {"/dev/fuse", "/usr/sbin/gluster", "/sbin/mount.glusterfs"}) {
    if (!fs::exists(needed)) return std::string(needed) + " is missing (scripts/deps.sh installs it)";
  }
  if (!Gluster("pool list").first) {
    return "no glusterd answers (start one with: bash scripts/gluster.sh start DIR)";
  }
  const auto host = LoopbackHostName();
  if (!host) return "this machine's name does not resolve to a loopback address, which the bricks need";
  host_ = *host;
  std::string pattern = (fs::temp_directory_path() / "gluster-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return "mkdtemp failed";
  root_ = pattern;
  ::chmod(root_.c_str(), 0755);  // other accounts reach the mounts through it
  name_ = "kestrel" + posix::RandomHex().substr(0, 8);
  std::string bricks;
  for (std::size_t i = 0; i < kBricks; ++i) {
    const fs::path brick = root_ / ("brick" + std::to_string(i));
    fs::create_directory(brick);
    bricks += " " + *host + ":" + brick.string();
  }
  // glusterd runs one change at a time: another volume's start may hold it.
  std::pair<bool, std::string> created;
  for (int attempt = 0; attempt < 20; ++attempt) {
    created = Gluster("volume create " + name_ + " replica 3 arbiter 1" + bricks + " force");
    if (created.first) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!created.first) return "gluster volume create failed: " + created.second;
  // Set before the options and the start, so that a failure in either still has the destructor
  // delete the volume.
  created_ = true;
  // Client quorum: a write reaches at least two of the three bricks or fails.
  std::vector<std::string> options = {"cluster.quorum-type auto"};
  for (const std::string& option : volume_options) options.push_back(option);
  for (const std::string& option : options) {
    if (auto set = Gluster("volume set " + name_ + " " + option); !set.first) {
      return "gluster volume set " + option + " failed: " + set.second;
    }
  }
  if (auto started = Gluster("volume start " + name_); !started.first) {
    return "gluster volume start failed: " + started.second;
  }
  for (const char* mount : {"m1", "m2"}) {
    const fs::path point = root_ / mount;
    fs::create_directory(point);
    std::string all = mount_options;
    // With "acl" from the caller and "ro" from the environment, the flags become " -o acl,ro".
    if (const char* more = std::getenv("KESTREL_GLUSTER_MOUNT_OPTIONS"))
      all += (all.empty() ? "" : ",") + std::string(more);
    const std::string mount_flags = all.empty() ? "" : " -o " + all;
    std::pair<bool, std::string> mounted;
    for (int attempt = 0; attempt < 20; ++attempt) {
      mounted = Run("mount -t glusterfs" + mount_flags + " " + *host + ":/" + name_ + " " + point.string());
      if (mounted.first) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!mounted.first) return "mount -t glusterfs failed: " + mounted.second;
    mounted_.push_back(point);
  }
  return std::nullopt;
}

GlusterVolume::~GlusterVolume() {
  for (const auto& point : mounted_) {
    // A busy mount is detached instead, so that remove_all below does not walk into the mounted
    // volume.
    if (::umount2(point.c_str(), 0) != 0) ::umount2(point.c_str(), MNT_DETACH);
  }
  if (created_) {
    (void)Gluster("volume stop " + name_ + " force");
    (void)Gluster("volume delete " + name_);
  }
  // With an error_code, a file system error during the removal does not throw out of the
  // destructor.
  std::error_code error;
  if (!root_.empty()) fs::remove_all(root_, error);
}

pid_t GlusterVolume::BrickProcess(std::size_t brick) const {
  const auto status = Gluster("volume status " + name_ + " " + host_ + ":" +
                              (root_ / ("brick" + std::to_string(brick))).string() + " --xml");
  if (!status.first || status.second.find("<status>1</status>") == std::string::npos) return -1;
  const std::size_t at = status.second.find("<pid>");
  if (at == std::string::npos) return -1;
  // Adding 5 skips the pid tag itself; strtol gives 0 when no digits follow, which ends as -1.
  const long pid = std::strtol(status.second.c_str() + at + 5, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : -1;
}

bool GlusterVolume::KillBrick(std::size_t brick) const {
  const pid_t pid = BrickProcess(brick);
  // The test for pid > 0 must come first: kill with -1 signals every process the caller may
  // signal, and Start requires root.
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool GlusterVolume::StartBricks() const { return Gluster("volume start " + name_ + " force").first; }

long GlusterVolume::Heal(int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // -1 means that no info command has succeeded yet; if that still holds at the deadline, 1 is
  // returned so that the caller does not take it for healed.
  long left = -1;
  for (;;) {
    (void)Gluster("volume heal " + name_);
    const auto info = Gluster("volume heal " + name_ + " info");
    if (info.first) {
      left = 0;
      std::size_t at = 0;
      bool every_brick_answered = true;
      while ((at = info.second.find("Number of entries:", at)) != std::string::npos) {
        // 18 is the length of the text just found, so the next search starts behind it. Each brick
        // has its own count: 2, 0 and 1 add up to 3.
        at += 18;
        const std::string rest = info.second.substr(at, info.second.find('\n', at) - at);
        if (rest.find_first_of("0123456789") == std::string::npos) {
          every_brick_answered = false;  // "-": the brick is not connected
          continue;
        }
        left += std::stol(rest);
      }
      if (left == 0 && every_brick_answered) return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) return left < 0 ? 1 : left;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace testing_support
