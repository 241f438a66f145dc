// The connection information window's contents from a scripted client:
// addresses without leading zeros, one line per connection in the server's
// order, at most ten, and the error boxes with the steps they stop.

#include "session/connection_info.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Answers the four calls the window makes from its fields; every other call
// is not expected and fails.
class ScriptedClient final : public net::NetWareClient {
 public:
  // The one connection GetInternetAddress answers for, and the number GetConnectionNumber gives. A
  // test that expects a user name must also put an entry for it in connections, because the name
  // is read from there.
  net::ConnectionNumber own = 12;
  // Both default addresses begin with zero bytes, so a test that keeps them also checks that the
  // zeros are dropped: these four bytes become "BEEF".
  net::NetworkNumber network{0x00, 0x00, 0xBE, 0xEF};
  net::NodeAddress node{0x00, 0x00, 0x1B, 0x12, 0x00, 0x56};
  // Keyed by connection number. A number without an entry is answered with kBadStationNumber.
  std::map<net::ConnectionNumber, net::ConnectionInformation> connections;
  std::vector<net::ConnectionNumber> listed;  // in the server's order
  bool address_fails = false;
  bool list_fails = false;
  // Wins over connections: a number in this set fails even though it has an entry, which is how a
  // test makes a listed connection vanish.
  std::set<net::ConnectionNumber> information_fails;
  // The limit and the name of the latest GetObjectConnectionNumbers call, kept so that a test can
  // check what was asked as well as what was shown.
  std::uint16_t asked_max = 0;
  std::string asked_name;

  net::ConnectionNumber GetConnectionNumber() override { return own; }
  net::Status GetInternetAddress(net::ConnectionNumber connection, net::NetworkNumber& n, net::NodeAddress& a,
                                 std::uint16_t& socket) override {
    // Refusing every number but own makes a query for some other connection show up as a failure
    // instead of a plausible address.
    if (address_fails || connection != own) return net::kBadStationNumber;
    n = network;
    a = node;
    socket = 0x5340;
    return net::kSuccess;
  }
  net::Status GetConnectionInformation(net::ConnectionNumber connection,
                                       net::ConnectionInformation& information) override {
    // Cleared before the checks, so a failed call leaves an empty record and a caller that ignores
    // the status finds no name or time from an earlier connection.
    information = {};
    const auto found = connections.find(connection);
    if (found == connections.end() || information_fails.contains(connection)) return net::kBadStationNumber;
    information = found->second;
    return net::kSuccess;
  }
  net::Status GetObjectConnectionNumbers(const std::string& name, std::uint16_t type, std::uint16_t max,
                                         std::vector<net::ConnectionNumber>& out) override {
    // Recorded ahead of the failure check, so the question can be inspected even when list_fails
    // turns it down.
    asked_name = name;
    asked_max = max;
    out.clear();
    if (list_fails || type != net::kObjectTypeUser) return net::kNoSuchObject;
    // The whole list is handed back whatever max says. A result cut to ten lines therefore shows
    // that the code under test enforces the limit itself.
    out = listed;
    return net::kSuccess;
  }

  int GetNetWareShellVersion(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 0; }
  net::ConnectionId GetDefaultConnectionID() override { return 0; }
  net::Status GetFileServerName(net::ConnectionId, std::string&) override { return net::kNotSupported; }
  int IsConnectionIDInUse(net::ConnectionId) override { return 0; }
  void SetPreferredConnectionID(net::ConnectionId) override {}
  net::Status GetServerInformation(std::span<std::uint8_t>) override { return net::kNotSupported; }
  net::Status GetDriveInformation(std::uint8_t, net::ConnectionId&, net::DirectoryHandle&) override {
    return net::kNotSupported;
  }
  net::Status GetDirectoryPath(net::DirectoryHandle, std::string&) override { return net::kNotSupported; }
  net::Status AllocTemporaryDirectoryHandle(net::DirectoryHandle, const std::string&, char, net::DirectoryHandle&,
                                            std::uint8_t&) override {
    return net::kNotSupported;
  }
  net::Status DeallocateDirectoryHandle(net::DirectoryHandle) override { return net::kNotSupported; }
  net::Status GetEffectiveDirectoryRights(net::DirectoryHandle, const std::string&, std::uint8_t&) override {
    return net::kNotSupported;
  }
  net::Status ScanBinderyObject(const std::string&, std::uint16_t, net::ObjectId&, net::BinderyObject&) override {
    return net::kNotSupported;
  }
  net::Status ReadPropertyValue(const std::string&, std::uint16_t, const std::string&, std::uint8_t,
                                net::PropertySegment&, std::uint8_t&, std::uint8_t&) override {
    return net::kNotSupported;
  }
  net::Status SendBroadcastMessage(const std::string&, std::span<const net::ConnectionNumber>,
                                   std::vector<std::uint8_t>&) override {
    return net::kNotSupported;
  }
  net::Status FileServerFileCopy(int, int, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t&) override {
    return net::kNotSupported;
  }
  net::ResolvedPath ResolvePath(std::string_view) override { return {}; }
  std::vector<net::BroadcastMessage> TakeBroadcastMessages() override { return {}; }
};

