#pragma once
// Delossifier (pre-ringing killer) for audio that went through a lossy
// codec. It rebuilds a continuous stream per channel from the chain's
// overlapping blocks, follows ten band energies in 256-sample frames at a hop
// of 128, lowers each band in the frames just before a sharp onset (where a
// codec leaves its pre-echo) and returns the stream 2880 samples late.

#include <cstdint>
#include <vector>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct DelossifierSettings;
class SplitJobs;

class Delossifier : public ProcessingStage {
 public:
  static constexpr int32_t kRingFloats = 13824;
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxFrames = 64;
  static constexpr int32_t kBands = 10;
  static constexpr int32_t kFrame = 256;
  static constexpr int32_t kHop = 128;
  static constexpr int32_t kDelay = 2880;
  static constexpr int32_t kLookBack = 4608;

  Delossifier(const StageWorkspace& workspace, DelossifierSettings* settings);
  // Channels are independent: with workers allowed, channel w runs on worker
  // w (as `job`, which calls run_lane_job), each with its own scratch and the
  // FFT buffer of thread workspace w, giving the serial run's bits.
  void use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces);
  // Every channel; the order flag is inverted as by the serial run, whose
  // channel order cannot change the result.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag,
               uint8_t difference);
  // One channel of the block process() set up; any thread may run it.
  void run_lane_job(int32_t channel);
  void reset() override {}
  // The rings and the output emptied; the stream positions stay.
  void restart_running_state();
  void set_fft_order(int32_t order);

  // The gain map of F frames from the band energies, into gain(); public so
  // the map can be checked on its own (channel 0's arrays).
  void build_gain_map(int32_t frames);
  float& energy(int32_t frame, int32_t band) { return lanes_[0].energy[frame * 16 + band]; }
  float& gain(int32_t frame, int32_t band) { return lanes_[0].gain[frame * 16 + band]; }

  DelossifierSettings* settings;
  int32_t latency = kDelay;  // samples
  uint8_t state_flag = 0;    // primed; cleared by the sequence while the stage is off
  uint8_t use_workers = 0;   // set by the chain before each block

 private:
  // Floats per cached frame spectrum: kFrame + 2, padded so that every row
  // keeps the 16-byte alignment the FFT plans were made for.
  static constexpr int32_t kSpectrumStride = 272;

  // What one channel's pass writes and reads within a block.
  struct Lane {
    Lane();
    ZeroedFloats spectra;      // kMaxFrames x kSpectrumStride: each frame's spectrum
    ZeroedFloats output;       // kRingFloats, indexed as the ring
    std::vector<float> energy;  // kMaxFrames x 16
    std::vector<float> gain;    // kMaxFrames x 16
    // A frame's windowed inverse, then from kFrame on its second half, which
    // the next frame's first half adds to.
    ZeroedFloats placed;
    uint8_t* fft_work = nullptr;
  };

  // One channel's pass; the same steps are also built for AVX, which runs
  // them where the processor has it, with the same bits.
  void process_channel(int32_t channel);
  void process_channel_avx(int32_t channel);
  void channel_steps(int32_t channel);
  void extract(Lane& lane, const float* ring, int32_t start, float* spectrum) const;
  static void build_gain_map(Lane& lane, int32_t frames, float max_reduction);

  SplitJobs* split_jobs_ = nullptr;  // null: every channel on the calling thread
  int32_t job_ = 0;
  int32_t order_ = 0;
  std::vector<float> window_;
  std::vector<float> rings_;   // kChannels x kRingFloats
  std::vector<Lane> lanes_;    // kChannels
  int32_t positions_[kChannels] = {};

  // The current call, for the channel passes.
  float* planes_ = nullptr;
  int32_t length_ = 0;
  int32_t blend_ = 0;
  const float* smooth_ = nullptr;   // the block's input window
  const float* overlap_ = nullptr;  // its cross-fade shape
  const float* tail_ = nullptr;     // its inverse
  bool difference_ = false;
};

}  // namespace kalvora
