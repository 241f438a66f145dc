#include "text/output_text.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/cp1252.h"

namespace text {
namespace {

bool IsUndefined(std::uint8_t byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Bytes copied as they are: printable ASCII and TAB.
bool IsPlain(std::uint8_t byte) { return (byte >= 0x20 && byte < 0x7F) || byte == '\t'; }

// Where the run of plain bytes from `at` ends: sixteen bytes at a time
// where the vector test is built (most text is one long run).
std::size_t PlainRunEnd(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i above = _mm_set1_epi8(0x7F);
  const __m128i tab = _mm_set1_epi8('\t');
  for (; at + 16 <= text.size(); at += 16) {
    // Signed: the bytes from 0x80 on are below 0x20 too.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i plain = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(bytes, below), _mm_cmplt_epi8(bytes, above)),
                                       _mm_cmpeq_epi8(bytes, tab));
    const auto other = static_cast<unsigned>(~_mm_movemask_epi8(plain)) & 0xFFFFu;
    if (other != 0) return at + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (at < text.size() && IsPlain(static_cast<std::uint8_t>(text[at]))) ++at;
  return at;
}

// The UTF-8 of each byte from 0x80 on, the undefined ones as U+FFFD.
struct HighBytes {
  HighBytes() {
    for (int b = 0x80; b <= 0xFF; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      utf8[b - 0x80] = IsUndefined(byte) ? std::string("\xEF\xBF\xBD")
                                         : Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
    }
  }
  std::string utf8[0x80];
};

}  // namespace

std::string OutputText(std::string_view cp1252, TextUse use) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 8);
  AppendOutputText(out, cp1252, use);
  return out;
}

void AppendOutputText(std::string& out, std::string_view cp1252, TextUse use) {
  static const HighBytes high;
  const bool terminal = use == TextUse::kTerminalLine || use == TextUse::kTerminalText;
  const bool lines = use == TextUse::kTerminalText || use == TextUse::kRawText;
  for (std::size_t i = 0; i < cp1252.size();) {
    const std::size_t run = PlainRunEnd(cp1252, i);
    out.append(cp1252.data() + i, run - i);
    if (run == cp1252.size()) break;
    i = run;
    const auto byte = static_cast<std::uint8_t>(cp1252[i++]);
    if (byte >= 0x80) {
      out += high.utf8[byte - 0x80];
    } else if (lines && byte == '\r' && i < cp1252.size() && cp1252[i] == '\n') {
      out += '\n';
      ++i;
    } else if (!terminal) {
      out += static_cast<char>(byte);
    } else {
      out += '^';
      out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
    }
  }
}

std::string VisibleBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else {
      out += '^';
      out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
    }
  }
  return out;
}

}  // namespace text
