// Host accounts behind a server's users, and the host rights that give the
// promises the file server gave: a mail directory is a drop box (others of
// the server may create files in it; only its owner lists, reads and
// deletes them), the state folders carry the rights their operations need.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/netware_client.h"
#include "net/result.h"
#include "posix/status.h"

namespace net {

// Mode of a mail directory: the owner lists, reads and removes; the server's
// group may create files and link them in but neither list nor open the
// directory's names; the sticky bit keeps one sender from removing or
// renaming what another delivered.
inline constexpr mode_t kDropBoxMode = 01730;

struct HostAccount {
  uid_t uid = 0;
  gid_t gid = 0;  // primary group
  std::string name;
};
Result<HostAccount> FindHostUser(std::string_view name);
Result<gid_t> FindHostGroup(std::string_view name);
// The name of the account running this program.
std::string RunningHostUser();

// Gives directory to owner and group with kDropBoxMode and a default ACL
// by which every file created in it is readable and writable by the owner
// and by nobody else but its creator. note receives what a file system
// without ACLs exposes instead (then the directory keeps the mode alone).
Outcome MakeDropBox(const std::filesystem::path& directory, uid_t owner, gid_t group, std::string* note = nullptr);

// Sets the default ACL of directory from its text form ("user::rw-,...").
posix::Status SetDefaultAcl(const std::filesystem::path& directory, const std::string& acl_text);

// Gives directory the default ACL of a drop box of owner.
Outcome SetDropBoxAcl(const std::filesystem::path& directory, uid_t owner);

// What is wrong with the default ACL of a drop box of owner, or nothing;
// error receives the errno when the ACL cannot be read (NoAcls: this file
// system or mount shows none).
std::optional<std::string> DropBoxAclFault(const std::filesystem::path& directory, uid_t owner, int* error);
bool NoAcls(int error);

// What is wrong with a drop box: one line per fault, empty when right.
std::vector<std::string> CheckDropBox(const std::filesystem::path& directory, uid_t owner, gid_t group);

// Group and mode for a state folder or file of the server.
Outcome ShareWithGroup(const std::filesystem::path& path, gid_t group, mode_t mode);

// The NetWare rights the calling process really has on a host directory,
// judged by the kernel with the effective ids (permissions and ACLs):
// read, open and file scan need read and search; write and create need
// write and search; delete and modify need them too and, in a sticky
// directory, ownership of it.
std::uint8_t HostDirectoryRights(const std::filesystem::path& directory);

// HOSTUSERS of a server: the host account of each user with one.
Result<std::map<ObjectId, std::string>> ReadHostUsers(const std::filesystem::path& server_dir);
Outcome WriteHostUsers(const std::filesystem::path& server_dir, const std::map<ObjectId, std::string>& accounts);

}  // namespace net
