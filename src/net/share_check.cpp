/*
 * Tries out, on a live share, the file operations a server relies on and reports each as a
 * property with a verdict, its meaning and whether a failure is unsafe. CheckShare makes one
 * scratch folder, hands it to the single checks in turn and gathers what they return. With a
 * second mount as peer, exclusive create, locks and consistency also reach the same folder through
 * that mount. The ACL check has to run before the rights check, which uses its outcome to decide
 * whether a reported ACL fault counts or must be tested with a probe file.
 */
#include "net/share_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "net/bindery.h"
#include "net/files.h"
#include "net/host_rights.h"
#include "net/server.h"
#include "net/server_rights.h"
#include "posix/directory.h"
#include "posix/claim.h"
#include "posix/fd.h"
#include "posix/open.h"
#include "posix/temp.h"
#include "text/hex_id.h"

namespace net {

namespace fs = std::filesystem;

namespace {

using Verdict = ShareProperty::Verdict;

// Clock skew the sweep of temporaries (one hour) tolerates with margin.
constexpr long kTolerableSkewSeconds = 600;
// The clock is read in whole seconds before the file is made, so even a right clock can show a
// difference: read at 10.9 it gives 10, and a file dated 11.0 is 1 s ahead. Up to 2 s therefore
// passes.
constexpr long kExactSkewSeconds = 2;

// A scratch folder of the check, removed with everything in it.
class Scratch {
 public:
  // Only picks a random name; nothing exists on disk until Create succeeds. An empty place means
  // the server directory itself, since joining an empty path adds no component.
  Scratch(const fs::path& server_dir, fs::path place)
      : place_(std::move(place)), name_(".check." + posix::RandomHex()), path_(server_dir / place_ / name_) {}
  // Runs on every return from CheckShare, the early ones too. The error code overload keeps a
  // failed removal from throwing out of a destructor, and a folder that was never made is no
  // error.
  ~Scratch() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  // A copy would share the path, and the first of the two to be destroyed would remove the folder
  // under the other.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // 0 or errno. In a mail directory the default ACL would leave the folder
  // without search for its owner: the mode is set again after mkdir.
  int Create() {
    if (::mkdir(path_.c_str(), 0700) != 0) return errno;
    return ::chmod(path_.c_str(), 0700) == 0 ? 0 : errno;
  }
  const fs::path& place() const { return place_; }
  const fs::path& path() const { return path_; }
  const std::string& name() const { return name_; }

