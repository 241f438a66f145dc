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
#include "store/mail_file.h"
#include "temp_server.h"
#include "text/hex_id.h"

namespace mail_testing {

struct Station {
  std::filesystem::path dir;
  std::unique_ptr<net::EmulatedNetWare> client;
  net::LoginResult login;
  std::string sys_drive;  // "F:"
};

class MailServer : public testing_support::TempServer {
 public:
  // The usual cast: ANN, BOB and CARL, and the group STAFF of all three.
  struct Cast {
    net::ObjectId ann = 0, bob = 0, carl = 0;
  };
  Cast AddCast() {
    Cast cast{AddUser("ANN"), AddUser("BOB"), AddUser("CARL")};
    AddGroup("STAFF", {"ANN", "BOB", "CARL"});
    return cast;
  }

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

  // The files in a user's mail directory, sorted.
  std::vector<std::string> Inbox(net::ObjectId id) const { return Names(MailDir(id)); }

  // An incoming file of a user, read as that user reads it.
  store::CurrentMessage Received(net::ObjectId id, const std::string& slot = "MAIL00.IN") const {
    store::CurrentMessage message;
    EXPECT_TRUE(store::ReadMailFile(message, MailDir(id) / slot, text::HexId(id)).loaded()) << slot;
    return message;
  }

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
