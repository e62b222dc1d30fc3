#pragma once
// The meter history's cached median of a band processor's gain histogram,
// per channel: recomputed on every ninth reading only, since a histogram
// walk per reading would be wasted on a display.

#include <cstdint>

namespace kalvora {

struct BandMedianCache {
  int32_t calls[2] = {};
  float median[2] = {};
};

}  // namespace kalvora
