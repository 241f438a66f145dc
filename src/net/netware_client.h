// net::NetWareClient: the NetWare workstation client operations the program
// calls, under their NetWare names and with NetWare's status values.
//
// Conventions kept from the client library:
// - A status of 0 is success unless an operation says otherwise
//   (GetNetWareShellVersion: 0 = no shell; GetDriveInformation: 0 = drive not
//   mapped; IsConnectionIDInUse: 1 = in use).
// - Names travel in 48-byte buffers of NUL-terminated text; here they are
//   std::string already cut at the first NUL (at most 47 bytes).
// - Object ids are 32-bit; GROUP_MEMBERS segments hold them high byte first.
// - Connection ids (1..8) name a server attachment of this workstation;
//   connection numbers (1..250) name a login on one server.
//
// Beyond the client library, a running program needs two more operations,
// declared at the end of the class: ResolvePath (a DOS path on a mapped drive,
// such as "F:\MAIL\1A2B3\MAIL00.IN", to the host path of the file) and
// TakeBroadcastMessages (the broadcasts waiting for this station).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {

using ObjectId = std::uint32_t;
using ConnectionId = std::uint8_t;       // 1..8, a server attachment of this workstation
using ConnectionNumber = std::uint16_t;  // 1..250, a login on one server
using DirectoryHandle = std::uint8_t;    // 0 = none / absolute path
using Status = int;                      // NetWare completion code, 0 = success

inline constexpr std::size_t kNameBufferSize = 48;  // names hold at most 47 bytes
inline constexpr std::size_t kMaxNameLength = kNameBufferSize - 1;
inline constexpr ConnectionId kMaxConnectionIds = 8;
inline constexpr ConnectionNumber kMaxConnectionNumbers = 250;
inline constexpr ObjectId kStartScan = 0xFFFFFFFFu;  // previous id that starts a bindery scan

inline constexpr std::uint16_t kObjectTypeUser = 0x0001;
inline constexpr std::uint16_t kObjectTypeGroup = 0x0002;
inline constexpr std::uint16_t kObjectTypeWild = 0xFFFF;  // any type, in a scan

// Completion codes the emulation returns. Callers test 0 / non-zero only;
// the values are those the real server used for the same failure.
inline constexpr Status kSuccess = 0x00;
inline constexpr Status kNoSuchSegment = 0xEC;
inline constexpr Status kNoSuchProperty = 0xFB;
inline constexpr Status kNoSuchObject = 0xFC;  // also: end of a bindery scan
inline constexpr Status kBadStationNumber = 0xFD;
inline constexpr Status kInvalidPath = 0x9C;
inline constexpr Status kNoMoreHandles = 0x9D;
inline constexpr Status kInvalidHandle = 0x9B;
inline constexpr Status kInvalidDrive = 0x0F;
inline constexpr Status kIoError = 0xFF;
inline constexpr Status kNotAttached = 0x8801;       // no such connection id / no shell
inline constexpr Status kBinderyUnavailable = 0xFE;  // version 4 without bindery context
inline constexpr Status kNotSupported = 0x8802;      // an extra operation this client lacks

// GetDriveInformation status flags (non-zero = mapped).
inline constexpr Status kDrivePermanent = 0x01;
inline constexpr Status kDriveTemporary = 0x02;

// GetEffectiveDirectoryRights bits.
inline constexpr std::uint8_t kRightRead = 0x01;
inline constexpr std::uint8_t kRightWrite = 0x02;
inline constexpr std::uint8_t kRightOpen = 0x04;
inline constexpr std::uint8_t kRightCreate = 0x08;
inline constexpr std::uint8_t kRightDelete = 0x10;
inline constexpr std::uint8_t kRightParental = 0x20;
inline constexpr std::uint8_t kRightFileScan = 0x40;
inline constexpr std::uint8_t kRightModify = 0x80;

// NetWare login time: year (0-99, 80-99 = 1980s/90s, 0-79 = 2000s), month
// 1-12, day 1-31, hour, minute, second, weekday (0 = Sunday).
using LoginTime = std::array<std::uint8_t, 7>;

struct ConnectionInformation {
  std::string object_name;  // cut at the first NUL
  std::uint16_t object_type = 0;
  ObjectId object_id = 0;
  LoginTime login_time{};
};

// One object found by ScanBinderyObject.
struct BinderyObject {
  std::string name;  // cut at the first NUL
  std::uint16_t type = 0;
  ObjectId id = 0;
  std::uint8_t has_properties = 0;  // non-zero when the object has properties
  std::uint8_t flags = 0;           // 0 static, 1 dynamic
  std::uint8_t security = 0;        // read/write security levels, one nibble each
};

