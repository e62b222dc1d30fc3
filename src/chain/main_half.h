#pragma once
// Locals of one call of the main half, shared by its stage groups
// (main_stages*.cpp). Internal to the chain.

#include <cstdint>

#include "chain/processing_chain.h"
#include "dsp/fft/fft_band_filter.h"

namespace kalvora {

// The three values of the main low-pass record that a step changes and restores.
struct SavedLowpass {
  float cutoff, highpass_frequency;
  uint8_t highpass_on;
};

inline SavedLowpass save_lowpass(FftBandFilter& filter) {
  return {filter.cutoff(), filter.highpass_frequency(), filter.highpass_on()};
}

inline void restore_lowpass(FftBandFilter& filter, const SavedLowpass& saved) {
  filter.cutoff() = saved.cutoff;
  filter.highpass_frequency() = saved.highpass_frequency;
  filter.highpass_on() = saved.highpass_on;
}

struct ProcessingChain::MainHalf {
  float* planes = nullptr;
  float* second_planes = nullptr;
  uint8_t* second_valid = nullptr;
  float* third_planes = nullptr;
  uint8_t* third_valid = nullptr;
  uint8_t* main_limited = nullptr;
  uint8_t* second_limited = nullptr;

  int32_t length = 0;  // samples per plane
  uint8_t order_flag = 0;
  bool keep_clean_copy = false;
  float output_cutoff = 100000.0f;  // Hz; 100000 = no low-pass
  bool lowpass_active = false;
  float highpass_frequency = 0.0f;
  // The stereo work buffer: a pool slot that stages may replace for a call.
  float* interleaved = nullptr;
  float post_gain_ratio = 1.0f;
  float* clean_copy = nullptr;
  bool deferred_output_filter = false;
  float kept_overdrive_volume = 1.0f;  // 1.0 unless C/L scaled for FM overdrive
};

}  // namespace kalvora