// Records of one user that differ only in login time. The time is given as year, month, day, hour,
// minute and second, followed by a seventh value that does not appear in the expected lines.
net::ConnectionInformation Alice(net::LoginTime time) { return {"ALICE", net::kObjectTypeUser, 0x1A2B3, time}; }

// The server name and the object id come back unchanged in the labels. The last two values are
// joined into the help location, which loses its "F:". The request holds no user name.
const session::ConnectionInfoRequest kRequest{"TESTSRV", "1A2B3", "F:\\PUBLIC\\", "Kestrel.HLP"};

// Follows one successful run. The user's name comes from the record of the own connection, 12, and
// is then used to ask for the list, which is why asked_name must be ALICE although the request
// never mentions her.
TEST(ConnectionInfoTest, ListsEveryConnectionOfTheUserInTheServersOrder) {
  ScriptedClient client;
  client.connections[12] = Alice({95, 3, 7, 9, 5, 3, 2});
  client.connections[3] = Alice({26, 12, 24, 23, 59, 0, 4});
  // The edge values of the time format: year 0 and midnight must keep both digits, giving
  // "00:00:09  01/01/00".
  client.connections[140] = Alice({0, 1, 1, 0, 0, 9, 6});
  // Deliberately not in numeric order. Sorted output, or output that follows the map, would start
  // with 3 and fail the comparison below.
  client.listed = {12, 3, 140};

  const session::ConnectionInfo info = session::GatherConnectionInfo(client, kRequest);
  // Stops the test here if the addresses are absent, because the next lines dereference them.
  ASSERT_TRUE(info.addresses);
  EXPECT_EQ(info.addresses->ServerLabel, "TESTSRV");
  EXPECT_EQ(info.addresses->NetworkLabel, "BEEF");
  EXPECT_EQ(info.addresses->NodeLabel, "1B1256");
  EXPECT_EQ(info.addresses->UserObjectId, "1A2B3");
  EXPECT_EQ(info.addresses->HelpLabel, "\\PUBLIC\\Kestrel.HLP");
  EXPECT_EQ(info.UserLabel, "ALICE");
  EXPECT_EQ(client.asked_name, "ALICE");
  EXPECT_EQ(client.asked_max, 10);
  // The gap after the number is the same 15 blanks for one, two or three digits, so the times do
  // not line up in a column. The lines are compared exactly, blanks included.
  EXPECT_EQ(info.connList, (std::vector<std::string>{
                               " 12               09:05:03  03/07/95",
                               " 3               23:59:00  12/24/26",
                               " 140               00:00:09  01/01/00",
                           }));
  EXPECT_TRUE(info.errors.empty());
}

TEST(ConnectionInfoTest, ListsAtMostTenConnections) {
  ScriptedClient client;
  // Twelve connections are both known and listed, two more than the window takes, so nothing but
  // the limit can shorten the result.
  for (net::ConnectionNumber n = 1; n <= 12; ++n) {
    client.connections[n] = Alice({99, 1, 2, 3, 4, 5, 0});
    client.listed.push_back(n);
  }
  client.own = 1;
  const session::ConnectionInfo info = session::GatherConnectionInfo(client, kRequest);
  ASSERT_EQ(info.connList.size(), 10u);
  // The last line is number 10, not 12: the first ten of the server's list are kept and the rest
  // dropped.
  EXPECT_EQ(info.connList.back(), " 10               03:04:05  01/02/99");
}