inline constexpr std::size_t kPropertySegmentSize = 128;
inline constexpr std::size_t kIdsPerSegment = kPropertySegmentSize / 4;  // 32
using PropertySegment = std::array<std::uint8_t, kPropertySegmentSize>;

// GetServerInformation layout: the first 74 bytes of the server information.
inline constexpr std::size_t kServerInformationSize = 74;
inline constexpr std::size_t kServerNameOffset = 0;          // 48 bytes, NUL padded
inline constexpr std::size_t kNetWareVersionOffset = 48;     // major version byte
inline constexpr std::size_t kNetWareSubVersionOffset = 49;  // minor version byte
inline constexpr std::size_t kMaxConnectionsOffset = 50;     // 2 bytes, high byte first
inline constexpr std::size_t kConnectionsInUseOffset = 52;   // 2 bytes, high byte first
inline constexpr std::size_t kMaxVolumesOffset = 54;         // 2 bytes, high byte first
inline constexpr std::size_t kRevisionLevelOffset = 56;

using NetworkNumber = std::array<std::uint8_t, 4>;  // wire order
using NodeAddress = std::array<std::uint8_t, 6>;    // wire order

// A broadcast taken from this station's queue.
struct BroadcastMessage {
  std::string server_name;
  ConnectionNumber connection = 0;  // the receiving connection
  std::string text;
};

// A DOS path resolved to the host file system.
struct ResolvedPath {
  bool ok = false;
  std::string host_path;  // set when ok
  std::string error;      // a clear reason when not ok
};

// Byte order reversal, used to show wire-order numbers.
constexpr std::uint32_t LongSwap(std::uint32_t value) {
  return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
         ((value & 0xFF000000u) >> 24);
}
constexpr std::uint16_t IntSwap(std::uint16_t value) {
  return static_cast<std::uint16_t>(((value & 0x00FFu) << 8) | ((value & 0xFF00u) >> 8));
}

// One logged-in connection of a server, as the connection table lists it.
struct ConnectionEntry {
  ConnectionNumber number = 0;
  ObjectId object_id = 0;
  std::uint16_t object_type = 0;
  std::string object_name;  // the bindery name, code page 1252, upper case
};

// The whole connection table of a server, ascending by number.
struct ConnectionTable {
  std::vector<ConnectionEntry> entries;

  // What GetObjectConnectionNumbers answers for the object, from the table.
  std::vector<ConnectionNumber> NumbersOf(std::string_view object_name, std::uint16_t object_type,
                                          std::uint16_t max_connections) const;
};

class NetWareClient {
 public:
  virtual ~NetWareClient() = default;

  // --- Shell and connections ---------------------------------------------

  // Non-zero when a usable shell is loaded (major, minor, revision filled);
  // 0 = no shell.
  virtual int GetNetWareShellVersion(std::uint8_t& major, std::uint8_t& minor, std::uint8_t& revision) = 0;

  // This station's connection number on the preferred server (the default
  // server until SetPreferredConnectionID); 0 = none.
  virtual ConnectionNumber GetConnectionNumber() = 0;

  // Who is logged in on a connection of the preferred server. Non-zero when
  // the connection is not (or no longer) logged in.
  virtual Status GetConnectionInformation(ConnectionNumber connection, ConnectionInformation& information) = 0;

  // The preferred connection id while it is set and attached, else the
  // default (primary) server's; 0 = none.
  virtual ConnectionId GetDefaultConnectionID() = 0;

  // The name of the server attached as a connection id. Non-zero when the id
  // is not in use (the name is then empty).
  virtual Status GetFileServerName(ConnectionId connection_id, std::string& server_name) = 0;

  // 1 when the connection id is held by this workstation, else 0.
  virtual int IsConnectionIDInUse(ConnectionId connection_id) = 0;

  // Later calls (connection numbers, bindery, server information, "SYS:"
  // paths with handle 0) go to this connection's server. Lasts for this
  // client object only, as it did for one program.
  virtual void SetPreferredConnectionID(ConnectionId connection_id) = 0;

  // Fills buffer (normally kServerInformationSize bytes) with the preferred
  // server's information: name, version bytes at offsets 48 and 49, ...
  virtual Status GetServerInformation(std::span<std::uint8_t> buffer) = 0;

  // --- Drives ------------------------------------------------------------

  // drive 0 (A) .. 25 (Z). 0 = not mapped; otherwise kDrivePermanent or
  // kDriveTemporary, with the drive's connection id and directory handle.
  virtual Status GetDriveInformation(std::uint8_t drive, ConnectionId& connection_id, DirectoryHandle& handle) = 0;