 private:
  fs::path place_;
  std::string name_;
  // Must stay declared after place_ and name_: members are initialized in the order of
  // declaration, and this one is built from both.
  fs::path path_;
};

// True only when the open, the whole write and, if asked for, the sync succeed. Callers put errno
// into their message right after a false, so nothing that changes errno should come between. With
// O_TRUNC an existing file is emptied first.
bool WriteFile(const fs::path& path, std::string_view content, bool sync = false) {
  posix::Opened opened = posix::OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return opened.status && posix::WriteAll(opened.fd.get(), content.data(), content.size()) == 0 &&
         (!sync || posix::SyncFile(opened.fd.get()) == 0);
}

std::string Why(int error) { return " (" + posix::ErrorText(error) + ")"; }

// Hard links claim slots and connection numbers; the link count tells a
// link made from one whose reply was lost (NFS).
std::vector<ShareProperty> CheckLinks(const fs::path& scratch) {
  ShareProperty links{"hard links", Verdict::kOk, "", true};
  ShareProperty count{"link count of a linked file", Verdict::kOk, "", false};
  const fs::path temporary = scratch / "LINK.TMP", name = scratch / "LINK.IN";
  if (!WriteFile(temporary, "x")) {
    // Without a file to link from, neither property can be tested, so a single entry stands for
    // both.
    return {{links.name, Verdict::kMissing, "cannot write in the share" + Why(errno), true}};
  }
  const posix::Claim claim = posix::ClaimName(temporary, name);
  struct stat info {};
  if (claim.outcome != posix::ClaimOutcome::Claimed) {
    links.verdict = Verdict::kMissing;
    links.meaning = "link(2) fails" + Why(claim.status.error) +
                    ": delivery cannot claim a MAILnn.IN slot, nor a login its number";
    // With no second name there is nothing to count, so the count is left open and not called
    // missing.
    count.verdict = Verdict::kNotChecked;
  } else if (::lstat(temporary.c_str(), &info) != 0 || info.st_nlink != 2) {
    count.verdict = Verdict::kMissing;
    count.meaning =
        "a linked file does not count its two names: a link whose reply is lost "
        "is taken as failed, and the message goes to the next free slot";
  }
  return {links, count};
}

// Creates the same name twice with O_EXCL, the second time through the peer mount if there is one,
// else through the same mount.
ShareProperty CheckExclusiveCreate(const fs::path& scratch, const std::optional<fs::path>& peer_scratch) {
  ShareProperty property{"exclusive create", Verdict::kOk, "", true};
  const fs::path path = scratch / "EXCL.LCK";
  posix::Opened first = posix::OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  const fs::path again = peer_scratch ? *peer_scratch / "EXCL.LCK" : path;
  posix::Opened second = posix::OpenRegular(again, O_WRONLY | O_CREAT | O_EXCL, 0644);
  // Only EEXIST proves that the existing file was the reason for the refusal. A second create that
  // fails with, say, EACCES shows nothing about O_EXCL and counts as missing too.
  if (!first.status || second.status || second.status.error != EEXIST) {
    property.verdict = Verdict::kMissing;
    property.meaning = "O_EXCL does not refuse an existing file" +
                       std::string(peer_scratch ? " made through the other mount" : "") +
                       ": two starts of one user could both take the mailbox";
  }
  return property;
}

// Takes an exclusive lock through one mount and asks for the same through the other. The outcome
// stays marked as not unsafe when locks do not work, because the lock files carry the exclusion;
// only a failed write into the share is unsafe.
ShareProperty CheckLocks(const fs::path& scratch, const std::optional<fs::path>& peer_scratch) {
  ShareProperty property{"locks seen across mounts", Verdict::kOk, "", false};
  if (!peer_scratch) {
    property.verdict = Verdict::kNotChecked;
    property.meaning = "give --peer with a second mount of the same share";
    return property;
  }
  const fs::path path = scratch / "LOCK.LCK";
  if (!WriteFile(path, "")) return {property.name, Verdict::kMissing, "cannot write" + Why(errno), true};
  posix::Opened here = posix::OpenRegular(path, O_RDWR);
  posix::Opened there = posix::OpenRegular(*peer_scratch / "LOCK.LCK", O_RDWR);
  if (!here.status || !there.status ||
      posix::LockWholeFile(here.fd.get(), posix::LockKind::Exclusive, posix::LockWait::No) != 0) {
    property.verdict = Verdict::kMissing;
    property.meaning = "the share takes no locks: Kestrel relies on its lock files alone";
    return property;
  }
  // Success is the bad outcome here: the first lock is still held through the other descriptor, so
  // a second exclusive one means the mounts do not see each other's locks. LockWait::No makes a
  // working share answer at once, where waiting would hang on this process's own lock.
  if (posix::LockWholeFile(there.fd.get(), posix::LockKind::Exclusive, posix::LockWait::No) == 0) {
    property.verdict = Verdict::kMissing;
    property.meaning =
        "a lock taken through one mount is not seen through the other: the "
        "lock files keep the mailbox and the bindery exclusive there";
  }
  return property;
}

ShareProperty CheckRename(const fs::path& scratch) {
  ShareProperty property{"atomic rename over an existing file", Verdict::kOk, "", true};
  const fs::path target = scratch / "TARGET", fresh = scratch / "TARGET.NEW";
  const bool written = WriteFile(target, "old") && WriteFile(fresh, "new");
  // When a write failed, its errno takes the place of the rename's result, so the message names
  // the cause that came first.
  const int renamed = written ? posix::Rename(fresh, target) : errno;
  auto read = ReadWholeFile(target);
  // A zero from rename is not enough. The target must read "new" instead of "old", and the source
  // name must be gone, which rules out a share that copies and leaves both.
  if (!written || renamed != 0 || !read || read.value() != "new" || fs::exists(fresh)) {
    property.verdict = Verdict::kMissing;
    property.meaning = "rename(2) does not replace a file in one step" + (renamed != 0 ? Why(renamed) : std::string()) +
                       ": a compaction or a bindery change could lose the file";
  }
  return property;
}

ShareProperty CheckDirectorySync(const fs::path& scratch) {
  ShareProperty property{"directory sync", Verdict::kOk, "", true};
  if (const int error = posix::SyncDirectory(scratch)) {
    property.verdict = Verdict::kMissing;
    property.meaning = "fsync of a directory fails" + Why(error) + ": sends and mailbox changes report failure";
  }
  return property;
}

// Puts a default ACL on the scratch folder itself, so the attempt touches no mail directory. Its
// absence is unsafe only with a host group. Files made in the folder later, such as CLOCK, inherit
// the ACL, whose user::rw- still lets their owner write.
ShareProperty CheckAcls(const fs::path& scratch, bool host_rights) {
  ShareProperty property{"ACLs", Verdict::kOk, "", host_rights};
  if (const posix::Status set = SetDefaultAcl(scratch, "user::rw-,group::---,mask::rw-,other::---"); !set) {
    property.verdict = Verdict::kMissing;
    property.meaning = "no default ACLs" + Why(set.error) +
                       ": a mail directory's owner cannot read what others deliver unless "
                       "senders make it readable to the whole host group";
  }
  return property;
}

// Compares the time the share gives a new file with this machine's clock. A skew of 5 s is
// reported but not unsafe, 700 s is unsafe as well, and -5 reads as "5 s behind".
ShareProperty CheckClock(const fs::path& scratch) {
  ShareProperty property{"clock of the share", Verdict::kOk, "", false};
  const fs::path path = scratch / "CLOCK";
  const std::time_t before = std::time(nullptr);
  struct stat info {};
  if (!WriteFile(path, "t") || ::stat(path.c_str(), &info) != 0) {
    return {property.name, Verdict::kMissing, "cannot write" + Why(errno), true};
  }
  const long skew = static_cast<long>(info.st_mtime) - static_cast<long>(before);
  if (std::labs(skew) > kExactSkewSeconds) {
    property.verdict = Verdict::kMissing;
    property.meaning = "new files are dated " + std::to_string(std::labs(skew)) + " s " +
                       (skew > 0 ? "ahead of" : "behind") + " this machine's clock";
    if (std::labs(skew) > kTolerableSkewSeconds) {
      property.unsafe = true;
      property.meaning += ": temporary files of a send in progress could be swept as stale";
    }
  }
  return property;
}

// The file system type of the mount holding path ("nfs4", "fuse.sshfs",
// "cifs"), from the mount table; empty when unknown.
std::string MountType(const fs::path& path) {
  std::error_code error;
  const std::string real = fs::canonical(path, error).string();
  if (error) return {};
  // The mount table writes blanks and some other characters of a path as a backslash and three
  // octal digits. For \040 the sum is 0*64 + 4*8 + 0 = 32, the blank. A backslash without three
  // octal digits after it is kept as it stands.
  const auto unescape = [](const std::string& text) {  // "\040" is a blank
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
      if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
        plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
        i += 3;
      } else {
        plain += text[i];
      }
    }
    return plain;
  };
  std::ifstream table("/proc/self/mountinfo");
  std::string line, best_point, best_type;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field, type;
    fields >> id >> parent >> device >> root >> point;
    // A varying number of optional fields follows the mount point, ended by a lone "-"; the type
    // is the first field after that, so it cannot be found by counting columns.
    while (fields >> field && field != "-") {
    }
    fields >> type;
    point = unescape(point);
    // The added slash keeps /mnt/a from matching /mnt/ab. The root needs its own case, because "/"
    // plus a slash begins no canonical path.
    const bool below = point == "/" || real == point || real.rfind(point + "/", 0) == 0;
    // The longest mount point that holds the path is the one that serves it: for /mnt/a/x, /mnt/a
    // beats /mnt and /. With >= the later line wins among equals, which is the mount laid over an
    // earlier one.
    if (below && point.size() >= best_point.size()) {
      best_point = point;
      best_type = type;
    }
  }
  return best_type;
}

