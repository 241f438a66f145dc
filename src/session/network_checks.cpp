// The start-up's checks of the workstation's login, the SYS: drive and the
// mail directory's rights, each answering with the box that refuses.

#include <utility>

#include "net/names.h"
#include "session/network_texts.h"
#include "session/startup.h"
#include "text/hex_id.h"

namespace session {
namespace {

constexpr std::string_view kNoShellText =
    "Can Not Detect The Network Shells.\r\n\r\nPlease Load the shells and loginto a Netware Server.";
constexpr std::string_view kNoShellTitle = "Network Error ! {NWNETAPI}";
constexpr std::string_view kNoConnectionText = "Network Connection Unavailable. Please Re'login.";
constexpr std::string_view kNoSysDriveText = "Unable To Attach Server ";
constexpr std::string_view kNoSysDriveReason = "\r\n\r\nCheck You Are Logged In With Correct Rights.";
constexpr std::string_view kNoRightsText =
    "Either your Mail directory does not exist or your Mail\r\n"
    "directory rights are incorrect.\r\n\r\n"
    "Ask Your Supervisor to check the directory rights.\r\n\r\n"
    "Note !\r\n"
    "Netware 4 Users MUST have Bindery Contexts Enabled !";

constexpr std::uint8_t kFirstDrive = 5;  // F
constexpr std::uint8_t kLastDrive = 25;  // Z
// Read, write, open, create, delete and file scan.
constexpr std::uint8_t kMailRights = net::kRightRead | net::kRightWrite | net::kRightOpen | net::kRightCreate |
                                     net::kRightDelete | net::kRightFileScan;

// Drives count from 0 for A, so 5 gives 'F' and 25 gives 'Z'.
char DriveLetter(int drive) { return static_cast<char>('A' + drive); }

Refusal Refuse(StartUpOutcome outcome, std::string_view title, std::string text) {
  Refusal refusal;
  refusal.outcome = outcome;
  refusal.box.text = std::move(text);
  refusal.box.title = title;
  refusal.box.icon = platform::Icon::Stop;
  return refusal;
}

}  // namespace

// Goes from the shell to the connection to the user's login, as each step needs the one before it,
// and the first failure picks the box. The two output strings are written only when all three
// succeed; after a refusal they hold what the caller put there.
Refusal CheckNetworkLogin(net::NetWareClient& client, std::string_view server_name, std::string& own_object_id,
                          std::string& own_login_name) {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t revision = 0;
  // A result of 0 means that no shell answered; the version numbers themselves are not used.
  if (client.GetNetWareShellVersion(major, minor, revision) == 0) {
    return Refuse(StartUpOutcome::NoShell, kNoShellTitle, std::string(kNoShellText));
  }
  const net::ConnectionNumber connection = client.GetConnectionNumber();
  if (connection == 0) {
    return Refuse(StartUpOutcome::NoConnection, kNetworkErrorTitle, std::string(kNoConnectionText));
  }
  net::ConnectionInformation information;
  if (client.GetConnectionInformation(connection, information) != net::kSuccess) {
    return Refuse(StartUpOutcome::NotLoggedIn, kNetworkErrorTitle, NotLoggedInText(server_name));
  }
  // The id is kept as hexadecimal text, the form in which a directory name under SYS:\MAIL can be
  // built from it.
  own_object_id = text::HexId(information.object_id);
  own_login_name = net::CutAtNul(information.object_name);
  return {};
}

// Looks for a drive that already points to SYS: on the default server, and maps a free letter only
// if there is none. sys_drive ends as a letter and a colon, such as "F:", or empty on refusal.
// temp_dir_handle is written only when a mapping was made here, so the caller's earlier value
// otherwise remains.
Refusal FindSysDrive(net::NetWareClient& client, std::string_view server_name, std::string& sys_drive,
                     net::DirectoryHandle& temp_dir_handle) {
  sys_drive.clear();
  const net::ConnectionId default_connection = client.GetDefaultConnectionID();
  int free_drive = -1;
  // Going down from Z, the first fitting drive wins, so with SYS: on both F and Z the answer is
  // "Z:".
  for (int drive = kLastDrive; drive >= kFirstDrive; --drive) {
    net::ConnectionId connection = 0;
    net::DirectoryHandle handle = 0;
    if (client.GetDriveInformation(static_cast<std::uint8_t>(drive), connection, handle) == 0) {
      free_drive = drive;  // searching downwards: the last one kept is the lowest
      continue;
    }
    std::string path;
    // The connection is compared first because another server's SYS: volume would start with the
    // same text.
    if (connection == default_connection && client.GetDirectoryPath(handle, path) == net::kSuccess &&
        path.starts_with("SYS:")) {
      sys_drive = std::string(1, DriveLetter(drive)) + ":";
      break;
    }
  }
  // A break above leaves free_drive unfinished, but then sys_drive is set and it is not used. Here
  // the whole range has been searched, so it is the lowest free letter, or -1 when all are taken.
  if (sys_drive.empty() && free_drive >= 0) {
    const char letter = DriveLetter(free_drive);
    net::DirectoryHandle handle = 0;
    std::uint8_t rights = 0;
    const net::Status status = client.AllocTemporaryDirectoryHandle(0, "SYS:", letter, handle, rights);
    if (status == net::kSuccess) {
      temp_dir_handle = handle;
      sys_drive = std::string(1, letter) + ":";
    }
  }
  // Reached with an empty drive in two cases: no letter from F to Z was free, or the mapping
  // failed. Both get the same box.
  if (sys_drive.empty()) {
    return Refuse(StartUpOutcome::NoSysDrive, kNetworkErrorTitle,
                  std::string(kNoSysDriveText) + std::string(server_name) + std::string(kNoSysDriveReason));
  }
  return {};
}

Refusal CheckMailRights(net::NetWareClient& client, std::string_view own_object_id) {
  std::uint8_t rights = 0;
  const std::string path = "SYS:\\MAIL\\" + std::string(own_object_id);
  // All six rights must be present, and further ones do no harm. Comparing with the whole mask
  // matters: a plain non-zero test would pass a user who can only read. A failed call ends in the
  // same box, whose text names both causes.
  if (client.GetEffectiveDirectoryRights(0, path, rights) != net::kSuccess || (rights & kMailRights) != kMailRights) {
    return Refuse(StartUpOutcome::NoRights, kNetworkErrorTitle, std::string(kNoRightsText));
  }
  return {};
}

}  // namespace session
