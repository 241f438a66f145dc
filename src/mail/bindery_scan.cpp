// The recipient table's bindery side: scan steps, group members, the build.
#include "mail/user_table.h"
#include "net/names.h"
#include "net/netware_client.h"
#include "text/hex_id.h"

namespace mail {
namespace {

bool ParseType(std::string_view text, std::uint16_t& type) {
  if (text.size() != 4) return false;
  const auto parsed = text::ParseHexId(text);
  if (!parsed) return false;
  type = static_cast<std::uint16_t>(parsed.value());
  return true;
}

// The object type as 4 hex digits ("0001").
std::string TypeText(std::uint16_t type) { return text::HexId8(type).substr(4); }

// One scan step; the server's answer, kSuccess when an object was found.
net::Status ScanStep(net::NetWareClient& client, std::string& name, std::string& type, std::string& last_id) {
  std::uint16_t type_value = 0;
  const auto previous = text::ParseHexId(last_id);
  if (!ParseType(type, type_value) || !previous) {
    type = kEndOfScanType;
    return net::kNoSuchObject;
  }
  net::ObjectId id = previous.value();
  net::BinderyObject found;
  const net::Status status = client.ScanBinderyObject(name, type_value, id, found);
  if (status != net::kSuccess) {
    type = kEndOfScanType;
    return status;
  }
  name = net::CutAtNul(found.name);
  type = TypeText(found.type);
  last_id = text::HexId8(found.id);
  return status;
}

// Runs one scan of `type` for at most `steps` steps, calling add(name, type,
// id). False when the scan ended on an error rather than at the end of the
// bindery or the step limit.
template <typename Add>
bool Scan(net::NetWareClient& client, std::string_view type, int steps, Add add) {
  std::string last_id(kScanStartId);
  for (int step = 0; step < steps; ++step) {
    std::string name = "*";
    std::string found_type(type);
    const net::Status status = ScanStep(client, name, found_type, last_id);
    if (status == net::kNoSuchObject) return true;
    if (status != net::kSuccess) return false;
    add(name, found_type, last_id);
  }
  return true;
}

}  // namespace

void ScanBinderyEntry(net::NetWareClient& client, std::string& name, std::string& type, std::string& last_id) {
  ScanStep(client, name, type, last_id);
}

std::string ReadGroupMembers(net::NetWareClient& client, std::string_view type, std::string_view name,
                             std::string_view property) {
  std::uint16_t type_value = 0;
  if (name.empty() || property.empty() || !ParseType(type, type_value)) return {};
  std::string members;
  // The segment number is one byte: a server that claims more after 255
  // segments is not followed into a loop.
  for (unsigned segment = 1; segment <= 255; ++segment) {
    net::PropertySegment value{};
    std::uint8_t more = 0;
    std::uint8_t flags = 0;
    if (client.ReadPropertyValue(std::string(name), type_value, std::string(property),
                                 static_cast<std::uint8_t>(segment), value, more, flags) != net::kSuccess) {
      return {};
    }
    for (std::size_t i = 0; i < value.size(); i += 4) {
      // Two digits a byte, in the order the property holds them.
      const std::uint32_t id = (static_cast<std::uint32_t>(value[i]) << 24) |
                               (static_cast<std::uint32_t>(value[i + 1]) << 16) |
                               (static_cast<std::uint32_t>(value[i + 2]) << 8) | value[i + 3];
      members += text::HexId8(id);
      members += ' ';
    }
    if (more == 0) break;
  }
  return members;
}

UserTableScan ScanUserTable(net::NetWareClient& client, const std::string& sys_drive) {
  ExcludedNames hidden;
  const net::ResolvedPath ini = client.ResolvePath(sys_drive + std::string(kNovellIniPath));
  if (ini.ok) hidden = ReadExcludedNamesFile(ini.host_path);
  return ScanUserTable(client, hidden);
}

UserTableScan ScanUserTable(net::NetWareClient& client, const ExcludedNames& hidden) {
  UserTableScan scan;
  UserTable& table = scan.table;
  const bool users = Scan(client, kUserType, kMaxUserScanSteps,
                          [&](const std::string& name, const std::string&, const std::string& id) {
                            if (!hidden.Hides(name)) table.push_back({FitDisplayName(name), id, {}, name});
                          });
  const bool groups = Scan(
      client, kGroupType, kMaxGroupScanSteps,
      [&](const std::string& name, const std::string& type, const std::string& id) {
        std::string members = ReadGroupMembers(client, type, name, kGroupMembersProperty);
        if (!hidden.Hides(name)) {
          table.push_back({FitDisplayName(std::string(kGroupPrefix) + name), id, std::move(members), name});
        }
      });
  scan.complete = users && groups;
  SortUserTable(table);
  return scan;
}

UserTable BuildUserTable(net::NetWareClient& client, const std::string& sys_drive) {
  return ScanUserTable(client, sys_drive).table;
}

UserTable BuildUserTable(net::NetWareClient& client, const ExcludedNames& hidden) {
  return ScanUserTable(client, hidden).table;
}

}  // namespace mail
