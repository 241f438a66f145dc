#include "text/output_text.h"

#include <cstdint>

#include "text/cp1252.h"

namespace text {
namespace {

bool IsUndefined(std::uint8_t byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

}  // namespace

std::string OutputText(std::string_view cp1252, TextUse use) {
  const bool terminal = use == TextUse::kTerminalLine || use == TextUse::kTerminalText;
  const bool lines = use == TextUse::kTerminalText || use == TextUse::kRawText;
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 8);
  std::size_t plain = 0;  // start of the bytes not yet converted
  const auto flush = [&](std::size_t end) {
    if (end > plain) out += Cp1252ToUtf8(cp1252.substr(plain, end - plain));
  };
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(cp1252[i]);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (!(control && byte != '\t') && !IsUndefined(byte)) continue;
    flush(i);
    plain = i + 1;
    if (IsUndefined(byte)) {
      out += "\xEF\xBF\xBD";
    } else if (lines && byte == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n') {
      out += '\n';
      plain = ++i + 1;
    } else if (!terminal) {
      out += static_cast<char>(byte);
    } else {
      out += '^';
      out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
    }
  }
  flush(cp1252.size());
  return out;
}

}  // namespace text
