/*
 * Turns the current message into a file of fixed-size records and back: the header is record 1,
 * body records start at record 2, and attachment bytes may follow them. Writing packs and
 * scrambles the whole file in one memory buffer, then puts it in place through a temporary
 * replacement. Reading goes in stages that depend on each other: LoadHeader fetches size and
 * header, LocateAttachment checks the stored counts against that size, and only then ReadBodyText
 * collects the block that UnpackMessageText splits. ReadMailFile adds format and version gates to
 * this path, while DecodeMessageFile runs it for whatever version is stored.
 */
#include "store/mail_file.h"

#include <algorithm>
#include <memory>
#include <limits>
#include <sys/stat.h>
#include <vector>

#include "posix/replace.h"

#include "store/date_stamp.h"
#include "store/scramble.h"
#include "store/version.h"

namespace store {
namespace {

// Above any real count; keeps the arithmetic below far from overflow.
constexpr std::uint64_t kCountCeiling = std::uint64_t{1} << 53;

}  // namespace

void ResetCurrentMessage(CurrentMessage& message, std::int32_t date_stamp) {
  HeaderRecord& h = message.header;
  // The key lies inside the bytes about to be blanked, so it is taken out first and put back after
  // the fill.
  const std::uint8_t comment_key = h.CommentKey();
  h.bytes.fill(' ');
  h.SetCommentKey(comment_key);
  h.SetFormatVersion(ProgramVersion);
  // Blanks suit text fields only. Numeric fields must be set after the fill, because four blank
  // bytes read as an int32 give 538976288, not 0.
  h.SetNextHeader(0);
  h.SetPrevHeader(0);
  h.SetDateStamp(date_stamp);
  h.SetSenderId(0);
  h.SetOldFormatMarker(0);
  h.SetAckRequested(0);
  h.SetBodyRecordCount(0);
  h.SetAttachmentLength(0);

  BodyRecord& b = message.body_record;
  const std::uint8_t chunk_key = b.ChunkKey();
  b.bytes.fill(' ');
  EncodeInt32(b.bytes, body_layout::Reserved0, 0);
  b.SetChunkKey(chunk_key);

  message.text.clear();
  message.RecipientIds.clear();
}

void ResetCurrentMessage(CurrentMessage& message) { ResetCurrentMessage(message, PackDateStamp(NowDateTimeText())); }

// The body comes from content.body and the recipients from message.RecipientIds; message.text is
// not consulted. All records are complete in memory before the disk is touched, so the header can
// carry the final record count.
WriteMailResult WriteMailFile(CurrentMessage& message, const std::filesystem::path& path,
                              const MailFileContent& content) {
  const std::string block = PackMessageText(message.RecipientIds, content.body);
  // Rounds up: a block one character longer than ChunkTextWidth takes two records. An empty block
  // takes none, and ReadMailFile reports such a file as NothingReadable.
  const std::size_t pieces = (block.size() + body_layout::ChunkTextWidth - 1) / body_layout::ChunkTextWidth;

  // One slot more than the pieces: slot 0 is kept for the header, so piece k lands in slot k + 1,
  // which is record k + 2 of the file.
  std::vector<std::uint8_t> records((pieces + 1) * RecordSize);
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::string_view piece = std::string_view(block).substr(k * body_layout::ChunkTextWidth,
                                                                  body_layout::ChunkTextWidth);
    // The message's own body record is the work buffer for each piece, so afterwards it holds the
    // last one written.
    message.body_record.SetScrambledChunk(piece);
    std::copy(message.body_record.bytes.begin(), message.body_record.bytes.end(),
              records.begin() + static_cast<std::ptrdiff_t>((k + 1) * RecordSize));
  }

