#pragma once
// The recipient table: every user and group of the server's bindery, minus the
// names the administrator hides in \PUBLIC\Novell.INI, sorted by display name.

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace net {
class NetWareClient;
}

namespace mail {

inline constexpr std::size_t kDisplayNameWidth = 25;
inline constexpr std::string_view kGroupPrefix = "[Grp] ";
inline constexpr int kMaxUserScanSteps = 300;
inline constexpr int kMaxGroupScanSteps = 51;
inline constexpr std::string_view kUserType = "0001";
inline constexpr std::string_view kGroupType = "0002";
inline constexpr std::string_view kEndOfScanType = "0000";
inline constexpr std::string_view kScanStartId = "FFFFFFFF";
inline constexpr std::string_view kGroupMembersProperty = "GROUP_MEMBERS";
// Relative to SysDrive.
inline constexpr std::string_view kNovellIniPath = "\\PUBLIC\\Novell.INI";

struct UserRow {
  std::string DisplayName;   // 25 bytes, blank padded or cut
  std::string ObjectId;      // 8 upper-case hex digits, zero padded
  std::string GroupMembers;  // empty for users; "XXXXXXXX " per member id for groups
  // The whole bindery name (a login name may be longer than the display
  // width): connections are looked up by it. Empty in hand-built rows.
  std::string BinderyName = {};

  // A group whose member list could not be read looks like a user, on purpose:
  // the send sequence then treats its own id as a recipient.
  bool IsGroupRow() const { return !GroupMembers.empty(); }
  // The login name as delivery wants it: display name without trailing blanks.
  std::string TrimmedName() const;
};

using UserTable = std::vector<UserRow>;

// Names hidden from the recipient table: the lines of the [Mailer] sections
// of Novell.INI that hold no "=". Each line is one whole name.
class ExcludedNames {
 public:
  ExcludedNames() = default;
  explicit ExcludedNames(std::vector<std::string> names) : names_(std::move(names)) {}

  // Whole-name match, ignoring ASCII case as the bindery does.
  bool Hides(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
};

ExcludedNames ReadExcludedNames(std::istream& ini);
// No file (or an unreadable one) hides nothing.
ExcludedNames ReadExcludedNamesFile(const std::string& host_path);

// Blank padded or cut to the display width.
std::string FitDisplayName(std::string_view text);

// Ascending by the bytes of DisplayName; a bubble sort, so equal names keep
// their order.
void SortUserTable(UserTable& table);

// One step of a bindery scan. All three are text in and out: the name pattern
// ("*"), the object type as 4 hex digits and the previous object id as 8 hex
// digits ("FFFFFFFF" to start). Any failure sets the type to "0000".
void ScanBinderyEntry(net::NetWareClient& client, std::string& name, std::string& type, std::string& last_id);

// Member id text of a set property: per 128-byte segment, 32 ids of 8 hex
// digits and one blank each. Empty when any read fails.
std::string ReadGroupMembers(net::NetWareClient& client, std::string_view type, std::string_view name,
                             std::string_view property);

// Scans users (at most 300 steps) and groups (at most 51), leaves out hidden
// names and sorts the rows. `sys_drive` is the drive (e.g. "F:") that reaches SYS:.
UserTable BuildUserTable(net::NetWareClient& client, const std::string& sys_drive);
// The same, with the hidden names given.
UserTable BuildUserTable(net::NetWareClient& client, const ExcludedNames& hidden);

// The table and whether it is whole: false when a scan ended on a server
// error part-way rather than at the end of the bindery (the window ends
// such a scan silently; a tool says that the list may be incomplete).
struct UserTableScan {
  UserTable table;
  bool complete = true;
};
UserTableScan ScanUserTable(net::NetWareClient& client, const std::string& sys_drive);
UserTableScan ScanUserTable(net::NetWareClient& client, const ExcludedNames& hidden);

// The row (0-based) of the user or group called `name`, ignoring ASCII case,
// or -1. A group matches "[Grp] NAME", or plain NAME when no user has it.
int FindUserRow(const UserTable& table, std::string_view name);

}  // namespace mail
