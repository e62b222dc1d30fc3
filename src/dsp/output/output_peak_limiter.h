#pragma once
// The output peak limiter: once per block, a gain for every sample of every
// channel that keeps the chain's final output under its ceilings; the output
// stage takes these gains as its per-sample gain limits.
//
// Three ways of measuring peaks: plain (the block as it is), true peak (each
// channel upsampled 4x, a sample's peak taken over the 4x samples around it)
// and composite (the multiplex built from the 4x channels, upsampled to 16x,
// one gain for both channels). Each channel has two look-ahead windows: A for
// the plain way, B for the other two.

#include <cstdint>
#include <memory>

#include "dsp/output/peak_window.h"
#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class MpxEncoder;
class SplitJobs;
struct ClipperSettings;

class OutputPeakLimiter : public ProcessingStage {
 public:
  static constexpr int32_t kMaxChannels = kalvora::kMaxChannels;
  static constexpr int32_t kPlaneStride = kalvora::kPlaneStride;
  static constexpr int32_t kGainStride = 4608;
  static constexpr int32_t kMaxBlock = 4096;
  static constexpr int32_t kMaxOrder = 12;

  OutputPeakLimiter(const StageWorkspace& workspace, const ClipperSettings* settings);

  void reset() override;
  // The look-ahead windows and the kept block tails back to their start.
  void restart_running_state();
  void set_fft_order(int32_t order);
  // Fills gain[c][0 .. block length) for the channels of the block. The
  // limiter upsamples through its own buffers; `fft_stage` is not needed.
  // With workers allowed, the second of two channels is limited on worker 1
  // (apart from the composite, one gain for both channels).
  void process(const BlockContext& context, const float* planes, ProcessingStage* fft_stage, int32_t channel_count,
               bool composite, MpxEncoder* mpx, uint8_t* order_flag);
  // Worker 1's channel of the process call under way.
  void run_channel_job(int32_t channel);
  // `jobs` starts `job` on worker 1, which transforms with the FFT buffer of
  // thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  bool use_workers = false;

  float* gain_plane(int32_t channel) { return gain[channel]; }
  PeakWindow& window_a(int32_t channel) { return windows_a_[channel]; }
  PeakWindow& window_b(int32_t channel) { return windows_b_[channel]; }

  float gain[kMaxChannels][kGainStride];
  // Set by the chain before each call.
  uint8_t true_peak_mode = 0;
  float output_scale = 1.0f;
  uint8_t short_windows = 0;
  float fixed_composite_share = 0.0f;
  uint8_t ceilings_first_channel_only = 0;
  float ceiling_positive = 1.0f;  // fraction of full scale
  float ceiling_negative = 1.0f;
  // Meters, read and reset by the meter history.
  float peak_meter = 0.0f;
  float min_gain_meter = 1.0f;
  const ClipperSettings* settings;

 private:
  struct Geometry {
    int32_t length = 0;   // e
    int32_t overlap = 0;  // f
    int32_t hop = 0;      // H
    int32_t mask = 0;
    int32_t pre_roll = 0;  // c
    const float* detector = nullptr;       // W
    const float* frame_weight = nullptr;   // Th
    // The detector weight undoes the block window where the block carries
    // it; the cross-faded overlap is already at full level.
    float weight(int32_t k) const { return k < overlap ? 1.0f : detector[k]; }
  };

  // What a channel's limiting works in: the 4x block, the peak levels, the
  // FFT buffer, and the meters it raises (merged into the stage's after).
  struct Lane {
    float* upsampled = nullptr;
    float* levels = nullptr;
    uint8_t* fft_buffer = nullptr;
    float peak_meter = 0.0f;
    float min_gain_meter = 1.0f;
  };
  void set_up_windows(const BlockContext& context, bool composite);
  void build_combined_outgoing(int32_t channel, float* out, const float* planes, const Geometry& g);
  void limit_channel(int32_t channel, Lane& lane);
  void limit_plain(int32_t channel, const Geometry& g, Lane& lane);
  void limit_true_peak(int32_t channel, const Geometry& g, Lane& lane);
  void limit_composite(int32_t channel_count, MpxEncoder* mpx, const Geometry& g);
  void correct_overshoot(float* gains, const float* source, int32_t decimation, float positive, float negative,
                         int32_t length);
  float positive_scale(int32_t channel) const;
  float negative_scale(int32_t channel) const;
  float positive_ceiling(int32_t channel) const;
  float negative_ceiling(int32_t channel) const;

  float inv_pos_ = 1.0f;
  float inv_neg_ = 1.0f;
  PeakWindow windows_a_[kMaxChannels];
  PeakWindow windows_b_[kMaxChannels];
  std::unique_ptr<float[]> kept_tail_;          // kMaxChannels x kMaxBlock
  std::unique_ptr<float[]> combined_outgoing_;  // kMaxChannels x kMaxBlock
  std::unique_ptr<float[]> peak_levels_;        // kMaxBlock
  std::unique_ptr<float[]> upsampled_;          // 4 x kMaxBlock + 8
  std::unique_ptr<float[]> right4_;             // 4 x kMaxBlock + 8
  std::unique_ptr<float[]> composite16_;        // 16 x kMaxBlock + 8
  // The second lane's 4x block sits at the first one's offset from a 64-byte
  // boundary, so that its transforms take the same plans.
  AlignedFloats second_upsampled_storage_;
  std::unique_ptr<float[]> second_levels_;  // kMaxBlock
  Lane lanes_[2];
  // The process call under way, for its channels.
  const float* call_planes_ = nullptr;
  Geometry call_geometry_;
  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
};

}  // namespace kalvora
