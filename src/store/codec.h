/*
 * Converts integers, doubles and text to and from bytes at given offsets, whatever the host's byte
 * order. Signed integers and doubles pass through unsigned words of the same width, so their bit
 * patterns survive a round trip. The field functions keep no state and check no bounds: the whole
 * field must lie inside the span.
 */
#pragma once
// Explicit little-endian field codecs for 128-byte records. Fields are
// never copied as structs: every field is encoded at its byte offset.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace store {

inline constexpr std::size_t RecordSize = 128;
using Record = std::array<std::uint8_t, RecordSize>;

inline void EncodeInt16(std::span<std::uint8_t> dst, std::size_t offset, std::int16_t value) {
  // The unsigned form makes the right shift bring in zeros: -2 becomes 0xFFFE and is stored as FE
  // FF.
  const auto u = static_cast<std::uint16_t>(value);
  dst[offset] = static_cast<std::uint8_t>(u & 0xFFu);
  dst[offset + 1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int16_t DecodeInt16(std::span<const std::uint8_t> src, std::size_t offset) {
  // The bytes widen to int before the shift, so the high byte is kept: FE FF gives 0xFFFE, which
  // the signed cast turns into -2.
  const auto u = static_cast<std::uint16_t>(src[offset] | (src[offset + 1] << 8));
  return static_cast<std::int16_t>(u);
}

inline void EncodeUint32(std::span<std::uint8_t> dst, std::size_t offset, std::uint32_t u) {
  for (std::size_t i = 0; i < 4; ++i) dst[offset + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFFu);
}

inline std::uint32_t DecodeUint32(std::span<const std::uint8_t> src, std::size_t offset) {
  std::uint32_t u = 0;
  // Each byte is made unsigned 32-bit first, because 0x80 or more shifted by 24 does not fit a
  // signed int.
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(src[offset + i]) << (8 * i);
  return u;
}

inline void EncodeInt32(std::span<std::uint8_t> dst, std::size_t offset, std::int32_t value) {
  EncodeUint32(dst, offset, static_cast<std::uint32_t>(value));
}

inline std::int32_t DecodeInt32(std::span<const std::uint8_t> src, std::size_t offset) {
  return static_cast<std::int32_t>(DecodeUint32(src, offset));
}

inline void EncodeUint64(std::span<std::uint8_t> dst, std::size_t offset, std::uint64_t u) {
  for (std::size_t i = 0; i < 8; ++i) dst[offset + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFFu);
}

inline std::uint64_t DecodeUint64(std::span<const std::uint8_t> src, std::size_t offset) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(src[offset + i]) << (8 * i);
  return u;
}

inline void EncodeDouble(std::span<std::uint8_t> dst, std::size_t offset, double value) {
  // The bits are copied, not the number converted: 1.0 is stored as 00 00 00 00 00 00 F0 3F.
  EncodeUint64(dst, offset, std::bit_cast<std::uint64_t>(value));
}

inline double DecodeDouble(std::span<const std::uint8_t> src, std::size_t offset) {
  return std::bit_cast<double>(DecodeUint64(src, offset));
}

// Fixed-width text: a shorter value is padded with spaces, a longer one cut.
inline void EncodeText(std::span<std::uint8_t> dst, std::size_t offset, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(dst.data() + offset, text.data(), n);
  std::memset(dst.data() + offset + n, ' ', width - n);
}

// The padding stays in the result, so a caller that wants the bare text must trim it.
inline std::string DecodeText(std::span<const std::uint8_t> src, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(src.data() + offset), width);
}

// Callers outside the store still spell it store::; the one trim is text's.
using text::TrimTrailingSpaces;

// Pads with spaces or cuts to exactly width bytes.
inline std::string PadOrCut(std::string_view text, std::size_t width) {
  // The copy is at most width bytes, so the resize can only add spaces.
  std::string out(text.substr(0, width < text.size() ? width : text.size()));
  out.resize(width, ' ');
  return out;
}

}  // namespace store
