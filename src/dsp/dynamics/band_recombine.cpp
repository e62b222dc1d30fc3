#include "dsp/dynamics/band_recombine.h"

#include <algorithm>
#include <cstdint>

#include "stage/sample_range.h"

namespace kalvora {

namespace {

// Whether any of `scale` x x[0 .. n - 1] is NaN or out of range. Counted
// rather than or-ed into a bool, which the compiler leaves as a scalar loop.
bool scaled_out_of_range(const float* x, int n, float scale) {
  int32_t outside = 0;
  for (int i = 0; i < n; ++i) outside += within_sample_range(scale * x[i]) ? 0 : 1;
  return outside != 0;
}

// out (+)= scale x x, and the scaled band into handed_on when given; the
// tests are made once, not per sample.
void add_scaled_band(const float* x, float scale, bool first, float* handed_on, float* out, int n) {
  if (first) {
    for (int i = 0; i < n; ++i) out[i] = scale * x[i];
  } else {
    for (int i = 0; i < n; ++i) out[i] = out[i] + scale * x[i];
  }
  if (handed_on != nullptr) {
    for (int i = 0; i < n; ++i) handed_on[i] = scale * x[i];
  }
}

}  // namespace

uint32_t recombine_channel(const RecombineOptions& o, const float* const* band_audio, const uint8_t* monitored,
                           float* const* band_output, float* out) {
  const int n = o.samples;
  uint32_t dropped = 0;
  bool first = true;
  for (int b = 0; b < o.band_count; ++b) {
    const float* x = band_audio[b];
    float* handed_on = band_output != nullptr ? band_output[b] : nullptr;
    float scale;
    if (!o.any_monitor || monitored[b] != 0) {
      scale = o.output_level;
    } else if (o.difference) {
      scale = 1.0f;
    } else {
      if (handed_on != nullptr) std::fill(handed_on, handed_on + n, 0.0f);
      continue;
    }
    if (scaled_out_of_range(x, n, scale)) {
      dropped |= 1u << b;
      if (handed_on != nullptr) std::fill(handed_on, handed_on + n, 0.0f);
      continue;
    }
    add_scaled_band(x, scale, first, handed_on, out, n);
    first = false;
  }
  // Bands left out are silence, not the unprocessed input.
  if (first && dropped != 0) std::fill(out, out + n, 0.0f);
  return dropped;
}

void scale_band_planes(float* bands, int band_count, int channels, int n, float drive) {
  if (drive == 1.0f) return;
  for (int b = 0; b < band_count; ++b) {
    for (int c = 0; c < channels; ++c) {
      float* x = bands + kBandPlaneStride * (kBandPlaneChannels * b + c);
      for (int i = 0; i < n; ++i) x[i] *= drive;
    }
  }
}

}  // namespace kalvora
