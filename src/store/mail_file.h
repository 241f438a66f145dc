#pragma once
// The current message and the mail message file operations on it. The body
// and comment come in and go out as data; the window shows the outcomes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "posix/status.h"
#include "store/message_format.h"
#include "store/record_file.h"

namespace store {

struct CurrentMessage {
  HeaderRecord header;
  BodyRecord body_record;
  std::string text;          // plain body, lines separated by CR LF
  std::string RecipientIds;  // 8 hex digits and a space per recipient
};

// Header and body buffer to their reset values (FormatVersion 57, spaces in
// every text field, zero counts, DateStamp = date_stamp); text and
// RecipientIds emptied; CommentKey and ChunkKey left as they are.
void ResetCurrentMessage(CurrentMessage& message, std::int32_t date_stamp);
void ResetCurrentMessage(CurrentMessage& message);  // DateStamp = now

// What the window supplies to a write.
struct MailFileContent {
  std::string_view body;            // Text1, lines separated by CR LF
  std::string_view comment;         // MailCommentField
  std::string_view own_login_name;  // OwnLoginName
  std::string_view own_object_id;   // OwnObjectId (hex)
  bool ack_requested = false;       // the send dialog's acknowledgment choice
  std::string_view date_time_text;  // "dd-mm-yyyy hh:mm:ss"; empty = now
};

enum class WriteMailOutcome {
  Written,
  NotRegularFile,  // a link, FIFO or directory holds the name; nothing written
  IoError,         // see status
};

struct WriteMailResult {
  WriteMailOutcome outcome = WriteMailOutcome::Written;
  posix::Status status;  // the failing step and its errno
  explicit operator bool() const { return outcome == WriteMailOutcome::Written; }
};

// Writes the current message (with RecipientIds and the given content) as
// path. The file is written under a temporary name in the same directory,
// synced and renamed into place: a failure before the rename leaves an
// earlier file as it was; a failed directory sync after it is reported
// with the new file in place. Fills the current message's header as
// written. A new file is created 0600.
WriteMailResult WriteMailFile(CurrentMessage& message, const std::filesystem::path& path,
                              const MailFileContent& content);

enum class ReadMailOutcome {
  Read,              // the current message holds the message
  ReadOlderVersion,  // read; the window's Message label shows file_version (48..56)
  OldFormatMarker,   // OldFormatMarker set: "Attemted to read an OLD mail message." ...
  TooOldVersion,     // version below 48: "Can not read OLD Mail files"
  NewerVersion,      // version above 57: beep, "Can not read Mail from newer V 57 File"
  NothingReadable,   // no body records: empty text, nothing to show
  Corrupt,           // a count or length does not fit the file; see detail
  NotRegularFile,    // a link, FIFO or directory holds the name: a damaged file
  IoError,           // the file could not be opened or read; see status
};

struct ReadMailResult {
  ReadMailOutcome outcome = ReadMailOutcome::Read;
  std::int16_t file_version = 0;  // FormatVersion as stored in the file
  UnpackStatus body = UnpackStatus::Complete;
  std::string detail;    // what is wrong, for Corrupt
  posix::Status status;  // for IoError and NotRegularFile
  bool loaded() const { return outcome == ReadMailOutcome::Read || outcome == ReadMailOutcome::ReadOlderVersion; }
};

// Reads path into the current message. On success the header's Comment is
// plain, FormatVersion is set to 57 in memory, text and RecipientIds hold
// the unpacked block. On the version outcomes the text is empty and the
// header keeps what was read.
ReadMailResult ReadMailFile(CurrentMessage& message, const std::filesystem::path& path, std::string_view own_object_id);

// "Message:  V.48 Mail File !": the Message label for ReadOlderVersion.
std::string OlderVersionLabel(std::int16_t file_version);

// A message file decoded whatever its version (for dumps and tools).
struct DecodedMessage {
  HeaderRecord header;  // as stored, Comment still scrambled
  std::string comment;  // unscrambled, full 30 bytes
  std::uint64_t body_record_count = 0;
  std::uint64_t attachment_length = 0;
  UnpackedText text;
};

enum class DecodeStatus { Ok, Corrupt, IoError };

struct DecodeMessageResult {
  DecodeStatus status = DecodeStatus::Ok;
  std::string detail;  // what is wrong, when not Ok
  DecodedMessage message;
};

DecodeMessageResult DecodeMessageFile(RecordFile& file, std::string_view own_object_id);

// The attachment area of an open message file: after the body records,
// exactly AttachmentLength bytes. Corrupt when the counts do not fit the
// file (for example a truncated copy).
struct AttachmentArea {
  DecodeStatus status = DecodeStatus::Ok;
  std::string detail;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0 = no attachment
};
AttachmentArea LocateAttachment(const HeaderRecord& header, std::uint64_t file_size);

// BodyRecordCount of the header at record header_record, when its body
// records all lie within a file of file_size bytes; otherwise nothing, and
// detail says what is wrong.
std::optional<std::uint64_t> CheckedBodyRecordCount(const HeaderRecord& header, std::int64_t header_record,
                                                    std::int64_t file_size, std::string& detail);

// Reads body records from record first on (count at most), appending each
// chunk unscrambled in full (trailing blanks included) to text, and stops
// once the text block is final for a reader (TextBlockIsFinal): never more
// than the 400 line records can use, whatever count claims. last receives
// the last record read.
IoStatus ReadBodyText(RecordFile& file, std::int64_t first, std::uint64_t count, std::int16_t format_version,
                      std::string& text, BodyRecord& last);

}  // namespace store
