#include "mail/workstation_user.h"

#include "net/names.h"
#include "net/netware_client.h"

namespace mail {
namespace {

constexpr std::uint8_t kFirstDrive = 5;   // F
constexpr std::uint8_t kLastDrive = 25;   // Z

char DriveLetter(std::uint8_t drive) { return static_cast<char>('A' + drive); }

std::string FindSysDrive(net::NetWareClient& client) {
  const net::ConnectionId default_connection = client.GetDefaultConnectionID();
  int free_drive = -1;
  for (int drive = kLastDrive; drive >= kFirstDrive; --drive) {
    net::ConnectionId connection = 0;
    net::DirectoryHandle handle = 0;
    const auto number = static_cast<std::uint8_t>(drive);
    if (client.GetDriveInformation(number, connection, handle) == 0) {
      free_drive = drive;  // searching downwards: the last one kept is the lowest
      continue;
    }
    std::string path;
    if (connection == default_connection && client.GetDirectoryPath(handle, path) == net::kSuccess &&
        path.starts_with("SYS:")) {
      return std::string(1, DriveLetter(number)) + ":";
    }
  }
  if (free_drive < 0) return {};
  const char letter = DriveLetter(static_cast<std::uint8_t>(free_drive));
  net::DirectoryHandle handle = 0;
  std::uint8_t rights = 0;
  if (client.AllocTemporaryDirectoryHandle(0, "SYS:", letter, handle, rights) != net::kSuccess) return {};
  return std::string(1, letter) + ":";
}

// The default server's name, for the messages that name it.
std::string DefaultServerName(net::NetWareClient& client) {
  std::string name;
  if (client.GetFileServerName(client.GetDefaultConnectionID(), name) != net::kSuccess) return {};
  return net::CutAtNul(name);
}

WorkstationUserResult Failure(std::string_view title, std::string text) {
  WorkstationUserResult result;
  result.error_title = title;
  result.error = std::move(text);
  return result;
}

}  // namespace

WorkstationUserResult FindWorkstationUser(net::NetWareClient& client) {
  WorkstationUserResult result;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t revision = 0;
  if (client.GetNetWareShellVersion(major, minor, revision) == 0) {
    return Failure(kNoShellTitle, std::string(kNoShellText));
  }
  const net::ConnectionNumber connection = client.GetConnectionNumber();
  if (connection == 0) return Failure(kNetworkErrorTitle, std::string(kNoConnectionText));
  net::ConnectionInformation information;
  if (client.GetConnectionInformation(connection, information) != net::kSuccess) {
    return Failure(kNetworkErrorTitle,
                   std::string(kNotLoggedInText) + DefaultServerName(client) + std::string(kNotLoggedInReason));
  }
  WorkstationUser& user = result.user;
  user.own_object_id = net::HexId(information.object_id);
  user.own_login_name = net::CutAtNul(information.object_name);
  user.sys_drive = FindSysDrive(client);
  if (user.sys_drive.empty()) {
    return Failure(kNetworkErrorTitle,
                   std::string(kNoSysDriveText) + DefaultServerName(client) + std::string(kNoSysDriveReason));
  }
  user.mail_dir = user.sys_drive + "\\MAIL\\" + user.own_object_id + "\\";
  result.ok = true;
  return result;
}

}  // namespace mail
