#pragma once
// Bass protection (stage ILDP) on the interleaved buffer: the low band is
// clipped to a ceiling set by the clip level over the clipper's drive, the
// clipping products are smoothed away, and the recombined block passes the
// spectral bass filter. Optionally the deepest bass (below 125 Hz) is
// reshaped by a sine curve that still meets the ceiling, and a second
// clip-and-smooth step runs at the normal crossover with the first an octave
// lower.

#include <cstdint>
#include <memory>

#include "dsp/agc/bass_protection_filter.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct BassProtectionSettings;

class BassProtection : public ProcessingStage {
 public:
  static constexpr int32_t kMaxPairs = 4096;

  BassProtection(const StageWorkspace& workspace, float* shared_area, BassProtectionSettings* settings);
  // The context's block_length pairs (2^order, up to kMaxPairs) from `input`
  // into `output`; `input` is work space afterwards. Without a work area the
  // block is copied. The channels meet once, where the ceiling's flattening
  // reads both block ends: with workers allowed, channel 1 runs on worker 1
  // as `job` before and after.
  void process(const BlockContext* context, float* workspace, float* input, float* output);
  // Worker 1's channel of the part under way.
  void run_lane_job(int32_t lane);
  // `jobs` starts `job` on worker 1, which transforms with the FFT buffer of
  // thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  bool use_workers = false;
  // The deep-bass gain estimate of the clean-copy level: 1 without deep bass
  // boost, about 1.8 at 100 %.
  float level_factor() const;

  float* shared_area;
  BassProtectionSettings* settings;
  float drive_offset = 0.0f;  // the clipper's drive minus one, set by the chain
  std::unique_ptr<BassProtectionFilter> first_spectral_filter;
  std::unique_ptr<BassProtectionFilter> second_spectral_filter;

 private:
  enum class Part : uint8_t { kNone, kSplit, kFinish };
  void run_parts(Part part);
  void run_part(int32_t channel);
  // Each channel's reference spectrum, bass and highs; then the rest of the
  // stage on it.
  void split_channel(int32_t channel);
  void finish_channel(int32_t channel);
  // The spectral filter's frame on one channel, as the stereo frame does it
  // for that side; `spectrum`: the result as a spectrum, else as samples.
  // Without its scratch buffers (`frame_runs` false) the frame is skipped.
  void spectral_step(int32_t channel, BassProtectionFilter& filter, bool frame_runs, const float* processed,
                     float* destination, const float* reference, bool spectrum);
  void prepare_filter(BassProtectionFilter& filter);
  void lowpass(int32_t channel, float lower_hz, float upper_hz, const float* input, float* low);
  void forward(int32_t channel, const float* samples, float* spectrum);
  uint8_t* lane_fft_buffer(int32_t channel) const;

  // The process call under way, for its channels.
  struct Call {
    const float* input = nullptr;
    const float* smooth = nullptr;    // the block's window
    const float* unwindow = nullptr;  // Z: frees the block of its window
    const float* window = nullptr;    // W = 1 / Z
    float first_lower = 0.0f, first_upper = 0.0f;
    float deep_percent = 0.0f;
    bool two_steps = false;
    float d = 0.0f, a = 0.0f, b = 0.0f;  // ceiling, and the deep-bass curve's scale and slope
    float t = 0.0f;                      // the ceiling's flattening
    bool first_frame_runs = false, second_frame_runs = false;
    float* bins[2] = {nullptr, nullptr};  // each channel's bin records (scratch buffers)
  };
  Call call_;
  Part part_ = Part::kNone;
  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
  // Per channel: its input, reference spectrum, bass, highs and output, and
  // a transform plane (64-byte aligned, as the work area's planes are).
  struct LaneBuffers {
    AlignedFloats input, reference, low, high, out, plane;
  };
  LaneBuffers lanes_[2];
};

}  // namespace kalvora
