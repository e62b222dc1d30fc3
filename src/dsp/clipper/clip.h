#pragma once
// The advanced clipper: per-channel clipping with highs-gap protection and a
// stereo stage run on worker 1.
//
// Stand-in: the interface the chain drives; process hands input A on to the
// output unclipped and the pre-clip pass changes nothing.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class MpxEncoder;
struct ClipperSettings;
struct WorkerSlot;

class Clip : public ProcessingStage {
 public:
  // `job` is the channel job (40); the stereo stage runs as job + 1.
  Clip(const StageWorkspace* thread_workspaces, ClipperSettings* settings, WorkerSlot* worker_slots,
       int32_t job);

  void preprocess(const BlockContext* context, float* workspace, float* planes, float* second_planes,
                  int32_t mode, float a, float b, float c);
  void process(const BlockContext* context, float* workspace, float* input_a, float* input_b,
               float* output, uint8_t mode, int32_t channel_count, uint8_t composite,
               MpxEncoder* encoder, uint8_t last);
  void run_channel_job(int32_t channel);
  void run_stereo_stage_job();

  ClipperSettings* settings;
  WorkerSlot* worker_slots;
  int32_t job;

  // Options set by the sequence before each process, in this order.
  uint8_t use_workers = 0;
  uint8_t option_byte_a = 0;
  float option_value_a = 0.0f;
  uint8_t first_pass = 0;
  uint8_t option_byte_b = 0;
  float option_value_b = 0.0f;
  uint8_t option_byte_c = 0;
  uint8_t option_byte_d = 0;
  uint8_t mid_side = 0;
  float level_a = 1.0f;
  float level_b = 1.0f;
  uint8_t lowpass_on = 0;
  float lowpass_cutoff = 100000.0f;  // Hz
};

}  // namespace kalvora
