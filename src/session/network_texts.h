#pragma once
// Texts that more than one network check shows.

#include <string>
#include <string_view>

namespace session {

inline constexpr std::string_view kNetworkErrorTitle = "Network Error !";

// The box of a connection that is no longer logged in, naming the server.
inline std::string NotLoggedInText(std::string_view server_name) {
  return "File Server " + std::string(server_name) +
         "\r\n\r\nYour Network Connection is Valid but you are no longer logged into the server.\r\n"
         "Please Re'Login To the Network Server.";
}

}  // namespace session
