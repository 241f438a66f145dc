// An emulated NetWare server is a directory:
//
//   <server>/SERVER.INI   [Server] Name=, Version= (3.12), Bindery= (0/1), Network= (hex)
//   <server>/BINDERY      users and groups, one object a line (see bindery.h)
//   <server>/CONN/<n>     one file per logged-in connection number
//   <server>/MSG/<n>/     broadcasts waiting for connection n, one file each
//   <server>/SYS/         the SYS: volume: MAIL/<hex id>/, PUBLIC/, SYSTEM/, LOGIN/
//
// These are the administrative operations nwemu and the test fixtures use.
// Nothing is kept in memory between calls: several machines may share the
// directory on a network mount.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/kept_file.h"
#include "net/netware_client.h"
#include "net/result.h"

namespace net {

struct ServerSettings {
  std::string name;        // upper case, a valid bindery name
  std::uint8_t major = 3;  // NetWare version 3.12 by default
  std::uint8_t minor = 12;
  bool bindery = true;        // only meaningful for version 4
  std::uint32_t network = 0;  // IPX network number; 0 = choose one
  // The host group of the server's users; empty: no host rights are set
  // (one host account for everybody, as on a single machine).
  std::string host_group = {};
};

// Parses "3.12" into major and minor.
Result<ServerSettings> ParseVersion(ServerSettings settings, std::string_view version);

// Creates the layout, the user SUPERVISOR (id 1) and the group EVERYONE.
// Refuses a directory that already holds a server or other files. With a
// host group, the state folders are shared with it and SUPERVISOR's mail
// directory is a drop box of the account running this; note receives what
// the file system cannot give (no ACLs).
Outcome CreateServer(const std::filesystem::path& server_dir, ServerSettings settings, std::string* note = nullptr);

// SERVER.INI of an existing server. A client that asks often passes its own
// `kept` copy of the parsed file.
Result<ServerSettings> ReadServerSettings(const std::filesystem::path& server_dir,
                                          KeptFile<ServerSettings>* kept = nullptr);
// The text of a SERVER.INI; file names it in errors.
Result<ServerSettings> ParseServerSettings(std::string_view text, const std::filesystem::path& file);

struct BinderyEntry {
  ObjectId id = 0;
  std::uint16_t type = 0;
  std::string name;
  std::vector<ObjectId> members;  // groups only, in the order they joined
};

// The whole bindery, in ascending id order.
Result<std::vector<BinderyEntry>> ReadBindery(const std::filesystem::path& server_dir);

// A new user: a fresh id (or the one asked for), the mail directory
// SYS/MAIL/<hex id>/, membership of EVERYONE. Returns the id. On a server
// with a host group the mail directory is a drop box of host_user (default:
// the account running this), recorded in HOSTUSERS; note as for CreateServer.
Result<ObjectId> AddUser(const std::filesystem::path& server_dir, std::string_view name,
                         std::optional<ObjectId> id = std::nullopt,
                         const std::optional<std::string>& host_user = std::nullopt, std::string* note = nullptr);

// Removes a user from the bindery and every group, and clears its
// connections. Its mail directory is removed when empty, else kept.
Outcome RemoveUser(const std::filesystem::path& server_dir, std::string_view name);

Result<ObjectId> AddGroup(const std::filesystem::path& server_dir, std::string_view name,
                          const std::vector<std::string>& members = {});
Outcome RemoveGroup(const std::filesystem::path& server_dir, std::string_view name);
Outcome ChangeGroupMembers(const std::filesystem::path& server_dir, std::string_view group,
                           const std::vector<std::string>& add, const std::vector<std::string>& remove);

// A logged-in connection as recorded in CONN/<n>.
struct ConnectionRecord {
  ConnectionNumber number = 0;
  ObjectId object_id = 0;
  std::uint16_t object_type = kObjectTypeUser;
  std::string object_name;
  LoginTime login_time{};
  NodeAddress node{};
  std::string token;  // identifies the login, so a reused number is noticed
};

// The text of CONN/<number>; nothing when it is not a whole, valid record.
std::optional<ConnectionRecord> ParseConnection(std::string_view text, ConnectionNumber number);

Result<std::vector<ConnectionRecord>> ListConnections(const std::filesystem::path& server_dir);
// How many connection numbers are taken, from the directory's names alone.
Result<std::size_t> CountConnections(const std::filesystem::path& server_dir);
std::optional<ConnectionRecord> ReadConnection(const std::filesystem::path& server_dir, ConnectionNumber number);

// Takes the lowest free connection number by exclusive create.
Result<ConnectionRecord> OpenConnection(const std::filesystem::path& server_dir, std::string_view user_name,
                                        const NodeAddress& node);

// Removes a connection and its waiting broadcasts. With a token, only the
// login that holds it is removed (a number taken over by another login stays).
Outcome CloseConnection(const std::filesystem::path& server_dir, ConnectionNumber number, std::string_view token = {});

// One file per message in MSG/<n>/, written under a temporary name and
// renamed into place. Fails when the connection is not logged in.
Outcome QueueBroadcast(const std::filesystem::path& server_dir, ConnectionNumber number, std::string_view text);

// Takes the waiting broadcasts of the login holding token on a connection,
// oldest first. Messages left for an earlier login of the number are dropped.
// Nothing is taken or dropped when token no longer holds the connection.
std::vector<std::string> TakeBroadcasts(const std::filesystem::path& server_dir, ConnectionNumber number,
                                        std::string_view token);

// Broadcast texts are cut at the first NUL and to this length.
inline constexpr std::size_t kMaxBroadcastLength = 255;

// The host directory of the SYS: volume.
std::filesystem::path VolumeRoot(const std::filesystem::path& server_dir);

}  // namespace net
