/*
 * Turns host permissions into the rights a NetWare server promised, and keeps the list that ties
 * bindery ids to host accounts. A drop box is set up in three steps, ownership, mode, then default
 * ACL, and CheckDropBox compares a directory with the same owner, group and mode. ReadDefaultAcl
 * is the single interpreter of ACL entries, so setup and DropBoxAclFault share one view of a file
 * system that keeps none. No state is held between calls: each one asks the kernel, the account
 * database or the HOSTUSERS file again.
 */
#include "net/host_rights.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "net/files.h"
#include "net/server_rights.h"
#include "posix/status.h"
#include "text/hex_id.h"

namespace net {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostUsersMagic = "NWEMU-HOSTUSERS 1";

fs::path HostUsersPath(const fs::path& server_dir) { return server_dir / "HOSTUSERS"; }

// What the default ACL of directory gives: whether owner reads what is
// created in it, and whether anybody else but its creator does.
struct DefaultAclReads {
  bool owner = false;
  bool others = false;
};

// An empty result means the ACL could not be read, with the errno in error. A directory that
// merely lacks a default ACL is no failure: libacl then returns an ACL without entries, and both
// answers come out false.
std::optional<DefaultAclReads> ReadDefaultAcl(const fs::path& directory, uid_t owner, int* error) {
  acl_t acl = ::acl_get_file(directory.c_str(), ACL_TYPE_DEFAULT);
  if (acl == nullptr) {
    *error = errno;
    return std::nullopt;
  }
  *error = 0;
  // The mask starts as granting because an ACL without named users or groups may have no mask
  // entry. Entries come in no assumed order, so the mask is applied only after the loop.
  bool owner_reads = false, group_class_reads = false, other_reads = false, mask_reads = true;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t permissions;
    if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) continue;
    const bool reads = ::acl_get_perm(permissions, ACL_READ) == 1;
    if (tag == ACL_MASK) mask_reads = reads;
    if (tag == ACL_OTHER) other_reads = reads;
    if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) group_class_reads = group_class_reads || reads;
    // A named user other than owner counts with the groups, since both are limited by the mask.
    // The ACL_USER_OBJ entry is left out on purpose: in a new file it stands for the creator.
    if (tag == ACL_USER) {
      void* qualifier = ::acl_get_qualifier(entry);
      const bool is_owner = qualifier != nullptr && *static_cast<uid_t*>(qualifier) == owner;
      ::acl_free(qualifier);
      if (is_owner) owner_reads = owner_reads || reads;
      else group_class_reads = group_class_reads || reads;
    }
  }
  ::acl_free(acl);
  // The mask does not limit ACL_OTHER, so that one is added unmasked. For owner 1000,
  // "user:1000:rw-,group::---,mask::rw-,other::---" gives owner true and others false; with
  // mask::--- both are false.
  return DefaultAclReads{owner_reads && mask_reads, (group_class_reads && mask_reads) || other_reads};
}

// getpwnam_r or getgrnam_r for name; the entry or why not.
template <typename Entry>
Result<Entry> LookUpHost(std::string_view name, std::string_view what,
                         int (*lookup)(const char*, Entry*, char*, std::size_t, Entry**)) {
  std::vector<char> buffer(65536);
  Entry entry{};
  Entry* found = nullptr;
  const std::string wanted(name);
  const int error = lookup(wanted.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    return Error{"There is no host " + std::string(what) + " \"" + wanted + "\"" +
                 (error != 0 ? ": " + posix::ErrorText(error) : std::string("."))};
  }
  // The copy's string pointers still point into buffer, which ends here. Callers may therefore use
  // only the numeric members, which is why FindHostUser takes the name from its own argument.
  return entry;
}

}  // namespace

Result<HostAccount> FindHostUser(std::string_view name) {
  auto entry = LookUpHost<passwd>(name, "account", ::getpwnam_r);
  if (!entry) return Error{entry.error()};
  return HostAccount{entry->pw_uid, entry->pw_gid, std::string(name)};
}

