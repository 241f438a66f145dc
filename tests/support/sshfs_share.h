// testing_support::SshfsShare: one folder served by an SSH server on the
// loopback address and mounted twice with sshfs, as two workstations would
// mount one share. Needs root, FUSE, sshd and sshfs; Start tells why it
// cannot when it cannot, so the test can skip with that reason.
//
//   testing_support::SshfsShare share;
//   if (auto why = share.Start()) GTEST_SKIP() << *why;
//   share.mount(0) / "SRV" and share.mount(1) / "SRV" name the same folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class SshfsShare {
 public:
  SshfsShare() = default;
  ~SshfsShare();  // unmounts, stops the server, removes everything
  SshfsShare(const SshfsShare&) = delete;
  SshfsShare& operator=(const SshfsShare&) = delete;

  // options: more sshfs options, like ",allow_other" (each with its comma).
  // With Caching::kDefault the mounts keep the kernel's attribute and name
  // caches (options alone, such as ",cache=no", say what else is off).
  enum class Caching { kNone, kDefault };
  std::optional<std::string> Start(const std::string& options = "", Caching caching = Caching::kNone);
  // The same with mount i logged in as host account logins[i] (two of
  // them), as each user mounts the share with their own login; with
  // ",allow_other" in options the account's processes may use its mount.
  std::optional<std::string> StartAs(const std::vector<std::string>& logins, const std::string& options = "",
                                     Caching caching = Caching::kNone);
  // The folder that the mounts show, on the SSH server's side.
  std::filesystem::path shared() const { return root_ / "share"; }

  // The temporary directory holding the share, the mounts and the keys.
  const std::filesystem::path& root() const { return root_; }
  // Mount 0 or 1 of the share.
  const std::filesystem::path& mount(std::size_t which) const { return mounted_.at(which); }
  // The served folder itself, as the server's own disk holds it.
  std::filesystem::path served() const { return root_ / "share"; }

  // The server side of one mount (its SFTP server process) stopped, as a
  // server that hangs, and let go on; false when it cannot be signalled.
  bool StopServer(std::size_t which);
  bool ContinueServer(std::size_t which);
  // The mount's client process killed: the mount point then answers
  // "Transport endpoint is not connected". Remount mounts it again.
  bool KillMount(std::size_t which);
  bool Remount(std::size_t which);

 private:
  bool Mount(std::size_t which);
  pid_t ServerProcess(std::size_t which) const;

  std::filesystem::path root_;
  std::vector<std::filesystem::path> mounted_;
  std::vector<std::string> options_;  // the sshfs options of each mount
  std::vector<std::string> logins_;   // the host account each mount logs in as
  Caching caching_ = Caching::kNone;
  int port_ = 0;
  pid_t sshd_ = -1;
};

}  // namespace testing_support
