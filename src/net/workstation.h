// An emulated workstation is a directory holding the shell state: attached
// servers (connection ids 1 to 8, each with the server directory and the
// connection number held there), the default connection, drive mappings and
// the node address. It also serves as the "Windows directory". No directory,
// no shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/kept_file.h"
#include "net/netware_client.h"
#include "net/result.h"

namespace net {

// NW_WORKSTATION, else $XDG_STATE_HOME/nwemu/workstation, else
// ~/.local/state/nwemu/workstation.
std::filesystem::path DefaultWorkstationDirectory();

struct Attachment {
  ConnectionId id = 0;
  ConnectionNumber number = 0;
  std::string token;                 // the login's token on the server
  std::filesystem::path server_dir;  // absolute
};

struct DriveMapping {
  char letter = 'F';  // 'A'..'Z'
  ConnectionId connection_id = 0;
  DirectoryHandle handle = 0;
  std::string path;               // volume path, "SYS:" or "SYS:MAIL\1A2B3"
  bool temporary = false;         // lasts while its process runs
  long owner_pid = 0;             // temporary mappings only: the owning process
  std::uint64_t owner_start = 0;  // and its start time, so a reused pid is no owner
};

struct WorkstationState {
  NodeAddress node{};
  ConnectionId default_connection = 0;  // 0 = none
  std::vector<Attachment> attachments;  // ascending id
  std::vector<DriveMapping> drives;     // ascending letter
};

// Creates the workstation directory (with a fresh node address, or the one
// given) when it does not exist yet.
Outcome CreateWorkstation(const std::filesystem::path& workstation_dir, std::optional<NodeAddress> node = std::nullopt);

// The shell state; fails when there is no workstation directory.
// Temporary mappings of processes that have ended are left out. A client
// that asks often passes its own `kept` copy of the parsed file.
Result<WorkstationState> ReadWorkstation(const std::filesystem::path& workstation_dir,
                                         KeptFile<WorkstationState>* kept = nullptr);

// The text of the shell state file; file names it in errors.
Result<WorkstationState> ParseState(std::string_view text, const std::filesystem::path& file);

struct LoginResult {
  ConnectionId connection_id = 0;
  ConnectionNumber connection_number = 0;
  ObjectId object_id = 0;
  std::string server_name;
  std::string user_name;
  std::optional<char> mapped_drive;  // the drive reaching SYS: (mapped now or before)
  bool already_logged_in = false;    // same user, connection still valid: nothing done
};

// Logs the workstation in to a server as a user (creating the workstation
// directory when needed): attaches as the next free connection id (the first
// attachment becomes the default), or reuses the id already attached to the
// server, and maps the lowest free drive from F: to SYS: unless map_drive is
// false or a drive already reaches SYS: there.
Result<LoginResult> Login(const std::filesystem::path& workstation_dir, const std::filesystem::path& server_dir,
                          std::string_view user_name, bool map_drive = true);

// Logs out of one server (by name), or of every server when none is given.
// Returns the names of the servers left.
Result<std::vector<std::string>> Logout(const std::filesystem::path& workstation_dir,
                                        std::optional<std::string_view> server_name = std::nullopt);

// Maps a drive: target "SERVER/SYS:PATH", or "SYS:PATH" on the default server.
Result<DriveMapping> MapDrive(const std::filesystem::path& workstation_dir, char letter, std::string_view target);
Outcome UnmapDrive(const std::filesystem::path& workstation_dir, char letter);

// Runs change on the shell state under the workstation lock and writes the
// result when change succeeds.
Outcome UpdateWorkstation(const std::filesystem::path& workstation_dir,
                          const std::function<Outcome(WorkstationState&)>& change);

// The lowest directory handle (1..255) not used by a drive of a connection; 0 = none left.
DirectoryHandle FreeDirectoryHandle(const WorkstationState& state, ConnectionId connection_id);

// The attachment of a connection id, or null.
const Attachment* FindAttachment(const WorkstationState& state, ConnectionId connection_id);

// The server name of an attachment, or empty when its server cannot be read.
std::string AttachedServerName(const Attachment& attachment);

// Identifies the calling process for temporary mappings.
long CurrentProcessId();
std::uint64_t ProcessStartTime(long pid);

}  // namespace net
