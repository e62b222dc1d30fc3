#pragma once
// What the two-channel bass protection needs of the stereo stage that runs
// it: the composite clip passes over a pair of planes, and a way to run a
// per-channel job for both channels (the stage may give channel 1 to its
// worker). The passes are the stage's drivers; per_channel asks them to clip
// each channel by itself instead of as the multiplex.

namespace kalvora {

class StereoChannelTask {
 public:
  // Touches only channel c's state and buffers.
  virtual void run(int channel) = 0;

 protected:
  ~StereoChannelTask() = default;
};

// A task from a callable taking the channel.
template <class Step>
class ChannelStep final : public StereoChannelTask {
 public:
  explicit ChannelStep(Step step) : step_(step) {}
  void run(int channel) override { step_(channel); }

 private:
  Step step_;
};

class StereoBandHost {
 public:
  // Worker job codes of the per-channel jobs.
  static constexpr int kThreeBandJob = 48;
  static constexpr int kBinClipJob = 64;
  static constexpr int kChannelFinishJob = 112;
  static constexpr int kCompositeChannelJob = 128;  // a channel's rate change of a whole-block composite pass
  static constexpr int kBandStepJob = 136;          // a channel's own step of the two-channel bass protection

  virtual ~StereoBandHost() = default;

  // 4x composite clip at level x (x/2 at the kernel's rate).
  virtual void composite_clip(float* const planes[2], const float* window, const float* window_split, float level,
                              bool per_channel) = 0;
  // 16x composite clip at its fixed full-scale level.
  virtual void composite_clip_16x(float* const planes[2], const float* window) = 0;
  // 4x shaped clip with residue memory across the iterations of a block.
  virtual void composite_clip_shaped(float* const planes[2], const float* window, const float* window_split,
                                     float level, float floor, bool per_channel, int count, float progress,
                                     float softness, bool asymmetry) = 0;

  // Runs task for channel 0 and then channel 1; a host with a worker runs
  // channel 1 there under job code `job` and returns after both are done.
  virtual void run_channels(int job, StereoChannelTask& task) {
    (void)job;
    task.run(0);
    task.run(1);
  }
};

}  // namespace kalvora
