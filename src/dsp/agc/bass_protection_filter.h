#pragma once
// The spectral sub-filter of the bass protection: on one STFT frame of a
// stereo signal it limits every bin of input A against the same bin of a
// reference B. A bin may exceed its reference by an allowance that is largest
// at the lowest frequencies and reaches 1 at 6 kHz; a ratio mode and a
// strength mode change that rule for level ranges and for the bass region.
//
// Bin records hold four floats per bin k: A.re, A.im, B.re, B.im. Magnitudes
// are sqrt(re^2 + im^2 + 1e-9), so silent bins give finite ratios.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class ScratchPool;

class BassProtectionFilter : public ProcessingStage {
 public:
  // Largest FFT the fade table serves (N/2 <= kMaxHalfSize).
  static constexpr int32_t kMaxHalfSize = 4096;
  // process_stereo_frame output mode that returns the spectrum itself.
  static constexpr int32_t kOutputSpectrum = 6;

  // Needs a workspace with a work area (the stereo transforms use it).
  explicit BassProtectionFilter(const StageWorkspace& workspace);

  // The owner's defaults.
  void reset() override;

  // One frame: N interleaved stereo pairs of input A, input B as N pairs or
  // (input_b_is_spectrum) as N/2 + 1 stereo bin records; output: the limited
  // frame as N pairs, or as N/2 + 1 stereo bin records for kOutputSpectrum.
  // `bins` is the caller's buffer of N/2 + 1 bin records. Two scratch buffers
  // come from `pool`; when the pool is exhausted the frame is skipped.
  void process_stereo_frame(ScratchPool* pool, float* bins, const float* input_a, float* output,
                            const float* input_b, int32_t output_mode, uint8_t input_b_is_spectrum);

  // Limits the A half of every record of one channel in place, with the
  // weight of current_weight.
  void process_bins(float* bins);
  // The same in two steps: the fade table brought up to date with the fade
  // settings, then (for any channel, on any thread) the limiting itself.
  void update_fade_table();
  void filter_bins(float* bins, float weight) const;
  void limit_bins(float* bins, float weight) const;
  void limit_segment(float* bins, int32_t first, int32_t end, float ratio_value, float level,
                     float segment_strength, bool strength_mode, float bass_factor, float weight) const;

  // Bin of a frequency in Hz at the current rate and size, truncated.
  int32_t bin_of(float hz) const;

  uint8_t limit_on = 0;
  uint8_t reduced_range = 0;  // only the lowest N/32 bins
  float strength = 2.0f;
  float boost_ceiling = 2.0f;
  float low_band_extra = 0.0f;
  uint8_t output_lowpass_on = 0;
  float output_lowpass_hz = 0.0f;
  float channel_weight[2] = {0.0f, 0.0f};
  float current_weight = 0.0f;
  float low_ratio_a = 1.0f;
  float low_ratio_b = 1.0f;
  float ratio = 1.0f;  // exactly 1.0 selects the strength or plain mode
  uint8_t dc_segment_on = 0;
  float dc_ratio_factor = 1.0f;
  float floor_mix = 1.0f;
  float fade_start_hz = 0.0f;  // negative: automatic width
  float fade_end_hz = 0.0f;
  int32_t fade_start_bin = -1;
  int32_t fade_end_bin = -1;
  float fade_table[kMaxHalfSize] = {};
};

}  // namespace kalvora
