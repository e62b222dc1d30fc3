#pragma once
// Bass AGC: levels the bass below a fixed crossover (all of it up to 150 Hz,
// none above 250 Hz) with its own dynamics core and adds it back to the
// rest, in place on the interleaved block.

#include <cstdint>
#include <memory>

#include "dsp/agc/dynamics_core.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PreCompressorBassSettings;

class BassAgc : public ProcessingStage {
 public:
  BassAgc(const StageWorkspace& workspace, float* shared_area, PreCompressorBassSettings* settings);

  void reset() override;
  void restart_running_state() { core->restart_running_state(); }
  // The block's 2^order pairs, in place. Needs a workspace with a work area
  // (the split's transforms); without one the block passes unchanged.
  void process(const BlockContext* context, float* workspace, float* interleaved);

  float* shared_area;
  PreCompressorBassSettings* settings;
  // Written by the chain before every run from the main AGC's settings.
  float agc_target = 32768.0f;
  float channel_link = 1.0f;
  float ratio = 1000.0f;
  uint8_t ratio_db_style = 0;
  std::unique_ptr<DynamicsCore> core;

 private:
  void build_split(int32_t n);

  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  std::unique_ptr<float[]> low_;
  std::unique_ptr<float[]> spectrum_;
  float split_[kMaxPairs / 2 + 1] = {};
  float split_rate_ = -1.0f;
  int32_t split_size_ = -1;
};

}  // namespace kalvora
