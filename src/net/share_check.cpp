#include "net/share_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "net/bindery.h"
#include "net/files.h"
#include "net/host_rights.h"
#include "net/server.h"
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
constexpr long kExactSkewSeconds = 2;

// A scratch folder of the check, removed with everything in it.
class Scratch {
 public:
  explicit Scratch(const fs::path& server_dir) : name_(".check." + posix::RandomHex()), path_(server_dir / name_) {}
  ~Scratch() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  bool Create() { return ::mkdir(path_.c_str(), 0700) == 0; }
  const fs::path& path() const { return path_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  fs::path path_;
};

bool WriteFile(const fs::path& path, std::string_view content, int extra_flags = 0) {
  posix::Opened opened = posix::OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC | extra_flags, 0644);
  return opened.status && posix::WriteAll(opened.fd.get(), content.data(), content.size()) == 0;
}

std::string Why(int error) { return " (" + posix::ErrorText(error) + ")"; }

// Hard links claim slots and connection numbers; the link count tells a
// link made from one whose reply was lost (NFS).
std::vector<ShareProperty> CheckLinks(const fs::path& scratch) {
  ShareProperty links{"hard links", Verdict::kOk, "", true};
  ShareProperty count{"link count of a linked file", Verdict::kOk, "", false};
  const fs::path temporary = scratch / "LINK.TMP", name = scratch / "LINK.IN";
  if (!WriteFile(temporary, "x")) {
    return {{links.name, Verdict::kMissing, "cannot write in the share" + Why(errno), true}};
  }
  const posix::Claim claim = posix::ClaimName(temporary, name);
  struct stat info {};
  if (claim.outcome != posix::ClaimOutcome::Claimed) {
    links.verdict = Verdict::kMissing;
    links.meaning = "link(2) fails" + Why(claim.status.error) +
                    ": delivery cannot claim a MAILnn.IN slot, nor a login its number";
    count.verdict = Verdict::kNotChecked;
  } else if (::lstat(temporary.c_str(), &info) != 0 || info.st_nlink != 2) {
    count.verdict = Verdict::kMissing;
    count.meaning =
        "a linked file does not count its two names: a link whose reply is lost "
        "is taken as failed, and the message goes to the next free slot";
  }
  return {links, count};
}

ShareProperty CheckExclusiveCreate(const fs::path& scratch, const std::optional<fs::path>& peer_scratch) {
  ShareProperty property{"exclusive create", Verdict::kOk, "", true};
  const fs::path path = scratch / "EXCL.LCK";
  posix::Opened first = posix::OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  const fs::path again = peer_scratch ? *peer_scratch / "EXCL.LCK" : path;
  posix::Opened second = posix::OpenRegular(again, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!first.status || second.status || second.status.error != EEXIST) {
    property.verdict = Verdict::kMissing;
    property.meaning = "O_EXCL does not refuse an existing file" +
                       std::string(peer_scratch ? " made through the other mount" : "") +
                       ": two starts of one user could both take the mailbox";
  }
  return property;
}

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
  const int renamed = written ? posix::Rename(fresh, target) : errno;
  auto read = ReadWholeFile(target);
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

void CheckMailDirectories(const fs::path& server_dir, const ServerSettings& settings,
                          std::vector<ShareProperty>& properties) {
  if (settings.host_group.empty()) {
    properties.push_back({"mail directory rights", Verdict::kNotChecked,
                          "the server has no host group: every host account that reaches the "
                          "share may read all mail (create it with --host-group for several "
                          "accounts)",
                          false});
    return;
  }
  auto group = FindHostGroup(settings.host_group);
  auto accounts = ReadHostUsers(server_dir);
  auto bindery = LoadBindery(server_dir);
  if (!group || !accounts || !bindery) {
    properties.push_back({"mail directory rights", Verdict::kMissing,
                          !group      ? group.error()
                          : !accounts ? accounts.error()
                                      : bindery.error(),
                          true});
    return;
  }
  bool all_right = true;
  for (const auto& object : bindery->objects) {
    if (object.type != kObjectTypeUser) continue;
    const std::string label = "mail directory of " + object.name + " (SYS:MAIL\\" + text::HexId(object.id) + ")";
    const auto account_name = accounts->find(object.id);
    if (account_name == accounts->end()) {
      properties.push_back({label, Verdict::kMissing, "has no host account recorded", true});
      all_right = false;
      continue;
    }
    auto account = FindHostUser(account_name->second);
    if (!account) {
      properties.push_back({label, Verdict::kMissing, account.error(), true});
      all_right = false;
      continue;
    }
    const auto faults = CheckDropBox(VolumeRoot(server_dir) / "MAIL" / text::HexId(object.id), account->uid,
                                     group.value());
    std::string meaning;
    for (const auto& fault : faults) meaning += (meaning.empty() ? "" : "; ") + fault;
    if (!faults.empty()) {
      properties.push_back({label, Verdict::kMissing, meaning, true});
      all_right = false;
    }
  }
  if (all_right) properties.push_back({"mail directory rights", Verdict::kOk, "", true});
}

}  // namespace

Result<std::vector<ShareProperty>> CheckShare(const fs::path& server_dir, const std::optional<fs::path>& peer) {
  auto settings = ReadServerSettings(server_dir);
  if (!settings) return Error{settings.error()};
  Scratch scratch(server_dir);
  if (!scratch.Create()) {
    return FileError("create a scratch folder in", server_dir, posix::Status::Failed("mkdir", errno));
  }
  std::optional<fs::path> peer_scratch;
  if (peer) {
    // The peer must show the same share: the scratch folder made here.
    peer_scratch = *peer / scratch.name();
    struct stat info {};
    if (::stat(peer_scratch->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Error{peer->string() + " does not show the server " + server_dir.string() +
                   " (a folder made in one is not seen in the other)."};
    }
  }
  std::vector<ShareProperty> properties;
  for (auto& property : CheckLinks(scratch.path())) properties.push_back(std::move(property));
  properties.push_back(CheckExclusiveCreate(scratch.path(), peer_scratch));
  properties.push_back(CheckLocks(scratch.path(), peer_scratch));
  properties.push_back(CheckRename(scratch.path()));
  properties.push_back(CheckDirectorySync(scratch.path()));
  properties.push_back(CheckAcls(scratch.path(), !settings->host_group.empty()));
  properties.push_back(CheckClock(scratch.path()));
  CheckMailDirectories(server_dir, settings.value(), properties);
  return properties;
}

}  // namespace net