  // The path a directory handle points to, as "SYS:" or "SYS:MAIL\1A2B3".
  virtual Status GetDirectoryPath(DirectoryHandle handle, std::string& path) = 0;

  // Maps drive_letter to path (relative to directory_handle, or a volume
  // path such as "SYS:" with handle 0) on the preferred server, for as long
  // as this program runs. 0 = the letter now reaches the path.
  virtual Status AllocTemporaryDirectoryHandle(DirectoryHandle directory_handle, const std::string& path,
                                               char drive_letter, DirectoryHandle& new_handle,
                                               std::uint8_t& effective_rights) = 0;

  // Releases a mapping made by AllocTemporaryDirectoryHandle.
  virtual Status DeallocateDirectoryHandle(DirectoryHandle handle) = 0;

  // The caller's rights in a directory (handle 0 and a path such as
  // "SYS:\MAIL\1A2B3", or a mapped DOS path). 0 = success.
  virtual Status GetEffectiveDirectoryRights(DirectoryHandle handle, const std::string& path, std::uint8_t& rights) = 0;

  // --- Bindery -----------------------------------------------------------

  // The next object after previous_id (kStartScan to start) whose name
  // matches pattern ('*' and '?') and whose type is object_type
  // (kObjectTypeWild for any), in ascending id order. 0 = found (previous_id
  // is set to its id); non-zero = end of the scan.
  virtual Status ScanBinderyObject(const std::string& pattern, std::uint16_t object_type, ObjectId& previous_id,
                                   BinderyObject& found) = 0;

  // One 128-byte segment (1, 2, ...) of a set property such as
  // "GROUP_MEMBERS": 32 ids, high byte first, unused slots zero.
  // more_segments is non-zero while another segment follows.
  virtual Status ReadPropertyValue(const std::string& object_name, std::uint16_t object_type,
                                   const std::string& property_name, std::uint8_t segment, PropertySegment& value,
                                   std::uint8_t& more_segments, std::uint8_t& property_flags) = 0;

  // The connection numbers where an object is logged in, at most
  // max_connections of them, in ascending order.
  virtual Status GetObjectConnectionNumbers(const std::string& object_name, std::uint16_t object_type,
                                            std::uint16_t max_connections,
                                            std::vector<ConnectionNumber>& connections) = 0;

  // Queues text (cut at the first NUL and to 255 bytes) for each connection
  // in the list; results receives one code per connection (0 = queued,
  // kBadStationNumber = not logged in).
  virtual Status SendBroadcastMessage(const std::string& text, std::span<const ConnectionNumber> connections,
                                      std::vector<std::uint8_t>& results) = 0;

  // --- Files -------------------------------------------------------------

  // Copies byte_count bytes between two open files (POSIX descriptors) on the
  // server without passing the data through the program. 0 = all copied.
  virtual Status FileServerFileCopy(int source_handle, int target_handle, std::uint64_t source_offset,
                                    std::uint64_t target_offset, std::uint64_t byte_count,
                                    std::uint64_t& bytes_copied) = 0;

  // --- Addresses ---------------------------------------------------------

  // A connection's network number and node address (wire order), and its
  // socket as NetWare returns it (the two wire bytes in memory order, so
  // IntSwap gives the socket number).
  virtual Status GetInternetAddress(ConnectionNumber connection, NetworkNumber& network, NodeAddress& node,
                                    std::uint16_t& socket) = 0;

  // --- Beyond the client library -------------------------------------------

  // The host path of a DOS path. A path on a mapped drive ("F:\MAIL\X.IN")
  // resolves through the drive table onto the server's volume, every
  // component upper-cased: from the volume's root after a backslash, else
  // from the drive's directory ("G:X" on G: = SYS:PUBLIC is PUBLIC\X). A
  // path with a volume ("SYS:\MAIL") resolves on the preferred server; any
  // other path is a host path and passes unchanged.
  // On the volume, ".." components are refused; NUL is refused anywhere.
  virtual ResolvedPath ResolvePath(std::string_view dos_path) = 0;

  // Takes (removes and returns) the broadcasts waiting for this station's
  // connections, oldest first.
  virtual std::vector<BroadcastMessage> TakeBroadcastMessages() = 0;

  // Extra operation, not in the client library: every logged-in connection
  // of the server calls go to, read at once, so that a send notifies many
  // recipients with one read instead of one GetObjectConnectionNumbers each.
  // Answers and fails like GetObjectConnectionNumbers (kBinderyUnavailable,
  // kNotAttached, kIoError). A client without it answers kNotSupported:
  // fall back to GetObjectConnectionNumbers per recipient.
  virtual Status ReadConnectionTable(ConnectionTable& table) {
    table.entries.clear();
    return kNotSupported;
  }
};

}  // namespace net
