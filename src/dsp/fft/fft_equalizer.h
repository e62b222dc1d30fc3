#pragma once
// The user equaliser: a drawn dB curve sampled onto the FFT bins and applied
// to each block as a zero-phase real gain.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct EqCurve;
struct EqualizerSettings;

class FftEqualizer : public ProcessingStage {
 public:
  static constexpr int32_t kMaxOrder = 12;
  static constexpr int32_t kTableSize = 2336;

  FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings);
  void reset() override {}
  void set_fft_order(int32_t order);
  // Rebuilds the gains when the rate, N or the curve's change counter moved.
  void update_gains(const EqCurve& curve);
  // Filters the first N samples of each plane (6144 floats apart) in place.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  EqualizerSettings* settings;
  float gain = 1.0f;  // largest gain of the curve, for the clean-copy level estimate
  float curve_db[kTableSize] = {};
  float gains[kTableSize] = {};

 private:
  int32_t cached_curve_counter = 0;
  float cached_rate = -1.0f;
  int32_t cached_n = -1;
};

}  // namespace kalvora
