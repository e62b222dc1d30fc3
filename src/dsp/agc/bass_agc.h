#pragma once
// Bass AGC on the interleaved buffer.
//
// Stand-in: the interface the chain drives; the buffer passes unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PreCompressorBassSettings;

class BassAgc : public ProcessingStage {
 public:
  BassAgc(const StageWorkspace& workspace, float* shared_area, PreCompressorBassSettings* settings);
  void process(const BlockContext* context, float* workspace, float* interleaved);

  float* shared_area;
  PreCompressorBassSettings* settings;
  // Set by the sequence from the Pre Compressor before each call.
  float maximum_volume = 1.0f;
  float channel_separation = 1.0f;
  float ratio = 1.0f;
  uint8_t ratio_db = 0;
};

}  // namespace kalvora
