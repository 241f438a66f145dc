#pragma once
// The workstation facts of the About box, from the nearest facts Linux
// gives: the enhanced-mode flag from whether the session has a display, the free
// memory from MemAvailable in /proc/meminfo, the co-processor from the fpu
// flag in /proc/cpuinfo. No toolkit; the parsers take the files' text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char kEnhancedMode[] = "386 Enhanced Mode";
inline constexpr char kStandardMode[] = "Standard Mode";

// The old desktop's enhanced-mode flag as this session has it: set for a
// graphical session (a Wayland or an X display), clear without one (a text
// console or an offscreen session).
bool EnhancedMode(std::string_view wayland_display, std::string_view display);

// Kilobytes the system can give a program without swapping: MemAvailable,
// or MemFree on a kernel too old to report it. Empty when neither is there.
std::optional<std::uint64_t> ParseAvailableMemoryKb(std::string_view meminfo);

// Whether the first processor listed has a floating-point unit: the "fpu"
// flag on x86, "fp" or "vfp" among an ARM processor's features. Empty when
// the text names no flags at all.
std::optional<bool> ParseHasFpu(std::string_view cpuinfo);

struct SystemFacts {
  bool enhanced_mode = false;            // a graphical session
  std::optional<std::uint64_t> free_kb;  // 16384
  std::optional<bool> coprocessor;       // true
};

// From the environment and /proc.
SystemFacts ReadSystemFacts();

// The About box's two columns, lines separated by "\n": `Info` names the
// values ("386 Enhanced Mode", "Memory:", "Math Co-processor:") and `InfoValues`
// gives them beside their names ("", "16384 KB Free", "Present").
struct AboutColumns {
  std::string info;
  std::string info_values;
};
AboutColumns AboutBoxColumns(const SystemFacts& facts);

}  // namespace platform
