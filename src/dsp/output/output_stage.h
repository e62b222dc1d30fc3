#pragma once
// One output path: joins the chain's block to the previous one over their
// overlap, raises the rate by 2 or 4 through the FFT when the path asks for
// it, and converts the block to the output block length with a real DFT when
// the two lengths differ.
//
// On the main path it also hands the block to the composite encoder and,
// when asked, to the calibration filter and its test tone.

#include <cstdint>
#include <memory>

#include "dsp/common/dft_plan.h"
#include "dsp/output/output_band_filter.h"
#include "dsp/output/output_peak_limiter.h"
#include "platform/fft.h"
#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class FftBandFilter;
class MpxEncoder;
struct FmCalibration;

class OutputStage : public ProcessingStage {
 public:
  static constexpr int32_t kPlaneStride = kalvora::kPlaneStride;
  static constexpr int32_t kWidePlaneStride = 4 * kPlaneStride;
  static constexpr int32_t kMaxChannels = kalvora::kMaxChannels;
  static constexpr int32_t kGainLimitStride = OutputPeakLimiter::kGainStride;
  static constexpr int32_t kMaxOrder = 12;

  // With a calibration record the path also builds its calibration companion
  // (the main path only).
  OutputStage(const StageWorkspace& workspace, const FmCalibration* calibration);

  void reset() override;
  // After a block the guard silenced: reset, and the samples of that block
  // the path would carry into the next one's transforms are dropped.
  void restart_running_state();
  void set_fft_order(int32_t order);

  // Processes one block. `input` holds channel planes kPlaneStride apart;
  // `gain_limits` per-channel ceilings kGainLimitStride apart (null: no
  // ceiling). Results: `resampled` when `output_block_length` differs from
  // fft_size, otherwise `gained` (chain rate) and, with an upsampling factor
  // above 1, `upsampled_block`. Where `mpx` joined both channels into the
  // composite of the left plane, only that plane is resampled and copied to
  // the others; a composite that keeps the channels apart resamples each.
  void process(const BlockContext& context, const BlockContext& output_context, const float* input,
               const float* gain_limits, FftBandFilter* fft_stage, uint8_t composite_on, uint8_t composite_clip_on,
               MpxEncoder* mpx, float composite_level, uint8_t band_step_on);

  // The block this path delivers at F times the chain's rate, or at the
  // output block length when the two lengths differed.
  const float* result() const;
  // The main path's output-rate result: the band-filtered block when the
  // band step ran, else the same as result().
  const float* output_rate_result() const;

  int32_t upsample_factor = 1;
  uint8_t ceiling_enabled = 0;
  float tone_level_complement = -1.0f;
  int32_t channels = 2;
  std::unique_ptr<OutputBandFilter> band_filter;

  float* previous;         // kMaxChannels planes, kPlaneStride apart
  float* current;          // likewise
  float* upsampled_block;  // kMaxChannels planes, kWidePlaneStride apart
  float* band_filtered;
  float* gained;
  float* resampled;
  float running_gain[kMaxChannels] = {};

  int32_t block_counter = 0;
  uint8_t block_done = 0;
  int32_t output_block_length = 0;

 private:
  void run_band_step(int32_t factor, int32_t overlap, int32_t second_overlap, int32_t channel_count);
  void resample(const float* source, int32_t order, int32_t factor, float rate_ratio, int32_t channel_count);
  // In place of a transform resample that cannot run: linear interpolation
  // at the same time scale, as much of the block as the plane holds.
  void resample_linear(const float* source, int32_t in_length, int32_t out_length, int32_t channel_count);

  AlignedFloats planes_;  // zeroed pages
  AlignedFloats dft_buffer_;
  float seam_keep_[64] = {};
  float seam_table_[255] = {};
  int32_t seam_half_ = -1;
  uint8_t band_step_ran_ = 0;
  float resample_seam_table_[256] = {};
  int32_t resample_seam_half_ = -1;
  DftPlan dft_;
};

// Sets the block counter to 0 and clears the settled flag (a new geometry).
void clear_block_counters(OutputStage& stage);

}  // namespace kalvora
