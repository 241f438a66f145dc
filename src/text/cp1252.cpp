/*
 * Converts through one table for bytes 0x80..0x9F, indexed by byte towards UTF-8 and searched by
 * code point on the way back; other bytes equal their code points. Decoding carries on past bad
 * input, so a caller that needs a lossless result must check exact.
 */
#include "text/cp1252.h"

#include <array>
#include <cstdint>

namespace text {
namespace {

// 0x80..0x9F; the undefined bytes keep their C1 control value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t CodePoint(std::uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80u];
  return byte;
}

// Three bytes are enough, as no code point from the table exceeds 0xFFFF: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code page byte of a code point, or -1.
int ByteFor(char32_t cp) {
  // 0x80..0x9F are left to the table, where U+0081 is found at its own value but U+0080 is absent
  // and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) AppendUtf8(out, CodePoint(static_cast<std::uint8_t>(c)));
  return out;
}

Utf8ToCp1252Result Utf8ToCp1252(std::string_view utf8) {
  Utf8ToCp1252Result result;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      cp = lead & 0x07u;
    } else {
      result.text += '?';
      result.exact = false;
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the input, which keeps the loop below from
    // reading past the end.
    bool valid = i + extra < utf8.size();
    for (std::size_t k = 1; valid && k <= extra; ++k) {
      const auto b = static_cast<std::uint8_t>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (b & 0x3Fu);
    }
    // Overlong forms and surrogates are not characters.
    constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is refused and gives two
    // question marks.
    if (!valid || cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      result.text += '?';
      result.exact = false;
      // Only the lead byte is skipped, so a good character after a cut sequence survives: E2 41
      // gives "?A".
      ++i;
      continue;
    }
    const int byte = ByteFor(cp);
    if (byte < 0) {
      // A well-formed character without a byte gives a single '?', however long its sequence.
      result.text += '?';
      result.exact = false;
    } else {
      result.text += static_cast<char>(byte);
    }
    i += extra + 1;
  }
  return result;
}

}  // namespace text
