// net::EmulatedNetWare: the NetWare client on an emulated workstation
// (workstation.h) and the servers it is attached to (server.h). Each
// attachment of the workstation records the server directory, so the client
// finds its servers through the workstation directory alone.
//
// Every call reads the state it needs from the files: other programs and
// other machines change them at any time. The only state held here is the
// preferred connection id, which NetWare kept per program too, and a copy of
// the last bindery read, used only while the file is unchanged.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "net/bindery.h"
#include "net/kept_file.h"
#include "net/netware_client.h"
#include "net/server.h"
#include "net/workstation.h"

namespace net {

class EmulatedNetWare final : public NetWareClient {
 public:
  explicit EmulatedNetWare(std::filesystem::path workstation_dir);

  const std::filesystem::path& workstation_dir() const { return workstation_dir_; }

  int GetNetWareShellVersion(std::uint8_t& major, std::uint8_t& minor, std::uint8_t& revision) override;
  ConnectionNumber GetConnectionNumber() override;
  Status GetConnectionInformation(ConnectionNumber connection, ConnectionInformation& information) override;
  ConnectionId GetDefaultConnectionID() override;
  Status GetFileServerName(ConnectionId connection_id, std::string& server_name) override;
  int IsConnectionIDInUse(ConnectionId connection_id) override;
  void SetPreferredConnectionID(ConnectionId connection_id) override;
  Status GetServerInformation(std::span<std::uint8_t> buffer) override;

  Status GetDriveInformation(std::uint8_t drive, ConnectionId& connection_id, DirectoryHandle& handle) override;
  Status GetDirectoryPath(DirectoryHandle handle, std::string& path) override;
  Status AllocTemporaryDirectoryHandle(DirectoryHandle directory_handle, const std::string& path, char drive_letter,
                                       DirectoryHandle& new_handle, std::uint8_t& effective_rights) override;
  Status DeallocateDirectoryHandle(DirectoryHandle handle) override;
  Status GetEffectiveDirectoryRights(DirectoryHandle handle, const std::string& path, std::uint8_t& rights) override;

  Status ScanBinderyObject(const std::string& pattern, std::uint16_t object_type, ObjectId& previous_id,
                           BinderyObject& found) override;
  Status ReadPropertyValue(const std::string& object_name, std::uint16_t object_type, const std::string& property_name,
                           std::uint8_t segment, PropertySegment& value, std::uint8_t& more_segments,
                           std::uint8_t& property_flags) override;
  Status GetObjectConnectionNumbers(const std::string& object_name, std::uint16_t object_type,
                                    std::uint16_t max_connections, std::vector<ConnectionNumber>& connections) override;
  Status SendBroadcastMessage(const std::string& text, std::span<const ConnectionNumber> connections,
                              std::vector<std::uint8_t>& results) override;

  Status FileServerFileCopy(int source_handle, int target_handle, std::uint64_t source_offset,
                            std::uint64_t target_offset, std::uint64_t byte_count,
                            std::uint64_t& bytes_copied) override;

  Status GetInternetAddress(ConnectionNumber connection, NetworkNumber& network, NodeAddress& node,
                            std::uint16_t& socket) override;

  ResolvedPath ResolvePath(std::string_view dos_path) override;
  std::vector<BroadcastMessage> TakeBroadcastMessages() override;
  Status ReadConnectionTable(ConnectionTable& table) override;

 private:
  // The attachment calls go to: the preferred one while it is held, else the default.
  std::optional<Attachment> CurrentAttachment(const WorkstationState& state) const;
  // Reads the shell state and the attachment calls go to; kSuccess or kNotAttached.
  Status LocateServer(WorkstationState& state, Attachment& attachment) const;
  // The bindery of the server the calls go to, when it answers bindery requests.
  // server_dir, when given, receives the server's directory.
  Status AnsweringBindery(std::shared_ptr<const BinderyFile>& bindery, std::filesystem::path* server_dir = nullptr);

  std::filesystem::path workstation_dir_;
  ConnectionId preferred_connection_ = 0;
  BinderyCache bindery_cache_;
  // This client's parsed shell file and server settings, asked for dozens
  // of times a start; another client keeps its own.
  mutable KeptFile<WorkstationState> kept_shell_file_;
  mutable KeptFile<ServerSettings> kept_server_settings_;
};

}  // namespace net
