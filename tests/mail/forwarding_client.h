/*
 * Wraps a NetWareClient so that a test can see how many times the connection table is read and how
 * many times connections are looked up by object name. Both counters go up before the call is
 * passed on, so failed calls count too. Without the table, a table read runs the base class's own
 * version and the wrapped client never hears of it; the other calls are forwarded unchanged in
 * both modes. Only a reference is held, so the wrapped client must outlive this one.
 */
#pragma once
// A client that hands every call to a real one and counts the connection
// lookups, or behaves as a client without the connection table.

#include <string>
#include <vector>

#include "net/netware_client.h"

namespace mail_testing {

// A call reaches the wrapped client only through an override here. A virtual method left out would
// run the base version instead or, if pure, keep the class abstract.
class ForwardingClient final : public net::NetWareClient {
 public:
  ForwardingClient(net::NetWareClient& real, bool has_connection_table)
      : real_(real), has_table_(has_connection_table) {}

  // Both start at zero and nothing in the class resets them, so the cost of a single step is the
  // difference between two readings. They are plain ints: calls from several threads at once would
  // race.
  int table_reads = 0;
  int object_lookups = 0;

  net::Status ReadConnectionTable(net::ConnectionTable& table) override {
    ++table_reads;
    // The qualified name switches off virtual dispatch; a plain call would land in this override
    // again and recurse without end. Three reads without the table leave table_reads at 3 and
    // real_ untouched.
    return has_table_ ? real_.ReadConnectionTable(table) : NetWareClient::ReadConnectionTable(table);
  }
  net::Status GetObjectConnectionNumbers(const std::string& name, std::uint16_t type, std::uint16_t max,
                                         std::vector<net::ConnectionNumber>& connections) override {
    // Counted and forwarded in both modes, so a test can tell a caller that uses the table from
    // one that falls back to lookups by name.
    ++object_lookups;
    return real_.GetObjectConnectionNumbers(name, type, max, connections);
  }

  int GetNetWareShellVersion(std::uint8_t& major, std::uint8_t& minor, std::uint8_t& revision) override {
    return real_.GetNetWareShellVersion(major, minor, revision);
  }
  net::ConnectionNumber GetConnectionNumber() override { return real_.GetConnectionNumber(); }
  net::Status GetConnectionInformation(net::ConnectionNumber connection,
                                       net::ConnectionInformation& information) override {
    return real_.GetConnectionInformation(connection, information);
  }
  net::ConnectionId GetDefaultConnectionID() override { return real_.GetDefaultConnectionID(); }
  net::Status GetFileServerName(net::ConnectionId id, std::string& name) override {
    return real_.GetFileServerName(id, name);
  }
  int IsConnectionIDInUse(net::ConnectionId id) override { return real_.IsConnectionIDInUse(id); }
  void SetPreferredConnectionID(net::ConnectionId id) override { real_.SetPreferredConnectionID(id); }
  net::Status GetServerInformation(std::span<std::uint8_t> buffer) override {
    return real_.GetServerInformation(buffer);
  }
  net::Status GetDriveInformation(std::uint8_t drive, net::ConnectionId& id, net::DirectoryHandle& handle) override {
    return real_.GetDriveInformation(drive, id, handle);
  }
  net::Status GetDirectoryPath(net::DirectoryHandle handle, std::string& path) override {
    return real_.GetDirectoryPath(handle, path);
  }
  // The new handle comes from real_ and no record of it is kept here. Destroying the wrapper
  // releases nothing; the caller gives the handle back with DeallocateDirectoryHandle.
  net::Status AllocTemporaryDirectoryHandle(net::DirectoryHandle handle, const std::string& path, char drive,
                                            net::DirectoryHandle& new_handle, std::uint8_t& rights) override {
    return real_.AllocTemporaryDirectoryHandle(handle, path, drive, new_handle, rights);
  }
  net::Status DeallocateDirectoryHandle(net::DirectoryHandle handle) override {
    return real_.DeallocateDirectoryHandle(handle);
  }
  net::Status GetEffectiveDirectoryRights(net::DirectoryHandle handle, const std::string& path,
                                          std::uint8_t& rights) override {
    return real_.GetEffectiveDirectoryRights(handle, path, rights);
  }
  net::Status ScanBinderyObject(const std::string& pattern, std::uint16_t type, net::ObjectId& previous,
                                net::BinderyObject& found) override {
    return real_.ScanBinderyObject(pattern, type, previous, found);
  }
  net::Status ReadPropertyValue(const std::string& name, std::uint16_t type, const std::string& property,
                                std::uint8_t segment, net::PropertySegment& value, std::uint8_t& more,
                                std::uint8_t& flags) override {
    return real_.ReadPropertyValue(name, type, property, segment, value, more, flags);
  }
  net::Status SendBroadcastMessage(const std::string& text, std::span<const net::ConnectionNumber> connections,
                                   std::vector<std::uint8_t>& results) override {
    return real_.SendBroadcastMessage(text, connections, results);
  }
  net::Status FileServerFileCopy(int source, int target, std::uint64_t source_offset, std::uint64_t target_offset,
                                 std::uint64_t count, std::uint64_t& copied) override {
    return real_.FileServerFileCopy(source, target, source_offset, target_offset, count, copied);
  }
  net::Status GetInternetAddress(net::ConnectionNumber connection, net::NetworkNumber& network, net::NodeAddress& node,
                                 std::uint16_t& socket) override {
    return real_.GetInternetAddress(connection, network, node, socket);
  }
  net::ResolvedPath ResolvePath(std::string_view dos_path) override { return real_.ResolvePath(dos_path); }
  std::vector<net::BroadcastMessage> TakeBroadcastMessages() override { return real_.TakeBroadcastMessages(); }

 private:
  net::NetWareClient& real_;
  bool has_table_;
};

}  // namespace mail_testing
