#pragma once
// The mailbox file OwnObjectId + ".BOX": record 1 is MailboxHeader, then
// entries (an index record, which is the message's header record, followed
// by its body records), chained from record 2 by NextHeader. Held open with
// an exclusive lock while the program runs, and with the lock file
// OwnObjectId + ".OWN" beside it, which also holds where the file system
// does not carry locks between machines.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/lock_file.h"
#include "posix/status.h"
#include "store/codec.h"
#include "store/mail_file.h"
#include "store/pass_record.h"
#include "store/record_file.h"

namespace store {

namespace mailbox_layout {
inline constexpr std::size_t Banner = 0;           // 69 characters, never read back
inline constexpr std::size_t MailboxVersion = 69;  // int16, version x 100 at creation
inline constexpr std::size_t LastEntry = 71;       // double, index record of the last append
inline constexpr std::size_t NextFree = 79;        // double, where the next entry goes
inline constexpr std::size_t EntryCount = 87;      // int32
inline constexpr std::size_t OwnerId = 91;         // int32 object id
inline constexpr std::size_t Password = 95;        // 20 characters, scrambled; blanks = none
inline constexpr std::size_t Reserved1 = 115;      // 1 byte, 0
inline constexpr std::size_t Reserved2 = 116;      // 12 blanks

inline constexpr std::size_t BannerWidth = 69;
inline constexpr std::size_t PasswordWidth = 20;
}  // namespace mailbox_layout

inline constexpr std::int64_t FirstEntryRecord = 2;
// The keep prompt refuses to archive beyond this many entries.
inline constexpr std::int32_t MailboxCapacity = 240;

class MailboxHeader {
 public:
  Record bytes{};

  std::string Banner() const { return DecodeText(bytes, mailbox_layout::Banner, mailbox_layout::BannerWidth); }
  std::int16_t MailboxVersion() const { return DecodeInt16(bytes, mailbox_layout::MailboxVersion); }
  void SetMailboxVersion(std::int16_t v) { EncodeInt16(bytes, mailbox_layout::MailboxVersion, v); }
  double LastEntry() const { return DecodeDouble(bytes, mailbox_layout::LastEntry); }
  void SetLastEntry(double v) { EncodeDouble(bytes, mailbox_layout::LastEntry, v); }
  double NextFree() const { return DecodeDouble(bytes, mailbox_layout::NextFree); }
  void SetNextFree(double v) { EncodeDouble(bytes, mailbox_layout::NextFree, v); }
  std::int32_t EntryCount() const { return DecodeInt32(bytes, mailbox_layout::EntryCount); }
  void SetEntryCount(std::int32_t v) { EncodeInt32(bytes, mailbox_layout::EntryCount, v); }
  std::int32_t OwnerId() const { return DecodeInt32(bytes, mailbox_layout::OwnerId); }
  void SetOwnerId(std::int32_t v) { EncodeInt32(bytes, mailbox_layout::OwnerId, v); }
  std::string Password() const { return DecodeText(bytes, mailbox_layout::Password, mailbox_layout::PasswordWidth); }
  void SetPassword(std::string_view v) {
    EncodeText(bytes, mailbox_layout::Password, mailbox_layout::PasswordWidth, v);
  }
  bool PasswordSet() const { return Password() != std::string(mailbox_layout::PasswordWidth, ' '); }
};

// A fresh header for the mailbox of own_object_id (the banner names the file).
MailboxHeader FreshMailboxHeader(std::string_view own_object_id, std::int32_t owner_id);

std::string MailboxFileName(std::string_view own_object_id);    // "1A2B.BOX"
std::string WorkFileName(std::string_view own_object_id);       // "1A2B.$$$"
std::string OwnerLockFileName(std::string_view own_object_id);  // "1A2B.OWN"

enum class MailboxOutcome {
  Ok,
  InUse,           // another copy holds the lock
  WrongOwner,      // OwnerId differs from the reader's id
  OldFormat,       // a version below 48 (the caller stops the program)
  NoSuchEntry,     // a list position or record that is not an entry
  Corrupt,         // a count or chain does not fit the file; see detail
  NotRegularFile,  // a link, FIFO or directory holds the name: never followed or waited on
  IoError,         // the system refused; see status
  NotDurable,      // done, but a sync after it failed (see status): a crash may undo it
};

struct MailboxResult {
  MailboxOutcome outcome = MailboxOutcome::Ok;
  std::string detail;
  posix::Status status;  // the failing step and its errno, for IoError and NotRegularFile
  explicit operator bool() const { return outcome == MailboxOutcome::Ok; }
};

// How an entry's text block ended (UnpackMessageText), for readers that
// report damage.
struct EntryBodyState {
  UnpackStatus status = UnpackStatus::Complete;
  std::size_t damage_offset = 0;
};

// One line of the archives list; the window pads sender and subject.
struct EntryLine {
  std::int64_t record = 0;  // index record number
  std::string sender;       // SenderName, trimmed
  std::string subject;      // Comment unscrambled, trimmed
  std::string date;         // DateStampText
};

struct ListResult {
  MailboxResult result;
  std::vector<EntryLine> entries;  // on Corrupt, the entries before the damage
};

// The chain of index records from record 2, checked against the file: each
// entry lies within the file and entries never overlap or go backwards.
// Where the chain ends is returned, not compared with NextFree (only an
// append writes there). Used by the listing, the writers and by tools.
struct ChainResult {
  MailboxResult result;
  MailboxHeader header;
  std::vector<std::int64_t> records;  // index record numbers in chain order
  std::vector<HeaderRecord> index_records;
  std::vector<std::uint64_t> body_counts;     // checked BodyRecordCount of each entry
  std::int64_t chain_end = FirstEntryRecord;  // NextHeader of the last entry
};
ChainResult ReadMailboxChain(RecordFile& file);

// One incoming file at the end of a reading pass, as the pass saw it.
struct PassFile {
  std::filesystem::path path;  // in the mailbox's directory
  bool keep = false;           // archive it; otherwise it is only deleted
  FileIdentity seen;           // its lstat when it was read (no hash)
};

struct PassFileResult {
  MailboxResult result;  // why it was not archived, or not deleted
  bool archived = false;
  bool deleted = false;
};

struct PassResult {
  // OldFormat: a kept file or the mailbox has a format this program does
  // not write (nothing was changed); IoError: the deletions may not be
  // durable (the next open makes sure of them).
  MailboxResult result;
  std::vector<PassFileResult> files;  // in the order given
  int archived = 0;
  int deleted = 0;
};

class Mailbox {
 public:
  // Opens mail_dir / (own_object_id + ".BOX") with an exclusive lock,
  // creating it (0600) with a fresh header when missing. The lock is
  // checked to guard the file that has the name: one replaced by a
  // compaction between the open and the lock is opened again. A file of
  // another account (not posix::IsOwnedHere) is refused: IoError, EPERM.
  // Then the lock file beside it is taken; one held by a live copy (here
  // or on another machine) is InUse too, with the holder in the detail.
  static MailboxResult OpenMailbox(const std::filesystem::path& mail_dir, std::string_view own_object_id,
                                   Mailbox& mailbox);
  // Opens any mailbox file read-only, without a lock or a header check
  // (for dumps and tools); only the reading calls may be used.
  // Takes no lock file either.
  static MailboxResult OpenForReading(const std::filesystem::path& file, std::string_view own_object_id,
                                      Mailbox& mailbox);

