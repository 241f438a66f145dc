#pragma once
// The mail message file: record 1 is the header record, records 2 ..
// BodyRecordCount + 1 the body records, then exactly AttachmentLength bytes
// of the attached file, unscrambled. The mailbox stores the same header
// (as its index record) and body records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/codec.h"

namespace store {

// Header record layout: byte offsets and widths.
namespace header_layout {
inline constexpr std::size_t FormatVersion = 0;      // int16, version x 100
inline constexpr std::size_t NextHeader = 2;         // int32, 0 outside the mailbox
inline constexpr std::size_t PrevHeader = 6;         // int32, 0 outside the mailbox
inline constexpr std::size_t Reserved1 = 10;         // 3 spaces
inline constexpr std::size_t DateStamp = 13;         // int32, packed date and time
inline constexpr std::size_t SenderId = 17;          // int32 object id
inline constexpr std::size_t SenderName = 21;        // 12 characters
inline constexpr std::size_t Comment = 33;           // 30 characters, scrambled
inline constexpr std::size_t CommentKey = 63;        // 1 byte
inline constexpr std::size_t OldFormatMarker = 64;   // int16, 0 in readable files
inline constexpr std::size_t Reserved2 = 66;         // 2 spaces
inline constexpr std::size_t AckRequested = 68;      // int16, -1 = asked; readers test bit 0
inline constexpr std::size_t BodyRecordCount = 70;   // double
inline constexpr std::size_t Reserved3 = 78;         // 4 spaces
inline constexpr std::size_t AttachmentName = 82;    // 12 characters
inline constexpr std::size_t AttachmentLength = 94;  // double, 0 = none
inline constexpr std::size_t Reserved4 = 102;        // 26 spaces

inline constexpr std::size_t SenderNameWidth = 12;
inline constexpr std::size_t CommentWidth = 30;
inline constexpr std::size_t AttachmentNameWidth = 12;
}  // namespace header_layout

// Body record layout.
namespace body_layout {
inline constexpr std::size_t Reserved0 = 0;    // 4 bytes, zero
inline constexpr std::size_t ChunkText = 4;    // 120 bytes, scrambled
inline constexpr std::size_t ChunkKey = 124;   // 1 byte
inline constexpr std::size_t Reserved1 = 125;  // 3 spaces

inline constexpr std::size_t ChunkTextWidth = 120;
}  // namespace body_layout

// The message text block framing.
inline constexpr std::string_view RecipientListEnd = " FFFFFFFF";
inline constexpr std::string_view RecipientListMarker = "FFFFFFFF";
inline constexpr std::string_view EndOfDocument = "End Of Document";
inline constexpr std::size_t MaxLinePiece = 70;
inline constexpr std::size_t MaxLineRecordsRead = 400;
// A reader looks for the recipient list's end marker this far into the
// block (about 230,000 recipients): so that what a reader can use of any
// block, however long its file claims to be, is bounded.
inline constexpr std::size_t MaxRecipientListBytes = std::size_t{1} << 21;

// The header record, kept as its 128 bytes so that fields this program does
// not interpret (the reserved ones) travel unchanged.
class HeaderRecord {
 public:
  Record bytes{};