// The values go with the entries of CheckConsistency in the same order, 0 to 3; each picks the
// cache that the advice is about.
enum class Staleness { kSize, kData, kNewName, kRemovedName };

// The mount option that keeps what is stale fresh, for the kind of mount.
std::string OptionThatHelps(const std::string& type, Staleness what) {
  // This exact match has to come before the test for the prefix "fuse" below, which would also
  // take sshfs and give it the general advice.
  if (type == "fuse.sshfs") {
    switch (what) {
      case Staleness::kSize:
        return "mount with sshfs -o attr_timeout=0";
      case Staleness::kData:
        return "mount without sshfs -o kernel_cache (and with attr_timeout=0)";
      case Staleness::kNewName:
        return "mount with sshfs -o negative_timeout=0,dir_cache=no";
      case Staleness::kRemovedName:
        return "mount with sshfs -o entry_timeout=0,attr_timeout=0,dir_cache=no";
    }
  }
  if (type == "nfs" || type == "nfs4") {
    switch (what) {
      case Staleness::kSize:
      case Staleness::kData:
        return "mount without nocto (close-to-open is the default), and with actimeo=0";
      case Staleness::kNewName:
        return "mount with lookupcache=positive or lookupcache=none";
      case Staleness::kRemovedName:
        return "mount with lookupcache=none";
    }
  }
  if (type == "cifs" || type == "smb3") {
    return what == Staleness::kSize || what == Staleness::kData ? "mount with cache=none,actimeo=0"
                                                                : "mount with actimeo=0";
  }
  if (type.rfind("fuse", 0) == 0) {
    switch (what) {
      case Staleness::kSize:
        return "mount with attr_timeout=0 or the file system's attribute timeout at 0";
      case Staleness::kData:
        return "mount without kernel_cache";
      case Staleness::kNewName:
        return "mount with negative_timeout=0 or the file system's negative timeout at 0";
      case Staleness::kRemovedName:
        return "mount with entry_timeout=0 or the file system's entry timeout at 0";
    }
  }
  // Reached for a type not handled above and for the empty type of an unknown mount, so the advice
  // names the caches in general.
  return "turn off the client's attribute, name and negative-lookup caches (NFS: lookupcache=none,actimeo=0; "
         "sshfs: dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0)";
}