  HeaderRecord& h = message.header;
  h.SetFormatVersion(ProgramVersion);
  h.SetNextHeader(0);
  h.SetPrevHeader(0);
  h.SetSenderName(content.own_login_name);
  // An object id that does not parse is stored as 0; the write goes on.
  h.SetSenderId(ParseObjectId(content.own_object_id).value_or(0));
  h.SetScrambledComment(content.comment);
  h.SetDateStamp(
      PackDateStamp(content.date_time_text.empty() ? std::string_view(NowDateTimeText()) : content.date_time_text));
  h.SetBodyRecordCount(static_cast<double>(pieces));
  h.SetAckRequested(content.ack_requested ? -1 : 0);
  // The header may still describe an attachment from a message read earlier. This file ends after
  // its body records, so a length left over would make LocateAttachment call it corrupt.
  h.SetAttachmentName("");
  h.SetAttachmentLength(0);
  // Copied last, since later changes to h would not reach the buffer.
  std::copy(h.bytes.begin(), h.bytes.end(), records.begin());

  // Whatever else holds the name (a link or FIFO planted by another user)
  // is refused, not replaced: the saver is told.
  if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return {WriteMailOutcome::NotRegularFile, posix::Status::Failed("open", posix::kNotRegularFile)};
  }
  // Read by its writer only (delivery copies it as the sender); a file
  // replaced keeps the mode it had.
  posix::Replacement out = posix::Replacement::Create(path, 0600);
  if (!out.status()) return {WriteMailOutcome::IoError, out.status()};
  if (const int error = posix::PWriteAll(out.fd(), records.data(), records.size(), 0)) {
    return {WriteMailOutcome::IoError, posix::Status::Failed("write", error)};
  }
  // A failed directory sync after the rename is reported too: the file is
  // in place but may not survive a crash.
  if (const posix::Replacement::Committed commit = out.Commit(); !commit.status) {
    return {WriteMailOutcome::IoError, commit.status};
  }
  return {};
}

// header_record counts from 1, so the last body record is header_record + count and may equal the
// number of records in the file. With 5 records and the header at record 2, a count of 3 fits and
// 4 does not. file_size must not be negative, as the cast would make it huge; detail is written
// only on failure.
std::optional<std::uint64_t> CheckedBodyRecordCount(const HeaderRecord& header, std::int64_t header_record,
                                                    std::int64_t file_size, std::string& detail) {
  const auto count = CountFromDouble(header.BodyRecordCount(), kCountCeiling);
  if (!count) {
    detail = "body record count is not a usable number";
    return std::nullopt;
  }
  // The division drops a partial record at the end, so it cannot satisfy the count.
  const auto records_in_file = static_cast<std::uint64_t>(file_size) / RecordSize;
  if (*count > records_in_file || static_cast<std::uint64_t>(header_record) + *count > records_in_file) {
    detail = "body record count " + std::to_string(*count) + " runs past the end of the file";
    return std::nullopt;
  }
  return count;
}

// With a count of 0 nothing is read, and text and last stay as they were. When a read fails, text
// keeps the pieces appended before it.
IoStatus ReadBodyText(RecordFile& file, std::int64_t first, std::uint64_t count, std::int16_t format_version,
                      std::string& text, BodyRecord& last) {
  // A count is only as good as the file behind it (a sparse file claims
  // gigabytes): read in pieces and stop as soon as the reader has all it
  // can use.
  constexpr std::uint64_t kPieceRecords = 512;
  // Every byte is read over before it is used.
  const std::size_t capacity = std::min(count, kPieceRecords) * RecordSize;
  const auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  // The caller's text may not be empty; only what is appended from here on is judged for the end
  // of the block.
  const std::size_t start = text.size();
  for (std::uint64_t done = 0; done < count;) {
    // A count of 1200 is read as 512, 512 and 176 records, unless the block ends sooner.
    const std::uint64_t n = std::min(count - done, kPieceRecords);
    const std::span<std::uint8_t> piece(data.get(), n * RecordSize);
    if (const IoStatus status = file.ReadRecords(first + static_cast<std::int64_t>(done), piece);
        status != IoStatus::Ok) {
      return status;
    }
    AppendUnscrambledRecords(text, piece.data(), n,
                             {RecordSize, body_layout::ChunkText, body_layout::ChunkTextWidth, body_layout::ChunkKey});
    // Saved for every piece, because the next read overwrites the buffer and the loop may stop at
    // any piece. n is at least 1 here, so the index cannot go below zero.
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>((n - 1) * RecordSize), RecordSize, last.bytes.begin());
    done += n;
    if (done < count && TextBlockIsFinal(std::string_view(text).substr(start), format_version)) break;
  }
  return IoStatus::Ok;
}

