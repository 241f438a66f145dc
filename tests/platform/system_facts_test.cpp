// The About box's facts, parsed from literal /proc samples.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system_facts.h"

namespace {

// MemFree and MemAvailable differ here, so a parser that picks the wrong line returns 1204476
// instead of 17253300.
constexpr char kMeminfo[] =
    "MemTotal:       32780892 kB\n"
    "MemFree:         1204476 kB\n"
    "MemAvailable:   17253300 kB\n"
    "Buffers:          812344 kB\n"
    "Cached:         15027216 kB\n";

// An x86 /proc/cpuinfo of two processors (cut short).
constexpr char kCpuinfoX86[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
    "fpu\t\t: yes\n"
    "fpu_exception\t: yes\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr\n"
    "\n"
    "processor\t: 1\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr\n";

// Has a Features line in place of flags and no word "fpu"; its "fp" is what has to count.
constexpr char kCpuinfoArm64[] =
    "processor\t: 0\n"
    "BogoMIPS\t: 108.00\n"
    "Features\t: fp asimd evtstrm crc32 cpuid\n"
    "CPU implementer\t: 0x41\n";

// One non-empty display name of the two is enough; with both empty the session is not graphical.
TEST(SystemFacts, AGraphicalSessionIsTheEnhancedMode) {
  struct Case {
    const char* wayland;
    const char* x11;
    bool enhanced;
  } cases[] = {
      {"wayland-0", ":0", true},  // an X server for older programs too
      {"wayland-0", "", true},
      {"", ":99", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::EnhancedMode(c.wayland, c.x11), c.enhanced) << c.wayland << " " << c.x11;
  }
}

TEST(SystemFacts, FreeMemoryIsMemAvailableInKilobytes) {
  struct Case {
    std::string meminfo;
    // Holds no value when the amount cannot be trusted: no usable line, no number, a unit other
    // than kB, or more digits than 64 bits hold. Zero is a real answer and stays distinct from
    // that. Its sample also lacks a final newline, so the last line must be read up to the end of
    // the text.
    std::optional<std::uint64_t> kb;
  } cases[] = {
      {kMeminfo, 17253300},
      // A kernel without MemAvailable reports MemFree.
      {"MemTotal:  16384 kB\nMemFree:    8192 kB\n", 8192},
      {"MemAvailable: 0 kB", 0},
      {"MemTotal:  16384 kB\n", std::nullopt},
      {"MemAvailable: lots\n", std::nullopt},
      {"MemAvailable: 12 MB\n", std::nullopt},
      {"MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ParseAvailableMemoryKb(c.meminfo), c.kb) << c.meminfo;
  }
}

TEST(SystemFacts, CoprocessorFromTheFirstProcessorFlags) {
  struct Case {
    std::string cpuinfo;
    // Has three states: a flags or Features line that names a unit gives true, one that names none
    // gives false, and text with neither line gives no value. Names are matched as whole words, so
    // "vfp" counts while "vfpv3" alone does not.
    std::optional<bool> fpu;
  } cases[] = {
      {kCpuinfoX86, true},
      {kCpuinfoArm64, true},
      {"processor\t: 0\nflags\t\t: vme de pse tsc fpu_exception\n", false},  // no whole "fpu" word
      {"processor\t: 0\nFeatures\t: half thumb vfpv3 tls\n", false},
      {"processor\t: 0\nFeatures\t: swp half thumb fastmult vfp edsp\n", true},
      {"processor\t: 0\nmodel name\t: unknown\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ParseHasFpu(c.cpuinfo), c.fpu) << c.cpuinfo;
  }
}

TEST(SystemFacts, AboutBoxColumnsStandLineByLine) {
  // The facts are given in the order mode, free kilobytes, coprocessor. Both texts have three
  // lines so that they pair up side by side; the values start with an empty line because the mode
  // on the left has no value of its own.
  struct Case {
    platform::SystemFacts facts;
    std::string info;
    std::string values;
  } cases[] = {
      {{true, 17253300, true}, "386 Enhanced Mode\nMemory:\nMath Co-processor:", "\n17253300 KB Free\nPresent"},
      {{false, 640, false}, "Standard Mode\nMemory:\nMath Co-processor:", "\n640 KB Free\nNone"},
      {{false, std::nullopt, std::nullopt}, "Standard Mode\nMemory:\nMath Co-processor:", "\nUnknown\nUnknown"},
  };
  for (const Case& c : cases) {
    const platform::AboutColumns columns = platform::AboutBoxColumns(c.facts);
    EXPECT_EQ(columns.info, c.info);
    EXPECT_EQ(columns.info_values, c.values);
  }
}

// This machine's own files give every fact.
TEST(SystemFacts, ReadsThisMachine) {
  // Real values vary, so the test asks just that they are there and that free memory is not zero.
  // The presence check is an ASSERT because the next line dereferences the optional.
  const platform::SystemFacts facts = platform::ReadSystemFacts();
  ASSERT_TRUE(facts.free_kb.has_value());
  EXPECT_GT(*facts.free_kb, 0u);
  EXPECT_TRUE(facts.coprocessor.has_value());
}

}  // namespace
