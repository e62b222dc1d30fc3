#pragma once
// The Duro Zizi bass enhancer: two processors, each deriving added bass
// harmonics from a channel's low band (the low band squared with its sign,
// softly limited against an envelope of the input bass, shaped to stay under
// a sloping copy of the input's bass spectrum) for the sequence to mix in.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct BiyfBandSettings;
struct DuroZiziSettings;

class BiyfProcessor : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxLength = 4608;

  BiyfProcessor(const StageWorkspace* thread_workspaces, BiyfBandSettings* settings);
  // Envelopes back to 1.0, histories and levels to 0.
  void reset() override;
  // Writes each channel's added bass into `output` (planes layout); the
  // input planes are not changed.
  void process(const BlockContext* context, const float* planes, float* output, int32_t channel_count,
               uint8_t* order_flag);

  BiyfBandSettings* settings;
  float gain = 1.0f;
  // Read and cleared by the meter history.
  float bass_level[2] = {};
  float added_level[2] = {};
  float bass_envelope[kChannels] = {};
  float voice_envelope[kChannels] = {};
  float bass_history[kChannels][kMaxLength] = {};
  float voice_history[kChannels][kMaxLength] = {};

 private:
  void roll_off(float* spectrum, int32_t first_bin, float g, float ratio) const;
  void roll_off_pair(float* a, float* b, int32_t first_bin, float g, float ratio);

  float limit[kMaxLength] = {};
  float bass[kMaxLength + 2] = {};
  float voice[kMaxLength + 2] = {};
};

class TrueBass {
 public:
  TrueBass(const StageWorkspace* thread_workspaces, DuroZiziSettings* settings);

  DuroZiziSettings* settings;
  BiyfProcessor processors[2];
};

}  // namespace kalvora