// The body count is checked first because the offset depends on it. A bad attachment length is
// still returned with a valid offset, a bad body count with offset 0.
AttachmentArea LocateAttachment(const HeaderRecord& header, std::uint64_t file_size) {
  AttachmentArea area;
  std::string detail;
  const auto count = CheckedBodyRecordCount(header, 1, static_cast<std::int64_t>(file_size), detail);
  const auto length = CountFromDouble(header.AttachmentLength(), kCountCeiling);
  if (!count) {
    area.status = DecodeStatus::Corrupt;
    area.detail = detail;
    return area;
  }
  area.offset = AttachmentOffset(*count);
  if (!length) {
    area.status = DecodeStatus::Corrupt;
    area.detail = "attachment length is not a usable number";
    return area;
  }
  // The checked body count keeps the offset within the file, so the subtraction cannot wrap. With
  // 10 bytes after the body, a length of 10 passes and 11 is corrupt; surplus bytes are accepted.
  if (*length > file_size - area.offset) {
    area.status = DecodeStatus::Corrupt;
    area.detail = "attachment of " + std::to_string(*length) + " bytes runs past the end of the file";
    return area;
  }
  area.length = *length;
  return area;
}

namespace {

// The size travels with the header so that the later count checks use the same figure.
// status_of_io is filled only for IoError.
struct LoadedHeader {
  DecodeStatus status = DecodeStatus::Ok;
  std::string detail;
  posix::Status status_of_io;
  std::int64_t size = 0;
};

LoadedHeader LoadHeader(RecordFile& file, HeaderRecord& header) {
  LoadedHeader out;
  out.size = file.Size();
  if (out.size < 0) {
    out.status = DecodeStatus::IoError;
    out.status_of_io = file.status();
    out.detail = file.ErrorText();
    return out;
  }
  switch (file.ReadRecord(1, header.bytes)) {
    case IoStatus::Ok:
      break;
    // Too few bytes for a header is damage to the file, not a failed read, so no system status is
    // set.
    case IoStatus::PastEnd:
      out.status = DecodeStatus::Corrupt;
      out.detail = "file is shorter than one header record (" + std::to_string(out.size) + " bytes)";
      break;
    case IoStatus::Error:
      out.status = DecodeStatus::IoError;
      out.status_of_io = file.status();
      out.detail = file.ErrorText();
      break;
  }
  return out;
}

}  // namespace

