/*
 * Runs an SSH server on the loopback address, mounts one of its directories twice with sshfs, and
 * lets a test stall, resume, kill or remount either mount. StartAs checks for the programs it
 * needs, writes keys and configuration under a temporary root, forks sshd, waits for its port and
 * then calls Mount for each login. The vectors of mount points, options and logins share one
 * index, and Mount reads its settings from them, which is how Remount can repeat a mount
 * unchanged. The destructor takes down whatever had been set up, even after a Start that failed
 * halfway.
 */
#include "sshfs_share.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "posix/temp.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

constexpr char kSftpServer[] = "/usr/lib/openssh/sftp-server";

// The command goes through a shell, so callers quote for it, as with the '*' given to usermod.
// Only exit status 0 counts as success.
bool Quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool PortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

}  // namespace

std::optional<std::string> SshfsShare::Start(const std::string& options, Caching caching) {
  return StartAs({"root", "root"}, options, caching);
}

std::optional<std::string> SshfsShare::StartAs(const std::vector<std::string>& logins, const std::string& options,
                                               Caching caching) {
  if (::geteuid() != 0) return "mounting with FUSE and serving SSH needs root";
  for (const char* needed : {"/dev/fuse", "/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen", kSftpServer}) {
    if (!fs::exists(needed)) return std::string(needed) + " is missing (scripts/deps.sh installs it)";
  }
  std::string pattern = (fs::temp_directory_path() / "two-mounts-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern holds the real path afterwards. root_ is set
  // only then, and while it is empty the destructor removes nothing.
  if (::mkdtemp(pattern.data()) == nullptr) return "mkdtemp failed";
  // mkdtemp gives the directory mode 0700; the chmod lets other login accounts pass through it to
  // the share.
  root_ = pattern;
  ::chmod(root_.c_str(), 0755);
  const std::string r = root_.string();
  if (!Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/host_key") ||
      !Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/id")) {
    return "ssh-keygen failed";
  }
  // One key pair serves every login, because AuthorizedKeysFile names this single file by an
  // absolute path.
  fs::copy_file(root_ / "id.pub", root_ / "authorized_keys");
  for (const char* dir : {"share", "m1", "m2"}) fs::create_directory(root_ / dir);
  ::chmod((root_ / "share").c_str(), 0755);
  fs::create_directories("/run/sshd");
  // Four hex digits modulo 20000 give a port from 20000 to 39999: "ffff" is 65535, which leaves
  // 5535 and so port 25535.
  port_ = 20000 + static_cast<int>(std::stoul(posix::RandomHex().substr(0, 4), nullptr, 16) % 20000);
  // The temporary stream closes at the end of this statement, so the file is complete before sshd
  // reads it. StrictModes is off because sshd would otherwise refuse a key file below a
  // world-writable directory such as /tmp.
  std::ofstream(root_ / "sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << r
                                       << "/host_key\n"
                                       << "AuthorizedKeysFile " << r
                                       << "/authorized_keys\nPermitRootLogin prohibit-password\n"
                                       << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                       << "StrictModes no\nPidFile " << r
                                       << "/sshd.pid\nSubsystem sftp internal-sftp\n";
  // With -D sshd stays in the foreground, so sshd_ is the daemon's own process, which the
  // destructor can signal and reap. With -e it logs to stderr, which goes to sshd.log and is
  // quoted if the start fails.
  sshd_ = ::fork();
  if (sshd_ == 0) {
    const int log = ::open((root_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log, 2);
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (root_ / "sshd_config").c_str(), nullptr);
    ::_exit(127);
  }
  // Gives up after 200 waits of 25 ms, about 5 seconds.
  for (int i = 0; i < 200 && !PortAnswers(port_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // waits for sshd to listen
  }
  if (!PortAnswers(port_)) {
    std::ifstream log(root_ / "sshd.log");
    return "sshd did not start on port " + std::to_string(port_) + ": " +
           std::string(std::istreambuf_iterator<char>(log), {});
  }
  caching_ = caching;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& login = logins.at(i);
    // An account made without a password is locked, and sshd without PAM
    // refuses even its key: "*" unlocks it for keys alone.
    if (login != "root" && !Quietly("usermod -p '*' " + login)) return "usermod could not unlock " + login;
    // The three entries are added before Mount, which looks them up by index. They stay if it
    // fails, so the destructor tries to unmount that directory as well.
    mounted_.push_back(root_ / (i == 0 ? "m1" : "m2"));
    options_.push_back(options);
    logins_.push_back(login);
    if (!Mount(mounted_.size() - 1)) return "sshfs could not mount the share as " + login;
  }
  return std::nullopt;
}

// Each mount has an SFTP server process of its own, which names itself in
// sftp-<n>.pid, so that one mount's server can be stopped.
bool SshfsShare::Mount(std::size_t which) {
  const std::string r = root_.string();
  const std::string n = std::to_string(which);
  const fs::path wrapper = root_ / ("sftp-" + n + ".sh");
  // $$ is the shell's process id, and exec keeps it, so the number written is that of the SFTP
  // server itself.
  std::ofstream(wrapper) << "#!/bin/sh\necho $$ > " << r << "/sftp-" << n << ".pid\nexec " << kSftpServer << "\n";
  // Every login's SFTP server starts through it.
  fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  // Drops the number left by an earlier server, so that after a remount no signal goes to a
  // process id that is out of date. A login other than root does not use the wrapper, so no new
  // file appears and ServerProcess returns -1.
  fs::remove(root_ / ("sftp-" + n + ".pid"));
  // No attribute or directory caches, unless asked: the other mount's
  // changes show at once.
  const std::string command = "sshfs -p " + std::to_string(port_) + " -o IdentityFile=" + r + "/id" +
                              ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" +
                              (caching_ == Caching::kNone
                                   ? ",dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0"
                                   : "") +
                              // The wrapper (which tells the server's process) runs as root only.
                              (logins_.at(which) == "root" ? ",sftp_server=" + wrapper.string() : std::string()) +
                              options_.at(which) + " " + logins_.at(which) + "@127.0.0.1:" + r + "/share " +
                              mounted_.at(which).string();
  // sshfs goes into the background once the mount is made, so its exit status tells whether that
  // worked.
  return Quietly(command);
}

// Returns -1 when the file is missing or unreadable or holds a number below 2. Callers test for
// that first, since kill treats 0 and negative ids as groups of processes.
pid_t SshfsShare::ServerProcess(std::size_t which) const {
  std::ifstream file(root_ / ("sftp-" + std::to_string(which) + ".pid"));
  long pid = 0;
  return file >> pid && pid > 1 ? static_cast<pid_t>(pid) : -1;
}

bool SshfsShare::StopServer(std::size_t which) {
  const pid_t pid = ServerProcess(which);
  // A stopped process keeps its connection open, so requests on the mount hang instead of failing.
  return pid > 0 && ::kill(pid, SIGSTOP) == 0;
}

bool SshfsShare::ContinueServer(std::size_t which) {
  const pid_t pid = ServerProcess(which);
  return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

bool SshfsShare::KillMount(std::size_t which) {
  // The sshfs process whose last argument is the mount point.
  const std::string wanted = mounted_.at(which).string();
  bool killed = false;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find('\0', at);
      // The arguments in cmdline end in NUL bytes: "sshfs\0-p\0" gives {"sshfs", "-p"}. Without a
      // last NUL, end is npos and substr stops at the end of the line.
      arguments.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    // Kernel threads have an empty cmdline and drop out by the size test. Comparing the whole
    // mount path keeps the other mount's client alive.
    if (arguments.size() < 2 || fs::path(arguments.front()).filename() != "sshfs" || arguments.back() != wanted) {
      continue;
    }
    // kill stands before "|| killed" so that it runs for each match, and an earlier success is
    // kept.
    killed = ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL) == 0 || killed;
  }
  if (!killed) return false;
  for (int i = 0; i < 200; ++i) {
    struct stat info {};
    // ENOTCONN shows that the kernel has noticed the dead client; the mount point itself stays
    // until Remount or the destructor detaches it.
    if (::stat(wanted.c_str(), &info) != 0 && errno == ENOTCONN) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

bool SshfsShare::Remount(std::size_t which) {
  // -z detaches the mount even while it is in use. The result is ignored, as there may be nothing
  // left to unmount.
  Quietly("fusermount3 -u -z " + mounted_.at(which).string());
  return Mount(which);
}

SshfsShare::~SshfsShare() {
  // A stopped server would wait for ever.
  for (std::size_t which = 0; which < mounted_.size(); ++which) ContinueServer(which);
  // Unmounting comes before remove_all, which would otherwise walk through the mounts into the
  // share.
  for (const auto& mount : mounted_) Quietly("fusermount3 -u -z " + mount.string());
  if (sshd_ > 0) {
    ::kill(sshd_, SIGTERM);
    ::waitpid(sshd_, nullptr, 0);
  }
  if (!root_.empty()) {
    std::error_code error;
    fs::remove_all(root_, error);
  }
}

}  // namespace testing_support