Result<gid_t> FindHostGroup(std::string_view name) {
  auto entry = LookUpHost<group>(name, "group", ::getgrnam_r);
  if (!entry) return Error{entry.error()};
  return entry->gr_gid;
}

std::string RunningHostUser() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return entry.pw_name;
  }
  // An effective uid without an account entry is possible, so the name falls back to USER and at
  // last to the uid in digits; the result is never empty.
  const char* user = std::getenv("USER");
  return user && *user ? user : std::to_string(::geteuid());
}

posix::Status SetDefaultAcl(const fs::path& directory, const std::string& acl_text) {
  // A failure stays one even where libacl leaves errno at 0.
  const auto failed = [](const char* step, int error) {
    return posix::Status::Failed(step, error != 0 ? error : EINVAL);
  };
  acl_t acl = ::acl_from_text(acl_text.c_str());
  if (acl == nullptr) return failed("acl_from_text", errno);
  const int result = ::acl_set_file(directory.c_str(), ACL_TYPE_DEFAULT, acl);
  // Saved before acl_free, which may change errno.
  const int error = errno;
  ::acl_free(acl);
  if (result != 0) return failed("acl_set_file", error);
  return {};
}

Outcome ShareWithGroup(const fs::path& path, gid_t group, mode_t mode) {
  // A uid of -1 leaves the owner alone. The group changes before the mode, so the new group bits
  // are never granted to the former group.
  if (::lchown(path.c_str(), static_cast<uid_t>(-1), group) != 0) {
    return FileError("give to the server's host group", path, posix::Status::Failed("chown", errno));
  }
  if (::chmod(path.c_str(), mode) != 0) {
    return FileError("set the mode of", path, posix::Status::Failed("chmod", errno));
  }
  return {};
}

// The default ACL of a drop box: the creator keeps what it made, the owner
// of the directory may read and remove it, nobody else sees anything.
Outcome SetDropBoxAcl(const fs::path& directory, uid_t owner) {
  const posix::Status set = SetDefaultAcl(
      directory, "user::rw-,user:" + std::to_string(owner) + ":rw-,group::---,mask::rw-,other::---");
  if (set) return {};
  // The step name tells a text that libacl could not parse from a directory that refused the ACL.
  return FileError(std::string_view(set.step) == "acl_from_text" ? "build the ACL of" : "set the default ACL of",
                   directory, set);
}

std::optional<std::string> DropBoxAclFault(const fs::path& directory, uid_t owner, int* error) {
  const auto reads = ReadDefaultAcl(directory, owner, error);
  if (!reads) {
    return NoAcls(*error) ? std::string("shows no ACLs (the file system or this mount keeps none)")
                          : "has no readable default ACL (" + posix::ErrorText(*error) + ")";
  }
  // Only the first fault is reported: a missing owner entry hides that others can read as well.
  if (!reads->owner) return std::string("has no default ACL giving its owner what is delivered");
  if (reads->others) return std::string("has a default ACL by which others read what is delivered");
  return std::nullopt;
}

bool NoAcls(int error) { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

Outcome MakeDropBox(const fs::path& directory, uid_t owner, gid_t group, std::string* note) {
  struct stat info {};
  // lstat does not follow a link, so a symbolic link to a directory is refused here too.
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Error{directory.string() + " is not a directory."};
  }
  if (::lchown(directory.c_str(), owner, group) != 0) {
    return FileError("give the mail directory to its host account:", directory, posix::Status::Failed("chown", errno));
  }
  if (::chmod(directory.c_str(), kDropBoxMode) != 0) {
    return FileError("set the mode of", directory, posix::Status::Failed("chmod", errno));
  }
  auto acl = SetDropBoxAcl(directory, owner);
  if (!acl) {
    // The Outcome of SetDropBoxAcl is not examined for its errno, so the ACL is read again to
    // learn one. Only an error meaning "no ACLs here" is tolerated, with the mode alone as
    // protection; any other result, a successful read included, returns the first failure.
    int error = 0;
    (void)ReadDefaultAcl(directory, owner, &error);
    if (!NoAcls(error)) return acl;
    if (note) {
      *note = "The file system of " + directory.string() +
              " has no ACLs: its owner cannot read what others deliver unless senders create "
              "their files readable by the server's host group, and then every member of that "
              "group may open a waiting file whose name it guesses.";
    }
  }
  return {};
}

