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
  // Channels in the order the flag picks (0: upwards), which is then inverted.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag,
               uint8_t difference);
  void reset() override {}
  void set_fft_order(int32_t order);

  // The gain map of F frames from the band energies, into gain(); public so
  // the map can be checked on its own.
  void build_gain_map(int32_t frames);
  float& energy(int32_t frame, int32_t band) { return energy_[frame * 16 + band]; }
  float& gain(int32_t frame, int32_t band) { return gain_[frame * 16 + band]; }

  DelossifierSettings* settings;
  int32_t latency = kDelay;  // samples
  uint8_t state_flag = 0;    // primed; cleared by the sequence while the stage is off

 private:
  void process_channel(int32_t channel, float* x, int32_t length, int32_t blend, const float* smooth,
                       const float* overlap, const float* tail, bool difference);
  void extract(const float* ring, int32_t start);

  int32_t order_ = 0;
  std::vector<float> window_;
  std::vector<float> rings_;   // kChannels x kRingFloats
  std::vector<float> output_;  // kRingFloats
  std::vector<float> energy_;  // kMaxFrames x 16
  std::vector<float> gain_;    // kMaxFrames x 16
  std::vector<float> frame_;   // kFrame + 2
  int32_t positions_[kChannels] = {};
};

}  // namespace kalvora
