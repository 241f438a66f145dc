/*
 * Works out which host owner, group, mode and ACL the folders and files of an emulated NetWare
 * server need, then either checks an entry against that or changes the files to match.
 * ReadRightsTable builds the expectations from the server's settings, its recorded host accounts
 * and the bindery. CheckRightsEntry compares one entry and changes nothing, while FixServerRights
 * builds the table itself and walks it. Both judge owner and mode with the same two helpers, so
 * what one accepts the other leaves as it is. Accounts that cannot be resolved travel in the
 * table's unresolved list instead of stopping the run.
 */
#include "net/server_rights.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "net/bindery.h"
#include "net/files.h"
#include "net/host_rights.h"
#include "net/server.h"
#include "posix/fd.h"
#include "posix/status.h"
#include "text/hex_id.h"

namespace net {

namespace fs = std::filesystem;

namespace {

constexpr ObjectId kSupervisorId = 1;
// The server's own files: the administrator writes them, members read
// them; others' read does no harm in a folder they cannot enter.
constexpr mode_t kStateFileMode = 0640;
constexpr mode_t kOthersRead = 0004;
constexpr mode_t kOwnerOnlyFile = 0600;

// "1003 (carol)", or the number alone for an id without an account.
std::string AccountText(uid_t uid) {
  // pw_name points into this buffer, so it has to outlive the building of the text. A failed
  // lookup, a too small buffer included, falls through to the bare number.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return std::to_string(uid) + " (" + entry.pw_name + ")";
  }
  return std::to_string(uid);
}

// With owner 1003, an object of uid 0 passes where root_may_own is set and fails elsewhere.
bool OwnerRight(const RightsEntry& entry, uid_t uid) { return uid == entry.owner || (entry.root_may_own && uid == 0); }

// Drops the file type and the tolerated bits and wants an exact match on the rest, so extra rights
// fail just as missing ones do. With mode 0640 and 0004 tolerated, 0644 becomes 0640 and passes,
// while 0660 fails. A bit must not be in both mode and tolerated, or nothing could match.
bool ModeRight(const RightsEntry& entry, mode_t mode) { return (mode & 07777 & ~entry.tolerated) == entry.mode; }

// Opens relative below root with O_PATH, following no link on the way or
// at the end; -1 with errno set otherwise.
posix::UniqueFd OpenInside(int root, const fs::path& relative) {
  // Starts from a duplicate, so root stays open for the caller. An empty relative path skips the
  // loop and yields the server directory itself.
  posix::UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (auto part = relative.begin(); part != relative.end() && current.ok(); ++part) {
    const bool last = std::next(part) == relative.end();
    // openat runs before the assignment replaces current, so the parent is still open at that
    // point. O_DIRECTORY makes a link among the inner parts fail. The last part goes without it,
    // and O_PATH with O_NOFOLLOW then opens a link as the link itself, so the caller must test for
    // that.
    current = posix::UniqueFd(
        ::openat(current.get(), part->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY)));
  }
  return current;
}

}  // namespace

