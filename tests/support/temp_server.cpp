/*
 * Builds an emulated server and its workstations as directories below one temporary root. The
 * constructor creates the server, and the other methods pass its directory, or that of a
 * workstation, to the net functions, whose errors Check turns into exceptions. Workstations are
 * not kept in a list: Workstation derives the path from the name at each call, so the state
 * between calls lives on disk. The destructor removes the whole tree.
 */
#include "temp_server.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "text/hex_id.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Takes the result by value so that its content can be moved out to the caller. On failure the
// message joins the step and the reason, as in "add user: " followed by the error.
template <typename T>
T Check(net::Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error());
  return std::move(result.value());
}

void Check(const net::Outcome& outcome, std::string_view what) {
  if (!outcome) throw std::runtime_error(std::string(what) + ": " + outcome.error());
}

fs::path MakeTemporaryRoot() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  // Without a usable temporary directory, for instance when TMPDIR names none, /tmp is tried.
  if (error) base = "/tmp";
  std::string pattern = (base / "kestrel-server-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory under " + base.string());
  }
  return pattern;
}

}  // namespace

// server_dir_ is built from root_, which works because root_ is declared first in the class and so
// is initialised first.
TempServer::TempServer(TempServerOptions options) : root_(MakeTemporaryRoot()), server_dir_(root_ / options.name) {
  net::ServerSettings settings;
  settings.name = options.name;
  settings.bindery = options.bindery;
  settings.network = options.network;
  settings.host_group = options.host_group;
  // The result replaces settings as a whole, so the fields set above go in as its input.
  settings = Check(net::ParseVersion(settings, options.version), "server version");
  // Other host accounts reach the server through the temporary root.
  if (!settings.host_group.empty()) ::chmod(root_.c_str(), 0755);
  Check(net::CreateServer(server_dir_, settings), "create server");
}

TempServer::~TempServer() {
  std::error_code error;
  // The error_code overload reports a failed removal without throwing, as a destructor must not
  // throw.
  fs::remove_all(root_, error);
}

fs::path TempServer::volume() const { return net::VolumeRoot(server_dir_); }

fs::path TempServer::MailDir(net::ObjectId id) const { return volume() / "MAIL" / text::HexId(id); }

net::ObjectId TempServer::AddUser(std::string_view name, std::optional<net::ObjectId> id,
                                  const std::optional<std::string>& host_user) {
  return Check(net::AddUser(server_dir_, name, id, host_user), "add user");
}

void TempServer::RemoveUser(std::string_view name) { Check(net::RemoveUser(server_dir_, name), "remove user"); }

net::ObjectId TempServer::AddGroup(std::string_view name, const std::vector<std::string>& members) {
  return Check(net::AddGroup(server_dir_, name, members), "add group");
}

void TempServer::AddMembers(std::string_view group, const std::vector<std::string>& members) {
  Check(net::ChangeGroupMembers(server_dir_, group, members, {}), "add group members");
}

void TempServer::WriteNovellIni(std::string_view content) {
  // Binary mode writes the content byte for byte, and trunc replaces an earlier file. The stream
  // creates no directories, so PUBLIC must exist already.
  std::ofstream out(volume() / "PUBLIC" / "NOVELL.INI", std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open leaves the stream in a failed state, so this one test covers opening as well as
  // writing.
  if (!out) throw std::runtime_error("cannot write NOVELL.INI");
}

fs::path TempServer::Workstation(std::string_view name) const { return root_ / ("WS-" + std::string(name)); }

fs::path TempServer::CreateWorkstation(std::string_view name, std::optional<net::NodeAddress> node) {
  Check(net::CreateWorkstation(Workstation(name), node), "create workstation");
  return Workstation(name);
}

net::LoginResult TempServer::Login(std::string_view workstation, std::string_view user, bool map_drive) {
  return LoginAt(Workstation(workstation), user, map_drive);
}

// Login and LoginWorkstation both end here, where the workstation's directory is paired with this
// server's.
net::LoginResult TempServer::LoginAt(const fs::path& workstation_dir, std::string_view user, bool map_drive) {
  return Check(net::Login(workstation_dir, server_dir_, user, map_drive), "login");
}

fs::path TempServer::LoginWorkstation(std::string_view workstation, std::string_view user, bool map_drive) {
  Login(workstation, user, map_drive);
  return Workstation(workstation);
}

void TempServer::Logout(std::string_view workstation) { Check(net::Logout(Workstation(workstation)), "logout"); }

void TempServer::MapDrive(std::string_view workstation, char letter, std::string_view target) {
  Check(net::MapDrive(Workstation(workstation), letter, target), "map drive");
}

std::unique_ptr<net::EmulatedNetWare> TempServer::Client(std::string_view workstation) const {
  // Each call makes a separate client object, owned by the caller, on the same workstation
  // directory.
  return std::make_unique<net::EmulatedNetWare>(Workstation(workstation));
}

}  // namespace testing_support
