/*
 * Gives tests a NetWare client with fixed answers and no state of its own. Calls that return a
 * status give an error code, the others that return something give 0 or an empty value, and output
 * parameters are left as the caller set them, so code under test that reads one after a failure
 * sees its own earlier value. A derived class replaces single operations, and the rest keep these
 * answers.
 */
#pragma once
// A NetWare client that answers every operation as a failure (no shell, no
// connection, an I/O error). A test derives from it and overrides only the
// operations whose answers it scripts.

#include <string>
#include <string_view>
#include <vector>

#include "net/netware_client.h"

namespace testing_support {

class NullNetWare : public net::NetWareClient {
 public:
  // The three output bytes stay unwritten; only the returned 0 carries the answer.
  int GetNetWareShellVersion(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 0; }
  net::ConnectionNumber GetConnectionNumber() override { return 0; }
  net::Status GetConnectionInformation(net::ConnectionNumber, net::ConnectionInformation&) override {
    return net::kIoError;
  }
  net::ConnectionId GetDefaultConnectionID() override { return 0; }
  net::Status GetFileServerName(net::ConnectionId, std::string&) override { return net::kIoError; }
  int IsConnectionIDInUse(net::ConnectionId) override { return 0; }
  // There is no status to return, so the request is dropped and GetDefaultConnectionID still
  // answers 0; a test that cares about the choice has to record it in an override.
  void SetPreferredConnectionID(net::ConnectionId) override {}
  net::Status GetServerInformation(std::span<std::uint8_t>) override { return net::kIoError; }
  net::Status GetDriveInformation(std::uint8_t, net::ConnectionId&, net::DirectoryHandle&) override {
    return net::kIoError;
  }
  net::Status GetDirectoryPath(net::DirectoryHandle, std::string&) override { return net::kIoError; }
  net::Status AllocTemporaryDirectoryHandle(net::DirectoryHandle, const std::string&, char, net::DirectoryHandle&,
                                            std::uint8_t&) override {
    return net::kIoError;
  }
  net::Status DeallocateDirectoryHandle(net::DirectoryHandle) override { return net::kIoError; }
  net::Status GetEffectiveDirectoryRights(net::DirectoryHandle, const std::string&, std::uint8_t&) override {
    return net::kIoError;
  }
  // Not kIoError: a lookup ends with the answer that no object matches, which a caller can tell
  // from a failed call.
  net::Status ScanBinderyObject(const std::string&, std::uint16_t, net::ObjectId&, net::BinderyObject&) override {
    return net::kNoSuchObject;
  }
  // Answers that the property is missing, again instead of an I/O error.
  net::Status ReadPropertyValue(const std::string&, std::uint16_t, const std::string&, std::uint8_t,
                                net::PropertySegment&, std::uint8_t&, std::uint8_t&) override {
    return net::kNoSuchProperty;
  }
  net::Status GetObjectConnectionNumbers(const std::string&, std::uint16_t, std::uint16_t,
                                         std::vector<net::ConnectionNumber>&) override {
    return net::kIoError;
  }
  net::Status SendBroadcastMessage(const std::string&, std::span<const net::ConnectionNumber>,
                                   std::vector<std::uint8_t>&) override {
    return net::kIoError;
  }
  net::Status FileServerFileCopy(int, int, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t&) override {
    return net::kIoError;
  }
  net::Status GetInternetAddress(net::ConnectionNumber, net::NetworkNumber&, net::NodeAddress&,
                                 std::uint16_t&) override {
    return net::kIoError;
  }
  net::ResolvedPath ResolvePath(std::string_view) override { return {}; }
  // Empty on each call, so a loop that drains messages ends at once.
  std::vector<net::BroadcastMessage> TakeBroadcastMessages() override { return {}; }
};

}  // namespace testing_support
