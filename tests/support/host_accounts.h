// testing_support::HostAccounts: throw-away host accounts in one fresh host
// group, for tests that run steps as different users of one server. Needs
// root (useradd, groupadd); Create tells why it cannot when it cannot, so
// the test can skip with that reason.
//
//   testing_support::HostAccounts accounts;
//   if (auto why = accounts.Create(3)) GTEST_SKIP() << *why;
//   int code = accounts.As(1, [&] { return ::access(path, R_OK) == 0 ? 0 : errno; });
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/host_rights.h"

namespace testing_support {

class HostAccounts {
 public:
  HostAccounts() = default;
  ~HostAccounts();  // removes the accounts and the group
  HostAccounts(const HostAccounts&) = delete;
  HostAccounts& operator=(const HostAccounts&) = delete;

  // Creates the group and count accounts in it; the reason when impossible.
  std::optional<std::string> Create(std::size_t count);

  const std::string& group() const { return group_; }
  gid_t gid() const { return gid_; }
  const std::string& name(std::size_t who) const { return names_.at(who); }
  const net::HostAccount& account(std::size_t who) const { return accounts_.at(who); }

  // Runs step in a child process switched to account who (and the group);
  // the child's exit code, or -1 when it did not exit normally (120: the
  // switch failed).
  int As(std::size_t who, const std::function<int()>& step) const;

 private:
  std::string group_;
  gid_t gid_ = 0;
  std::vector<std::string> names_;
  std::vector<net::HostAccount> accounts_;
};

}  // namespace testing_support
