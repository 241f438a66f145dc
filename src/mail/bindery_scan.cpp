// The recipient table's bindery side: scan steps, group members, the build.
#include <cstdio>

#include "mail/user_table.h"
#include "net/names.h"
#include "net/netware_client.h"

namespace mail {
namespace {

bool ParseType(std::string_view text, std::uint16_t& type) {
  if (text.size() != 4) return false;
  const auto parsed = net::ParseHex32(text);
  if (!parsed) return false;
  type = static_cast<std::uint16_t>(parsed.value());
  return true;
}

// Upper-case hex, zero padded to `digits`.
std::string Hex(unsigned value, int digits) {
  char text[9];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Runs one scan of `type` for at most `steps` steps, calling add(name, type, id).
template <typename Add>
void Scan(net::NetWareClient& client, std::string_view type, int steps, Add add) {
  std::string last_id(kScanStartId);
  for (int step = 0; step < steps; ++step) {
    std::string name = "*";
    std::string found_type(type);
    ScanBinderyEntry(client, name, found_type, last_id);
    if (found_type == kEndOfScanType) return;
    add(name, found_type, last_id);
  }
}

}  // namespace

void ScanBinderyEntry(net::NetWareClient& client, std::string& name, std::string& type,
                      std::string& last_id) {
  std::uint16_t type_value = 0;
  const auto previous = net::ParseHex32(last_id);
  if (!ParseType(type, type_value) || !previous) {
    type = kEndOfScanType;
    return;
  }
  net::ObjectId id = previous.value();
  net::BinderyObject found;
  if (client.ScanBinderyObject(name, type_value, id, found) != net::kSuccess) {
    type = kEndOfScanType;
    return;
  }
  name = net::CutAtNul(found.name);
  type = Hex(found.type, 4);
  last_id = net::HexId8(found.id);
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
      for (std::size_t b = 0; b < 4; ++b) members += Hex(value[i + b], 2);
      members += ' ';
    }
    if (more == 0) break;
  }
  return members;
}

UserTable BuildUserTable(net::NetWareClient& client, const std::string& sys_drive) {
  ExcludedNames hidden;
  const net::ResolvedPath ini = client.ResolvePath(sys_drive + std::string(kNovellIniPath));
  if (ini.ok) hidden = ReadExcludedNamesFile(ini.host_path);
  return BuildUserTable(client, hidden);
}

UserTable BuildUserTable(net::NetWareClient& client, const ExcludedNames& hidden) {
  UserTable table;
  Scan(client, kUserType, kMaxUserScanSteps,
       [&](const std::string& name, const std::string&, const std::string& id) {
         if (!hidden.Hides(name)) table.push_back({FitDisplayName(name), id, {}});
       });
  Scan(client, kGroupType, kMaxGroupScanSteps,
       [&](const std::string& name, const std::string& type, const std::string& id) {
         std::string members = ReadGroupMembers(client, type, name, kGroupMembersProperty);
         if (!hidden.Hides(name)) {
           table.push_back({FitDisplayName(std::string(kGroupPrefix) + name), id, std::move(members)});
         }
       });
  SortUserTable(table);
  return table;
}

}  // namespace mail