std::string ModeText(mode_t mode) {
  // The mask caps the value at 7777 octal, so four digits and the NUL fit.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

Result<RightsTable> ReadRightsTable(const fs::path& server_dir) {
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  if (settings->host_group.empty()) {
    return Error{"Server " + settings->name + " has no host group: its folders carry no rights of host accounts."};
  }
  auto group = FindHostGroup(settings->host_group);
  if (!group) return Error{group.error()};
  auto accounts = ReadHostUsers(server_dir);
  if (!accounts) return Error{accounts.error()};
  auto bindery = LoadBindery(server_dir);
  if (!bindery) return Error{bindery.error()};

  RightsTable table;
  // Stays 0 when SUPERVISOR has no recorded host account or that account is not found; the state
  // entries then ask for root as owner.
  uid_t administrator = 0;
  if (const auto supervisor = accounts->find(kSupervisorId); supervisor != accounts->end()) {
    if (auto account = FindHostUser(supervisor->second)) {
      administrator = account->uid;
    } else {
      table.unresolved.emplace_back("the administrator (SUPERVISOR)", account.error());
    }
  }
  // Only files tolerate others' read; a directory's mode must match exactly.
  const auto state = [&](const fs::path& relative, std::string label, bool directory, mode_t mode) {
    RightsEntry entry;
    entry.relative = relative;
    entry.label = std::move(label);
    entry.directory = directory;
    entry.mode = mode;
    entry.tolerated = directory ? 0 : kOthersRead;
    entry.owner = administrator;
    entry.root_may_own = true;
    entry.group = group.value();
    table.entries.push_back(std::move(entry));
  };
  // Members read the state and the volume; logins and broadcasts create
  // their own files in CONN and MSG, and the sticky bit keeps them from
  // others'; set-group-id keeps every new file in the server's group.
  state("", "the server directory", true, 02750);
  state("SERVER.INI", "SERVER.INI", false, kStateFileMode);
  state("BINDERY", "BINDERY", false, kStateFileMode);
  state("HOSTUSERS", "HOSTUSERS", false, kStateFileMode);
  state("CONN", "CONN", true, 03770);
  state("MSG", "MSG", true, 03770);
  for (const char* folder : {"SYS", "SYS/MAIL", "SYS/PUBLIC", "SYS/SYSTEM", "SYS/LOGIN"}) {
    state(folder, folder, true, 02750);
  }

  // A user without a usable host account gets an unresolved line and no entries, since there is no
  // uid to name as owner. The loop then goes on with the next user.
  for (const auto& object : bindery->objects) {
    if (object.type != kObjectTypeUser) continue;
    const std::string id = text::HexId(object.id);
    const std::string where = "SYS:MAIL\\" + id;
    const std::string label = "mail directory of " + object.name + " (" + where + ")";
    const auto account_name = accounts->find(object.id);
    if (account_name == accounts->end()) {
      table.unresolved.emplace_back(label, "has no host account recorded");
      continue;
    }
    auto account = FindHostUser(account_name->second);
    if (!account) {
      table.unresolved.emplace_back(label, account.error());
      continue;
    }
    const fs::path mail = fs::path("SYS") / "MAIL" / id;
    RightsEntry box;
    box.relative = mail;
    box.label = label;
    box.mode = kDropBoxMode;
    box.owner = account->uid;
    box.group = group.value();
    // Makes both the check and the repair look at the default ACL as well as owner, group and
    // mode.
    box.drop_box = true;
    table.entries.push_back(box);
    // The owner's own files in a folder others write into.
    for (const auto& [file, what] : {std::pair<std::string, std::string>{id + ".BOX", "mailbox"},
                                     {id + ".OWN", "lock file"},
                                     {id + ".JNL", "reading pass record"},
                                     {"$$$.NTS", "outgoing file"}}) {
      // These files may be absent without fault, hence required is off. No group is asked for, as
      // mode 0600 gives the group nothing.
      RightsEntry own;
      own.relative = mail / file;
      own.label = what + " of " + object.name + " (" + where + "\\" + file + ")";
      own.directory = false;
      own.required = false;
      own.mode = kOwnerOnlyFile;
      own.owner = account->uid;
      table.entries.push_back(std::move(own));
    }
  }
  return table;
}

EntryCheck CheckRightsEntry(const fs::path& server_dir, const RightsEntry& entry) {
  EntryCheck check;
  // Joining an empty path would add a trailing slash, and lstat would then follow a server
  // directory that is a symbolic link instead of reporting it.
  const fs::path path = entry.relative.empty() ? server_dir : server_dir / entry.relative;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Only ENOENT means absent. Any other errno goes to unreadable, because the entry's state is
    // then unknown rather than wrong.
    if (errno != ENOENT) check.unreadable = errno;
    else if (entry.required) check.faults.emplace_back("is missing");
    else check.missing = true;
    return check;
  }
  if (S_ISLNK(info.st_mode)) {
    check.faults.emplace_back("is a symbolic link (never followed; remove it)");
    return check;
  }
  // The second half catches what is neither kind: a FIFO in place of a file is no directory, so
  // the first comparison alone would let it pass.
  if (entry.directory != S_ISDIR(info.st_mode) || (!entry.directory && !S_ISREG(info.st_mode))) {
    check.faults.emplace_back(entry.directory ? "is not a directory" : "is not a regular file");
    return check;
  }
  // From here on faults add up, so one check can name owner, group and mode together. The tests
  // above return at once, as rights mean little on the wrong kind of object.
  if (!OwnerRight(entry, info.st_uid)) {
    check.faults.push_back("belongs to host uid " + AccountText(info.st_uid) + ", needs " + AccountText(entry.owner));
  }
  if (entry.group && info.st_gid != *entry.group) {
    check.faults.push_back("has host group " + std::to_string(info.st_gid) + ", needs " + std::to_string(*entry.group));
  }
  if (!ModeRight(entry, info.st_mode)) {
    check.faults.push_back("has mode " + ModeText(info.st_mode) + ", needs " + ModeText(entry.mode));
  }
  if (entry.drop_box) {
    int error = 0;
    if (auto fault = DropBoxAclFault(path, entry.owner, &error)) {
      // Missing ACL support is flagged apart from a wrong ACL, so the caller can tell "cannot see"
      // from "needs repair".
      if (NoAcls(error)) check.acl_unseen = true;
      else check.acl_fault = std::move(fault);
    }
  }
  return check;
}