// Looks in the directory listing and not with a stat, since a client may cache the two apart. An
// error while listing is dropped, so a folder that cannot be read counts as not holding the name.
bool Listed(const fs::path& directory, std::string_view wanted) {
  bool found = false;
  (void)posix::ForEachName(directory,
                           [&](const posix::DirectoryEntry& entry) { found = found || entry.name == wanted; });
  return found;
}

// The whole content and size of a file as an open shows them.
struct Seen {
  bool opened = false;
  off_t size = 0;
  std::string content;
};
Seen OpenAndRead(const fs::path& path, std::size_t most) {
  Seen seen;
  posix::Opened opened = posix::OpenRegular(path, O_RDONLY);
  if (!opened.status) return seen;
  seen.opened = true;
  // The size comes from the open itself, not from the count of bytes read, so a stale size and
  // stale data can be told apart.
  seen.size = opened.info.st_size;
  seen.content.resize(most);
  const ssize_t got = posix::PReadFull(opened.fd.get(), seen.content.data(), most, 0);
  // Cuts the buffer to what was read. A failed read leaves it empty, which later compares as
  // different data and not as a match.
  seen.content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return seen;
}

// Close-to-open consistency between the two mounts: the other mount has
// seen a file and the names first (its caches hold them), then they change
// here and are synced, as a lock holder leaves them; an open and a lookup
// there must show the change.
std::vector<ShareProperty> CheckConsistency(const fs::path& here, const std::optional<fs::path>& there) {
  std::vector<ShareProperty> properties = {{"size seen across mounts", Verdict::kOk, "", true},
                                           {"data seen across mounts", Verdict::kOk, "", true},
                                           {"new names seen across mounts", Verdict::kOk, "", true},
                                           {"removed names seen across mounts", Verdict::kOk, "", true}};
  if (!there) {
    for (auto& property : properties) {
      property.verdict = Verdict::kNotChecked;
      property.meaning = "give --peer with a second mount of the same share";
    }
    return properties;
  }
  constexpr std::size_t kBlock = 4096;
  // The change doubles the size, 4096 to 8192 bytes, and also replaces the first block. Each fault
  // thus shows on its own: a stale size reads 4096, stale data reads 'a' where 'b' is due.
  const std::string before(kBlock, 'a'), after(2 * kBlock, 'b');
  const fs::path file = here / "SEEN.DAT", gone = here / "GONE.DAT";
  if (!WriteFile(file, before, true) || !WriteFile(gone, "x", true) || posix::SyncDirectory(here) != 0) {
    return {{"size seen across mounts", Verdict::kMissing, "cannot write" + Why(errno), true}};
  }
  struct stat info {};
  // Read, then looked up: a read alone marks the cached attributes old
  // (for the access time) on some clients, which would hide a stale cache.
  (void)OpenAndRead(*there / "SEEN.DAT", after.size());
  (void)::lstat((*there / "SEEN.DAT").c_str(), &info);
  (void)::lstat((*there / "NEW.DAT").c_str(), &info);
  (void)::lstat((*there / "GONE.DAT").c_str(), &info);
  (void)Listed(*there, "NEW.DAT");

  // Opened without O_TRUNC and written in place, so the file stays the one whose pages and
  // attributes the peer already holds.
  posix::Opened changed = posix::OpenRegular(file, O_WRONLY);
  // The order counts: data synced and the file closed, then the names changed, then the directory
  // synced. Close-to-open promises the new content only to an open that follows the writer's
  // close, so a check before it would blame a correct mount.
  if (!changed.status || posix::PWriteAll(changed.fd.get(), after.data(), after.size(), 0) != 0 ||
      posix::SyncFile(changed.fd.get()) != 0 || !changed.fd.Close() || !WriteFile(here / "NEW.DAT", "n", true) ||
      ::unlink(gone.c_str()) != 0 || posix::SyncDirectory(here) != 0) {
    return {{"size seen across mounts", Verdict::kMissing, "cannot write" + Why(errno), true}};
  }

  const std::string type = MountType(*there);
  const auto stale = [&](ShareProperty& property, Staleness what, const std::string& seen) {
    property.verdict = Verdict::kMissing;
    property.meaning = seen + ": " + OptionThatHelps(type, what);
  };
  // A reader looks the name up (a listing, a stat) and opens it: both must
  // show the new size.
  const off_t looked_up = ::lstat((*there / "SEEN.DAT").c_str(), &info) == 0 ? info.st_size : -1;
  Seen seen = OpenAndRead(*there / "SEEN.DAT", after.size());
  // When the two sizes differ, the looked-up one is judged. An open that shows 8192 after a stat
  // that showed 4096 is still reported as 4096.
  if (seen.opened && looked_up != seen.size) seen.size = looked_up;
  if (!seen.opened || seen.size != static_cast<off_t>(after.size())) {
    stale(properties[0], Staleness::kSize,
          "a file grown to " + std::to_string(after.size()) + " bytes through one mount shows " +
              (seen.opened ? std::to_string(seen.size) + " bytes" : std::string("no size")) +
              " after an open through the other, so a reader there works from the mailbox's old end");
  }
  // Compares only the first 4096 bytes, which lie inside both the old and the new size, so a stale
  // size alone does not fail the data check. A file that could not be opened has no content and
  // fails both.
  if (seen.content.substr(0, kBlock) != after.substr(0, kBlock)) {
    stale(properties[1], Staleness::kData,
          "bytes written and synced through one mount read old after an open through the other, so what "
          "the last holder of the mailbox wrote is overwritten from a stale copy");
  }
  // The peer looked for this name before it existed, so a cached "no such file" shows up here.
  // Lookup and listing must both know the name; the message names the lookup if both fail.
  const bool new_found = ::lstat((*there / "NEW.DAT").c_str(), &info) == 0;
  const bool new_listed = Listed(*there, "NEW.DAT");
  if (!new_found || !new_listed) {
    stale(properties[2], Staleness::kNewName,
          std::string("a name made through one mount is not ") + (!new_found ? "found" : "listed") +
              " through the other, so mail delivered there waits unseen");
  }
  // The reverse of the check above: either a lookup or a listing that still knows the name is a
  // fault.
  const bool gone_found = ::lstat((*there / "GONE.DAT").c_str(), &info) == 0;
  const bool gone_listed = Listed(*there, "GONE.DAT");
  if (gone_found || gone_listed) {
    stale(properties[3], Staleness::kRemovedName,
          std::string("a name removed through one mount is still ") + (gone_found ? "found" : "listed") +
              " through the other, so a slot read and removed there is taken for waiting mail");
  }
  return properties;
}

