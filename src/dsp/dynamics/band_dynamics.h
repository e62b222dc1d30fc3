#pragma once
// Single-band processors A and B, used after the AGC and as the second
// single-band compressor.
//
// Stand-in: the interface the chain drives; the planes pass unchanged.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct CompressorSettings;

class BandDynamicsA : public ProcessingStage {
 public:
  BandDynamicsA(const StageWorkspace& workspace, CompressorSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count,
               uint8_t* order_flag);
  // "Singleband Drive" x "Output Level" of its record.
  float output_gain() const;

  CompressorSettings* settings;
  float agc_level = 1.0f;
  float reference_level = 1.0f;
};

class BandDynamicsB : public ProcessingStage {
 public:
  BandDynamicsB(const StageWorkspace* thread_workspaces, CompressorSettings* settings);
  void process(const BlockContext* context, float* planes, int32_t channel_count,
               uint8_t* order_flag);
  float output_gain() const;

  CompressorSettings* settings;
  float agc_level_a = 1.0f;
  float agc_level_b = 1.0f;
  float output_level = 1.0f;
};

}  // namespace kalvora
