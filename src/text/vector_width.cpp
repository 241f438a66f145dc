#include "text/vector_width.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace text {
namespace {

// Asked here, not with __builtin_cpu_supports: that brings in a constructor
// that questions the processor at every start of every program, and under a
// hypervisor each cpuid is a trip out of the guest. The wide registers count
// only when the system saves them (XCR0).
std::size_t Probe() {
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return 16;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  const bool ymm_saved = (xcr0 & 0x06u) == 0x06u;  // SSE and AVX state
  const bool zmm_saved = (xcr0 & 0xE6u) == 0xE6u;  // and the opmask and ZMM state
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return 16;
  if (zmm_saved && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0) return 64;
  if (ymm_saved && (ebx & bit_AVX2) != 0) return 32;
#endif
  return 16;
}

}  // namespace

std::size_t WidestByteVector() {
  static const std::size_t widest = Probe();
  return widest;
}

}  // namespace text