// Whether a file created in a mail directory comes out closed to the host
// group and others, as its default ACL makes it (0660 from 0666: the group
// bits show the ACL's mask; the ACL gives the group nothing): for mounts
// that show no ACLs. errno when no
// file could be made there.
int ProbeDeliveredMode(const fs::path& mail_dir, mode_t* mode) {
  const fs::path probe = mail_dir / (".check." + posix::RandomHex());
  // Without the umask, only a default ACL (or the far side's umask) takes
  // bits away.
  const mode_t umask = ::umask(0);
  posix::Opened opened = posix::OpenRegular(probe, O_WRONLY | O_CREAT | O_EXCL, 0666);
  ::umask(umask);
  if (!opened.status) return opened.status.error;
  struct stat info {};
  // Looked at through the descriptor and with errno saved at once, since the unlink that follows
  // could overwrite it. The probe is removed whether or not this succeeds.
  const int error = ::fstat(opened.fd.get(), &info) == 0 ? 0 : errno;
  (void)::unlink(probe.c_str());
  *mode = info.st_mode & 07777;
  return error;
}

constexpr std::string_view kNeedsAdministrator = "needs the administrator";

// Every entry of the rights table: one line for each wrong one, one for
// each that this caller cannot look at, and a line for the state folders
// and one for the mail directories when all of theirs are right.
void CheckRights(const fs::path& server_dir, const ServerSettings& settings, bool mount_has_acls,
                 std::vector<ShareProperty>& properties) {
  if (settings.host_group.empty()) {
    const std::string why =
        "the server has no host group: every host account that reaches the share may read all mail (create it "
        "with --host-group for several accounts)";
    properties.push_back({"server rights", Verdict::kNotChecked, why, false});
    properties.push_back({"mail directory rights", Verdict::kNotChecked, why, false});
    return;
  }
  auto table = ReadRightsTable(server_dir);
  if (!table) {
    properties.push_back({"server rights", Verdict::kMissing, table.error(), true});
    return;
  }
  // These gather the verdict over all entries; the summary line of a group appears only if nothing
  // cleared its flag.
  bool state_right = true, mail_right = true;
  std::string mail_note;
  for (const auto& [label, why] : table->unresolved) {
    properties.push_back({label, Verdict::kMissing, why, true});
    mail_right = false;
  }
  for (const auto& entry : table->entries) {
    // More than two components below SYS makes an entry a mail directory: SYS/MAIL/1A2B3 has three
    // and counts as mail, while SYS/MAIL has two and counts as server state.
    const bool mail = entry.relative.begin() != entry.relative.end() && *entry.relative.begin() == "SYS" &&
                      std::distance(entry.relative.begin(), entry.relative.end()) > 2;
    bool& right = mail ? mail_right : state_right;
    EntryCheck check = CheckRightsEntry(server_dir, entry);
    // A mount that sets no ACLs may show none, or an empty one, of what
    // the file server's host keeps.
    if (check.acl_fault && mount_has_acls) check.faults.push_back(*check.acl_fault);
    // An ACL fault on a mount without ACLs may come from the mount and not from the server's host,
    // so it is not taken as a fault but settled by making a file.
    if (check.acl_unseen || (check.acl_fault && !mount_has_acls)) {
      // The mount hides the ACL; what it does shows in a file made there.
      mode_t mode = 0;
      const int error = ProbeDeliveredMode(server_dir / entry.relative, &mode);
      if (error == EACCES || error == EPERM) {
        properties.push_back({entry.label, Verdict::kNotChecked,
                              std::string(kNeedsAdministrator) + ": this mount shows no ACLs" + Why(error), false});
      } else if (error != 0) {
        check.faults.push_back("no file can be made there to see its default ACL at work" + Why(error));
      } else if (mode != 0660) {
        check.faults.push_back("a file made there with mode 0666 gets " + ModeText(mode) +
                               " (0660 where the default ACL acts): the host group or others may read what is "
                               "delivered; set the ACL on the file server's host");
      } else {
        mail_note =
            "this mount shows no ACLs; a file made in a mail directory with mode 0666 gets 0660, as the default "
            "ACL makes it on the file server's host";
      }
    }
    // An entry that could not be looked at is neither right nor wrong: it gets its own line as not
    // checked, but still withholds the group's summary line.
    if (check.unreadable != 0) {
      properties.push_back(
          {entry.label, Verdict::kNotChecked, std::string(kNeedsAdministrator) + Why(check.unreadable), false});
      right = false;
    }
    if (!check.faults.empty()) {
      std::string meaning;
      // Joins the faults of one entry into one line, with "; " between them and none before the
      // first.
      for (const auto& fault : check.faults) meaning += (meaning.empty() ? "" : "; ") + fault;
      properties.push_back({entry.label, Verdict::kMissing, meaning, true});
      right = false;
    }
  }
  if (state_right) properties.push_back({"server rights", Verdict::kOk, "", true});
  if (mail_right) properties.push_back({"mail directory rights", Verdict::kOk, mail_note, true});
}

