#pragma once
// Bass boost (stage LP ETC) on the interleaved buffer: the low band is driven
// into a sine-shaped soft clipper whose ceiling is the clip level, smoothed by
// an output low-pass and put back in place of a share of the incoming bass.
// The block is scaled up by twice the drive before the split and down by the
// same factor at the end.
//
// Short blocks (order 9 or less) are worked on twice their length, the block
// followed by its mirror image, with the filters one order higher.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct BassBoostSettings;

// x[i] clamped to +-level x envelope[i] for the 2n floats of n pairs.
void clip_to_envelope(float* x, const float* envelope, int32_t n, float level);

class BassBoost : public ProcessingStage {
 public:
  BassBoost(const StageWorkspace& workspace, float* shared_area, BassBoostSettings* settings);
  void reset() override;
  // The context's block_length pairs in place (2^order of them, up to
  // kMaxPairs). Needs a workspace with a work area; without one the block
  // passes. The channels share nothing: with workers allowed, channel 1 runs
  // on worker 1 as `job`.
  void process(const BlockContext* context, float* workspace, float* interleaved);
  // Worker 1's channel of the process call under way.
  void run_lane_job(int32_t lane);
  // `jobs` starts `job` on worker 1, which transforms with the FFT buffer of
  // thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);

  static constexpr int32_t kMaxPairs = 4096;

  float* shared_area;
  BassBoostSettings* settings;
  float clip_level = 32768.0f;  // soft-clip ceiling, sample units; set by the chain
  // Level meters of the bass before and after shaping, relative to the
  // ceiling; nothing in the processing reads them.
  float input_peak[2] = {0.0f, 0.0f};
  float input_recent[2] = {0.0f, 0.0f};
  float output_peak[2] = {0.0f, 0.0f};
  float output_recent[2] = {0.0f, 0.0f};
  uint8_t input_fresh = 0;
  uint8_t output_fresh = 0;
  uint8_t meter_restart = 1;
  bool use_workers = false;

 private:
  // One channel of the block through the whole stage, into its lane's output plane.
  void process_channel(int32_t channel);
  // The channel's `input` (2^order samples) low-passed into `low`, as the
  // stereo low-pass does it for each channel.
  void lowpass_channel(int32_t lane, int32_t order, float lower_hz, float upper_hz, const float* input, float* low);

  // The process call under way, for its channels.
  struct Call {
    float* block = nullptr;
    int32_t n = 0;
    bool mirrored = false;
    const float* inverse_window = nullptr;  // Z: frees the block of its window
    const float* window = nullptr;          // W = 1 / Z
    const float* input_window = nullptr;    // S: the block's window
    double energy_in[2] = {0.0, 0.0};
    double energy_out[2] = {0.0, 0.0};
  };
  Call call_;
  SplitJobs* split_jobs_ = nullptr;  // null: both channels run on the calling thread
  int32_t job_ = 0;
  // Per lane: the channel's pre-gained block, its bass, a transform plane
  // and its output (64-byte aligned, as the work area's planes are).
  struct LaneBuffers {
    AlignedFloats block, low, plane, out;
  };
  LaneBuffers lanes_[2];
};

}  // namespace kalvora