// An entry that cannot be handled is reported and skipped, but a failed chown, chmod or ACL write
// returns at once and keeps the changes already made. A later run passes over entries that are
// already right.
Outcome FixServerRights(const fs::path& server_dir, const std::function<void(const std::string&)>& report) {
  struct stat info {};
  // lstat makes a symbolic link fail either test, so the directory and its SERVER.INI must both be
  // the real thing before anything is touched.
  if (::lstat(server_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      ::lstat((server_dir / "SERVER.INI").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Error{server_dir.string() + " is not an emulated NetWare server (no SERVER.INI): nothing changed."};
  }
  auto table = ReadRightsTable(server_dir);
  if (!table) return Error{table.error()};
  const posix::UniqueFd root(::open(server_dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.ok()) return FileError("open", server_dir, posix::Status::Failed("open", errno));
  bool left_alone = false;
  const auto leave = [&](const std::string& label, const std::string& why) {
    report(label + ": left alone - " + why);
    left_alone = true;
  };
  for (const auto& [label, why] : table->unresolved) leave(label, why);
  for (const auto& entry : table->entries) {
    const posix::UniqueFd fd = OpenInside(root.get(), entry.relative);
    if (!fd.ok()) {
      // An optional file that does not exist needs no repair, so it does not count as left alone.
      if (errno == ENOENT && !entry.required) continue;
      leave(entry.label, errno == ENOENT ? std::string("is missing (nwemu user add or server create makes it)")
                         : errno == ELOOP || errno == ENOTDIR ? std::string("a symbolic link is on the way to it")
                                                              : posix::ErrorText(errno));
      continue;
    }
    if (::fstat(fd.get(), &info) != 0) {
      leave(entry.label, posix::ErrorText(errno));
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      leave(entry.label, "is a symbolic link (remove it)");
      continue;
    }
    if (entry.directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
      leave(entry.label, entry.directory ? "is not a directory" : "is not a regular file");
      continue;
    }
    // The opened object itself, through its descriptor: no name is looked
    // up again, so nothing swapped in meanwhile is changed.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    const bool owner_wrong = !OwnerRight(entry, info.st_uid);
    const bool group_wrong = entry.group && info.st_gid != *entry.group;
    // Ownership comes before the mode: a chown after the chmod could clear the set-group-id bit
    // just set.
    if (owner_wrong || group_wrong) {
      // Goes through the /proc name because fchown and fchmod refuse an O_PATH descriptor. An id
      // of -1 keeps that half, so a wrong group alone does not touch the owner.
      if (::chown(self.c_str(), owner_wrong ? entry.owner : static_cast<uid_t>(-1),
                  group_wrong ? *entry.group : static_cast<gid_t>(-1)) != 0) {
        return FileError("change the owner of", server_dir / entry.relative, posix::Status::Failed("chown", errno));
      }
      // Both reports print the old ids, so they must come before info is refreshed.
      if (owner_wrong) report(entry.label + ": owner " + AccountText(info.st_uid) + " -> " + AccountText(entry.owner));
      if (group_wrong) {
        report(entry.label + ": group " + std::to_string(info.st_gid) + " -> " + std::to_string(*entry.group));
      }
      (void)::fstat(fd.get(), &info);  // chown may clear set-id bits
    }
    // Judges the mode as it stands after any chown, so set-id bits lost there are restored here.
    // The exact mode is written: a SERVER.INI at 0664 becomes 0640 and loses the tolerated read
    // bit too, while one at 0644 is not touched.
    if (!ModeRight(entry, info.st_mode)) {
      if (::chmod(self.c_str(), entry.mode) != 0) {
        return FileError("set the mode of", server_dir / entry.relative, posix::Status::Failed("chmod", errno));
      }
      report(entry.label + ": mode " + ModeText(info.st_mode) + " -> " + ModeText(entry.mode));
    }
    if (entry.drop_box) {
      int error = 0;
      // The ACL is written only when it differs, so a drop box that is already right adds no
      // report. Without ACL support the entry counts as left alone, even though its owner and mode
      // may have been set above.
      if (DropBoxAclFault(self, entry.owner, &error)) {
        if (NoAcls(error)) {
          leave(entry.label, "the file system or this mount keeps no ACLs: set the default ACL on the file server");
          continue;
        }
        if (auto set = SetDropBoxAcl(self, entry.owner); !set) return set;
        report(entry.label + ": default ACL -> user:" + AccountText(entry.owner) +
               ":rw-, nothing for group and others");
      }
    }
  }
  // The repairs made stay in place; the error tells the caller that the server does not yet match
  // the table in full.
  if (left_alone) return Error{"Some entries were left alone (see the lines above)."};
  return {};
}

}  // namespace net
