#pragma once
// Counts the bytes held through malloc and friends by the whole process (this program replaces the C
// allocator's entry points, so Expat's own allocations are seen as well as operator new's).
// Single-threaded use: reset the peak, run the code, read the peak.

#include <cstddef>

namespace xmlbench {

// Bytes currently held (usable sizes, as malloc_usable_size reports them).
[[nodiscard]] std::size_t LiveBytes();
// Highest LiveBytes() since the last ResetPeak().
[[nodiscard]] std::size_t PeakBytes();
void ResetPeak();

}  // namespace xmlbench
