#pragma once
// The reversible scrambling of comments, body chunks and the mailbox
// password. Every field carries its own one-byte key; readers use the stored
// key and never need the modulus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// Keys are the sum of the plain bytes modulo this value. Chosen once and
// never to change: stored mailbox passwords are verified by scrambling the
// typed password again, which only matches under the same modulus.
inline constexpr unsigned ScrambleModulus = 251;

struct ScrambledField {
  std::string text;  // same length as the plain field
  std::uint8_t key = 0;
};

// Scrambles the whole field as given (callers pad it to its width first).
ScrambledField ScrambleText(std::string_view plain);
std::string UnscrambleText(std::string_view scrambled, std::uint8_t key);
// The same appended to out (a body's chunks, without a string each).
void AppendUnscrambled(std::string& out, std::string_view scrambled, std::uint8_t key);

// Where a scrambled field lies in each of a run of fixed-size records.
struct ScrambledFieldLayout {
  std::size_t record_size = 0;
  std::size_t text_offset = 0;
  std::size_t text_width = 0;
  std::size_t key_offset = 0;
};
// The fields of `count` consecutive records in `records`, unscrambled and
// appended to out in record order. Each field is one chain of bytes that
// depend on the next; several records are unscrambled side by side.
void AppendUnscrambledRecords(std::string& out, const std::uint8_t* records, std::size_t count,
                              const ScrambledFieldLayout& layout);

namespace testing {
// How many records this processor can unscramble side by side: 16, or 32
// with AVX2, or 64 with AVX-512BW. AppendUnscrambledRecords takes the most.
std::size_t WidestUnscrambleLanes();
// AppendUnscrambledRecords with at most `lanes` records side by side (1 for
// one at a time; no more than the widest), so that every way can be checked
// against the others.
void AppendUnscrambledRecordsWithLanes(std::string& out, const std::uint8_t* records, std::size_t count,
                                       const ScrambledFieldLayout& layout, std::size_t lanes);
}  // namespace testing

}  // namespace store
