#pragma once
// How wide the processor's byte vectors are, for the loops that have a
// path for each width.

#include <cstddef>

namespace text {

// 64 (AVX-512BW), 32 (AVX2) or 16 (SSE2, and the answer where there is no
// wider path), asked once, on first use.
std::size_t WidestByteVector();

}  // namespace text
