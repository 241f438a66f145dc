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
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "posix/temp.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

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
  for (const char* needed : {"/dev/fuse", "/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen"}) {
    if (!fs::exists(needed)) return std::string(needed) + " is missing (scripts/deps.sh installs it)";
  }
  std::string pattern = (fs::temp_directory_path() / "two-mounts-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return "mkdtemp failed";
  root_ = pattern;
  ::chmod(root_.c_str(), 0755);
  const std::string r = root_.string();
  if (!Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/host_key") ||
      !Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/id")) {
    return "ssh-keygen failed";
  }
  fs::copy_file(root_ / "id.pub", root_ / "authorized_keys");
  for (const char* dir : {"share", "m1", "m2"}) fs::create_directory(root_ / dir);
  ::chmod((root_ / "share").c_str(), 0755);
  fs::create_directories("/run/sshd");
  port_ = 20000 + static_cast<int>(std::stoul(posix::RandomHex().substr(0, 4), nullptr, 16) % 20000);
  std::ofstream(root_ / "sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << r
                                       << "/host_key\n"
                                       << "AuthorizedKeysFile " << r
                                       << "/authorized_keys\nPermitRootLogin prohibit-password\n"
                                       << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                       << "StrictModes no\nPidFile " << r
                                       << "/sshd.pid\nSubsystem sftp internal-sftp\n";
  sshd_ = ::fork();
  if (sshd_ == 0) {
    const int log = ::open((root_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log, 2);
    ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (root_ / "sshd_config").c_str(), nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 200 && !PortAnswers(port_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // waits for sshd to listen
  }
  if (!PortAnswers(port_)) {
    std::ifstream log(root_ / "sshd.log");
    return "sshd did not start on port " + std::to_string(port_) + ": " +
           std::string(std::istreambuf_iterator<char>(log), {});
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string mount = i == 0 ? "m1" : "m2";
    const std::string& login = logins.at(i);
    // An account made without a password is locked, and sshd without PAM
    // refuses even its key: "*" unlocks it for keys alone.
    if (login != "root" && !Quietly("usermod -p '*' " + login)) return "usermod could not unlock " + login;
    // No attribute or directory caches: the other mount's changes show at once.
    const std::string command = "sshfs -p " + std::to_string(port_) + " -o IdentityFile=" + r + "/id" +
                                ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes" +
                                (caching == Caching::kNone
                                     ? ",dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0"
                                     : "") +
                                options + " " + login + "@127.0.0.1:" + r + "/share " + r + "/" + mount;
    if (!Quietly(command)) return "sshfs could not mount the share as " + login;
    mounted_.push_back(root_ / mount);
  }
  return std::nullopt;
}

SshfsShare::~SshfsShare() {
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
