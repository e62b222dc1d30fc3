#pragma once
// Building the processing objects writes some 60 MB of long-lived heap blocks
// before the first sample. Where every 4 kB page fault is costly (a virtual
// machine, a busy host) those fifteen thousand faults are most of the start-up;
// on transparent huge pages they are a few dozen.

#include <cstddef>

namespace kalvora {

// Grows the heap by `bytes` at once and asks the kernel to back that reserve
// with transparent huge pages; blocks of up to 32 MB are then carved from it
// instead of being mapped one by one, and freeing them keeps the reserve.
// Best effort and call once, before the large objects are built: without the
// C library's heap (a sanitizer's allocator) or huge pages, nothing changes.
void reserve_huge_page_heap(std::size_t bytes);

}  // namespace kalvora
