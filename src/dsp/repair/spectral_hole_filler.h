#pragma once
// Spectral hole filler, run after the delossifier (job 71) and as the
// absolute-highs step (job 70).
//
// Stand-in: the interface the chain drives; the input planes are handed on
// to the output unchanged and the result value is 0.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct HighsFillSettings;
struct WorkerSlot;

class SpectralHoleFiller : public ProcessingStage {
 public:
  SpectralHoleFiller(const StageWorkspace* workspaces, HighsFillSettings* settings,
                     WorkerSlot* worker_slots, int32_t job);
  void process(const BlockContext* context, float* workspace, float* input_planes, float* output_planes,
               uint8_t difference, int32_t channel_count, uint8_t* order_flag);
  void process_channel(int32_t channel);

  HighsFillSettings* settings;
  WorkerSlot* worker_slots;
  int32_t job;
  uint8_t use_workers = 0;
  float result = 0.0f;
};

}  // namespace kalvora