// The caller's own mail directory on a server with a host group, relative
// to the server directory: for a user who may not write in the server's.
std::optional<fs::path> OwnMailDirectory(const fs::path& server_dir) {
  auto accounts = ReadHostUsers(server_dir);
  if (!accounts) return std::nullopt;
  const std::string me = RunningHostUser();
  for (const auto& [id, account] : accounts.value()) {
    const fs::path mail = fs::path("SYS") / "MAIL" / text::HexId(id);
    struct stat info {};
    // lstat does not follow a link, so a symbolic link in place of the mail directory is passed
    // over.
    if (account == me && ::lstat((server_dir / mail).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return mail;
  }
  return std::nullopt;
}

}  // namespace

Result<ShareReport> CheckShare(const fs::path& server_dir, const std::optional<fs::path>& peer) {
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  // Optional so that a second place can replace the first: emplace destroys the old Scratch and
  // builds the new one.
  std::optional<Scratch> scratch;
  scratch.emplace(server_dir, fs::path());
  if (const int error = scratch->Create(); error != 0) {
    // A user tests in the mail directory that is theirs to write in.
    const auto own = (error == EACCES || error == EPERM) && !settings->host_group.empty() ? OwnMailDirectory(server_dir)
                                                                                          : std::nullopt;
    if (!own) return FileError("create a scratch folder in", server_dir, posix::Status::Failed("mkdir", error));
    scratch.emplace(server_dir, *own);
    if (const int again = scratch->Create(); again != 0) {
      return FileError("create a scratch folder in", server_dir / *own, posix::Status::Failed("mkdir", again));
    }
  }
  std::optional<fs::path> peer_scratch;
  // Finding the freshly made random name through the peer proves that both paths lead to the same
  // share. Without this, two unrelated directories would be compared and every difference blamed
  // on caches.
  if (peer) {
    // The peer must show the same share: the scratch folder made here.
    peer_scratch = *peer / scratch->place() / scratch->name();
    struct stat info {};
    if (::stat(peer_scratch->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Error{peer->string() + " does not show the server " + server_dir.string() +
                   " (a folder made in one is not seen in the other)."};
    }
  }
  ShareReport report;
  // Tells the caller where the tests ran: empty for the server directory, SYS/MAIL/<id> for a
  // user's own.
  report.tested_in = scratch->place();
  auto& properties = report.properties;
  // Refers into the scratch object, so that must not be replaced from here on.
  const fs::path& here = scratch->path();
  for (auto& property : CheckLinks(here)) properties.push_back(std::move(property));
  properties.push_back(CheckExclusiveCreate(here, peer_scratch));
  properties.push_back(CheckLocks(here, peer_scratch));
  for (auto& property : CheckConsistency(here, peer_scratch)) properties.push_back(std::move(property));
  properties.push_back(CheckRename(here));
  properties.push_back(CheckDirectorySync(here));
  ShareProperty acls = CheckAcls(here, !settings->host_group.empty());
  // Taken before the result is moved into the list, and handed to CheckRights below.
  const bool mount_has_acls = acls.verdict == Verdict::kOk;
  if (!mount_has_acls && !settings->host_group.empty()) {
    // A mount that carries no ACLs (sshfs, NFS version 4) still serves drop
    // boxes whose ACLs the file server's host keeps: the rights check sees
    // whether they act.
    acls.unsafe = false;
    acls.meaning += "; the mail directories must keep theirs on the file server's host (see mail directory rights)";
  }
  properties.push_back(std::move(acls));
  properties.push_back(CheckClock(here));
  CheckRights(server_dir, settings.value(), mount_has_acls, properties);
  return report;
}

}  // namespace net