std::vector<std::string> CheckDropBox(const fs::path& directory, uid_t owner, gid_t group) {
  RightsEntry entry;
  entry.label = directory.string();
  entry.mode = kDropBoxMode;
  entry.owner = owner;
  entry.group = group;
  entry.drop_box = true;
  // Faults found by the general check come first; the ACL and reading problems it reports in
  // separate fields are appended as further lines.
  EntryCheck check = CheckRightsEntry(directory, entry);
  if (check.unreadable != 0) check.faults.push_back("cannot be read: " + posix::ErrorText(check.unreadable));
  if (check.acl_unseen) check.faults.emplace_back("shows no ACLs (the file system or this mount keeps none)");
  if (check.acl_fault) check.faults.push_back(*check.acl_fault);
  return check.faults;
}

std::uint8_t HostDirectoryRights(const fs::path& directory) {
  // Asks with the effective ids, as the kernel would on a real access; faccessat without
  // AT_EACCESS uses the real ones. A combined mode such as R_OK | X_OK succeeds only when both are
  // granted.
  const auto allowed = [&](int mode) { return ::faccessat(AT_FDCWD, directory.c_str(), mode, AT_EACCESS) == 0; };
  std::uint8_t rights = 0;
  // Read and search alone give 0x45. Write and search in a directory without the sticky bit add
  // 0x9A, together 0xDF; kRightParental is never reported.
  if (allowed(R_OK | X_OK)) rights |= kRightRead | kRightOpen | kRightFileScan;
  if (allowed(W_OK | X_OK)) {
    rights |= kRightWrite | kRightCreate;
    // In a sticky directory only its owner (or root) removes or renames
    // what others made there.
    struct stat info {};
    const bool sticky = ::stat(directory.c_str(), &info) == 0 && (info.st_mode & S_ISVTX) != 0;
    if (!sticky || ::geteuid() == 0 || info.st_uid == ::geteuid()) {
      rights |= kRightDelete | kRightModify;
    }
  }
  return rights;
}

Result<std::map<ObjectId, std::string>> ReadHostUsers(const fs::path& server_dir) {
  std::map<ObjectId, std::string> accounts;
  struct stat info {};
  // A missing file means no user has a host account yet. Other lstat errors fall through to
  // ReadWholeFile.
  if (::lstat(HostUsersPath(server_dir).c_str(), &info) != 0 && errno == ENOENT) return accounts;
  auto content = ReadWholeFile(HostUsersPath(server_dir), 1024 * 1024);
  if (!content) return Error{content.error()};
  std::string_view rest = content.value();
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    if (first) {
      if (line != kHostUsersMagic) return Error{HostUsersPath(server_dir).string() + " is damaged."};
      first = false;
      continue;
    }
    // Splits at the first blank only, so an account name may itself contain blanks. A missing
    // blank, an unparsable id or an empty name rejects the whole file rather than losing one
    // entry.
    const auto space = line.find(' ');
    const auto id = text::ParseHexId(line.substr(0, space));
    if (space == std::string_view::npos || !id || space + 1 == line.size()) {
      return Error{HostUsersPath(server_dir).string() + " is damaged."};
    }
    // A repeated id keeps its last line.
    accounts[*id] = std::string(line.substr(space + 1));
  }
  return accounts;
}

Outcome WriteHostUsers(const fs::path& server_dir, const std::map<ObjectId, std::string>& accounts) {
  std::string content(kHostUsersMagic);
  content += '\n';
  // The map yields ascending ids, so equal contents give identical files.
  for (const auto& [id, name] : accounts) content += text::HexId8(id) + " " + name + "\n";
  return ReplaceFile(HostUsersPath(server_dir), content, 0640);
}

}  // namespace net
