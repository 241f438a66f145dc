/*
 * Keeps attachments as files in one private folder per object id, each stored under a key.
 * EntryKeys and ChainKeys derive keys from the content of mail entries; Write stores a file under
 * a key, Find opens it again, and Sweep deletes the files whose keys are not in a given set. A
 * folder comes from Open, which checks its owner and mode, and the file operations do nothing on
 * one that Open did not accept.
 */
#include "store/kept_attachments.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "posix/directory.h"
#include "posix/lock_file.h"
#include "posix/open.h"
#include "store/mail_file.h"
#include "store/mailbox.h"
#include "store/pass_record.h"
#include "store/record_file.h"
#include "text/ascii.h"

namespace store {
namespace {

constexpr std::string_view kFreshSuffix = ".new";

std::string Hex(const Hash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : hash) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

std::string AttachmentFolderName(std::string_view own_object_id) { return std::string(own_object_id) + ".ATT"; }

// The key is a hash of the index record and body plus a count that tells equal entries apart: the
// first ends in "-0", the second in "-1". The count follows the order of calls, so equal entries
// must come in the same order each time to keep their keys.
std::string EntryKeys::Next(const Record& index, std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> bytes(index.begin(), index.end());
  // The chain fields change with every compaction; nothing else does.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(header_layout::NextHeader), 8, std::uint8_t{0});
  bytes.insert(bytes.end(), body.begin(), body.end());
  const std::string hash = Hex(HashBytes(bytes));
  const int ordinal = seen_[hash]++;  // how many of this content came before
  return hash + "-" + std::to_string(ordinal);
}

// Passing keys lets the counts run on across several chains; with null, each call counts from 0.
std::optional<std::vector<std::string>> ChainKeys(RecordFile& file, const ChainResult& chain, EntryKeys* keys) {
  EntryKeys own;
  EntryKeys& counter = keys ? *keys : own;
  std::vector<std::string> out;
  std::vector<std::uint8_t> body;
  for (std::size_t i = 0; i < chain.records.size(); ++i) {
    body.resize(static_cast<std::size_t>(chain.body_counts[i]) * RecordSize);
    // The body records follow the index record directly. A failed read gives no list at all, since
    // a short one handed to Sweep would delete the files of the entries left out.
    if (!body.empty() && file.ReadRecords(chain.records[i] + 1, body) != IoStatus::Ok) return std::nullopt;
    out.push_back(counter.Next(chain.index_records[i].bytes, body));
  }
  return out;
}

AttachmentFolder AttachmentFolder::Open(const std::filesystem::path& mail_dir, std::string_view own_object_id,
                                        bool create) {
  AttachmentFolder folder;
  folder.path_ = mail_dir / AttachmentFolderName(own_object_id);
  // O_PATH: a folder this account may not even read is still examined
  // (and refused), never taken for a missing one.
  const auto open = [&] { return ::open(folder.path_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); };
  int fd = open();
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST means that someone else made the folder in the meantime; it then goes through the
    // same checks below.
    if (::mkdir(folder.path_.c_str(), 0700) != 0 && errno != EEXIST) {
      folder.status_ = posix::Status::Failed("mkdir", errno);
      return folder;
    }
    // Its name must survive a power cut before anything is kept in it.
    const posix::UniqueFd made(::open(folder.path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.ok()) {
      if (const int error = posix::SyncNewName(mail_dir, made.get())) {
        folder.status_ = posix::Status::Failed("fsync of the directory", error);
        return folder;
      }
    }
    fd = open();
  }
  if (fd < 0) {
    // O_NOFOLLOW on a link, O_DIRECTORY on a file: something planted.
    const int error = errno;
    folder.status_ = posix::Status::Failed("open", error == ELOOP || error == ENOTDIR ? EPERM : error);
    if (folder.status_.error == EPERM) folder.refusal_ = "it is not a folder";
    return folder;
  }
  posix::UniqueFd held(fd);
  struct stat info {};
  // The checks read the open descriptor, so they apply to the folder that was opened even if its
  // name is moved to another.
  if (::fstat(fd, &info) != 0) {
    folder.status_ = posix::Status::Failed("fstat", errno);
    return folder;
  }
  if (!posix::IsOwnedHere(info.st_uid, mail_dir)) {
    folder.refusal_ = "it belongs to another account";
  } else if ((info.st_mode & 07777) != 0700) {
    // The mask includes the set-id and sticky bits, so 02700 is refused as well as 0750.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    folder.refusal_ = std::string("its mode is ") + mode + ", not 0700";
  }
  if (!folder.refusal_.empty()) {
    folder.status_ = posix::Status::Failed("owner check", EPERM);
    return folder;
  }
  folder.fd_ = std::move(held);
  return folder;
}

std::string AttachmentFolder::Describe() const {
  const std::string name = path_.filename().string();
  // The refusal comes first because its status holds only EPERM, which says less than the reason.
  if (!refusal_.empty()) return "the attachment folder " + name + " is not used: " + refusal_;
  if (status_.error == ENOENT) return "the attachment folder " + name + " is missing";
  return "the attachment folder " + name + " cannot be used: " + status_.Describe();
}

// By name: the folder was checked when opened, and in a drop box (sticky)
// no other account may rename or remove what this one made.
std::filesystem::path AttachmentFolder::Base() const { return path_; }

posix::Status AttachmentFolder::Write(const std::string& key, std::string_view attachment_name, int source,
                                      off_t offset, std::uint64_t length) {
  if (!ok()) return status_;
  // The file is built under a second name and renamed when complete, so that Find does not meet a
  // half-written one under the key.
  const std::filesystem::path fresh = Base() / (key + std::string(kFreshSuffix));
  const std::filesystem::path target = Base() / key;
  (void)posix::Unlink(fresh);
  // O_EXCL needs the name to be free, which is why a leftover from an earlier run is unlinked
  // first.
  posix::Opened opened = posix::OpenRegular(fresh, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!opened.status) return opened.status;
  const int out = opened.fd.get();
  std::string preamble(kAttachmentMagic);
  // The name field is exactly 12 bytes, cut or padded, because Find reads it at a fixed place
  // after the magic.
  std::string name(attachment_name.substr(0, 12));
  name.resize(12, ' ');
  preamble += name;
  posix::Status failed;
  // Each step runs only if the one before it succeeded. The data is synced before the rename, so
  // that after a power cut the final name does not stand for missing bytes.
  if (const int error = posix::PWriteAll(out, preamble.data(), preamble.size(), 0)) {
    failed = posix::Status::Failed("write", error);
  } else if (const int copy = posix::CopyRange(source, offset, out, static_cast<off_t>(kAttachmentPreamble), length)) {
    failed = posix::Status::Failed("copy", copy);
  } else if (const int sync = posix::SyncFile(out)) {
    failed = posix::Status::Failed("fsync", sync);
  } else if (const int moved = posix::Rename(fresh, target)) {
    failed = posix::Status::Failed("rename", moved);
  } else if (const int dir = posix::SyncDirectory(Base())) {
    // The rename is done, so no fresh file is left to remove; the target stays although the call
    // reports a failure.
    return posix::Status::Failed("fsync of the directory", dir);
  } else {
    return {};
  }
  (void)posix::Unlink(fresh);
  return failed;
}

std::optional<KeptAttachment> AttachmentFolder::Find(const std::string& key) const {
  if (!ok()) return std::nullopt;
  posix::Opened opened = posix::OpenRegular(Base() / key, O_RDONLY);
  if (!opened.status) return std::nullopt;
  const struct stat& info = opened.info;
  std::array<char, kAttachmentPreamble> preamble{};
  // A file with nothing after its preamble counts as not found, so the length computed below is at
  // least 1.
  if (info.st_size <= static_cast<off_t>(kAttachmentPreamble) ||
      posix::PReadFull(opened.fd.get(), preamble.data(), preamble.size(), 0) != static_cast<ssize_t>(preamble.size()) ||
      std::string_view(preamble.data(), 4) != kAttachmentMagic) {
    return std::nullopt;
  }
  KeptAttachment kept;
  kept.name = std::string(text::Trim(std::string_view(preamble.data() + 4, 12)));
  kept.length = static_cast<std::uint64_t>(info.st_size) - kAttachmentPreamble;
  // The data starts at offset kAttachmentPreamble. The open descriptor keeps it readable even if
  // Sweep later unlinks the name.
  kept.fd = std::move(opened.fd);
  return kept;
}

posix::Status AttachmentFolder::Sweep(const std::set<std::string>& keys) {
  if (!ok()) return status_;
  // Names are collected first and deleted afterwards, since a directory that changes while it is
  // listed may give an unreliable listing.
  std::vector<std::string> gone;
  const posix::Status listed = posix::ForEachName(Base(), [&](const posix::DirectoryEntry& entry) {
    // Leftover ".new" files go too unless the set names them, and an empty set clears the folder.
    if (entry.name != "." && entry.name != ".." && !keys.contains(std::string(entry.name)))
      gone.emplace_back(entry.name);
  });
  if (!listed) return listed;
  for (const std::string& name : gone) {
    // ENOENT means the file is already gone, as wanted; another error stops the sweep and leaves
    // the later names in place.
    if (const int error = posix::Unlink(Base() / name); error != 0 && error != ENOENT) {
      return posix::Status::Failed("unlink", error);
    }
  }
  if (!gone.empty()) {
    if (const int error = posix::SyncDirectory(Base())) return posix::Status::Failed("fsync of the directory", error);
  }
  return {};
}

posix::Status RemoveAttachmentFolder(const std::filesystem::path& mail_dir, std::string_view own_object_id) {
  AttachmentFolder folder = AttachmentFolder::Open(mail_dir, own_object_id, false);
  const std::filesystem::path path = mail_dir / AttachmentFolderName(own_object_id);
  // A missing folder counts as success, so the removal can be repeated.
  if (folder.status().error == ENOENT) return {};
  if (!folder.ok()) return folder.status();
  // rmdir takes only an empty folder, so the files go first; one added in between makes rmdir
  // fail.
  if (posix::Status swept = folder.Sweep({}); !swept) return swept;
  if (::rmdir(path.c_str()) != 0) return posix::Status::Failed("rmdir", errno);
  // The folder is already removed here, so EACCES from the sync is let pass, while other errors
  // are reported.
  if (const int error = posix::SyncDirectory(mail_dir); error != 0 && error != EACCES) {
    return posix::Status::Failed("fsync of the directory", error);
  }
  return {};
}

}  // namespace store
