#include "session/connection_info.h"

#include <cstdio>

#include "text/hex_id.h"

namespace session {
namespace {

constexpr std::string_view kNoConnectionNumber = "Unable to get connection number for connection ";
constexpr std::string_view kNoConnectionInformation = "Unable to get connection information for connection ";
constexpr std::string_view kNoConnectionsOf = "Unable to get connection number for ";

// Decimal with the blank the sign position holds for a positive number.
std::string SignedDecimal(int value) { return (value < 0 ? "" : " ") + std::to_string(value); }

// The client library hands the address over in wire order; read in memory
// order and swapped, as the window always did, that is the number itself.
std::uint32_t MemoryOrder32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
std::uint16_t MemoryOrder16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

std::string NetworkText(const net::NetworkNumber& network) {
  return text::HexId(net::LongSwap(MemoryOrder32(network.data())));
}

std::string NodeText(const net::NodeAddress& node) {
  return text::HexId(net::LongSwap(MemoryOrder32(node.data()))) +
         text::HexId(net::IntSwap(MemoryOrder16(node.data() + 4)));
}

std::string ConnectionLine(net::ConnectionNumber number, const net::LoginTime& login) {
  // year, month, day, hour, minute, second; the weekday is not shown.
  char when[32];
  std::snprintf(when, sizeof when, "%02u:%02u:%02u  %02u/%02u/%02u", login[3] % 100u, login[4] % 100u, login[5] % 100u,
                login[1] % 100u, login[2] % 100u, login[0] % 100u);
  return SignedDecimal(number) + std::string(15, ' ') + when;
}

std::string HelpLocation(std::string_view help_dir, std::string_view help_file_name) {
  // A DOS directory loses its drive ("F:"); a directory of this machine has
  // none to lose and is shown whole.
  const bool drive = help_dir.size() >= 2 && help_dir[1] == ':';
  return std::string(drive ? help_dir.substr(2) : help_dir) + std::string(help_file_name);
}

ConnectionInfo GatherConnectionInfo(net::NetWareClient& client, const ConnectionInfoRequest& request) {
  ConnectionInfo info;
  const net::ConnectionNumber own = client.GetConnectionNumber();
  net::NetworkNumber network{};
  net::NodeAddress node{};
  std::uint16_t socket = 0;
  if (own == 0 || client.GetInternetAddress(own, network, node, socket) != net::kSuccess) {
    info.errors.push_back(std::string(kNoConnectionNumber) + std::to_string(own));
    return info;
  }
  info.addresses = ConnectionInfo::Addresses{std::string(request.preferred_server), NetworkText(network),
                                             NodeText(node), std::string(request.own_object_id),
                                             HelpLocation(request.help_dir, request.help_file_name)};

  net::ConnectionInformation own_information;
  if (client.GetConnectionInformation(own, own_information) != net::kSuccess) {
    info.errors.push_back(std::string(kNoConnectionInformation) + std::to_string(own));
    return info;
  }
  info.UserLabel = own_information.object_name;

  std::vector<net::ConnectionNumber> connections;
  if (client.GetObjectConnectionNumbers(own_information.object_name, net::kObjectTypeUser, kMaxListedConnections,
                                        connections) != net::kSuccess) {
    info.errors.push_back(std::string(kNoConnectionsOf) + own_information.object_name);
    return info;
  }
  // The client is asked for 10 at most; a longer answer is still cut.
  if (connections.size() > kMaxListedConnections) connections.resize(kMaxListedConnections);
  for (const net::ConnectionNumber number : connections) {
    net::ConnectionInformation information;
    if (client.GetConnectionInformation(number, information) != net::kSuccess) {
      // The connection that failed, not the workstation's own.
      info.errors.push_back(std::string(kNoConnectionInformation) + std::to_string(number));
      continue;
    }
    info.connList.push_back(ConnectionLine(number, information.login_time));
  }
  return info;
}

}  // namespace session
