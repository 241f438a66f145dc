#pragma once
// Choosing the file server at start-up: ServerMenu filled with the attached
// servers in connection-table order, the remembered server (or the default
// one) checked and made the preferred connection, and the server's NetWare
// version and bindery checked.

#include <string_view>

#include "session/session.h"

namespace session {

inline constexpr std::string_view kIniNoServerText =
    "Your INI file dos'nt point to any available File Servers.\r\n"
    "              (You may not be logged into it)\r\n\r\n"
    "Kestrel will connect to your default server.";
inline constexpr std::string_view kInformationTitle = "Kestrel Information !";

// Fills session.options.ServerMenu, checks the chosen item, sets the
// preferred connection and session.options.PreferredServer, then checks the
// login and the server's version there. False after the refusal's box.
bool ConnectPreferredServer(Session& session);

// The preferred server's version: 2 to 4 pass, 4 only when the bindery
// answers a scan for a user. False after the refusal's box.
bool CheckServerVersion(Session& session);

}  // namespace session
