#pragma once
// A temporary emulated server for the mail tests, with stations that keep
// their client and SYS: drive at hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "net/emulated_netware.h"
#include "net/names.h"
#include "temp_server.h"

namespace mail_testing {

struct Station {
  std::filesystem::path dir;
  std::unique_ptr<net::EmulatedNetWare> client;
  net::LoginResult login;
  std::string sys_drive;  // "F:"
};

class MailServer : public testing_support::TempServer {
 public:
  // A new workstation logged in as user, with a drive mapped to SYS:.
  Station& LoginStation(const std::string& user) {
    auto station = std::make_unique<Station>();
    const std::string name = "S" + std::to_string(stations_.size());
    station->login = Login(std::string_view(name), std::string_view(user));
    station->dir = Workstation(name);
    station->sys_drive = std::string(1, station->login.mapped_drive.value_or('F')) + ":";
    station->client = Client(name);
    stations_.push_back(std::move(station));
    return *stations_.back();
  }

  std::filesystem::path MailDirectory(net::ObjectId id) const { return MailDir(id); }

  // The names in a directory, sorted.
  static std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::vector<std::unique_ptr<Station>> stations_;
};

}  // namespace mail_testing