  std::int16_t FormatVersion() const { return DecodeInt16(bytes, header_layout::FormatVersion); }
  void SetFormatVersion(std::int16_t v) { EncodeInt16(bytes, header_layout::FormatVersion, v); }
  std::int32_t NextHeader() const { return DecodeInt32(bytes, header_layout::NextHeader); }
  void SetNextHeader(std::int32_t v) { EncodeInt32(bytes, header_layout::NextHeader, v); }
  std::int32_t PrevHeader() const { return DecodeInt32(bytes, header_layout::PrevHeader); }
  void SetPrevHeader(std::int32_t v) { EncodeInt32(bytes, header_layout::PrevHeader, v); }
  std::int32_t DateStamp() const { return DecodeInt32(bytes, header_layout::DateStamp); }
  void SetDateStamp(std::int32_t v) { EncodeInt32(bytes, header_layout::DateStamp, v); }
  std::int32_t SenderId() const { return DecodeInt32(bytes, header_layout::SenderId); }
  void SetSenderId(std::int32_t v) { EncodeInt32(bytes, header_layout::SenderId, v); }
  std::string SenderName() const {
    return DecodeText(bytes, header_layout::SenderName, header_layout::SenderNameWidth);
  }
  void SetSenderName(std::string_view v) {
    EncodeText(bytes, header_layout::SenderName, header_layout::SenderNameWidth, v);
  }
  // The 30 bytes as stored: scrambled in files, plain after a read.
  std::string Comment() const { return DecodeText(bytes, header_layout::Comment, header_layout::CommentWidth); }
  void SetComment(std::string_view v) { EncodeText(bytes, header_layout::Comment, header_layout::CommentWidth, v); }
  std::uint8_t CommentKey() const { return bytes[header_layout::CommentKey]; }
  void SetCommentKey(std::uint8_t v) { bytes[header_layout::CommentKey] = v; }
  std::int16_t OldFormatMarker() const { return DecodeInt16(bytes, header_layout::OldFormatMarker); }
  void SetOldFormatMarker(std::int16_t v) { EncodeInt16(bytes, header_layout::OldFormatMarker, v); }
  std::int16_t AckRequested() const { return DecodeInt16(bytes, header_layout::AckRequested); }
  void SetAckRequested(std::int16_t v) { EncodeInt16(bytes, header_layout::AckRequested, v); }
  bool AckBitSet() const { return (AckRequested() & 1) != 0; }
  double BodyRecordCount() const { return DecodeDouble(bytes, header_layout::BodyRecordCount); }
  void SetBodyRecordCount(double v) { EncodeDouble(bytes, header_layout::BodyRecordCount, v); }
  std::string AttachmentName() const {
    return DecodeText(bytes, header_layout::AttachmentName, header_layout::AttachmentNameWidth);
  }
  void SetAttachmentName(std::string_view v) {
    EncodeText(bytes, header_layout::AttachmentName, header_layout::AttachmentNameWidth, v);
  }
  double AttachmentLength() const { return DecodeDouble(bytes, header_layout::AttachmentLength); }
  void SetAttachmentLength(double v) { EncodeDouble(bytes, header_layout::AttachmentLength, v); }

  // Scrambles a plain comment (padded or cut to 30) into Comment/CommentKey.
  void SetScrambledComment(std::string_view plain);
  // Unscrambles Comment with CommentKey and stores the plain text back.
  void UnscrambleComment();
};

class BodyRecord {
 public:
  Record bytes{};

  std::string ChunkText() const { return DecodeText(bytes, body_layout::ChunkText, body_layout::ChunkTextWidth); }
  void SetChunkText(std::string_view v) { EncodeText(bytes, body_layout::ChunkText, body_layout::ChunkTextWidth, v); }
  std::uint8_t ChunkKey() const { return bytes[body_layout::ChunkKey]; }
  void SetChunkKey(std::uint8_t v) { bytes[body_layout::ChunkKey] = v; }

  // Pads or cuts a plain piece to 120 bytes and stores it scrambled.
  void SetScrambledChunk(std::string_view plain);
  std::string UnscrambledChunk() const;
};

// A count stored as a double (BodyRecordCount, AttachmentLength, the
// mailbox's LastEntry/NextFree), rounded to the nearest integer; nothing
// when it is NaN, infinite, negative or above limit.
std::optional<std::uint64_t> CountFromDouble(double value, std::uint64_t limit);

// Byte offset of the attachment: 128 x (BodyRecordCount + 1).
constexpr std::uint64_t AttachmentOffset(std::uint64_t body_record_count) {
  return RecordSize * (body_record_count + 1);
}

// Recipient id text and CR LF separated body -> message text block.
std::string PackMessageText(std::string_view recipient_ids, std::string_view body);

enum class UnpackStatus {
  Complete,       // ended at "End Of Document"
  LineLimit,      // 400 line records read before the terminator
  Unterminated,   // the block ended cleanly without the terminator
  BadLineLength,  // a line record claims more bytes than remain in the block
};

struct UnpackedText {
  std::string RecipientIds;
  std::string body;  // lines joined by CR LF; what was read before any damage
  UnpackStatus status = UnpackStatus::Complete;
  std::size_t damage_offset = 0;  // offset in the block of the bad line record
};

// own_object_id: the reader's id (upper-case hex, no leading zeros), the
// recipient list of a block without the "FFFFFFFF" marker or from a file
// older than version 48.
UnpackedText UnpackMessageText(std::string_view block, std::int16_t format_version, std::string_view own_object_id);

// True when no bytes added to the end of block could change what
// UnpackMessageText makes of it: the terminator or the 400th line record
// has been reached (a reader need read no further).
bool TextBlockIsFinal(std::string_view block, std::int16_t format_version);

// OwnObjectId zero-padded on the left to 8 digits, as in RecipientIds.
std::string PaddedObjectId(std::string_view own_object_id);

// Hexadecimal id text as a signed 32-bit value; nothing when it is not hex
// or longer than 8 digits.
std::optional<std::int32_t> ParseObjectId(std::string_view hex);

}  // namespace store
