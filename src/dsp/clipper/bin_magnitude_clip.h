#pragma once
// The clipper's spectral clip: every bin of a spectrum is scaled so that its
// magnitude stays under a per-bin limit, phase unchanged; optionally a
// neighbourhood step over 150 Hz to 4.5 kHz then pulls down bins that stand
// out above their flagged neighbours relative to a second limit curve. Holds
// the neighbourhood kernel and its scratch, one instance per channel.

#include <cstdint>
#include <vector>

namespace kalvora {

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
};

}  // namespace kalvora
