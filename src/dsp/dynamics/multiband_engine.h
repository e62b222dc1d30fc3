#pragma once
// Multiband dynamics engine (up to 10 bands) used by the Razediz Uvazaduv
// stage and the two later multiband compressors.
//
// Stand-in: keeps the interface the chain drives and leaves the planes as
// they are; its band-split and band-gain jobs run nothing yet.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct MultibandSettings;
struct WorkerSlot;

// Band gains one engine leaves for the next one to couple to.
struct MultibandLink {
  static constexpr int32_t kBands = 10;
  float band_gains[2][kBands] = {};
  uint8_t valid = 0;
};

class MultibandEngine : public ProcessingStage {
 public:
  // `kind` 1 for the Razediz Uvazaduv engine, 0 for the multiband compressors;
  // the split jobs are job_base + 1 (band split) and job_base + 2 (band gains).
  MultibandEngine(const StageWorkspace* thread_workspaces, uint8_t kind, MultibandSettings* settings,
                  WorkerSlot* worker_slots, int32_t job_base);

  void process(const BlockContext* context, float* planes, int32_t channel_count,
               MultibandLink* input_link, MultibandLink* output_link);
  void split_channel_into_bands(int32_t channel);
  void compute_channel_band_gains(int32_t channel);

  // The level the engine can add at most: its two level factors times the
  // largest band product (1.0 while no band is processed).
  float level_estimate() const;
  // Clears the bands' gain statistics after a preset; the stand-in keeps none.
  void clear_band_states() {}

  MultibandSettings* settings;
  WorkerSlot* worker_slots;
  int32_t job_base;
  uint8_t kind;
  uint8_t use_workers = 0;
  uint8_t difference = 0;
};

}  // namespace kalvora