// The order of the checks decides which outcome is reported. A file with no body records is
// NothingReadable even when its version is too old, and an unusable count is Corrupt before the
// version is looked at.
ReadMailResult ReadMailFile(CurrentMessage& message, const std::filesystem::path& path,
                            std::string_view own_object_id) {
  ResetCurrentMessage(message);
  ReadMailResult result;
  RecordFile file = RecordFile::Open(path, OpenMode::Read);
  if (!file.is_open()) {
    result.outcome = file.not_regular() ? ReadMailOutcome::NotRegularFile : ReadMailOutcome::IoError;
    result.status = file.status();
    result.detail = file.ErrorText();
    return result;
  }
  const LoadedHeader loaded = LoadHeader(file, message.header);
  if (loaded.status != DecodeStatus::Ok) {
    result.outcome = loaded.status == DecodeStatus::Corrupt ? ReadMailOutcome::Corrupt : ReadMailOutcome::IoError;
    result.detail = loaded.detail;
    result.status = loaded.status_of_io;
    return result;
  }
  HeaderRecord& header = message.header;
  // Kept apart because the header's own field is overwritten with ProgramVersion further down,
  // while unpacking and the final outcome need the stored version.
  result.file_version = header.FormatVersion();
  if (header.OldFormatMarker() != 0) {
    result.outcome = ReadMailOutcome::OldFormatMarker;
    return result;
  }
  // Comes after the marker check, so on OldFormatMarker the comment stays scrambled; on the
  // outcomes below it is already plain.
  header.UnscrambleComment();

  const auto count = CountFromDouble(header.BodyRecordCount(), kCountCeiling);
  if (!count) {
    result.outcome = ReadMailOutcome::Corrupt;
    result.detail = "body record count is not a usable number";
    return result;
  }
  if (*count == 0) {
    result.outcome = ReadMailOutcome::NothingReadable;
    return result;
  }
  if (result.file_version < OldestReadableVersion) {
    result.outcome = ReadMailOutcome::TooOldVersion;
    return result;
  }
  if (result.file_version > ProgramVersion) {
    result.outcome = ReadMailOutcome::NewerVersion;
    return result;
  }
  // Placed after the version checks, so that a file of another version is reported as such, even
  // if its counts do not fit.
  const AttachmentArea area = LocateAttachment(header, static_cast<std::uint64_t>(loaded.size));
  if (area.status != DecodeStatus::Ok) {
    result.outcome = ReadMailOutcome::Corrupt;
    result.detail = area.detail;
    return result;
  }
  std::string block;
  if (ReadBodyText(file, 2, *count, result.file_version, block, message.body_record) != IoStatus::Ok) {
    result.outcome = ReadMailOutcome::IoError;
    result.status = file.status();
    result.detail = file.ErrorText();
    return result;
  }
  header.SetFormatVersion(ProgramVersion);
  UnpackedText unpacked = UnpackMessageText(block, result.file_version, own_object_id);
  message.RecipientIds = std::move(unpacked.RecipientIds);
  message.text = std::move(unpacked.body);
  // Damage inside the text block does not change the outcome: loaded() is still true, and callers
  // that care must look at body.
  result.body = unpacked.status;
  result.outcome = result.file_version < ProgramVersion ? ReadMailOutcome::ReadOlderVersion : ReadMailOutcome::Read;
  return result;
}

std::string OlderVersionLabel(std::int16_t file_version) {
  // The version as a decimal fraction without a leading zero: 48 -> ".48", 50 -> ".5".
  const int v = file_version < 0 ? -file_version : file_version;
  std::string number = std::to_string(v / 100);
  if (number == "0") number.clear();
  if (v % 100 != 0) {
    // Adding 100 keeps the leading zero: 105 leaves 5, which becomes "105" and then "05", giving
    // "1.05". At most one zero needs removing, since a remainder of 0 never gets here.
    std::string fraction = std::to_string(v % 100 + 100).substr(1);
    if (fraction.back() == '0') fraction.pop_back();
    number += "." + fraction;
  }
  if (file_version < 0) number.insert(0, "-");
  return "Message:  V" + number + " Mail File !";
}

// On a count or length that does not fit, the message still carries the header and plain comment,
// so a tool can show them beside the detail.
DecodeMessageResult DecodeMessageFile(RecordFile& file, std::string_view own_object_id) {
  DecodeMessageResult result;
  DecodedMessage& m = result.message;
  const LoadedHeader loaded = LoadHeader(file, m.header);
  if (loaded.status != DecodeStatus::Ok) {
    result.status = loaded.status;
    result.detail = loaded.detail;
    return result;
  }
  m.comment = UnscrambleText(m.header.Comment(), m.header.CommentKey());
  const AttachmentArea area = LocateAttachment(m.header, static_cast<std::uint64_t>(loaded.size));
  if (area.status != DecodeStatus::Ok) {
    result.status = area.status;
    result.detail = area.detail;
    return result;
  }
  // Gets the checked count back from the offset: 3 body records put the attachment after 4
  // records, and 4 - 1 = 3.
  m.body_record_count = (area.offset / RecordSize) - 1;
  m.attachment_length = area.length;
  std::string block;
  BodyRecord last;
  if (ReadBodyText(file, 2, m.body_record_count, m.header.FormatVersion(), block, last) != IoStatus::Ok) {
    result.status = DecodeStatus::IoError;
    result.detail = file.ErrorText();
    return result;
  }
  // How the block ended is found in text.status; the result's own status stays Ok even if the
  // block is damaged.
  m.text = UnpackMessageText(block, m.header.FormatVersion(), own_object_id);
  return result;
}

}  // namespace store
