#pragma once
// FFT band filter: brick-wall low-pass with optional high-pass for the chain,
// band-limited rate change for the engine's input ring, band filters for the
// side channels.
//
// Stand-in for the filtering itself: fft_lowpass leaves the planes as they
// are. The band-limited resampling step is complete.

#include <cstdint>

#include "settings/filter_group_settings.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class FftBandFilter : public ProcessingStage {
 public:
  // |order_argument| sizes the frame buffers for 2^n points (a negative value
  // leaves out the band-split buffers); `buffer` is a 65,536-float area the
  // filter keeps for its own use; without a settings record the filter uses
  // its own with the defaults.
  FftBandFilter(const StageWorkspace& workspace, int32_t order_argument, float* buffer, OutputFilterSettings* settings);
  ~FftBandFilter() override;

  void set_fft_order(int32_t order, int32_t band_spacing_value);
  void fft_lowpass(float* planes, int32_t channel_count, uint8_t* order_flag);

  // Forward FFT of 2^input_order source values into `spectrum`, zeroes every
  // bin from trunc(2^input_order x cutoff / rate) + 12 (at most g/2 - 1, g =
  // 2^output_order) to g/2, and inverse FFT of order output_order into the
  // destination, which therefore holds the source scaled by 2^(a - b).
  void resample_band_limited(const float* source, int32_t input_order, float* destination,
                             int32_t output_order, float cutoff, float rate);

  // The record values the sequence sets around a call.
  float& cutoff() { return settings->lowpass_frequency; }
  float& second_cutoff() { return settings->fade_start; }
  float& highpass_frequency() { return settings->highpass_frequency; }  // -1.0 = off
  uint8_t& highpass_on() { return settings->linear_phase_highpass; }
  uint8_t& second_flag() { return settings->highpass_exact; }
  uint8_t& third_flag() { return settings->highpass_lower_bin; }

  OutputFilterSettings* settings;
  OutputFilterSettings own_settings;
  float* buffer;
  int32_t order_argument;
  // kSpectrumFloats floats: the packed spectrum of resample_band_limited.
  float* spectrum = nullptr;
  static constexpr int32_t kSpectrumFloats = (1 << 16) + 2;
  int32_t last_cutoff_bin = 0;
  int32_t last_half_output_length = 0;
};

}  // namespace kalvora
