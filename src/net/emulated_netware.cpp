/*
 * Answers NetWare client calls from files on the host instead of from a network. A typical call
 * parses the workstation file, picks an attachment with CurrentAttachment (the preferred
 * connection, else the default) and then reads settings, bindery, connection records or volume
 * paths from that attachment's server directory. LocateServer and AnsweringBindery bundle these
 * first steps for the calls that need them. Calls that change drive mappings make their lookup and
 * edit inside one UpdateWorkstation callback. Output parameters are cleared before the first check
 * that can fail, so an early return leaves no old values in them.
 */
#include "net/emulated_netware.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "net/bindery.h"
#include "net/files.h"
#include "net/host_rights.h"
#include "net/names.h"
#include "net/paths.h"
#include "net/server.h"
#include "text/ascii.h"

namespace net {

namespace fs = std::filesystem;

namespace {

// The shell this emulation reports (a 3.26 workstation shell).
constexpr std::uint8_t kShellMajor = 3;
constexpr std::uint8_t kShellMinor = 26;
constexpr std::uint8_t kShellRevision = 0;

// The workstation shell's socket, in wire order.
constexpr std::uint8_t kShellSocket[2] = {0x40, 0x03};

// Must stay in capitals: ReadPropertyValue compares it with the caller's name after converting
// that to upper case.
constexpr std::string_view kGroupMembers = "GROUP_MEMBERS";
constexpr std::uint8_t kSetProperty = 0x02;
constexpr std::uint8_t kObjectSecurity = 0x31;  // read: logged in; write: supervisor
constexpr std::uint16_t kMaxVolumes = 1;

// Writes the high byte first, so 250 (0x00FA) becomes 00 FA. Both bytes must fit: a field that
// would cross the end of the buffer is left out whole, never half written.
void PutHighFirst16(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > buffer.size()) return;
  buffer[offset] = static_cast<std::uint8_t>(value >> 8);
  buffer[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// An offset past the end is ignored, which lets GetServerInformation fill a short buffer without
// checking each field itself.
void PutByte(std::span<std::uint8_t> buffer, std::size_t offset, std::uint8_t value) {
  if (offset < buffer.size()) buffer[offset] = value;
}

// The bindery setting matters only for major version 4; a server with major 3 answers whatever the
// setting says.
bool ServerAnswersBindery(const ServerSettings& settings) { return settings.major != 4 || settings.bindery; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Exactly one letter may stand before the colon: "G:X" is a drive path, while "SYS:X" is not
// because its second character is 'Y'. ResolvePath relies on this to tell drives from volumes.
bool IsDrivePath(std::string_view path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':'; }

// Only the argument is converted to upper case, so the letters stored in state.drives must already
// be capitals. The result points into state.drives and is valid only until that vector changes.
const DriveMapping* FindDrive(const WorkstationState& state, char letter) {
  for (const auto& drive : state.drives) {
    if (drive.letter == text::UpperAscii(letter)) return &drive;
  }
  return nullptr;
}

// The drive holding a directory handle, on the given connection first.
const DriveMapping* FindHandle(const WorkstationState& state, ConnectionId connection_id, DirectoryHandle handle) {
  // A handle number alone does not identify a drive, as two connections may use the same one. If
  // handle 3 exists on connections 1 and 2 and the caller passes 2, the drive on 2 wins even when
  // the other comes first; this pointer keeps the first match elsewhere as a fallback.
  const DriveMapping* any = nullptr;
  for (const auto& drive : state.drives) {
    if (drive.handle != handle) continue;
    if (drive.connection_id == connection_id) return &drive;
    if (!any) any = &drive;
  }
  return any;
}

// A directory reached through a directory handle: the attachment that holds
// the handle and the components below SYS:.
struct HandleLocation {
  // Points into the WorkstationState that was searched, so that state must outlive the location
  // and keep its attachments unchanged.
  const Attachment* attachment = nullptr;
  std::vector<std::string> components;
};

// handle's directory followed by the relative path; kSuccess or why not.
Status LocateThroughHandle(const WorkstationState& state, ConnectionId current, DirectoryHandle handle,
                           std::string_view relative_path, HandleLocation& location) {
  // The handle may belong to a connection other than the current one, so the attachment is looked
  // up from the drive found and not taken from the caller.
  const auto* base = FindHandle(state, current, handle);
  if (!base) return kInvalidHandle;
  location.attachment = FindAttachment(state, base->connection_id);
  auto base_path = ParseVolumePath(base->path);
  auto relative = ParseComponents(relative_path);
  // A drive whose connection is no longer attached is reported as an invalid path too;
  // kInvalidHandle is kept for a handle that no drive has.
  if (!location.attachment || !base_path || !relative) return kInvalidPath;
  location.components = std::move(base_path->components);
  // The relative part is appended below the handle's directory: base A, B and relative C give A,
  // B, C. An empty relative list leaves the base directory itself.
  location.components.insert(location.components.end(), relative->begin(), relative->end());
  return kSuccess;
}

}  // namespace

std::vector<ConnectionNumber> ConnectionTable::NumbersOf(std::string_view object_name, std::uint16_t object_type,
                                                         std::uint16_t max_connections) const {
  // Text after a NUL takes no part in the comparison, the same cut that the bindery lookups make.
  const std::string wanted = CutAtNul(object_name);
  std::vector<ConnectionNumber> numbers;
  for (const auto& entry : entries) {
    // Tested before adding, so a limit of 0 gives an empty list. Entries are taken in table order,
    // which ReadConnectionTable fills by ascending number.
    if (numbers.size() >= max_connections) break;
    if (entry.object_type == object_type && text::EqualsIgnoringAsciiCase(entry.object_name, wanted)) {
      numbers.push_back(entry.number);
    }
  }
  return numbers;
}

EmulatedNetWare::EmulatedNetWare(fs::path workstation_dir) : workstation_dir_(std::move(workstation_dir)) {}

// Returns a copy, so the result stays valid after the state is changed or destroyed. A preferred
// id that is not attached is passed over but not forgotten: it takes effect again as soon as an
// attachment with that id is in the state.
std::optional<Attachment> EmulatedNetWare::CurrentAttachment(const WorkstationState& state) const {
  if (const auto* preferred = FindAttachment(state, preferred_connection_)) return *preferred;
  if (const auto* primary = FindAttachment(state, state.default_connection)) return *primary;
  return std::nullopt;
}

// An unreadable workstation file and a workstation without a usable attachment both give
// kNotAttached. In the second case state has already been overwritten, so callers should use the
// outputs only on kSuccess.
Status EmulatedNetWare::LocateServer(WorkstationState& state, Attachment& attachment) const {
  auto read = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!read) return kNotAttached;
  state = std::move(read.value());
  const auto current = CurrentAttachment(state);
  if (!current) return kNotAttached;
  attachment = *current;
  return kSuccess;
}

// The settings are checked before the bindery is loaded, so a server that does not answer bindery
// requests gives kBinderyUnavailable without its bindery being read. The shared pointer keeps the
// loaded objects alive while the caller holds it, and pointers returned by Find must not outlive
// it.
Status EmulatedNetWare::AnsweringBindery(std::shared_ptr<const BinderyFile>& bindery, fs::path* server_dir) {
  WorkstationState state;
  Attachment attachment;
  if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
  auto settings = ReadServerSettings(attachment.server_dir, &kept_server_settings_);
  if (!settings) return kIoError;
  if (!ServerAnswersBindery(settings.value())) return kBinderyUnavailable;
  if (server_dir) *server_dir = attachment.server_dir;
  bindery = bindery_cache_.Load(attachment.server_dir);
  return bindery ? kSuccess : kIoError;
}

// Success is 1 and failure 0 here, the reverse of the calls that return a Status. A readable
// workstation file is all that is needed; no attachment has to exist.
int EmulatedNetWare::GetNetWareShellVersion(std::uint8_t& major, std::uint8_t& minor, std::uint8_t& revision) {
  major = minor = revision = 0;
  if (!ReadWorkstation(workstation_dir_, &kept_shell_file_)) return 0;
  major = kShellMajor;
  minor = kShellMinor;
  revision = kShellRevision;
  return 1;
}

// 0 stands for "no connection", whether the file could not be read or nothing is attached.
ConnectionNumber EmulatedNetWare::GetConnectionNumber() {
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return 0;
  const auto attachment = CurrentAttachment(state.value());
  return attachment ? attachment->number : 0;
}

Status EmulatedNetWare::GetConnectionInformation(ConnectionNumber connection, ConnectionInformation& information) {
  information = {};
  WorkstationState state;
  Attachment attachment;
  if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
  // Any connection number may be asked for, not just our own; the token comparison below applies
  // only to our own number.
  const auto record = ReadConnection(attachment.server_dir, connection);
  if (!record) return kBadStationNumber;
  // Our own number taken over by another login (after ours was cleared):
  // this station is no longer logged in.
  if (connection == attachment.number && record->token != attachment.token) {
    return kBadStationNumber;
  }
  information.object_name = record->object_name;
  information.object_type = record->object_type;
  information.object_id = record->object_id;
  information.login_time = record->login_time;
  return kSuccess;
}

// The client library answered with the preferred connection while it was
// set and attached, as every other call of this program goes there too.
ConnectionId EmulatedNetWare::GetDefaultConnectionID() {
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return 0;
  const auto current = CurrentAttachment(state.value());
  return current ? current->id : 0;
}

// Searches for the given id directly, so the preferred connection has no influence on the answer.
Status EmulatedNetWare::GetFileServerName(ConnectionId connection_id, std::string& server_name) {
  server_name.clear();
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return kNotAttached;
  const auto* attachment = FindAttachment(state.value(), connection_id);
  if (!attachment) return kNotAttached;
  auto settings = ReadServerSettings(attachment->server_dir, &kept_server_settings_);
  if (!settings) return kIoError;
  server_name = settings->name;
  return kSuccess;
}

// An unreadable workstation file counts as "not in use".
int EmulatedNetWare::IsConnectionIDInUse(ConnectionId connection_id) {
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  return state && FindAttachment(state.value(), connection_id) ? 1 : 0;
}

// The id is not checked here. CurrentAttachment looks it up on each call and falls back to the
// default connection when it is not attached.
void EmulatedNetWare::SetPreferredConnectionID(ConnectionId connection_id) { preferred_connection_ = connection_id; }

Status EmulatedNetWare::GetServerInformation(std::span<std::uint8_t> buffer) {
  // Clearing first also provides the zero bytes after a name shorter than its field, and leaves an
  // all-zero buffer when the server cannot be reached.
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  WorkstationState state;
  Attachment attachment;
  if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
  auto settings = ReadServerSettings(attachment.server_dir, &kept_server_settings_);
  if (!settings) return kIoError;
  const std::string& name = settings->name;
  // Longer names are cut at kMaxNameLength so they cannot run into the fields that follow.
  for (std::size_t i = 0; i < name.size() && i < kMaxNameLength; ++i) {
    PutByte(buffer, kServerNameOffset + i, static_cast<std::uint8_t>(name[i]));
  }
  PutByte(buffer, kNetWareVersionOffset, settings->major);
  PutByte(buffer, kNetWareSubVersionOffset, settings->minor);
  PutHighFirst16(buffer, kMaxConnectionsOffset, kMaxConnectionNumbers);
  auto in_use = CountConnections(attachment.server_dir);
  // A failed count is reported as 0 connections in use instead of failing the whole call, since
  // the other fields are still valid.
  PutHighFirst16(buffer, kConnectionsInUseOffset, static_cast<std::uint16_t>(in_use ? in_use.value() : 0));
  PutHighFirst16(buffer, kMaxVolumesOffset, kMaxVolumes);
  PutByte(buffer, kRevisionLevelOffset, 0);
  return kSuccess;
}

// The returned Status is the kind of drive, not an error code: 0 means that the letter has no
// usable mapping, and failures to read the state give 0 as well.
Status EmulatedNetWare::GetDriveInformation(std::uint8_t drive, ConnectionId& connection_id, DirectoryHandle& handle) {
  connection_id = 0;
  handle = 0;
  // Drives are numbered from 0 for A to 25 for Z, so 6 becomes 'G' below.
  if (drive > 25) return 0;
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return 0;
  const auto* mapping = FindDrive(state.value(), static_cast<char>('A' + drive));
  // A mapping left behind by a connection that is no longer attached counts as no mapping.
  if (!mapping || !FindAttachment(state.value(), mapping->connection_id)) return 0;
  connection_id = mapping->connection_id;
  handle = mapping->handle;
  return mapping->temporary ? kDriveTemporary : kDrivePermanent;
}

Status EmulatedNetWare::GetDirectoryPath(DirectoryHandle handle, std::string& path) {
  path.clear();
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return kNotAttached;
  const auto attachment = CurrentAttachment(state.value());
  // Without a current attachment, connection 0 is tried first and then a drive with this handle on
  // whatever connection has one.
  const auto* mapping = FindHandle(state.value(), attachment ? attachment->id : ConnectionId{0}, handle);
  // Handle 0 is refused even if a drive should carry it, because 0 stands for "no handle"
  // throughout this class.
  if (handle == 0 || !mapping) return kInvalidHandle;
  path = mapping->path;
  return kSuccess;
}

// With directory_handle 0 the path must be a full volume path; otherwise it is relative to that
// handle's directory. On success the letter is mapped to the directory under a new handle,
// replacing any mapping the letter had.
Status EmulatedNetWare::AllocTemporaryDirectoryHandle(DirectoryHandle directory_handle, const std::string& path,
                                                      char drive_letter, DirectoryHandle& new_handle,
                                                      std::uint8_t& effective_rights) {
  new_handle = 0;
  effective_rights = 0;
  if (!IsDriveLetter(drive_letter)) return kInvalidDrive;
  const char letter = text::UpperAscii(drive_letter);
  // The callback's Error carries only text, so the NetWare code for the caller travels through
  // this captured variable.
  Status status = kSuccess;
  const auto outcome = UpdateWorkstation(workstation_dir_, [&](WorkstationState& state) -> Outcome {
    const auto attachment = CurrentAttachment(state);
    if (!attachment) {
      status = kNotAttached;
      return Error{"not attached"};
    }
    std::vector<std::string> components;
    ConnectionId connection_id = attachment->id;
    fs::path server_dir = attachment->server_dir;
    if (directory_handle == 0) {
      auto parsed = ParseVolumePath(path);
      // A path naming a server is refused, because the new handle is made on the current
      // attachment and the name would otherwise be ignored.
      if (!parsed || !parsed->server.empty()) {
        status = kInvalidPath;
        return Error{"bad path"};
      }
      components = std::move(parsed->components);
    } else {
      HandleLocation location;
      status = LocateThroughHandle(state, attachment->id, directory_handle, path, location);
      if (status != kSuccess) return Error{"bad handle or path"};
      components = std::move(location.components);
      // The starting handle may have been found on another connection. The new drive must take
      // that connection and its server directory, or the path would be looked up on the wrong
      // server.
      connection_id = location.attachment->id;
      server_dir = location.attachment->server_dir;
    }
    const auto host_path = HostPathOnVolume(server_dir, components, VolumeTarget::kDirectory);
    std::error_code error;
    if (!host_path) {
      status = kInvalidPath;
      return Error{host_path.error()};
    }
    const fs::path& host = host_path.value();
    // The overload with an error code does not throw; a directory that cannot be examined counts
    // as missing.
    if (!fs::is_directory(host, error)) {
      status = kInvalidPath;
      return Error{"no such directory"};
    }
    // Removed before a free handle is sought, so the replaced drive no longer occupies one and
    // each letter keeps a single mapping. It comes after the path checks because directory_handle
    // may refer to the very drive being replaced.
    std::erase_if(state.drives, [&](const DriveMapping& d) { return d.letter == letter; });
    const DirectoryHandle handle = FreeDirectoryHandle(state, connection_id);
    if (handle == 0) {
      status = kNoMoreHandles;
      return Error{"no handles"};
    }
    // Process ids are reused, so the start time is stored with the id to tell this process from a
    // later one with the same number.
    const long pid = CurrentProcessId();
    state.drives.push_back(
        {letter, connection_id, handle, FormatVolumePath(components), true, pid, ProcessStartTime(pid)});
    // Keeps the drives in letter order, since the new one was added at the end.
    std::sort(state.drives.begin(), state.drives.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
    new_handle = handle;
    effective_rights = HostDirectoryRights(host);
    return {};
  });
  // A failure that left status untouched did not come from the checks in the callback but from the
  // update itself, and is reported as an I/O error.
  if (!outcome && status == kSuccess) status = kIoError;
  return status;
}

Status EmulatedNetWare::DeallocateDirectoryHandle(DirectoryHandle handle) {
  Status status = kSuccess;
  const auto outcome = UpdateWorkstation(workstation_dir_, [&](WorkstationState& state) -> Outcome {
    const auto attachment = CurrentAttachment(state);
    const auto* mapping = FindHandle(state, attachment ? attachment->id : ConnectionId{0}, handle);
    if (handle == 0 || !mapping) {
      status = kInvalidHandle;
      return Error{"bad handle"};
    }
    // Copied because mapping points into state.drives, whose elements erase_if moves while it
    // runs. Removal goes by letter and not by handle, as another connection may have a drive with
    // the same handle number.
    const char letter = mapping->letter;
    std::erase_if(state.drives, [&](const DriveMapping& d) { return d.letter == letter; });
    return {};
  });
  if (!outcome && status == kSuccess) status = kIoError;
  return status;
}

// With handle 0 the path goes through ResolvePath, so drive paths, volume paths and plain host
// paths are all accepted. With a handle the path is relative to that handle's directory.
Status EmulatedNetWare::GetEffectiveDirectoryRights(DirectoryHandle handle, const std::string& path,
                                                    std::uint8_t& rights) {
  rights = 0;
  fs::path host;
  if (handle == 0) {
    auto resolved = ResolvePath(path);
    if (!resolved.ok) return kInvalidPath;
    host = resolved.host_path;
    struct stat info {};
    // lstat looks at the last component itself, whereas is_directory below would follow a link and
    // report on its target.
    if (::lstat(host.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return kInvalidPath;
  } else {
    WorkstationState state;
    Attachment attachment;
    if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
    HandleLocation location;
    if (Status found = LocateThroughHandle(state, attachment.id, handle, path, location); found != kSuccess) {
      return found;
    }
    auto host_path = HostPathOnVolume(location.attachment->server_dir, location.components, VolumeTarget::kDirectory);
    if (!host_path) return kInvalidPath;
    host = std::move(host_path.value());
  }
  std::error_code error;
  // Both branches meet here, so a path that leads to a plain file or to nothing gives kInvalidPath
  // with rights still 0.
  if (!fs::is_directory(host, error)) return kInvalidPath;
  rights = HostDirectoryRights(host);
  return kSuccess;
}

// Returns one object per call, with previous_id as the cursor. The caller begins with kStartScan
// and repeats with the updated id until kNoSuchObject; previous_id changes only when an object is
// found.
Status EmulatedNetWare::ScanBinderyObject(const std::string& pattern, std::uint16_t object_type, ObjectId& previous_id,
                                          BinderyObject& found) {
  found = {};
  std::shared_ptr<const BinderyFile> bindery;
  if (Status loaded = AnsweringBindery(bindery); loaded != kSuccess) return loaded;
  const std::string wanted = CutAtNul(pattern);
  for (const auto& object : bindery->objects) {  // ascending id
    // Works because the objects are sorted by id: with ids 1, 5 and 9 and a cursor of 5, the scan
    // goes on at 9. The object with the cursor's id need not exist any more, so a deletion between
    // calls does not break the scan.
    if (previous_id != kStartScan && object.id <= previous_id) continue;
    if (object_type != kObjectTypeWild && object.type != object_type) continue;
    if (!MatchesPattern(wanted, object.name)) continue;
    found.name = object.name;
    found.type = object.type;
    found.id = object.id;
    found.has_properties = 0xFF;
    found.flags = 0;
    found.security = kObjectSecurity;
    previous_id = object.id;
    return kSuccess;
  }
  return kNoSuchObject;
}

Status EmulatedNetWare::ReadPropertyValue(const std::string& object_name, std::uint16_t object_type,
                                          const std::string& property_name, std::uint8_t segment,
                                          PropertySegment& value, std::uint8_t& more_segments,
                                          std::uint8_t& property_flags) {
  value.fill(0);
  more_segments = 0;
  property_flags = 0;
  std::shared_ptr<const BinderyFile> bindery;
  if (Status loaded = AnsweringBindery(bindery); loaded != kSuccess) return loaded;
  const auto* object = bindery->Find(CutAtNul(object_name), object_type);
  if (!object) return kNoSuchObject;
  const std::string property = text::UpperAscii(CutAtNul(property_name));
  // The member list of a group is the only property offered; any other name or object type has
  // none.
  if (property != kGroupMembers || object->type != kObjectTypeGroup) return kNoSuchProperty;
  const std::vector<ObjectId>& ids = object->members;
  // Rounds up, so one id more than kIdsPerSegment needs a second segment. The minimum of 1 lets an
  // empty group answer segment 1 with zeros instead of kNoSuchSegment.
  const std::size_t segments = std::max<std::size_t>(1, (ids.size() + kIdsPerSegment - 1) / kIdsPerSegment);
  if (segment == 0 || segment > segments) return kNoSuchSegment;
  // Segments count from 1: segment 1 starts at index 0 and segment 2 at index kIdsPerSegment. The
  // check above rules out segment 0, which would make the subtraction wrap.
  const std::size_t first = (segment - 1u) * kIdsPerSegment;
  // Stops at the last member; slots after it keep the zeros from the fill at the top.
  for (std::size_t slot = 0; slot < kIdsPerSegment && first + slot < ids.size(); ++slot) {
    const ObjectId id = ids[first + slot];
    // Ids are stored high byte first on every host: 0x01020304 becomes 01 02 03 04.
    value[slot * 4 + 0] = static_cast<std::uint8_t>(id >> 24);
    value[slot * 4 + 1] = static_cast<std::uint8_t>(id >> 16);
    value[slot * 4 + 2] = static_cast<std::uint8_t>(id >> 8);
    value[slot * 4 + 3] = static_cast<std::uint8_t>(id);
  }
  // With two segments this is 0xFF for segment 1 and 0 for segment 2, which ends the caller's
  // loop.
  more_segments = segment < segments ? 0xFF : 0;
  property_flags = kSetProperty;
  return kSuccess;
}

// Matches connections by object id after finding the object in the bindery. An unknown name
// therefore gives kNoSuchObject, while a known object without connections gives kSuccess and an
// empty list.
Status EmulatedNetWare::GetObjectConnectionNumbers(const std::string& object_name, std::uint16_t object_type,
                                                   std::uint16_t max_connections,
                                                   std::vector<ConnectionNumber>& connections) {
  connections.clear();
  std::shared_ptr<const BinderyFile> bindery;
  fs::path server_dir;
  if (Status loaded = AnsweringBindery(bindery, &server_dir); loaded != kSuccess) return loaded;
  const auto* object = bindery->Find(CutAtNul(object_name), object_type);
  if (!object) return kNoSuchObject;
  auto records = ListConnections(server_dir);
  if (!records) return kIoError;
  for (const auto& record : records.value()) {  // ascending number
    if (connections.size() >= max_connections) break;
    if (record.object_id == object->id) connections.push_back(record.number);
  }
  return kSuccess;
}

// Reads all connections once, so that ConnectionTable::NumbersOf can answer many names without
// further file access. The bindery contents are not used, but passing through AnsweringBindery
// makes this call fail in the same cases as GetObjectConnectionNumbers.
Status EmulatedNetWare::ReadConnectionTable(ConnectionTable& table) {
  table.entries.clear();
  std::shared_ptr<const BinderyFile> bindery;
  fs::path server_dir;
  if (Status loaded = AnsweringBindery(bindery, &server_dir); loaded != kSuccess) return loaded;
  auto records = ListConnections(server_dir);
  if (!records) return kIoError;
  table.entries.reserve(records->size());
  for (auto& record : records.value()) {  // ascending number
    table.entries.push_back({record.number, record.object_id, record.object_type, std::move(record.object_name)});
  }
  return kSuccess;
}

Status EmulatedNetWare::SendBroadcastMessage(const std::string& text, std::span<const ConnectionNumber> connections,
                                             std::vector<std::uint8_t>& results) {
  // Each result starts as a failure, so an early return or a message that could not be queued
  // needs no further handling. results[i] belongs to connections[i].
  results.assign(connections.size(), static_cast<std::uint8_t>(kBadStationNumber));
  WorkstationState state;
  Attachment attachment;
  if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    if (QueueBroadcast(attachment.server_dir, connections[i], text)) results[i] = 0;
  }
  // Means only that a server was located; whether a message was queued for a station is told by
  // its entry in results.
  return kSuccess;
}

// Copies between two open file descriptors, first with copy_file_range and, where that is not
// possible, by reading and writing. bytes_copied is kept up to date, so after a failure it tells
// how much was completed.
Status EmulatedNetWare::FileServerFileCopy(int source_handle, int target_handle, std::uint64_t source_offset,
                                           std::uint64_t target_offset, std::uint64_t byte_count,
                                           std::uint64_t& bytes_copied) {
  bytes_copied = 0;
  // Explicit offsets are passed to each system call, so the descriptors' own file positions are
  // neither used nor moved.
  auto in = static_cast<off_t>(source_offset);
  auto out = static_cast<off_t>(target_offset);
  bool kernel_copy = true;
  while (bytes_copied < byte_count) {
    // At most 1 GiB is asked for at a time: 2.5 GiB takes requests of 1, 1 and 0.5 GiB if each is
    // met in full.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(byte_count - bytes_copied, 1u << 30));
    if (kernel_copy) {
      // A server-side copy where the file system can (NFS 4.2), else in the kernel.
      const ssize_t copied = ::copy_file_range(source_handle, &in, target_handle, &out, want, 0);
      if (copied > 0) {
        bytes_copied += static_cast<std::uint64_t>(copied);
        continue;
      }
      if (copied == 0) break;  // the source ended early
      if (errno == EINTR) continue;
      // These errors mean that the kernel cannot copy between this pair of files, not that the
      // data is bad. The plain loop then goes on from the current offsets, keeping what was
      // already copied; any other error ends the call.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
        return kIoError;
      }
      kernel_copy = false;
    }
    char buffer[64 * 1024];
    const ssize_t got = ::pread(source_handle, buffer, std::min(want, sizeof buffer), in);
    if (got < 0) {
      if (errno == EINTR) continue;
      return kIoError;
    }
    if (got == 0) break;
    ssize_t written_total = 0;
    // pwrite may accept less than it was given: after 4096 of 65536 bytes, the next round writes
    // the remaining 61440 from the advanced buffer position and offset.
    while (written_total < got) {
      const ssize_t written = ::pwrite(target_handle, buffer + written_total,
                                       static_cast<std::size_t>(got - written_total), out);
      if (written < 0) {
        if (errno == EINTR) continue;
        return kIoError;
      }
      written_total += written;
      out += written;
    }
    in += got;
    // Counted only once the whole chunk is written; a write error halfway leaves that chunk out of
    // the total.
    bytes_copied += static_cast<std::uint64_t>(got);
  }
  // A source that ends before byte_count is an error even though no system call failed. A
  // byte_count of 0 succeeds without touching either file.
  return bytes_copied == byte_count ? kSuccess : kIoError;
}

Status EmulatedNetWare::GetInternetAddress(ConnectionNumber connection, NetworkNumber& network, NodeAddress& node,
                                           std::uint16_t& socket) {
  network = {};
  node = {};
  socket = 0;
  WorkstationState state;
  Attachment attachment;
  if (Status located = LocateServer(state, attachment); located != kSuccess) return located;
  auto settings = ReadServerSettings(attachment.server_dir, &kept_server_settings_);
  if (!settings) return kIoError;
  // The connection must exist: its record supplies the node, while the network number comes from
  // the server's settings and the socket is the same for all stations.
  const auto record = ReadConnection(attachment.server_dir, connection);
  if (!record) return kBadStationNumber;
  network = {static_cast<std::uint8_t>(settings->network >> 24), static_cast<std::uint8_t>(settings->network >> 16),
             static_cast<std::uint8_t>(settings->network >> 8), static_cast<std::uint8_t>(settings->network)};
  node = record->node;
  // Copies the bytes as they are, so socket holds wire order in memory and not a host number; on a
  // little-endian machine it reads as 0x0340.
  std::memcpy(&socket, kShellSocket, sizeof socket);
  return kSuccess;
}

// Turns a drive path, a volume path or a plain host path into a host path. On failure ok is not
// set and error holds a text for the user.
ResolvedPath EmulatedNetWare::ResolvePath(std::string_view dos_path) {
  ResolvedPath result;
  // C-level file calls stop at a NUL and would open a different, shorter path than the one given.
  if (dos_path.find('\0') != std::string_view::npos) {
    result.error = "The path contains a NUL character.";
    return result;
  }
  const bool drive = IsDrivePath(dos_path);
  if (!drive && !HasVolume(dos_path)) {
    result.ok = true;  // a host path: the user's own disk
    result.host_path = std::string(dos_path);
    return result;
  }
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) {
    result.error = state.error();
    return result;
  }
  const Attachment* attachment = nullptr;
  std::vector<std::string> components;
  if (drive) {
    const auto* mapping = FindDrive(state.value(), dos_path[0]);
    if (!mapping || !(attachment = FindAttachment(state.value(), mapping->connection_id))) {
      result.error = std::string("Drive ") + text::UpperAscii(dos_path[0]) + ": is not mapped.";
      return result;
    }
    // As in DOS, "G:\X" starts at the volume's root and "G:X" in the
    // directory the drive is mapped to.
    const std::string_view rest = dos_path.substr(2);
    const bool from_root = !rest.empty() && (rest.front() == '\\' || rest.front() == '/');
    auto base = ParseVolumePath(mapping->path);
    auto relative = ParseComponents(rest);
    if (!base || !relative) {
      result.error = !base ? base.error() : relative.error();
      return result;
    }
    // With G: mapped to directory A\B, "G:C" gives A, B, C, while "G:\C" drops the base and gives
    // C.
    if (!from_root) components = std::move(base->components);
    components.insert(components.end(), relative->begin(), relative->end());
  } else {
    auto parsed = ParseVolumePath(dos_path);
    if (!parsed) {
      result.error = parsed.error();
      return result;
    }
    if (parsed->server.empty()) {
      if (const auto current = CurrentAttachment(state.value())) {
        // Looked up again by id because current is a copy that ends with this if statement, while
        // attachment is still needed after it and must point into state.
        attachment = FindAttachment(state.value(), current->id);
      }
    } else {
      for (const auto& candidate : state->attachments) {
        // The comparison is exact, so both names must already be in the same letter case.
        if (AttachedServerName(candidate) == parsed->server) attachment = &candidate;
      }
    }
    if (!attachment) {
      result.error = parsed->server.empty() ? std::string("This workstation is not logged in.")
                                            : "This workstation is not attached to server " + parsed->server + ".";
      return result;
    }
    components = std::move(parsed->components);
  }
  auto host = HostPathOnVolume(attachment->server_dir, components);
  if (!host) {
    result.error = host.error();
    return result;
  }
  result.ok = true;
  result.host_path = host->string();
  return result;
}

// Collects from every attachment, not just the current one, and labels each message with its
// server. An unreadable workstation file yields an empty list, not an error.
std::vector<BroadcastMessage> EmulatedNetWare::TakeBroadcastMessages() {
  std::vector<BroadcastMessage> messages;
  auto state = ReadWorkstation(workstation_dir_, &kept_shell_file_);
  if (!state) return messages;
  for (const auto& attachment : state->attachments) {
    // The token goes along with the number because a number can pass to another login, as
    // GetConnectionInformation also allows for.
    auto texts = TakeBroadcasts(attachment.server_dir, attachment.number, attachment.token);
    // Most polls find nothing: the server's settings are read only for a message.
    if (texts.empty()) continue;
    const std::string server_name = AttachedServerName(attachment);
    for (auto& text : texts) messages.push_back({server_name, attachment.number, std::move(text)});
  }
  return messages;
}

}  // namespace net
