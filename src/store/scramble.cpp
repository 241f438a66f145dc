#include "store/scramble.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "text/vector_width.h"

namespace store {
namespace {

// Runs of records are unscrambled side by side, one record a byte lane. The
// vectors are the compiler's vector extension rather than intrinsics: the
// same code builds to SSE2, AVX2 or AVX-512 instructions in whichever
// function it is inlined into, and that function's target attribute picks
// the instruction set. A vector of N bytes holds N / 16 groups of 16
// records, one group a 16-byte lane, because the byte interleaves of AVX2
// and AVX-512 work lane by lane; each group is transposed as a 16 x 16
// block on its own. Vectors are passed by reference only: by value their
// calling convention differs between instruction sets.
template <std::size_t N>
struct ByteVector;
template <>
struct ByteVector<16> {
  using type = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct ByteVector<32> {
  using type = std::uint8_t __attribute__((vector_size(32)));
};
template <>
struct ByteVector<64> {
  using type = std::uint8_t __attribute__((vector_size(64)));
};
template <std::size_t N>
using Bytes = typename ByteVector<N>::type;

// Sixteen rows (a struct: vector types lose their alignment as template
// arguments).
template <std::size_t N>
struct Rows {
  Bytes<N> at[16];  // NOLINT(cppcoreguidelines-avoid-c-arrays, modernize-avoid-c-arrays): see above
  Bytes<N>& operator[](std::size_t i) { return at[i]; }
  const Bytes<N>& operator[](std::size_t i) const { return at[i]; }
};

// Bytes From .. From + 7 of each lane of a and b, interleaved: element I is
// byte From + I % 16 / 2 of its lane, of a when I is even and of b when odd.
template <std::size_t N, std::size_t From, std::size_t... I>
[[gnu::always_inline]] inline void InterleaveLanes(Bytes<N>& out, const Bytes<N>& a, const Bytes<N>& b,
                                                   std::index_sequence<I...> /*elements*/) {
  out = __builtin_shufflevector(a, b, (I / 16 * 16 + From + I % 16 / 2 + I % 2 * N)...);
}

// One step of the 16 x 16 byte transpose: row i and row i + 8 interleaved.
// Each step rotates an element's (row, column) address left by one bit;
// four steps swap rows and columns. (The loops are unrolled so that the
// rows stay in registers.)
template <std::size_t N>
[[gnu::always_inline]] inline void InterleaveRows(const Rows<N>& in, Rows<N>& out) {
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 8; ++i) {
    InterleaveLanes<N, 0>(out[2 * i], in[i], in[i + 8], std::make_index_sequence<N>());
    InterleaveLanes<N, 8>(out[2 * i + 1], in[i], in[i + 8], std::make_index_sequence<N>());
  }
}

template <std::size_t N>
[[gnu::always_inline]] inline void Transpose(Rows<N>& v) {
  Rows<N> t;
  InterleaveRows(v, t);
  InterleaveRows(t, v);
  InterleaveRows(v, t);
  InterleaveRows(t, v);
}

template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline void Concatenate(Bytes<N>& out, const Bytes<N / 2>& low, const Bytes<N / 2>& high,
                                               std::index_sequence<I...> /*elements*/) {
  out = __builtin_shufflevector(low, high, I...);
}

template <std::size_t From, std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline void Half(Bytes<N / 2>& out, const Bytes<N>& v, std::index_sequence<I...> /*elements*/) {
  out = __builtin_shufflevector(v, v, (From + I)...);
}

// Lane L of v from the 16 bytes at p + L * stride.
template <std::size_t N>
[[gnu::always_inline]] inline void LoadLanes(Bytes<N>& v, const std::uint8_t* p, std::size_t stride) {
  if constexpr (N == 16) {
    std::memcpy(&v, p, 16);
  } else {
    Bytes<N / 2> low;
    Bytes<N / 2> high;
    LoadLanes<N / 2>(low, p, stride);
    LoadLanes<N / 2>(high, p + N / 32 * stride, stride);
    Concatenate<N>(v, low, high, std::make_index_sequence<N>());
  }
}

// Lane L of v to the 16 bytes at p + L * stride.
template <std::size_t N>
[[gnu::always_inline]] inline void StoreLanes(char* p, std::size_t stride, const Bytes<N>& v) {
  if constexpr (N == 16) {
    std::memcpy(p, &v, 16);
  } else {
    Bytes<N / 2> low;
    Bytes<N / 2> high;
    Half<0, N>(low, v, std::make_index_sequence<N / 2>());
    Half<N / 2, N>(high, v, std::make_index_sequence<N / 2>());
    StoreLanes<N / 2>(p, stride, low);
    StoreLanes<N / 2>(p + N / 32 * stride, stride, high);
  }
}

// Columns column .. column + 15 of N records, unscrambled from the last of
// them down to column; prev holds each record's plain byte after them and
// is left at the one at column. (No column is skipped: a condition in the
// chain costs more than the chain itself, as prev then lives in memory.)
template <std::size_t N>
[[gnu::always_inline]] inline void UnscrambleBlock(char* plain, const std::uint8_t* records,
                                                   const ScrambledFieldLayout& layout, std::size_t column,
                                                   const Bytes<N>& key, Bytes<N>& prev) {
  const std::uint8_t* const first = records + layout.text_offset + column;
  Rows<N> v;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < 16; ++r) LoadLanes<N>(v[r], first + r * layout.record_size, 16 * layout.record_size);
  Transpose(v);
#pragma GCC unroll 16
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t j = 15 - k;
    prev = v[j] ^ (prev + key);
    v[j] = prev;
  }
  Transpose(v);
  const std::size_t width = layout.text_width;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < 16; ++r) StoreLanes<N>(plain + r * width + column, 16 * width, v[r]);
}

