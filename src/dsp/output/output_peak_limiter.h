#pragma once
// The output peak limiter: once per block, a gain for every sample of every
// channel that keeps the chain's final output under its ceilings; the output
// stage takes these gains as its per-sample gain limits.
//
// Stand-in: the chain's option fields, the meters and the gain arrays, which
// a block fills with 1.0 (no limiting) until the peak windows land.

#include <cstdint>

#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class MpxEncoder;
struct ClipperSettings;

class OutputPeakLimiter : public ProcessingStage {
 public:
  static constexpr int32_t kMaxChannels = kalvora::kMaxChannels;
  static constexpr int32_t kGainStride = 4608;

  OutputPeakLimiter(const StageWorkspace& workspace, const ClipperSettings* settings);

  void reset() override;
  void set_fft_order(int32_t order);
  // Fills gain[c][0 .. block length) for the channels of the block.
  void process(const BlockContext& context, float* planes, ProcessingStage* fft_stage, int32_t channel_count,
               bool composite, MpxEncoder* mpx, uint8_t* order_flag);

  float* gain_plane(int32_t channel) { return gain[channel]; }

  float gain[kMaxChannels][kGainStride];
  uint8_t true_peak_mode = 0;
  float output_scale = 1.0f;
  uint8_t short_windows = 0;
  float fixed_composite_share = 0.0f;
  uint8_t ceilings_first_channel_only = 0;
  float ceiling_positive = 1.0f;
  float ceiling_negative = 1.0f;
  float peak_meter = 0.0f;
  float min_gain_meter = 1.0f;
  const ClipperSettings* settings;
};

}  // namespace kalvora