// The network number is one part; the node address is two, its first four bytes and its last two.
// 00001B12 and 0056 become "1B12" and "56", joined to "1B1256". Stripping the address as a whole
// would give "1B120056". A part that is all zeros keeps one digit, hence "0" for the network and
// "01" for the node in the last case.
TEST(ConnectionInfoTest, AddressesLoseTheLeadingZerosOfEachPart) {
  struct Case {
    net::NetworkNumber network;
    net::NodeAddress node;
    const char* network_text;
    const char* node_text;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0xBE, 0xEF}, {0x00, 0x00, 0x1B, 0x12, 0x00, 0x56}, "BEEF", "1B1256"},
      {{0x12, 0x34, 0x56, 0x78}, {0x02, 0x60, 0x8C, 0x0A, 0x1F, 0x00}, "12345678", "2608C0A1F00"},
      {{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, "0", "01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session::NetworkText(c.network), c.network_text);
    EXPECT_EQ(session::NodeText(c.node), c.node_text);
  }
}

TEST(ConnectionInfoTest, TheHelpLocationDropsOnlyADrive) {
  // Only the two characters "F:" go; the backslash after them stays. The other two calls show that
  // a path without a drive is left as it is and that an empty directory adds no separator.
  EXPECT_EQ(session::HelpLocation("F:\\PUBLIC\\", "Kestrel.HLP"), "\\PUBLIC\\Kestrel.HLP");
  EXPECT_EQ(session::HelpLocation("/usr/share/kestrel/", "Kestrel.HLP"), "/usr/share/kestrel/Kestrel.HLP");
  EXPECT_EQ(session::HelpLocation("", "Kestrel.HLP"), "Kestrel.HLP");
}

// The steps run in the order address, own connection's information, list, then information for
// each listed connection. One failure is switched on at a time and switched off again before the
// next, so each error list holds exactly one text.
TEST(ConnectionInfoTest, EachFailedCallShowsItsBoxAndStopsItsStep) {
  ScriptedClient client;
  client.connections[12] = Alice({95, 3, 7, 9, 5, 3, 2});
  client.connections[30] = Alice({95, 3, 8, 10, 0, 0, 3});
  client.connections[31] = Alice({95, 3, 9, 11, 0, 0, 4});
  client.listed = {12, 30, 31};

  // A failure in the first step ends the whole run: neither the addresses nor the user name is
  // filled in.
  client.address_fails = true;
  session::ConnectionInfo info = session::GatherConnectionInfo(client, kRequest);
  EXPECT_EQ(info.errors, std::vector<std::string>{"Unable to get connection number for connection 12"});
  EXPECT_FALSE(info.addresses);
  EXPECT_FALSE(info.UserLabel);
  client.address_fails = false;

  // The addresses gathered before the failure are kept. Without the own record there is no name to
  // ask the list for, so the list stays empty.
  client.information_fails = {12};
  info = session::GatherConnectionInfo(client, kRequest);
  EXPECT_EQ(info.errors, std::vector<std::string>{"Unable to get connection information for connection 12"});
  EXPECT_TRUE(info.addresses);
  EXPECT_FALSE(info.UserLabel);
  EXPECT_TRUE(info.connList.empty());
  client.information_fails.clear();

  // The name was already known when the list failed, so the label stays set and appears in the
  // error text.
  client.list_fails = true;
  info = session::GatherConnectionInfo(client, kRequest);
  EXPECT_EQ(info.errors, std::vector<std::string>{"Unable to get connection number for ALICE"});
  EXPECT_EQ(info.UserLabel, "ALICE");
  EXPECT_TRUE(info.connList.empty());
  client.list_fails = false;

  // A connection gone between the list and its question is skipped, and its
  // box names it rather than the workstation's own connection.
  client.information_fails = {30};
  info = session::GatherConnectionInfo(client, kRequest);
  EXPECT_EQ(info.errors, std::vector<std::string>{"Unable to get connection information for connection 30"});
  // Connection 31 comes after the failed 30, so its line shows that the loop carries on instead of
  // stopping at the first error.
  EXPECT_EQ(info.connList,
            (std::vector<std::string>{" 12               09:05:03  03/07/95", " 31               11:00:00  03/09/95"}));
}

}  // namespace
