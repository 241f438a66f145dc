#pragma once
// The record of an archiving pass, OwnObjectId + ".JNL" beside the mailbox:
// which incoming files the pass archives and deletes, the mailbox header
// before and after its append, and a hash of the appended records. It is
// written and synced before the mailbox header changes, so that the next
// open can tell how far a pass cut short by a crash or a power cut went:
// its entries are in (the files are deleted then) or they are not (the
// unfinished append is cut off, and the files are read again). The mailbox
// keeps its format; older readers never see this file.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/codec.h"

namespace store {

using Hash = std::array<std::uint8_t, 16>;

// XXH3, 128 bits.
Hash HashBytes(std::span<const std::uint8_t> bytes);

// What tells one incoming file from another that later takes its name:
// two sends of the same text in one minute are byte-identical, but a new
// file never has the same inode, size and modification time (to the
// nanosecond) as well. Not the change time: a link count or mode change
// (an administrator's chmod, a name put back) moves it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  Hash hash{};  // of the first kIdentityBytes bytes

  // The same file as seen by stat (the hash aside). Through another mount
  // of a share (another device) inode numbers are the client's own and
  // are not compared.
  bool SameFile(const FileIdentity& other) const {
    return (device != other.device || inode == other.inode) && size == other.size &&
           mtime_seconds == other.mtime_seconds && mtime_nanoseconds == other.mtime_nanoseconds;
  }
  bool operator==(const FileIdentity&) const = default;
};

inline constexpr std::size_t kIdentityBytes = 64 * 1024;

// The stat fields (no hash).
FileIdentity StatIdentity(const struct stat& st);
// fstat and the hash of an open file; nothing when it cannot be read.
std::optional<FileIdentity> IdentifyOpenFile(int fd);

struct PassRecord {
  struct File {
    std::string name;  // in the mailbox's directory
    FileIdentity identity;
  };
  Record old_header{};
  std::uint64_t old_size = 0;  // of the mailbox file
  Record new_header{};
  std::uint64_t region_offset = 0;  // the appended records, in bytes
  std::uint64_t region_length = 0;
  Hash region_hash{};
  std::vector<File> files;  // deleted once the entries are in

  std::vector<std::uint8_t> Encode() const;
  // Nothing for an empty, torn or foreign file.
  static std::optional<PassRecord> Decode(std::span<const std::uint8_t> bytes);
};

std::string PassRecordFileName(std::string_view own_object_id);  // "1A2B.JNL"

}  // namespace store
