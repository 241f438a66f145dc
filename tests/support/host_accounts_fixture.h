// testing_support::HostAccountsTest: a server SHARE whose mail directories
// are drop boxes of three throw-away host accounts (users AUSER, BUSER and
// CUSER of accounts 0, 1 and 2), and steps run as each of them in child
// processes. Skipped where the accounts cannot be made (not root).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_accounts.h"
#include "net/host_rights.h"
#include "temp_server.h"

namespace testing_support {

class HostAccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = hosts_.Create(3)) GTEST_SKIP() << *why;
    group_ = hosts_.group();
    gid_ = hosts_.gid();
    for (std::size_t i = 0; i < 3; ++i) {
      users_.push_back(hosts_.name(i));
      accounts_.push_back(hosts_.account(i));
    }
    testing_support::TempServerOptions options;
    options.name = "SHARE";
    options.host_group = group_;
    share_.emplace(options);
    root_ = share_->root();
    server_ = share_->server_dir();
    for (std::size_t i = 0; i < users_.size(); ++i) {
      ids_.push_back(share_->AddUser(std::string(1, static_cast<char>('A' + i)) + "USER", std::nullopt, users_[i]));
    }
  }

  void TearDown() override { share_.reset(); }

  std::filesystem::path MailDir(std::size_t who) const { return share_->MailDir(ids_[who]); }

  // Runs check in a child process as host account who; its exit code.
  int As(std::size_t who, const std::function<int()>& check) const { return hosts_.As(who, check); }

  // errno of a failed call, 0 when it worked.
  static int ErrnoOf(int result) { return result >= 0 ? 0 : errno; }

  // Tries to replace target by renaming a new file of the caller's over
  // it: the errno of the rename, 0 when it worked, 100 when no file could
  // be made beside it.
  static int ReplaceByRename(const std::filesystem::path& target) {
    const std::filesystem::path mine = target.parent_path() / "REPLACER.TMP";
    const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 100;
    ::close(fd);
    const int renamed = ErrnoOf(::rename(mine.c_str(), target.c_str()));
    ::unlink(mine.c_str());
    return renamed;
  }

  testing_support::HostAccounts hosts_;
  std::string group_;
  gid_t gid_ = 0;
  std::vector<std::string> users_;
  std::vector<net::HostAccount> accounts_;
  std::vector<net::ObjectId> ids_;
  std::optional<testing_support::TempServer> share_;
  std::filesystem::path root_, server_;
};

}  // namespace testing_support
