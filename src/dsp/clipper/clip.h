#pragma once
// The advanced clipper: eight per-channel clip states, the per-bin
// loudness-excess curve of the block, and the block entries the chain calls:
// `process` (the final clip at FC in quick mode and the full clipper at C/L)
// and `preprocess` (the pre-clip band pass). Channel i > 0 runs on chain
// worker i as the channel job, as does plane 1 of the band pass.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/clipper/clip_channel.h"
#include "dsp/clipper/clip_stereo_stage.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class MpxEncoder;
struct ClipperSettings;
class SplitJobs;

class Clip : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kWorkSliceFloats = 18432;  // work area of one channel
  static constexpr int32_t kCurveFloats = 2080;

  // `job` is the channel job (40); the stereo stage runs as job + 1.
  Clip(const StageWorkspace* thread_workspaces, ClipperSettings* settings, SplitJobs* split_jobs, int32_t job);
  ~Clip() override;

  void reset() override;
  // Every channel's clip state and the stereo stage back to their start.
  void restart_running_state();
  void set_fft_order(int32_t order);
  // Builds the band pass's 256-point frame window once.
  void prepare_frame_window();

  // The pre-clip band pass on two planes in place, against two reference
  // planes (left holding their spectra when single_stage is 0). Plane c runs
  // on channel c's buffers, plane 1 on worker 1 when workers are allowed.
  // The two-stage form, after the dynamics, compares both in the framing the
  // block is cross-faded in (dsp/common/cross_fade_framing.h): the bands of a
  // multiband compressor may be split in it, and limiting the bins of the
  // block as it is lifted what their filters spread to its ends.
  void preprocess(const BlockContext* context, float* signal, float* reference, uint8_t single_stage,
                  float block_limit, float frame_limit);
  // work: the chain's work area, kChannels x kWorkSliceFloats floats.
  void process(const BlockContext* context, float* work, const float* source, const float* clean,
               float* destination, uint8_t oversample, int32_t channel_count, uint8_t composite, MpxEncoder* mpx,
               uint8_t quick);
  // Samples the range guards of the last preprocess or process call zeroed
  // (the band pass's output, the clipper's output): the call's audio went
  // out of range there.
  int32_t silenced_samples() const;
  // The worker's share of the running call: a clip channel or a band pass plane.
  void run_channel_job(int32_t channel);
  void run_stereo_stage_job();

  // What one half of a side-limit pass found.
  struct SidePass {
    float peak = 0.0f;     // the largest side over allowance (measuring pass)
    bool limited = false;  // some side was over its allowance (limiting passes)
  };

  ClipChannel& channel(int32_t c) { return *channels_[static_cast<size_t>(c)]; }
  const float* bin_curve() const { return bin_curve_.data(); }
  // Output energy over clean-input energy of channels 0 and 1 from the last measured call.
  float energy_ratio(int32_t c) const { return energy_ratio_[c & 1]; }
  // The bass protection's target level of channels 0 and 1 after the last
  // call, and that target plus the delay-clipping raise (1.0 and 0 until a
  // block has run the bass protection).
  float bass_target(int32_t c) const { return bass_target_[c & 1]; }
  float bass_target_raised(int32_t c) const { return bass_target_raised_[c & 1]; }

  ClipperSettings* settings;
  SplitJobs* split_jobs;  // null: every channel runs on the calling thread
  int32_t job;

  // Set by the chain before each process call (use_workers before preprocess too).
  uint8_t use_workers = 1;
  uint8_t clip_dc = 0;               // the spectral clips also clip the DC bin
  float composite_headroom = 0.0f;   // composite bass levels are 1 - this
  uint8_t measure = 1;               // publish the output energy ratios
  uint8_t stereo_limit_pass = 0;
  float stereo_limit_gain = 1.0f;
  uint8_t preemphasized = 0;
  uint8_t high_quality = 0;
  uint8_t unity_other_channels = 0;  // channels above 0 clip symmetrically
  float clip_factor_pos = 1.0f;
  float clip_factor_neg = 1.0f;
  uint8_t band_limit_on = 0;
  float band_limit_hz = 0.0f;

 private:
  // What run_channel_job runs for a worker.
  enum class Lanes { none, band_pass, channels, side_limit_channels, side_limit_pair };

  struct BandPassCall {
    float* signal = nullptr;
    float* reference = nullptr;
    BandPassLimits limits;
  };

  // The running stereo difference limit.
  struct SideLimitCall {
    float* x[2] = {nullptr, nullptr};  // left and right at 4x
    const float* copy = nullptr;       // the clipper's output planes, the band passes' reference
    const float* headroom = nullptr;
    const float* envelope = nullptr;
    float gain = 0.0f;
    int32_t n = 0;
    int pass = -1;
    SidePass halves[2];
  };

  struct CallPlanes {
    float* input = nullptr;
    float* clean = nullptr;
    float* output = nullptr;
    float* unclipped = nullptr;
  };

  void refresh_curve(float rate, int32_t n);
  void copy_settings(const BlockContext& context, int32_t channel_count, bool composite, bool quick);
  int32_t process_channel(int32_t c);
  void band_pass_channel(int32_t c);
  // Channel `first` (when 0) on this thread, the others on their workers.
  void run_channels(int32_t first, int32_t count);

  void run_stereo_stage(float* work, MpxEncoder* mpx);
  // Holds the side of a stereo output under what the mid leaves of the
  // multiplex (the stereo limit pass, outside composite mode).
  void limit_stereo_difference();
  // Channel c's band pass back from the pass before (from pass 1 on) and its
  // upsampling for this one (up to the last).
  void side_limit_channel_step(int32_t c);
  // Half `half` of the pair's 4x samples.
  void side_limit_pair_step(int32_t half);

  std::array<int32_t, kChannels> silenced_{};  // per channel, written by its thread
  std::array<std::unique_ptr<ClipChannel>, kChannels> channels_;
  std::unique_ptr<ClipStereoStage> stereo_;
  bool composite_ = false;
  int32_t channel_result_ = 0;  // channel 0's: 1 when a pre-limiter output was written
  const BlockContext* context_ = nullptr;
  std::array<bool, kChannels> curve_rebuilt_{};
  std::vector<float> bin_curve_;
  std::vector<float> frame_window_;  // 256: square root of the 256/128 cross-fade
  // The two-stage band pass runs on the planes times the cross-fade ratio
  // (null: on the planes themselves), keeping each signal and reference
  // plane as it came (two planes each of a block or its spectrum).
  const float* band_pass_ratio_ = nullptr;
  float band_pass_trend_spread_ = 0.0f;  // BandPassLimits::trend_spread of the faded block
  std::vector<float> band_pass_input_;
  std::vector<float> band_pass_reference_;
  int32_t frame_window_key_[2] = {-1, -1};
  float curve_rate_ = -1.0f;
  int32_t curve_version_ = -1;
  int32_t curve_size_ = -1;
  int32_t order_ = -1;
  float last_energy_ratio_[2] = {1.0f, 1.0f};
  float energy_ratio_[2] = {1.0f, 1.0f};
  float bass_target_[2] = {1.0f, 1.0f};
  float bass_target_raised_[2] = {0.0f, 0.0f};
  // The running call.
  Lanes lanes_ = Lanes::none;
  BandPassCall band_pass_;
  SideLimitCall side_call_;
  CallPlanes planes_;
  float* work_area_ = nullptr;
  bool oversample_ = false;
};

}  // namespace kalvora