  // Tests only: called between the open and the lock of OpenMailbox.
  static void SetOpenToLockHookForTesting(std::function<void()> hook);

  bool is_open() const { return file_.is_open(); }
  // Closes the file and releases the lock file.
  void Close();
  const std::filesystem::path& path() const { return path_; }

  // Record 1 as it is in the file now.
  MailboxResult ReadHeader(MailboxHeader& header);
  // Rewrites record 1 (the password change) and syncs.
  MailboxResult WriteHeader(const MailboxHeader& header);

  // Checks owner and format, rebuilds EntryTable and returns the lines.
  ListResult ListEntries();
  // The checked chain of entries, without the owner and format checks.
  ChainResult ReadChain() { return ReadMailboxChain(file_); }
  // Index record numbers of the last listing, in chain order (position
  // p of the list is EntryTable()[p - 1]).
  const std::vector<std::int64_t>& EntryTable() const { return entry_table_; }

  // Reads the entry whose index record is record into the current message:
  // header with Comment plain, text, RecipientIds.
  MailboxResult ReadEntry(std::int64_t record, CurrentMessage& message, EntryBodyState* body = nullptr);
  // ReadEntry for another thread, on the same open file: each thread that
  // reads entries at once takes a reader of its own.
  class EntryReader {
   public:
    MailboxResult ReadEntry(std::int64_t record, CurrentMessage& message, EntryBodyState* body = nullptr);

   private:
    friend class Mailbox;
    RecordFile file_;
    std::string own_object_id_;
  };
  EntryReader Reader() const;

  // Appends one incoming message file (its header and body records; never
  // its attachment) and syncs, so the caller may delete the file afterwards.
  // A failure means not archived: when a step after the header write
  // fails, the previous header is put back.
  MailboxResult AppendEntry(const std::filesystem::path& message_file);

  // The end of a reading pass: appends the kept files as entries under
  // one sync, then deletes the files archived and the files not to be
  // kept, never one that could not be archived and never a file that is
  // not the one the pass read; the directory is synced after. What it
  // archives is recorded durably (PassRecordFileName) before the header
  // changes, so that OpenMailbox finishes or undoes a pass cut short by a
  // crash or a power cut: no message lost, none archived twice. The
  // append position and the entry count come from the header read now.
  PassResult ArchivePass(const std::vector<PassFile>& files);

  // Removes the entry at 1-based list position by writing a compacted copy
  // to the work file beside the mailbox, syncing it and renaming it over
  // the mailbox. The mailbox stays locked throughout; a failure before the
  // rename leaves it as it was. A failed directory sync after the rename
  // is reported with the compacted mailbox in place (and held).
  MailboxResult DeleteEntry(std::int64_t position);

  // The attachment key (store::AttachmentFolder) of each entry, in chain
  // order; nothing when the chain cannot be read.
  std::optional<std::vector<std::string>> AttachmentKeys();
  // Removes the kept attachments whose entry is gone. A missing or
  // refused folder is left alone: the mailbox works without it.
  posix::Status SweepAttachments();

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::string own_object_id_;
  std::int32_t owner_id_ = 0;
  // Declared before the file so that it is released after the file is
  // closed (a pointer: LockFile cannot be move-assigned, a Mailbox can).
  std::unique_ptr<posix::LockFile> own_lock_;
  RecordFile file_;
  // The pass record: what a cut-short pass left is finished or undone.
  MailboxResult FinishInterruptedPass();
  posix::Status WritePassRecord(const PassRecord& record);
  posix::Status ClearPassRecord();
  posix::UniqueFd record_fd_;
  std::vector<std::int64_t> entry_table_;
};

}  // namespace store
