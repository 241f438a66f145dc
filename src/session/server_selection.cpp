/*
 * Fills the server menu from the client's connection table, settles which server the run uses and
 * refuses one that does not qualify. ConnectPreferredServer has to run first: it makes the
 * matching connection the preferred one and leaves the server's name in options.PreferredServer,
 * which CheckServerVersion quotes in its refusals. Both get the version from ServerVersion and
 * test it against the same bounds, and each refusal goes through ShowRefusal before false is
 * returned.
 */
#include "session/server_selection.h"

#include <array>
#include <cstdint>

#include "mail/user_table.h"
#include "net/names.h"
#include "session/network_texts.h"
#include "text/ascii.h"

namespace session {
namespace {

constexpr std::string_view kServerText = "Server ";
constexpr std::string_view kPersonalNetWareText = " Is Running Personel Netware.";
constexpr std::string_view kRunningNetWareText = " Is Running Netware V";
constexpr std::string_view kNotSupportedText = "\r\n\r\nThis Version Is Not Supported.";
constexpr std::string_view kBinderyDetectedText = "Netware V";
constexpr std::string_view kBinderyFailedText =
    " Detected.\r\n\r\n"
    "      The server is not responding correctly to bindery requests "
    "Please check that Bindery Emulation is set for this particular tree.\r\n\r\n"
    "Ask your SUPERVISOR to set the Bindery Context.\r\n"
    "Console command Eg. (SET BINDERY CONTEXT=OU=branch.O=company)";

constexpr int kOldestVersion = 2;
constexpr int kNewestVersion = 4;
constexpr int kBinderyTestVersion = 4;

void ShowRefusal(platform::Desktop& desktop, std::string text) {
  platform::MessageBoxSpec box;
  box.text = std::move(text);
  box.title = kNetworkErrorTitle;
  box.icon = platform::Icon::Stop;
  platform::BeepAndAsk(desktop, box);
}

// The preferred server's major NetWare version, or -1 when it cannot be read.
int ServerVersion(net::NetWareClient& client) {
  std::array<std::uint8_t, net::kServerInformationSize> information{};
  if (client.GetServerInformation(information) != net::kSuccess) return -1;
  return information[net::kNetWareVersionOffset];
}

// Version 5 gives "Netware V 5" when spaced and "Netware V5" otherwise. Anything below 2,
// including the -1 of a failed read, takes the first text, which shows no number.
std::string UnsupportedText(const std::string& server, int version, bool spaced) {
  if (version < kOldestVersion) {
    return std::string(kServerText) + server + std::string(kPersonalNetWareText) + std::string(kNotSupportedText);
  }
  return std::string(kServerText) + server + std::string(kRunningNetWareText) + (spaced ? " " : "") +
         std::to_string(version) + std::string(kNotSupportedText);
}

}  // namespace

bool ConnectPreferredServer(Session& session) {
  settings::Options& options = session.options;
  net::NetWareClient& client = session.identity.client;
  // Copied before the option is cleared below, because the name is still needed for matching and,
  // untrimmed, for the test against the default name.
  const std::string remembered = options.PreferredServer;
  const std::string wanted(text::TrimTrailingSpaces(remembered));
  options.PreferredServer.clear();
  for (settings::ServerMenuItem& item : options.ServerMenu) item.checked = false;

  std::size_t m = 0;
  bool found = false;
  // Unused ids are skipped without leaving a gap: with ids 1 and 3 in use, items 0 and 1 are
  // filled. Once the menu is full the scan stops, so a server further on is neither listed nor
  // matched.
  for (net::ConnectionId id = 1; id <= net::kMaxConnectionIds && m < options.ServerMenu.size(); ++id) {
    if (client.IsConnectionIDInUse(id) != 1) continue;
    std::string name;
    client.GetFileServerName(id, name);  // untested, as the caption shows whatever came back
    settings::ServerMenuItem& item = options.ServerMenu[m];
    item.caption = net::CutAtNul(name);
    item.enabled = true;
    item.visible = true;
    // The first match wins; a second connection with the same name is listed but stays unchecked.
    if (!found && item.caption == wanted) {
      found = true;
      item.checked = true;
      client.SetPreferredConnectionID(id);
      options.PreferredServer = item.caption;
    }
    ++m;
  }

  // The information box is skipped when the remembered name is just the default placeholder, as no
  // real choice was lost then.
  if (!found) {
    if (remembered != settings::kDefaultServerName) {
      platform::MessageBoxSpec box;
      box.text = kIniNoServerText;
      box.title = kInformationTitle;
      box.icon = platform::Icon::Information;
      session.identity.desktop.MessageBox(box);
    }
    std::string name;
    client.GetFileServerName(client.GetDefaultConnectionID(), name);
    options.PreferredServer = net::CutAtNul(name);
    // If the default server did not fit in the menu, no item gets checked, yet PreferredServer
    // still names it.
    for (settings::ServerMenuItem& item : options.ServerMenu) {
      if (item.caption == options.PreferredServer) {
        item.checked = true;
        break;
      }
    }
  }

  // Asked only after the preferred connection is set, so that the login is tested with that choice
  // in force.
  net::ConnectionInformation information;
  if (client.GetConnectionInformation(client.GetConnectionNumber(), information) != net::kSuccess) {
    ShowRefusal(session.identity.desktop, NotLoggedInText(options.PreferredServer));
    return false;
  }
  const int version = ServerVersion(client);
  if (version < kOldestVersion || version > kNewestVersion) {
    ShowRefusal(session.identity.desktop, UnsupportedText(options.PreferredServer, version, /*spaced=*/true));
    return false;
  }
  return true;
}

bool CheckServerVersion(Session& session) {
  net::NetWareClient& client = session.identity.client;
  const std::string& server = session.options.PreferredServer;
  const int version = ServerVersion(client);
  if (version < kOldestVersion || version > kNewestVersion) {
    ShowRefusal(session.identity.desktop, UnsupportedText(server, version, /*spaced=*/false));
    return false;
  }
  // Versions 2 and 3 pass without a scan.
  if (version == kBinderyTestVersion) {
    // Any user will do, so the scan starts at the beginning of the bindery:
    // starting after the user's own id failed for whoever comes last.
    std::string name = "*";
    // The scan writes its result back into these strings, so they are local copies of the
    // constants.
    std::string type(mail::kUserType);
    std::string last_id(mail::kScanStartId);
    mail::ScanBinderyEntry(client, name, type, last_id);
    // An end-of-scan type from the very first call means that no user was found.
    if (type == mail::kEndOfScanType) {
      ShowRefusal(session.identity.desktop,
                  std::string(kBinderyDetectedText) + std::to_string(version) + std::string(kBinderyFailedText));
      return false;
    }
  }
  return true;
}

}  // namespace session
