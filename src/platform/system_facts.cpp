/*
 * Turns the environment and two /proc files into the About box text. ReadSystemFacts gathers the
 * raw text and hands it to the parsers, which depend on their arguments alone and return an empty
 * optional for what they cannot tell. AboutBoxColumns then renders the facts, writing "Unknown"
 * for an empty one.
 */
#include "platform/system_facts.h"

#include <cstdlib>
#include <limits>

#include "posix/open.h"
#include "text/ascii.h"

namespace platform {
namespace {

// The value of the first "name: value" line whose name, trimmed, is `name`.
std::optional<std::string_view> FieldValue(std::string_view text, std::string_view name) {
  // Each pass cuts one line off the front. A last line without a newline is still examined, and
  // lines without a colon are passed over.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && text::Trim(line.substr(0, colon)) == name) {
      return text::Trim(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

// "12345 kB" to 12345; empty for anything else.
std::optional<std::uint64_t> Kilobytes(std::string_view value) {
  std::uint64_t kb = 0;
  std::size_t i = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(value[i] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With kb at
    // 1844674407370955161 a digit of 5 just fits the 64-bit maximum, and a 6 is refused.
    if (kb > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    kb = kb * 10 + digit;
  }
  if (i == 0 || text::Trim(value.substr(i)) != "kB") {
    return std::nullopt;
  }
  return kb;
}

// Compares whole words, so "fpu_exception" does not pass for "fpu" as it would in a plain
// substring search.
bool HasWord(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    const std::size_t start = words.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      break;
    }
    words.remove_prefix(start);
    const std::size_t end = words.find_first_of(" \t");
    if (words.substr(0, end) == word) {
      return true;
    }
    words = end == std::string_view::npos ? std::string_view() : words.substr(end);
  }
  return false;
}

// Far beyond either file on any machine; empty when unreadable.
std::string ReadProcFile(const char* path) { return posix::ReadRegularFile(path, std::size_t{1} << 22).content; }

// An unset variable and an empty one both come back empty, which EnhancedMode counts as no
// display.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

bool EnhancedMode(std::string_view wayland_display, std::string_view display) {
  return !wayland_display.empty() || !display.empty();
}

std::optional<std::uint64_t> ParseAvailableMemoryKb(std::string_view meminfo) {
  for (std::string_view name : {"MemAvailable", "MemFree"}) {
    // The first field present decides: a MemAvailable line that does not parse gives an empty
    // result and MemFree is not consulted.
    if (const auto value = FieldValue(meminfo, name)) {
      return Kilobytes(*value);
    }
  }
  return std::nullopt;
}

std::optional<bool> ParseHasFpu(std::string_view cpuinfo) {
  if (const auto flags = FieldValue(cpuinfo, "flags")) {
    return HasWord(*flags, "fpu");
  }
  if (const auto features = FieldValue(cpuinfo, "Features")) {
    return HasWord(*features, "fp") || HasWord(*features, "vfp");
  }
  return std::nullopt;
}

SystemFacts ReadSystemFacts() {
  return {EnhancedMode(Environment("WAYLAND_DISPLAY"), Environment("DISPLAY")),
          ParseAvailableMemoryKb(ReadProcFile("/proc/meminfo")), ParseHasFpu(ReadProcFile("/proc/cpuinfo"))};
}

AboutColumns AboutBoxColumns(const SystemFacts& facts) {
  AboutColumns out;
  out.info = std::string(facts.enhanced_mode ? kEnhancedMode : kStandardMode) + "\nMemory:\nMath Co-processor:";
  // The leading newline leaves the first row blank beside the mode, so the values line up with
  // "Memory:" and "Math Co-processor:".
  out.info_values = "\n";
  out.info_values += facts.free_kb ? std::to_string(*facts.free_kb) + " KB Free" : std::string("Unknown");
  out.info_values += '\n';
  out.info_values += facts.coprocessor ? (*facts.coprocessor ? "Present" : "None") : "Unknown";
  return out;
}

}  // namespace platform
