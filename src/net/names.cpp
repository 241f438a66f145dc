/*
 * Guards and compares the names that reach the bindery and host paths, and converts node addresses
 * to and from text. The functions are independent and keep no state; failures come back as an
 * Outcome or an empty optional.
 */
#include "net/names.h"

#include <cstdint>
#include <cstdio>

#include "net/netware_client.h"
#include "text/ascii.h"

namespace net {

Outcome CheckName(std::string_view name, std::string_view what) {
  const std::string kind(what);
  if (name.empty()) return Error{"The " + kind + " is empty."};
  if (name.size() > kMaxNameLength) {
    return Error{"The " + kind + " \"" + std::string(name) + "\" is longer than " + std::to_string(kMaxNameLength) +
                 " characters."};
  }
  for (char c : name) {
    // Bytes from 0x80 up are valid code page 1252 letters; as a signed char they would be negative
    // and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return Error{"The " + kind + " contains a NUL character."};
    if (byte < 0x20 || byte == 0x7F) {
      return Error{"The " + kind + " \"" + std::string(name) + "\" contains a control character."};
    }
  }
  for (char c : std::string_view("/\\:;,*?\" ")) {
    if (name.find(c) != std::string_view::npos) {
      const std::string shown = c == ' ' ? std::string("a blank") : "'" + std::string(1, c) + "'";
      return Error{"The " + kind + " \"" + std::string(name) + "\" contains " + shown + ", which a name may not hold."};
    }
  }
  // Refuses ".." anywhere, so "A..B" fails too, while "A.B" passes.
  if (name == "." || name.find("..") != std::string_view::npos) {
    return Error{"The " + kind + " \"" + std::string(name) + "\" may not be or contain \"..\"."};
  }
  return {};
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Iterative match with backtracking to the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || text::UpperAscii(pattern[p]) == text::UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more byte and retries. "A*C" on "ABCC" first ends at the
      // third byte, then returns here and matches the fourth.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing '*' may match nothing, but a leftover '?' needs a byte: "AB?" does not match "AB".
  return p == pattern.size();
}

std::string CutAtNul(std::string_view buffer) {
  const auto nul = buffer.find('\0');
  return std::string(nul == std::string_view::npos ? buffer : buffer.substr(0, nul));
}

std::string NodeText(const NodeAddress& node) {
  std::string out;
  for (auto byte : node) {
    // Two digits and the terminating NUL.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(byte));
    out += pair;
  }
  return out;
}

std::optional<NodeAddress> ParseNodeText(std::string_view digits) {
  // Requires exactly 12 digits, so every two-digit slice below stays in range.
  if (digits.size() != 2 * NodeAddress().size()) return std::nullopt;
  NodeAddress node{};
  for (std::size_t i = 0; i < node.size(); ++i) {
    auto byte = text::ParseHexId(digits.substr(2 * i, 2));
    if (!byte) return std::nullopt;
    node[i] = static_cast<std::uint8_t>(*byte);
  }
  return node;
}

}  // namespace net
