#pragma once
// Declipper and dequantizer: the per-channel core and the wrapper the
// sequence calls, which splits channels over the chain's workers.
//
// Stand-in: the interface the chain drives; the planes pass unchanged and no
// sample is marked clipped.

#include <cstdint>

#include "stage/block_layout.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct DeclipperSettings;
struct DequantizerSettings;
struct WorkerSlot;

class Declipper : public ProcessingStage {
 public:
  // Declipper (job 10) and dequantizer form (job 50).
  Declipper(const StageWorkspace* thread_workspaces, DeclipperSettings* settings,
            WorkerSlot* worker_slots, int32_t job);
  Declipper(const StageWorkspace* thread_workspaces, DequantizerSettings* settings,
            WorkerSlot* worker_slots, int32_t job);

  void run_channel_job(int32_t channel);

  DeclipperSettings* declipper_settings = nullptr;
  DequantizerSettings* dequantizer_settings = nullptr;
  WorkerSlot* worker_slots;
  int32_t job;
  // Per sample of the block just processed: 1 where it was found clipped.
  uint8_t clip_marks[kPlaneStride] = {};
};

class DeclipperWrapper : public ProcessingStage {
 public:
  explicit DeclipperWrapper(const StageWorkspace& workspace);
  void process(const BlockContext* context, float* workspace, float* planes, Declipper* core,
               int32_t channel_count);

  uint8_t use_workers = 0;
  uint8_t option_byte_a = 0;  // selects the work-area set; first repair stage of the block
  uint8_t option_byte_b = 0;  // a repair stage ran before: measure and reshape first
};

}  // namespace kalvora
