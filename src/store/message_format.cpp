/*
 * Turns message text into blocks of length-prefixed line records and back, and fills or reads the
 * scrambled fields of the 128-byte records. PackMessageText writes the recipient list, its end
 * marker, the line records and a terminator record. UnpackMessageText and TextBlockIsFinal both
 * find the first line record through FindBlockStart and then walk the records by the same rules,
 * so a change to one walk has to be made in the other.
 */
#include "store/message_format.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "store/scramble.h"
#include "text/hex_id.h"
#include "store/version.h"

namespace store {

// ScrambleText returns the text with the key it used. Both are stored, because UnscrambleComment
// can only undo the text with that key.
void HeaderRecord::SetScrambledComment(std::string_view plain) {
  const ScrambledField field = ScrambleText(PadOrCut(plain, header_layout::CommentWidth));
  SetComment(field.text);
  SetCommentKey(field.key);
}

// Leaves the key byte in place, so the record does not show that its comment is now plain. Calling
// it again would apply the key to plain text.
void HeaderRecord::UnscrambleComment() { SetComment(UnscrambleText(Comment(), CommentKey())); }

void BodyRecord::SetScrambledChunk(std::string_view plain) {
  const ScrambledField field = ScrambleText(PadOrCut(plain, body_layout::ChunkTextWidth));
  SetChunkText(field.text);
  SetChunkKey(field.key);
}

// Unlike UnscrambleComment, this leaves the record as stored and can be called repeatedly.
std::string BodyRecord::UnscrambledChunk() const { return UnscrambleText(ChunkText(), ChunkKey()); }

std::optional<std::uint64_t> CountFromDouble(double value, std::uint64_t limit) {
  // NaN compares false with both bounds below and would reach the integer cast, which is undefined
  // for it.
  if (!std::isfinite(value)) return std::nullopt;
  // Rounding comes before the range check: -0.3 becomes -0.0, passes and gives 0, while -0.7
  // becomes -1 and is refused.
  const double rounded = std::nearbyint(value);
  if (rounded < 0 || rounded > static_cast<double>(limit)) return std::nullopt;
  return static_cast<std::uint64_t>(rounded);
}

namespace {

// The length goes in two bytes, low byte first: a 70-byte piece starts with 46 00 in hex. It must
// fit 16 bits; PackMessageText passes at most MaxLinePiece bytes of a line.
void AppendLineRecord(std::string& block, std::string_view piece) {
  block += static_cast<char>(piece.size() & 0xFF);
  block += static_cast<char>(piece.size() >> 8);
  block += piece;
}

}  // namespace

// The CR LF added to the body lets the loop treat the last line like the others. "a", CR LF, "b"
// gives records "a" and "b"; an empty body gives one empty record.
std::string PackMessageText(std::string_view recipient_ids, std::string_view body) {
  std::string text(body);
  text += "\r\n";
  std::string block(recipient_ids);
  // The space in front of the marker is not part of what the reader searches for, so it comes back
  // at the end of RecipientIds.
  block += RecipientListEnd;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");  // always found: the text ends with CR LF
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    // A line of exactly 70 bytes stays whole, with no empty piece after it. One of 150 becomes 70,
    // 70 and 10, which read back as three lines.
    while (line.size() > MaxLinePiece) {
      AppendLineRecord(block, line.substr(0, MaxLinePiece));
      line.remove_prefix(MaxLinePiece);
    }
    AppendLineRecord(block, line);
  }
  AppendLineRecord(block, EndOfDocument);
  return block;
}

// "1A2B" becomes "00001A2B"; ids of 8 or more characters are returned unchanged.
std::string PaddedObjectId(std::string_view own_object_id) {
  std::string out(own_object_id);
  if (out.size() < 8) out.insert(0, 8 - out.size(), '0');
  return out;
}

std::optional<std::int32_t> ParseObjectId(std::string_view hex) {
  const auto id = text::ParseHexId(hex);
  if (!id) return std::nullopt;
  // Ids from 80000000 up become negative: "FFFFFFFF" gives -1.
  return static_cast<std::int32_t>(*id);
}

