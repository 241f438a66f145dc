#include "store/scramble.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store {
namespace {

#if defined(__SSE2__)
// Sixteen rows of 16 bytes (a struct: vector types lose their alignment as
// template arguments).
struct Rows {
  __m128i at[16];  // NOLINT(cppcoreguidelines-avoid-c-arrays, modernize-avoid-c-arrays): see above
  __m128i& operator[](std::size_t i) { return at[i]; }
  const __m128i& operator[](std::size_t i) const { return at[i]; }
};

// One step of the 16 x 16 byte transpose: row i and row i + 8 interleaved.
// Each step rotates an element's (row, column) address left by one bit;
// four steps swap rows and columns. (The loops are unrolled so that the
// rows stay in registers.)
[[gnu::always_inline]] inline void InterleaveRows(const Rows& in, Rows& out) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 8; ++i) {
    out[2 * i] = _mm_unpacklo_epi8(in[i], in[i + 8]);
    out[2 * i + 1] = _mm_unpackhi_epi8(in[i], in[i + 8]);
  }
}

[[gnu::always_inline]] inline void Transpose(Rows& v) {
  Rows t;
  InterleaveRows(v, t);
  InterleaveRows(t, v);
  InterleaveRows(v, t);
  InterleaveRows(t, v);
}

// Columns column .. column + 15 of sixteen records, unscrambled from the
// last of them down to column, skipping those at or past `end`; prev holds
// each record's plain byte after them and is left at the one at column.
[[gnu::always_inline]] inline void UnscrambleBlock(Rows& v, const std::uint8_t* records,
                                                   const ScrambledFieldLayout& layout, std::size_t column,
                                                   std::size_t end, __m128i key, __m128i& prev) {
#pragma GCC unroll 16
  for (std::size_t r = 0; r < 16; ++r) {
    v[r] = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(records + r * layout.record_size + layout.text_offset + column));
  }
  Transpose(v);
#pragma GCC unroll 16
  for (std::size_t j = 16; j-- > 0;) {
    if (column + j >= end) continue;
    prev = _mm_xor_si128(v[j], _mm_add_epi8(prev, key));
    v[j] = prev;
  }
  Transpose(v);
}

// Sixteen records at once, one record a byte lane: the field is taken in
// blocks of 16 columns from its end, transposed so that each column is one
// vector, unscrambled column by column and transposed back. width >= 16,
// so that every load and store stays within the field.
void UnscrambleSixteen(char* plain, const std::uint8_t* records, const ScrambledFieldLayout& layout) {
  const std::size_t width = layout.text_width;
  alignas(16) std::array<std::uint8_t, 16> keys{};
  for (std::size_t r = 0; r < 16; ++r) keys[r] = records[r * layout.record_size + layout.key_offset];
  const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i*>(keys.data()));
  __m128i prev = key;
  std::size_t column = width;
  for (; column >= 16; column -= 16) {
    Rows v;
    UnscrambleBlock(v, records, layout, column - 16, width, key, prev);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < 16; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plain + r * width + column - 16), v[r]);
    }
  }
  if (column > 0) {
    // The first columns: the block at 0 overlaps the columns done above,
    // so only its first `column` bytes are unscrambled and stored.
    Rows v;
    UnscrambleBlock(v, records, layout, 0, column, key, prev);
    alignas(16) std::array<char, 16> row{};
#pragma GCC unroll 16
    for (std::size_t r = 0; r < 16; ++r) {
      _mm_store_si128(reinterpret_cast<__m128i*>(row.data()), v[r]);
      std::memcpy(plain + r * width, row.data(), column);
    }
  }
}
#endif

}  // namespace

ScrambledField ScrambleText(std::string_view plain) {
  unsigned sum = 0;
  for (char c : plain) sum += static_cast<std::uint8_t>(c);
  ScrambledField out;
  out.key = static_cast<std::uint8_t>(sum % ScrambleModulus);
  out.text.resize(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Each byte is mixed with its plain successor; the last with the key.
    const unsigned next = i + 1 < plain.size() ? static_cast<std::uint8_t>(plain[i + 1]) : out.key;
    const auto mask = static_cast<std::uint8_t>((next + out.key) & 0xFFu);
    out.text[i] = static_cast<char>(static_cast<std::uint8_t>(plain[i]) ^ mask);
  }
  return out;
}

std::string UnscrambleText(std::string_view scrambled, std::uint8_t key) {
  std::string plain;
  AppendUnscrambled(plain, scrambled, key);
  return plain;
}

void AppendUnscrambled(std::string& out, std::string_view scrambled, std::uint8_t key) {
  const std::size_t start = out.size();
  out.resize(start + scrambled.size());
  char* plain = out.data() + start;
  unsigned prev = key;
  for (std::size_t i = scrambled.size(); i-- > 0;) {
    const auto mask = static_cast<std::uint8_t>((prev + key) & 0xFFu);
    const auto byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(scrambled[i]) ^ mask);
    plain[i] = static_cast<char>(byte);
    prev = byte;
  }
}

void AppendUnscrambledRecords(std::string& out, const std::uint8_t* records, std::size_t count,
                              const ScrambledFieldLayout& layout) {
  const std::size_t width = layout.text_width;
  const std::size_t start = out.size();
  out.resize(start + count * width);
  char* plain = out.data() + start;
  std::size_t r = 0;
#if defined(__SSE2__)
  if (width >= 16) {
    for (; r + 16 <= count; r += 16) UnscrambleSixteen(plain + r * width, records + r * layout.record_size, layout);
  }
#endif
  // Four chains in plain variables, so that they stay in registers and the
  // processor runs them side by side.
  for (; r + 4 <= count; r += 4) {
    const std::uint8_t* const base = records + r * layout.record_size;
    const std::uint8_t* const t0 = base + layout.text_offset;
    const std::uint8_t* const t1 = t0 + layout.record_size;
    const std::uint8_t* const t2 = t1 + layout.record_size;
    const std::uint8_t* const t3 = t2 + layout.record_size;
    const unsigned k0 = base[layout.key_offset];
    const unsigned k1 = base[layout.record_size + layout.key_offset];
    const unsigned k2 = base[2 * layout.record_size + layout.key_offset];
    const unsigned k3 = base[3 * layout.record_size + layout.key_offset];
    unsigned p0 = k0, p1 = k1, p2 = k2, p3 = k3;
    char* const d0 = plain + r * width;
    char* const d1 = d0 + width;
    char* const d2 = d1 + width;
    char* const d3 = d2 + width;
    for (std::size_t i = width; i-- > 0;) {
      p0 = t0[i] ^ ((p0 + k0) & 0xFFu);
      p1 = t1[i] ^ ((p1 + k1) & 0xFFu);
      p2 = t2[i] ^ ((p2 + k2) & 0xFFu);
      p3 = t3[i] ^ ((p3 + k3) & 0xFFu);
      d0[i] = static_cast<char>(p0);
      d1[i] = static_cast<char>(p1);
      d2[i] = static_cast<char>(p2);
      d3[i] = static_cast<char>(p3);
    }
  }
  out.resize(start + r * width);
  for (; r < count; ++r) {
    const std::uint8_t* record = records + r * layout.record_size;
    AppendUnscrambled(out,
                      std::string_view(reinterpret_cast<const char*>(record + layout.text_offset), layout.text_width),
                      record[layout.key_offset]);
  }
}

}  // namespace store
