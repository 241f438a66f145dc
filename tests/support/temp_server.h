// testing_support::TempServer: a temporary emulated NetWare server, with
// workstations logged in to it, built through the same code as nwemu
// (net/server.h, net/workstation.h). Everything lives in one temporary
// directory that is removed when the object goes away.
//
//   testing_support::TempServer server;                 // server TESTSRV, NetWare 3.12
//   const net::ObjectId alice = server.AddUser("ALICE");
//   server.AddGroup("STAFF", {"ALICE"});
//   const auto ws = server.LoginWorkstation("A", "ALICE");  // maps F: to SYS:
//   auto client = server.Client("A");                    // net::EmulatedNetWare on it
//   client->ResolvePath("F:\\MAIL\\" + text::HexId(alice) + "\\MAIL00.IN");
//
// Failures of the setup throw std::runtime_error, which fails the test with
// the reason.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/emulated_netware.h"
#include "net/names.h"
#include "text/ascii.h"
#include "text/hex_id.h"
#include "net/netware_client.h"
#include "net/server.h"
#include "net/workstation.h"

namespace testing_support {

struct TempServerOptions {
  std::string name = "TESTSRV";
  std::string version = "3.12";
  bool bindery = true;
  std::uint32_t network = 0x0000BEEF;
  // A host group makes every mail directory a drop box of its user's host
  // account (AddUser's host_user, default the running account).
  std::string host_group = {};
};

class TempServer {
 public:
  explicit TempServer(TempServerOptions options = {});
  ~TempServer();
  TempServer(const TempServer&) = delete;
  TempServer& operator=(const TempServer&) = delete;

  // The temporary directory holding the server and the workstations.
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& server_dir() const { return server_dir_; }
  // The host directory of SYS:.
  std::filesystem::path volume() const;
  // SYS/MAIL/<hex id> on the host.
  std::filesystem::path MailDir(net::ObjectId id) const;

  net::ObjectId AddUser(std::string_view name, std::optional<net::ObjectId> id = std::nullopt,
                        const std::optional<std::string>& host_user = std::nullopt);
  void RemoveUser(std::string_view name);
  net::ObjectId AddGroup(std::string_view name, const std::vector<std::string>& members = {});
  void AddMembers(std::string_view group, const std::vector<std::string>& members);

  // Writes SYS/PUBLIC/NOVELL.INI.
  void WriteNovellIni(std::string_view content);

  // root()/WS-<name>: a workstation directory (it exists once logged in or created).
  std::filesystem::path Workstation(std::string_view name) const;
  // Creates a workstation without logging it in (a shell, no connection).
  std::filesystem::path CreateWorkstation(std::string_view name, std::optional<net::NodeAddress> node = std::nullopt);
  // Logs a workstation (by name under root(), created when missing) in as a user.
  net::LoginResult Login(std::string_view workstation, std::string_view user, bool map_drive = true);
  // The same for a workstation directory anywhere (for one workstation on two servers).
  net::LoginResult LoginAt(const std::filesystem::path& workstation_dir, std::string_view user, bool map_drive = true);
  std::filesystem::path LoginWorkstation(std::string_view workstation, std::string_view user, bool map_drive = true);
  void Logout(std::string_view workstation);
  void MapDrive(std::string_view workstation, char letter, std::string_view target);

  // A NetWare client on a workstation of this server.
  std::unique_ptr<net::EmulatedNetWare> Client(std::string_view workstation) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path server_dir_;
};

}  // namespace testing_support
