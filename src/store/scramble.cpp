#include "store/scramble.h"

namespace store {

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
  // Four chains in plain variables, so that they stay in registers and the
  // processor runs them side by side.
  std::size_t r = 0;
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
