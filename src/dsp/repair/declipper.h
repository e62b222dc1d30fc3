#pragma once
// Declipper and dequantizer: the per-channel core and the wrapper the
// sequence calls.
//
// The dequantizer form removes the hiss of coarse quantisation: it lowers
// spectral magnitudes in shrinking steps while holding every sample inside
// the quantisation interval of its input sample, on the whole block and then
// on 1024-, 512- and 256-sample frames, and holds the block result to a
// multiple of the short-frame results bin by bin.
//
// The declipper form rebuilds peaks an earlier device cut flat, one
// DeclipperSubStage per channel; a channel whose repair is rejected leaves
// the block as it came.

#include <cstdint>
#include <vector>

#include "dsp/repair/declipper_sub_stage.h"
#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct DeclipperSettings;
struct DequantizerSettings;
class SplitJobs;

// The dequantizer's per-channel state and work buffers.
struct DequantizerChannel {
  DequantizerChannel();

  std::vector<float> buffer_y;        // input spectrum, then its magnitudes
  std::vector<float> buffer_x;        // working spectrum and signal
  ZeroedFloats frame_output;          // one frame pass, then the limiter output
  ZeroedFloats scratch;               // frames of up to 1024 and the limiter's two frames
  ZeroedFloats output;                // the channel's result of this block
  ZeroedFloats temp;                  // the last frame pass
  // dequantize_block's quantisation interval per sample of its frame.
  ZeroedFloats upper_bounds;
  ZeroedFloats lower_bounds;
  std::vector<float> sine_window[3];  // frame orders 8, 9, 10
  // Composite frame windows per frame order: slot j for the frame at j x E / 2.
  ZeroedFloats frame_windows[3];
  float frame_window_sums[3][36] = {};
  int32_t cached_n[3] = {-1, -1, -1};
  float cached_a0[3] = {-1.0f, -1.0f, -1.0f};
  // FFT work buffer of the thread that runs this channel.
  uint8_t* fft_work = nullptr;
};

class Declipper : public ProcessingStage {
 public:
  // Declipper (job 10) and dequantizer form (job 50).
  Declipper(const StageWorkspace* thread_workspaces, DeclipperSettings* settings,
            SplitJobs* split_jobs, int32_t job);
  Declipper(const StageWorkspace* thread_workspaces, DequantizerSettings* settings,
            SplitJobs* split_jobs, int32_t job);

  // Restarts the declipper channels' histories and tilt.
  void reset() override;
  // Worker k runs channel k of the block the wrapper prepared.
  void run_channel_job(int32_t channel) { run_channel(channel); }
  // One channel of the prepared block into its channel output; channels touch
  // only their own state, so any thread may run any channel.
  void run_channel(int32_t channel);

  // Declipper: passes of the rebuild from the quality, the reduction
  // precision and the expected distortion; at least 8, at most
  // kMaxDeclipIterations.
  static int32_t declipper_iterations(float quality, float step_reduction, float max_distortion);
  static constexpr int32_t kMaxDeclipIterations = 1024;
  // Dequantizer: the step count n and the normalisation of the first step.
  static void dequantizer_steps(float step_reduction, float quality, int32_t* steps, float* norm);
  // One dequantizer iteration set on a windowed frame of 2^order samples.
  void dequantize_block(DequantizerChannel& ch, int32_t order, const float* x, float* y, int32_t steps,
                        const float* window, float window_sum, float levels);
  // The whole dequantizer path of one channel of n = 2^order samples.
  void process_channel_multires(DequantizerChannel& ch, const float* x, int32_t steps);
  void set_reduction_start(float step0) { reduction_step0_ = step0; }

  DeclipperSettings* declipper_settings = nullptr;
  DequantizerSettings* dequantizer_settings = nullptr;
  SplitJobs* split_jobs;  // null: every channel runs on the calling thread
  int32_t job;
  // Per channel and sample of the block just processed: 1 where the sample
  // was found clipped and rebuilt (none where the repair was rejected).
  uint8_t clip_marks[kMaxChannels][kPlaneStride] = {};

  // Set by the wrapper for each block.
  const float* window_a = nullptr;
  float window_a_sum = 0.0f;
  int32_t order = 0;
  int32_t iterations = 0;
  int32_t channel_count = 0;
  const float* planes = nullptr;  // the prepared block; null outside a block
  std::vector<DequantizerChannel> channels;
  std::vector<DeclipperSubStage> sub_stages;  // declipper form only

 private:
  void dequantize_frames(DequantizerChannel& ch, int32_t frame_order, const float* x, int32_t steps, float levels);
  float reduction_step0_ = 0.0f;
};

class DeclipperWrapper : public ProcessingStage {
 public:
  explicit DeclipperWrapper(const StageWorkspace& workspace);
  // Serial form: prepare, every channel on this thread, finish.
  void process(const BlockContext* context, float* workspace, float* planes, Declipper* core,
               int32_t channel_count);
  // The block's windows, step count and inputs into the core; false when the
  // core has nothing to do for this block (the block then stays as it is).
  bool prepare(const BlockContext* context, float* planes, Declipper* core, int32_t channel_count);
  // The channel outputs back into the planes.
  void finish(const BlockContext* context, float* planes, Declipper* core);

  uint8_t use_workers = 0;
  uint8_t option_byte_a = 0;  // alternate windows: the wider analysis window set
  uint8_t option_byte_b = 0;  // a repair stage ran before: floor curves from this block

  // Display snapshot of the first declipper block after a reset (nothing in
  // the processing path reads it): per sample, channels 0 and 1 of the
  // unwindowed input, the rotated frame, the upper and lower veils, the
  // unwindowed output and 1.0 where a sample was rebuilt.
  static constexpr int32_t kCaptureBuffers = 12;
  static constexpr int32_t kCaptureLength = 2368;
  void reset() override;
  int32_t capture_length = 2;
  int32_t capture_offset = 0;
  uint8_t capture_done = 0;
  uint8_t capture_hold = 0;
  std::vector<float> capture[kCaptureBuffers];
  // Peak-held input peaks of channels 0 and 1, then their output peaks.
  float status[4] = {};
  uint8_t status_updated = 0;
  uint8_t status_restart = 1;

 private:
  bool prepare_declipper(const BlockContext* context, float* planes, Declipper* core, int32_t count);
  void finish_declipper(const BlockContext* context, float* planes, Declipper* core);
  void take_snapshot(const BlockContext* context, const float* planes, const Declipper* core);
  void update_status(const Declipper* core);

  std::vector<float> floor_curve_;
  std::vector<float> floor_curve_c_;
  const float* window_c_ = nullptr;
};

}  // namespace kalvora
