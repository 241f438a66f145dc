#pragma once
// Who is sending: the logged-in user of this workstation and the drive that
// reaches SYS:, found the way the program's start-up finds them. Used by the
// command-line tools, which send and list without the window.

#include <string>
#include <string_view>

namespace net {
class NetWareClient;
}

namespace mail {

// The start-up's texts and titles for a workstation that cannot send. The
// server's name stands between the two parts of the split ones.
inline constexpr std::string_view kNoShellText =
    "Can Not Detect The Network Shells.\r\n\r\nPlease Load the shells and loginto a Netware Server.";
inline constexpr std::string_view kNoShellTitle = "Network Error ! {NWNETAPI}";
inline constexpr std::string_view kNetworkErrorTitle = "Network Error !";
inline constexpr std::string_view kNoConnectionText = "Network Connection Unavailable. Please Re'login.";
inline constexpr std::string_view kNotLoggedInText = "File Server ";
inline constexpr std::string_view kNotLoggedInReason =
    "\r\n\r\nYour Network Connection is Valid but you are no longer logged into the server.\r\n"
    "Please Re'Login To the Network Server.";
inline constexpr std::string_view kNoSysDriveText = "Unable To Attach Server ";
inline constexpr std::string_view kNoSysDriveReason = "\r\n\r\nCheck You Are Logged In With Correct Rights.";

struct WorkstationUser {
  std::string own_object_id;   // OwnObjectId: hex, no leading zeros
  std::string own_login_name;  // OwnLoginName
  std::string sys_drive;       // SysDrive: "F:"
  std::string mail_dir;        // MailDir: SysDrive + "\MAIL\" + OwnObjectId + "\"
};

struct WorkstationUserResult {
  bool ok = false;
  WorkstationUser user;
  std::string error_title;  // the program's message box when not ok
  std::string error;
};

// Asks the client who is logged in and which drive letter from Z down to F
// reaches SYS: of the default server; maps the lowest free one for as long
// as this process runs when none does.
WorkstationUserResult FindWorkstationUser(net::NetWareClient& client);

}  // namespace mail
