#include "store/message_format.h"

#include <cmath>

#include "store/scramble.h"
#include "store/version.h"

namespace store {

void HeaderRecord::SetScrambledComment(std::string_view plain) {
  const ScrambledField field = ScrambleText(PadOrCut(plain, header_layout::CommentWidth));
  SetComment(field.text);
  SetCommentKey(field.key);
}

void HeaderRecord::UnscrambleComment() { SetComment(UnscrambleText(Comment(), CommentKey())); }

void BodyRecord::SetScrambledChunk(std::string_view plain) {
  const ScrambledField field = ScrambleText(PadOrCut(plain, body_layout::ChunkTextWidth));
  SetChunkText(field.text);
  SetChunkKey(field.key);
}

std::string BodyRecord::UnscrambledChunk() const { return UnscrambleText(ChunkText(), ChunkKey()); }

std::optional<std::uint64_t> CountFromDouble(double value, std::uint64_t limit) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);
  if (rounded < 0 || rounded > static_cast<double>(limit)) return std::nullopt;
  return static_cast<std::uint64_t>(rounded);
}

namespace {

void AppendLineRecord(std::string& block, std::string_view piece) {
  block += static_cast<char>(piece.size() & 0xFF);
  block += static_cast<char>(piece.size() >> 8);
  block += piece;
}

}  // namespace

std::string PackMessageText(std::string_view recipient_ids, std::string_view body) {
  std::string text(body);
  text += "\r\n";
  std::string block(recipient_ids);
  block += RecipientListEnd;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");  // always found: the text ends with CR LF
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    while (line.size() > MaxLinePiece) {
      AppendLineRecord(block, line.substr(0, MaxLinePiece));
      line.remove_prefix(MaxLinePiece);
    }
    AppendLineRecord(block, line);
  }
  AppendLineRecord(block, EndOfDocument);
  return block;
}

std::string PaddedObjectId(std::string_view own_object_id) {
  std::string out(own_object_id);
  if (out.size() < 8) out.insert(0, 8 - out.size(), '0');
  return out;
}

std::optional<std::int32_t> ParseObjectId(std::string_view hex) {
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : hex) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return std::nullopt;
    value = (value << 4) | digit;
  }
  return static_cast<std::int32_t>(value);
}

UnpackedText UnpackMessageText(std::string_view block, std::int16_t format_version,
                               std::string_view own_object_id) {
  UnpackedText out;
  std::string_view rest = block;
  const auto marker = block.find(RecipientListMarker);
  if (marker != std::string_view::npos && format_version >= OldestReadableVersion) {
    out.RecipientIds = std::string(block.substr(0, marker));
    rest = block.substr(marker + RecipientListMarker.size());
  } else {
    out.RecipientIds = PaddedObjectId(own_object_id);
  }
  out.status = UnpackStatus::LineLimit;
  for (std::size_t n = 0; n < MaxLineRecordsRead; ++n) {
    if (rest.size() < 2) {
      out.status = UnpackStatus::Unterminated;
      break;
    }
    const std::size_t length =
        static_cast<std::uint8_t>(rest[0]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8);
    if (length > rest.size() - 2) {
      out.status = UnpackStatus::BadLineLength;
      out.damage_offset = block.size() - rest.size();
      break;
    }
    const std::string_view line = rest.substr(2, length);
    if (line == EndOfDocument) {
      out.status = UnpackStatus::Complete;
      break;
    }
    out.body += line;
    out.body += "\r\n";
    rest.remove_prefix(2 + length);
  }
  if (out.body.size() >= 2) out.body.resize(out.body.size() - 2);
  return out;
}

}  // namespace store