namespace {

// Where the line records start: after the recipient list when the block
// has one (the marker must start within its first MaxRecipientListBytes),
// else at the beginning.
struct BlockStart {
  std::size_t marker = std::string_view::npos;
  std::size_t lines = 0;
};

BlockStart FindBlockStart(std::string_view block, std::int16_t format_version) {
  BlockStart start;
  if (format_version < OldestReadableVersion) return start;
  // The extra 7 bytes let a marker that starts at the last permitted offset, MaxRecipientListBytes
  // - 1, still fit whole.
  const std::string_view searched = block.substr(0, MaxRecipientListBytes + RecipientListMarker.size() - 1);
  start.marker = searched.find(RecipientListMarker);
  if (start.marker != std::string_view::npos) start.lines = start.marker + RecipientListMarker.size();
  return start;
}

}  // namespace

bool TextBlockIsFinal(std::string_view block, std::int16_t format_version) {
  const BlockStart start = FindBlockStart(block, format_version);
  // More bytes could still bring the marker within reach.
  if (start.marker == std::string_view::npos && format_version >= OldestReadableVersion &&
      block.size() < MaxRecipientListBytes + RecipientListMarker.size() - 1) {
    return false;
  }
  std::string_view rest = block.substr(start.lines);
  for (std::size_t n = 0; n < MaxLineRecordsRead; ++n) {
    if (rest.size() < 2) return false;
    const std::size_t length = static_cast<std::uint8_t>(rest[0]) |
                               (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8);
    // Where UnpackMessageText reports BadLineLength, the record may merely not have arrived in
    // full, so the block is not final yet.
    if (length > rest.size() - 2) return false;
    if (rest.substr(2, length) == EndOfDocument) return true;
    rest.remove_prefix(2 + length);
  }
  // UnpackMessageText stops after this many records too, so later bytes cannot matter.
  return true;
}

UnpackedText UnpackMessageText(std::string_view block, std::int16_t format_version, std::string_view own_object_id) {
  UnpackedText out;
  const BlockStart start = FindBlockStart(block, format_version);
  std::string_view rest = block.substr(start.lines);
  if (start.marker != std::string_view::npos) {
    out.RecipientIds = std::string(block.substr(0, start.marker));
  } else {
    out.RecipientIds = PaddedObjectId(own_object_id);
  }
  // Stands if the loop below runs out without a break; each break sets its own status or Complete
  // first.
  out.status = UnpackStatus::LineLimit;
  // Each line's two length bytes become its CR LF: the body is never longer
  // than the rest of the block, and is written straight into its place.
  out.body.resize(rest.size());
  std::size_t used = 0;
  for (std::size_t n = 0; n < MaxLineRecordsRead; ++n) {
    if (rest.size() < 2) {
      out.status = UnpackStatus::Unterminated;
      break;
    }
    // The casts to uint8_t keep bytes from 80 hex up from turning negative where char is signed.
    const std::size_t length = static_cast<std::uint8_t>(rest[0]) |
                               (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8);
    if (length > rest.size() - 2) {
      out.status = UnpackStatus::BadLineLength;
      // rest is always a tail of block, so the difference is the offset of the bad record's first
      // length byte.
      out.damage_offset = block.size() - rest.size();
      break;
    }
    const std::string_view line = rest.substr(2, length);
    if (line == EndOfDocument) {
      out.status = UnpackStatus::Complete;
      break;
    }
    std::memcpy(out.body.data() + used, line.data(), line.size());
    used += line.size();
    out.body[used++] = '\r';
    out.body[used++] = '\n';
    rest.remove_prefix(2 + length);
  }
  // Drops the CR LF after the last line, undoing the one PackMessageText added. With no line read,
  // used is 0 and the body is empty.
  out.body.resize(used >= 2 ? used - 2 : 0);
  return out;
}

}  // namespace store
