#pragma once
// The clipper's spectral clip: every bin of a spectrum is scaled so that its
// magnitude stays under a per-bin limit, phase unchanged; optionally a
// neighbourhood step over 150 Hz to 4.5 kHz then pulls down bins that stand
// out above their flagged neighbours relative to a second limit curve. Holds
// the neighbourhood kernel and its scratch, one instance per channel.

#include <bit>
#include <cstdint>
#include <vector>

namespace kalvora {

// a where mask is all ones, b where it is 0. Written with bits, so that the
// compiler keeps it a select even where it feeds a division (a ?: there
// would be turned back into a branch around the division).
inline float select_bits(uint32_t mask, float a, float b) {
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

// One float of a bin of magnitude m: x times ceiling / m when m is over the
// ceiling, else x times 1. Only a bin over its ceiling is divided by (the
// others by 1), so a silent bin under a ceiling of 0 raises no 0 / 0.
inline float clip_float(float x, float m, float ceiling) {
  const uint32_t over = m > ceiling ? ~0u : 0u;
  return x * select_bits(over, ceiling / select_bits(over, m, 1.0f), 1.0f);
}

struct BinClipGeometry {
  float fs = 44100.0f;
  int channel_size = 4096;    // the channel's FFT size N (may differ from the spectrum's)
  float smooth_width = 4.0f;  // upper bound of the kernel half-width, in bins
};

class BinMagnitudeClipper {
 public:
  static constexpr int kMaxSize = 8192;  // largest transform the clipper clips
  static constexpr int kMaxKernelWidth = 64;

  BinMagnitudeClipper();
  void reset() { kernel_width_ = -1; }

  // spectrum: CCS of an n-point transform; limits: two floats per bin;
  // second_limits: one float per bin, or null to skip the neighbourhood step;
  // tone_flags: one byte per bin (null skips the step too), only flagged bins
  // form neighbourhoods.
  void clip(float* spectrum, const float* limits, const float* second_limits, const uint8_t* tone_flags, int n,
            float limit, bool keep_dc, const BinClipGeometry& geometry);

 private:
  void neighbourhood_step(float* spectrum, const float* second_limits, const uint8_t* tone_flags, int n,
                          const BinClipGeometry& geometry);

  std::vector<float> kernel_;      // index j + kMaxKernelWidth for j = -K .. K
  int kernel_width_ = -1;
  std::vector<float> magnitudes_;  // after the magnitude clip, 0 beyond the measured range
  std::vector<uint32_t> flag_masks_;  // the tone flags the neighbourhoods read, as lane masks
  std::vector<uint8_t> tone_bins_;    // 1 within kToneReach bins of a flagged bin: not pulled
  // Per segment of the neighbourhood step: its band-edge weight, then the
  // ratio and headroom its ramps head for.
  std::vector<float> segment_weights_;
  std::vector<float> target_ratios_;
  std::vector<float> target_headrooms_;
  // Per bin of the step: the ramps' ratio and headroom.
  std::vector<float> ramp_ratios_;
  std::vector<float> ramp_headrooms_;
};

}  // namespace kalvora
