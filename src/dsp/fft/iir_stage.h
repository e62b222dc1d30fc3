#pragma once
// Minimum-phase high-pass: a cascade of 1, 2, 3 or 4 second-order high-pass
// sections (order 2 .. 8) run sample by sample over the block planes. The
// coefficients come from a table made for 44.1 kHz, indexed by order and a
// quantised cut-off; other rates scale the cut-off to that table.
//
// The chain's blocks overlap and carry the block window: the stage removes
// it before filtering and applies it again afterwards, and rewinds its state
// at each block end to where the next block begins. The overlap takes the
// block's own samples (the cross-fade of both blocks only where the window
// is too small to remove), so that the output stage's cross-fade is the
// only one. Planes made inside the block, which carry no window to remove
// (the bass enhancer's added bass), filter the cross-fade of both blocks
// over the overlap.

#include <cstdint>

#include "stage/processing_stage.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct OutputFilterGroup;

// Gain, then (a2, a1) per section; unused sections are zero.
struct IirCoefficientSet {
  double gain = 0.0;
  double a[8] = {};
};

class IirStage : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxBlockLength = 4608;
  static constexpr int32_t kStateSize = 9;

  explicit IirStage(OutputFilterGroup* settings);
  void reset() override;
  // The channels share nothing: with workers allowed, channel w runs on
  // worker w as `job` while channel 0 runs here.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);
  // Worker w's channel of the process call under way.
  void run_channel_job(int32_t channel);

  // Picks the set for a cut-off at the current sample rate.
  void design_iir_coefficients(float cutoff, int32_t order);

  // Quantised 44.1 kHz cut-off that selects a table row.
  static int32_t quantise_cutoff(float cutoff_at_44k);
  // The table row for order 2, 4, 6 or 8 and a quantised cut-off.
  static const IirCoefficientSet& table_set(int32_t order, int32_t quantised);

  OutputFilterGroup* settings;
  float frequency = 0.0f;  // Hz, set before each call
  int32_t filter_order = 1;
  IirCoefficientSet coefficients;
  double state[kChannels][kStateSize] = {};
  double saved_state[kChannels][kStateSize] = {};
  float overlap_store[kChannels][kMaxBlockLength] = {};
  SplitJobs* split_jobs = nullptr;  // null: every channel runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;
  // False where the planes do not carry the block window (see above).
  bool windowed_input = true;

 private:
  void filter_channel(int32_t channel);
  float filter_sample(float x, double* s) const;
  void save_state(int32_t channel);
  void restore_state(int32_t channel);

  // The process call under way, for its channels.
  struct Call {
    float* planes = nullptr;
    int32_t channels = 0;
    int32_t length = 0;
    int32_t overlap = 0;
    const float* input_window = nullptr;
    const float* inverse_window = nullptr;
    const float* shape_ratio = nullptr;
  };
  Call call_;
};

}  // namespace kalvora
