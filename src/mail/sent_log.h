#pragma once
// The sent log: which slot file each send left in which recipient's
// directory, and what identifies that very file (device, inode, size and a
// hash of its bytes), so that a message nobody has taken yet can be taken
// back. It lives in the sender's own mail directory as OwnObjectId + ".SNT".
//
// Layout (little-endian):
//   header, 12 bytes: "KSNT" | u32 version (1) | u32 the next record number
//   records:          u32 payload length | u32 XXH32 of the payload | payload
//   payload:          u32 number | u64 tag | i32 DateStamp | u8 n + n comment bytes
//                     | u16 copies | per copy: u8 n + n name bytes | u8 n + n id bytes
//                     | u8 slot | u64 device | u64 inode | u64 size | u64 XXH3 hash
// A record that does not fit or fails its checksum ends the log (a torn
// tail); the next writer cuts it off.
//
// The mail directory is a drop box: other accounts can create names in it.
// The log is opened without following links and used only when it is a
// regular file of this account with the user-only mode and one link.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mail/delivery.h"
#include "mail/identity.h"
#include "posix/fd.h"
#include "posix/status.h"

namespace mail {

inline constexpr std::string_view kSentLogSuffix = ".SNT";
// A log that grows past this is pruned of copies that are no longer waiting
// when the next send is recorded.
inline constexpr std::uint64_t kSentLogPruneSize = 64 * 1024;
// Private names of copies being taken back; readers look only for MAILnn.IN.
inline constexpr std::string_view kRecallPrefix = "~RCL";
inline constexpr std::string_view kRecallSuffix = ".TMP";

struct SentCopy {
  std::string name;       // the recipient's login name, code page 1252
  std::string object_id;  // hex, as delivered to
  int slot = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;  // XXH3 of the file's bytes
};

struct SentRecord {
  std::uint32_t number = 0;  // what `sent` shows and `recall` takes; never reused
  std::uint64_t tag = 0;     // random: names the copies' private names
  std::int32_t date_stamp = 0;
  std::string comment;  // code page 1252
  std::vector<SentCopy> copies;
};

// The log's bytes and back; Decode stops at the first damaged record.
std::string EncodeSentLog(std::uint32_t next_number, std::span<const SentRecord> records);
std::string EncodeSentRecord(const SentRecord& record);
struct DecodedSentLog {
  bool valid_header = false;
  std::uint32_t next_number = 1;
  std::vector<SentRecord> records;
  std::uint64_t good_length = 0;  // bytes up to the end of the last whole record
};
DecodedSentLog DecodeSentLog(std::string_view bytes);

// XXH3 of a whole open file, read from offset 0; errno in status.
struct FileHash {
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
  posix::Status status;
};
FileHash HashFile(int fd);

// The sent log of one user, open and locked (an open-file-description lock,
// waited for) for as long as the object lives.
class SentLog {
 public:
  enum class Outcome {
    Open,
    Missing,  // no log yet (and none was to be made)
    Refused,  // not this account's own user-only regular file: see refusal
    Failed,   // see status
  };

  SentLog() = default;  // not open
  // path: the log's host path. create: make an empty log when there is none.
  static SentLog Open(const std::filesystem::path& path, bool create);

  Outcome outcome() const { return outcome_; }
  bool is_open() const { return outcome_ == Outcome::Open; }
  const posix::Status& status() const { return status_; }
  // Why the log was refused, in a few words.
  const std::string& refusal() const { return refusal_; }
  const std::filesystem::path& path() const { return path_; }

  std::vector<SentRecord>& records() { return decoded_.records; }
  std::uint64_t size() const { return size_; }

  // Appends one record with the next number (set in record); the write-back
  // starts, and Sync makes it durable.
  posix::Status Append(SentRecord& record);
  posix::Status Sync();
  // Replaces the log with records() (a new file, synced and renamed over
  // the old one, the directory synced), keeping the numbering.
  posix::Status Rewrite();
  // Lets the log (and its lock) go.
  void Close() {
    fd_ = posix::UniqueFd();
    outcome_ = Outcome::Missing;
  }

 private:
  Outcome outcome_ = Outcome::Missing;
  posix::Status status_;
  std::string refusal_;
  std::filesystem::path path_;
  posix::UniqueFd fd_;
  DecodedSentLog decoded_;
  std::uint64_t size_ = 0;
  bool created_ = false;
};

// The sent log's host path for `user`; not ok when MailDir reaches nothing.
net::ResolvedPath SentLogPath(const Identity& user);

// A clear line about a log that cannot be used.
std::string SentLogTrouble(const SentLog& log);

// Records a send while it is delivered: told of the claimed slots before the
// recipients' directories are synced, it appends one record and starts its
// write-back; after the syncs it makes the record durable. A log that
// cannot be used leaves the send unrecorded (status tells) and never stops
// it.
class SentLogRecorder final : public DeliveryRecorder {
 public:
  SentLogRecorder(const Identity& sender, std::string comment, std::int32_t date_stamp);
  void Claimed(int source_fd, std::span<const ClaimedCopy> copies) override;
  void Synced() override;
  // ok when the send was recorded (or there was nothing to record).
  const posix::Status& status() const { return status_; }
  const std::string& trouble() const { return trouble_; }

 private:
  const Identity& sender_;
  std::string comment_;
  std::int32_t date_stamp_;
  SentLog log_;
  bool appended_ = false;
  posix::Status status_;
  std::string trouble_;
};

// Whether the copy still waits in the recipient's directory (the slot name
// holds that very file), and where that directory is.
std::filesystem::path CopyDirectory(const Identity& user, const SentCopy& copy);
bool IsWaiting(const std::filesystem::path& directory, const SentCopy& copy);

enum class RecallOutcome {
  Recalled,
  RecalledMaybeSeen,  // it had been read or the file system cannot tell
  AlreadyTaken,
  Failed,
};

struct CopyRecall {
  RecallOutcome outcome = RecallOutcome::Failed;
  posix::Status status;
};

// Takes one copy back: the slot is renamed to the copy's private name, the
// file found there is checked with fstat and its hash to be that very file
// and removed; anything else is linked back to a free slot. A private name
// left by an interrupted recall is settled first the same way.
CopyRecall RecallCopy(const std::filesystem::path& directory, const SentRecord& record, const SentCopy& copy);

// Settles what an interrupted recall left in the directory of a copy;
// false when something could not be settled.
bool SettleLeftover(const std::filesystem::path& directory, const SentRecord& record, const SentCopy& copy);

// The private name of a copy in its recipient's directory.
std::string RecallName(const SentRecord& record);

// The sent messages of which some copy still waits, with each copy's state.
struct SentMessage {
  SentRecord record;
  std::vector<bool> waiting;  // per copy
};
struct SentScan {
  std::vector<SentMessage> messages;
  bool unsettled = false;    // an interrupted recall could not be finished
  posix::Status log_status;  // of dropping the finished records
};
// Finishes interrupted recalls, looks which copies still wait and drops the
// records of which none does.
SentScan ScanSent(const Identity& user, SentLog& log);

struct SentRecall {
  bool found = false;
  SentRecord record;               // as it was before the recall
  std::vector<CopyRecall> copies;  // per copy of the record
  posix::Status log_status;        // of dropping the settled copies
};
// Takes record `number` back from every recipient who has not taken it and
// drops what is settled from the log.
SentRecall RecallSent(const Identity& user, SentLog& log, std::uint32_t number);

}  // namespace mail
