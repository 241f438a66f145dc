// One share, two mounts: an SSH server on the loopback address serves a
// folder that sshfs mounts twice, as two workstations would. Exclusive
// create and hard links cross the mounts; locks of open files need not, so
// the lock files must. Needs root, FUSE, sshd and sshfs; skipped otherwise.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "net/files.h"
#include "net/server.h"
#include "net/share_check.h"
#include "net/workstation.h"
#include "posix/lock_file.h"
#include "posix/temp.h"
#include "text/hex_id.h"

namespace {

namespace fs = std::filesystem;

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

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

class TwoMountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE and serving SSH needs root";
    for (const char* needed : {"/dev/fuse", "/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen"}) {
      if (!fs::exists(needed)) GTEST_SKIP() << needed << " is missing (scripts/deps.sh installs it)";
    }
    std::string pattern = (fs::temp_directory_path() / "two-mounts-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    const std::string r = root_.string();
    ASSERT_TRUE(Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/host_key"));
    ASSERT_TRUE(Quietly("ssh-keygen -q -t ed25519 -N '' -f " + r + "/id"));
    fs::copy_file(root_ / "id.pub", root_ / "authorized_keys");
    for (const char* dir : {"share", "m1", "m2"}) fs::create_directory(root_ / dir);
    fs::create_directories("/run/sshd");
    port_ = 20000 + static_cast<int>(std::stoul(posix::RandomHex().substr(0, 4), nullptr, 16) % 20000);
    std::ofstream(root_ / "sshd_config")
        << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << r << "/host_key\n"
        << "AuthorizedKeysFile " << r << "/authorized_keys\nPermitRootLogin prohibit-password\n"
        << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
        << "StrictModes no\nPidFile " << r << "/sshd.pid\nSubsystem sftp internal-sftp\n";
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
      GTEST_SKIP() << "sshd did not start on port " << port_ << ": "
                   << std::string(std::istreambuf_iterator<char>(log), {});
    }
    for (const char* mount : {"m1", "m2"}) {
      // No attribute or directory caches: the other mount's changes show at once.
      const std::string command =
          "sshfs -p " + std::to_string(port_) + " -o IdentityFile=" + r + "/id" +
          ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,dir_cache=no," +
          "attr_timeout=0,entry_timeout=0,negative_timeout=0 root@127.0.0.1:" + r + "/share " +
          r + "/" + mount;
      if (!Quietly(command)) GTEST_SKIP() << "sshfs could not mount the share";
      mounted_.push_back(root_ / mount);
    }
    one_ = root_ / "m1" / "SRV";
    two_ = root_ / "m2" / "SRV";
    ASSERT_TRUE(net::CreateServer(one_, {.name = "SRV"}));
  }

  void TearDown() override {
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

  fs::path root_, one_, two_;
  std::vector<fs::path> mounted_;
  int port_ = 0;
  pid_t sshd_ = -1;
};

TEST_F(TwoMountsTest, TheCheckReportsLocksThatDoNotCrossAndPassesTheRest) {
  auto properties = net::CheckShare(one_, two_);
  ASSERT_TRUE(properties) << properties.error();
  for (const auto& property : properties.value()) {
    EXPECT_FALSE(property.unsafe && property.verdict == net::ShareProperty::Verdict::kMissing)
        << property.name << ": " << property.meaning;
    if (property.name == "locks seen across mounts") {
      EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kMissing);
    }
    if (property.name == "hard links" || property.name == "exclusive create" ||
        property.name == "atomic rename over an existing file") {
      EXPECT_EQ(property.verdict, net::ShareProperty::Verdict::kOk) << property.name;
    }
  }
}

// The same user started on two machines: the second start is refused by
// the lock file, whatever the locks of open files do.
TEST_F(TwoMountsTest, ALockFileTakenThroughOneMountIsRefusedThroughTheOther) {
  std::optional<posix::LockFile> first, second;
  ASSERT_EQ(posix::LockFile::TryAcquire(one_ / "2.OWN", first).outcome,
            posix::LockFileOutcome::Acquired);
  const auto refused = posix::LockFile::TryAcquire(two_ / "2.OWN", second);
  EXPECT_EQ(refused.outcome, posix::LockFileOutcome::Held);
  ASSERT_TRUE(refused.holder);
  EXPECT_EQ(refused.holder->pid, static_cast<long>(::getpid()));
  first.reset();
  EXPECT_EQ(posix::LockFile::TryAcquire(two_ / "2.OWN", second).outcome,
            posix::LockFileOutcome::Acquired);
}

// A slot claimed through one mount is taken for the other, and the mail in
// it reads whole there; logins through both mounts get distinct numbers.
TEST_F(TwoMountsTest, DeliveryAndLoginsAgreeAcrossTheMounts) {
  auto bob = net::AddUser(one_, "BOB");
  ASSERT_TRUE(bob) << bob.error();
  const fs::path slot = "SYS/MAIL/" + text::HexId(bob.value()) + "/MAIL00.IN";
  auto sent = net::StagedFile::Write((one_ / slot).parent_path(), "from one");
  ASSERT_TRUE(sent) << sent.error();
  ASSERT_EQ(sent->Claim(one_ / slot), net::CreateOutcome::kCreated);
  auto other = net::StagedFile::Write((two_ / slot).parent_path(), "from two");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->Claim(two_ / slot), net::CreateOutcome::kExists);
  auto read = net::ReadWholeFile(two_ / slot);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), "from one");

  auto first = net::Login(root_ / "WS1", one_, "BOB", false);
  auto second = net::Login(root_ / "WS2", two_, "BOB", false);
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_NE(first->connection_number, second->connection_number);
}

}  // namespace
