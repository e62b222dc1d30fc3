#pragma once
// The final-clip stage: the pre-amp and pre-limiter of the "Final Limiter"
// section, run on every channel just before the chain's final clip pass.
//
// Either every channel is multiplied by the pre-amp, or, with the pre-limiter
// in use, each channel runs through a look-ahead peak window that holds its
// peaks at the pre-limiter's level.

#include <cstdint>

#include "dsp/output/peak_window.h"
#include "stage/block_layout.h"
#include "stage/processing_stage.h"

namespace kalvora {

class BlockContext;
struct FinalLimiterSettings;

class FcStage : public ProcessingStage {
 public:
  static constexpr int32_t kPlaneStride = kalvora::kPlaneStride;

  explicit FcStage(const FinalLimiterSettings* settings);

  void reset() override;
  // The peak window and the level it carries back to their start.
  void restart_running_state();
  void set_fft_order(int32_t order);
  void process(const BlockContext& context, float* planes, int32_t channel_count, uint8_t* order_flag);

  // Set by the chain before each call.
  uint8_t meters_on = 0;
  uint8_t unity_output = 0;
  uint8_t final_clip_skipped = 0;
  uint8_t output_filter_enabled = 0;
  uint8_t output_filter_on = 0;
  uint8_t dc_removal = 0;
  float output_cutoff = 0.0f;  // Hz
  // The gain the difference monitor applies.
  float output_gain = 1.0f;

  float min_gain_a[2] = {1.0f, 1.0f};
  float min_gain_b[2] = {1.0f, 1.0f};
  float peak_a[2] = {};
  float peak_b[2] = {};
  // Per channel, 64 slots of the highest absolute output sample; a slot
  // covers 2048 samples of the two channels together.
  float peak_history[2][64] = {};
  float last_preamp = 1.0f;
  uint8_t active = 0;
  int32_t history_counter = 0;
  int32_t history_slot = 0;
  const FinalLimiterSettings* settings;

  PeakWindow& window() { return window_; }

 private:
  void limit_channel(float* plane, int32_t channel, int32_t length, float volume, float output_factor,
                     bool subtract, bool keep_meters);

  PeakWindow window_;
};

}  // namespace kalvora
