#pragma once
// The attachments of archived messages, beside the mailbox in the folder
// OwnObjectId + ".ATT" (the mailbox file never holds them, so older copies
// of the program read it as before). One file per entry, named by a hash
// of the entry's own records without its chain fields and an ordinal among
// identical entries: the name survives any compaction, also one by a copy
// of the program that knows nothing of the folder. A file holds "KATT",
// the 12-character AttachmentName and then the attachment's bytes.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "posix/fd.h"
#include "posix/status.h"
#include "store/codec.h"

namespace store {

class RecordFile;
struct ChainResult;

std::string AttachmentFolderName(std::string_view own_object_id);  // "1A2B.ATT"

inline constexpr std::string_view kAttachmentMagic = "KATT";
inline constexpr std::size_t kAttachmentPreamble = 4 + 12;

// Counts identical entries while the keys of a chain are made in order.
class EntryKeys {
 public:
  // The file name of the next entry: its index record (chain fields left
  // out) and body records.
  std::string Next(const Record& index, std::span<const std::uint8_t> body);

 private:
  std::map<std::string, int> seen_;  // entries of each content so far
};

// The key of every entry of a checked chain, in order; nothing when a body
// cannot be read.
std::optional<std::vector<std::string>> ChainKeys(RecordFile& file, const ChainResult& chain,
                                                  EntryKeys* keys = nullptr);

// An archived attachment as found.
struct KeptAttachment {
  std::string name;  // AttachmentName, trimmed
  std::uint64_t length = 0;
  posix::UniqueFd fd;  // at kAttachmentPreamble its bytes begin
};

class AttachmentFolder {
 public:
  // Opens mail_dir / AttachmentFolderName without following a link;
  // create makes it (0700) when missing. A folder of another account or
  // with more than user-only rights is refused: status EPERM, and why in
  // refusal. ENOENT when missing and not created.
  static AttachmentFolder Open(const std::filesystem::path& mail_dir, std::string_view own_object_id, bool create);

  const posix::Status& status() const { return status_; }
  const std::string& refusal() const { return refusal_; }
  bool ok() const { return fd_.ok(); }
  // The reason to show when it cannot be used.
  std::string Describe() const;

  // Copies length bytes of source from offset under key: a fresh file,
  // synced, renamed into place and the folder synced after, so that the
  // name exists only with all its bytes.
  posix::Status Write(const std::string& key, std::string_view attachment_name, int source, off_t offset,
                      std::uint64_t length);
  // The attachment under key; nothing when there is none or it is damaged.
  std::optional<KeptAttachment> Find(const std::string& key) const;
  // Removes every file whose key is not in keys (and any left-over fresh
  // file); syncs the folder when it removed one.
  posix::Status Sweep(const std::set<std::string>& keys);

 private:
  std::filesystem::path Base() const;
  posix::UniqueFd fd_;
  std::filesystem::path path_;
  posix::Status status_;
  std::string refusal_;
};

// "/CLEAR": removes the folder and what it holds; one that is refused is
// left as it is and reported.
posix::Status RemoveAttachmentFolder(const std::filesystem::path& mail_dir, std::string_view own_object_id);

}  // namespace store
