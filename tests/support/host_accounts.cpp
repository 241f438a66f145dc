/*
 * Makes real accounts on the machine through the system's account tools, so that As can run a step
 * under another user's rights in a forked child. Create notes the group and each name as soon as
 * it exists, and the destructor removes what was noted, also after a Create that stopped halfway.
 */
#include "host_accounts.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "posix/temp.h"

namespace testing_support {

namespace {

// Account tools lock /etc/passwd: tests running side by side retry.
bool RunQuietly(const std::string& command) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

HostAccounts::~HostAccounts() {
  // The accounts go first: groupdel refuses a group that is still some account's primary group.
  for (const auto& name : names_) RunQuietly("userdel " + name);
  if (!group_.empty()) RunQuietly("groupdel " + group_);
}

std::optional<std::string> HostAccounts::Create(std::size_t count) {
  if (::geteuid() != 0) return "creating throw-away host accounts needs root";
  const std::string tag = posix::RandomHex().substr(0, 6);
  if (!RunQuietly("groupadd ktg" + tag)) return "groupadd is not available or failed";
  group_ = "ktg" + tag;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "kt" + std::string(1, static_cast<char>('a' + i)) + tag;
    if (!RunQuietly("useradd -M -N -g " + group_ + " -s /usr/sbin/nologin " + name)) {
      return "useradd is not available or failed";
    }
    names_.push_back(name);
    auto account = net::FindHostUser(name);
    if (!account) return "the new account is not found: " + account.error();
    accounts_.push_back(account.value());
  }
  auto gid = net::FindHostGroup(group_);
  if (!gid) return "the new group is not found: " + gid.error();
  gid_ = gid.value();
  return std::nullopt;
}

int HostAccounts::As(std::size_t who, const std::function<int()>& step) const {
  const pid_t child = ::fork();
  if (child == 0) {
    // setuid comes last because it gives up the root rights that the two group calls need. _exit
    // then ends the child without running the exit handlers and destructors copied from the test
    // process.
    if (::setgroups(1, &gid_) != 0 || ::setgid(gid_) != 0 || ::setuid(accounts_.at(who).uid) != 0) {
      ::_exit(120);
    }
    ::_exit(step());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace testing_support