// One byte of each of N records, at `at` and `stride` apart, as a vector.
template <std::size_t N, typename Byte>
[[gnu::always_inline]] inline void GatherBytes(Bytes<N>& v, const Byte* at, std::size_t stride) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t r = 0; r < N; ++r) bytes[r] = static_cast<std::uint8_t>(at[r * stride]);
  std::memcpy(&v, bytes.data(), N);
}

// N records at once, record i in byte i: the field is taken in blocks of 16
// columns from its end, transposed so that each column is one vector,
// unscrambled column by column and transposed back. width >= 16, so that
// every load and store stays within the field.
template <std::size_t N>
[[gnu::always_inline]] inline void UnscrambleGroup(char* plain, const std::uint8_t* records,
                                                   const ScrambledFieldLayout& layout) {
  const std::size_t width = layout.text_width;
  Bytes<N> key;
  GatherBytes<N>(key, records + layout.key_offset, layout.record_size);
  Bytes<N> prev = key;
  std::size_t column = width;
  for (; column >= 16; column -= 16) UnscrambleBlock<N>(plain, records, layout, column - 16, key, prev);
  if (column > 0) {
    // The first columns: the block at 0 overlaps the one above it, so its
    // chain starts again from the plain bytes at column 16, already stored,
    // and rewrites the overlap with the same bytes.
    GatherBytes<N>(prev, plain + 16, width);
    UnscrambleBlock<N>(plain, records, layout, 0, key, prev);
  }
}

// All of count >= N records in groups of N, the last group ending at the
// last record: it overlaps the one before it and rewrites those records
// with the same bytes, which costs less than a narrower way for the rest.
template <std::size_t N>
[[gnu::always_inline]] inline void UnscrambleGroups(char* plain, const std::uint8_t* records, std::size_t count,
                                                    const ScrambledFieldLayout& layout) {
  for (std::size_t r = 0;; r += N) {
    r = std::min(r, count - N);
    UnscrambleGroup<N>(plain + r * layout.text_width, records + r * layout.record_size, layout);
    if (r + N == count) break;
  }
}

// One function for each instruction set: its attribute is what lets the
// vectors inlined into it use that set.
void UnscrambleBySixteen(char* plain, const std::uint8_t* records, std::size_t count,
                         const ScrambledFieldLayout& layout) {
  UnscrambleGroups<16>(plain, records, count, layout);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void UnscrambleByThirtyTwo(char* plain, const std::uint8_t* records, std::size_t count,
                                                   const ScrambledFieldLayout& layout) {
  UnscrambleGroups<32>(plain, records, count, layout);
}

[[gnu::target("avx512bw")]] void UnscrambleBySixtyFour(char* plain, const std::uint8_t* records, std::size_t count,
                                                       const ScrambledFieldLayout& layout) {
  UnscrambleGroups<64>(plain, records, count, layout);
}
#endif

// One byte lane for each record: as many records side by side as the
// vectors have bytes.
std::size_t WidestLanes() { return text::WidestByteVector(); }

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
  testing::AppendUnscrambledRecordsWithLanes(out, records, count, layout, WidestLanes());
}

namespace testing {

std::size_t WidestUnscrambleLanes() { return WidestLanes(); }

void AppendUnscrambledRecordsWithLanes(std::string& out, const std::uint8_t* records, std::size_t count,
                                       const ScrambledFieldLayout& layout, std::size_t lanes) {
  lanes = std::min(lanes, WidestLanes());
  const std::size_t width = layout.text_width;
  const std::size_t start = out.size();
  out.resize(start + count * width);
  char* plain = out.data() + start;
  std::size_t r = 0;
  if (width >= 16) {
    // The widest way that the count fills does all the records.
#if defined(__x86_64__)
    if (lanes >= 64 && count >= 64) {
      UnscrambleBySixtyFour(plain, records, count, layout);
      r = count;
    } else if (lanes >= 32 && count >= 32) {
      UnscrambleByThirtyTwo(plain, records, count, layout);
      r = count;
    }
#endif
    if (r == 0 && lanes >= 16 && count >= 16) {
      UnscrambleBySixteen(plain, records, count, layout);
      r = count;
    }
  }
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

}  // namespace testing
}  // namespace store
