#include "dsp/common/windowed_frames.h"

#include <algorithm>

namespace kalvora {

void copy_windowed(float* frame, const float* signal, int length, int flank, bool has_previous, bool has_next,
                   const float* window) {
  if (length <= 0) return;
  flank = std::clamp(flank, 0, length);
  for (int i = 0; i < flank; ++i) frame[i] = has_previous ? signal[i] * window[i] : signal[i];
  for (int i = flank; i < length - flank; ++i) frame[i] = signal[i];
  for (int i = std::max(length - flank, 0); i < length; ++i) frame[i] = has_next ? signal[i] * window[i] : signal[i];
}

void overlap_add_windowed(const float* frame, float* signal, int length, int flank, bool has_previous,
                          bool has_next, const float* window) {
  if (length <= 0) return;
  flank = std::clamp(flank, 0, length);
  for (int i = 0; i < flank; ++i) signal[i] = has_previous ? signal[i] + frame[i] * window[i] : frame[i];
  for (int i = flank; i < length - flank; ++i) signal[i] = frame[i];
  for (int i = std::max(length - flank, 0); i < length; ++i) signal[i] = has_next ? frame[i] * window[i] : frame[i];
}

}  // namespace kalvora
