#pragma once
// Hints to the system about how memory will be used. Best effort: a hint the
// system does not take changes nothing but speed.

#include <cstddef>

namespace kalvora {

// Asks for [start, start + bytes) to be backed by huge pages where whole ones
// fit inside it, so that touching it first costs a few faults instead of one
// per small page. For large blocks that are filled soon after they are made.
void prefer_huge_pages(void* start, size_t bytes);

}  // namespace kalvora
