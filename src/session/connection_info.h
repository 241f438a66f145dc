#pragma once
// What the connection information window shows: the server, the
// workstation's network and node address, the user, the help file's place
// and every connection of the user with its login time. Gathered from the
// client; the failures are the boxes the window shows, in order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/netware_client.h"

namespace session {

inline constexpr char kConnectionInfoErrorTitle[] = "Error";
// Connections listed at most.
inline constexpr std::uint16_t kMaxListedConnections = 10;

struct ConnectionInfo {
  // Each group is empty when the step that fills it failed: the window keeps
  // what it showed before.
  struct Addresses {
    std::string ServerLabel;
    std::string NetworkLabel;
    std::string NodeLabel;
    std::string UserObjectId;
    std::string HelpLabel;
  };
  std::optional<Addresses> addresses;
  std::optional<std::string> UserLabel;
  std::vector<std::string> connList;
  // Texts of the "Error" boxes, in the order they are shown.
  std::vector<std::string> errors;
};

struct ConnectionInfoRequest {
  std::string_view preferred_server;
  std::string_view own_object_id;
  std::string_view help_dir;        // "" when no help file was found
  std::string_view help_file_name;  // "Kestrel.HLP"
};

// Hexadecimal, upper case, without leading zeros ("0" for zero).
std::string NetworkText(const net::NetworkNumber& network);
// The first four bytes as one number and the last two as another, each
// without its leading zeros: 00 00 1B 12 00 56 is "1B1256".
std::string NodeText(const net::NodeAddress& node);
// " 12" + 15 blanks + "09:05:03  03/07/95".
std::string ConnectionLine(net::ConnectionNumber number, const net::LoginTime& login);
// The help file's place without a drive letter.
std::string HelpLocation(std::string_view help_dir, std::string_view help_file_name);

ConnectionInfo GatherConnectionInfo(net::NetWareClient& client, const ConnectionInfoRequest& request);

}  // namespace session
