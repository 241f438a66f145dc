// The rights table of a server with a host group: every folder and file
// whose host owner, group, mode and default ACL keep the promises the file
// server gave. nwemu check names each entry that is wrong; nwemu check
// --fix gives each its rights, and touches nothing else.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/result.h"

namespace net {

struct RightsEntry {
  std::filesystem::path relative;  // below the server directory; empty: the directory itself
  std::string label;               // "CONN", "mail directory of ALICE (SYS:MAIL\1A2B3)"
  bool directory = true;
  bool required = true;  // false: a file that exists only at times (a mailbox before the first start)
  mode_t mode = 0;       // the mode it needs, and the one --fix gives it
  mode_t tolerated = 0;  // bits it may have beyond mode (others' read in a folder closed to them)
  uid_t owner = 0;
  bool root_may_own = false;  // the server's own state, which root changes too
  std::optional<gid_t> group;
  bool drop_box = false;  // a mail directory: its default ACL gives the owner what is delivered
};

struct RightsTable {
  std::vector<RightsEntry> entries;  // parents before what they hold
  // Users whose entries cannot be named (no host account): label and why.
  std::vector<std::pair<std::string, std::string>> unresolved;
};

// The table of a server with a host group, from its settings, bindery and
// host accounts. An error for a server without a host group.
Result<RightsTable> ReadRightsTable(const std::filesystem::path& server_dir);

struct EntryCheck {
  std::vector<std::string> faults;       // "has mode 0777, needs 3770", ...
  int unreadable = 0;                    // errno when the entry could not be looked at
  bool missing = false;                  // an optional entry that is not there
  bool acl_unseen = false;               // a drop box whose ACL this mount does not show
  std::optional<std::string> acl_fault;  // what is wrong with a drop box's default ACL
};

// Looks at one entry without following a link.
EntryCheck CheckRightsEntry(const std::filesystem::path& server_dir, const RightsEntry& entry);

// "0640": a mode as the table and the messages write it.
std::string ModeText(mode_t mode);

// Gives every entry of the table its owner, group, mode and default ACL,
// reporting each change (and each entry it must leave alone) as one line.
// Refuses a directory that is not a server; never follows a link, in the
// entry or on the way to it.
Outcome FixServerRights(const std::filesystem::path& server_dir, const std::function<void(const std::string&)>& report);

}  // namespace net
