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

}  // namespace store
