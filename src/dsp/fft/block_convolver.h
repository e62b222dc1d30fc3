#pragma once
// A fixed response run as a linear filter across the chain's overlapping
// blocks, whose planes hold the signal under the block's input window.
//
// Multiplying a windowed block's spectrum by a response would shift the
// block's content against that window by the response's delay, and the
// chain's cross-fade would then no longer sum flat: a steady tone would
// flutter at the block rate. So the block's signal is joined to the signal of
// the previous blocks, convolved linearly with the response at twice the
// block's order, and put back under the window. Only what lies beyond the
// block's end, which its fading window hides, is missing.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;

class BlockConvolver : public ProcessingStage {
 public:
  static constexpr int32_t kMaxBins = 2048;
  static constexpr int32_t kMaxSize = 2 * kMaxBins;
  static constexpr int32_t kChannels = 8;
  // Most of the previous block's error a block's start takes over, relative
  // to its own cross-fade weight.
  static constexpr float kMaxTakeOver = 1000.0f;

  explicit BlockConvolver(const StageWorkspace& workspace);
  // Forgets what the chain's blocks carried.
  void reset() override;
  void restart_running_state();
  // Takes the circular response of a block of 2^`order` samples (1 to 12),
  // time 0 first, as the linear kernel: its causal part up to three quarters
  // of the block and its lead (the samples before time 0, wrapped to the
  // end) kept to the block's last eighth. With `symmetric` both sides are
  // kept to the block's quarter, so that a real response stays real.
  void set_response(const float* circular, int32_t order, bool symmetric);
  // The order of the response taken, -1 before the first.
  int32_t response_order() const { return kernel_order; }
  // Filters the first N samples of each plane (6144 floats apart) in place,
  // N the response's block. False, leaving the planes, when the context's
  // block or window is not the response's.
  bool process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

 private:
  struct ChannelState {
    // The block's own input over the overlap with the next block, as it came.
    float overlap_input[kMaxBins] = {};
    // The signal before the next block's start, out of the window.
    float history[3 * kMaxSize / 4] = {};
    // The block's filtered signal over the overlap with the next block, out
    // of the window, and whether it belongs to the block before this one.
    float tail_output[kMaxBins] = {};
    bool tail_valid = false;
  };
  static void clear_channel(ChannelState& state);
  // Samples of the past each frame carries before the block: the causal
  // reach of the kernel.
  int32_t history_length() const { return 3 * (1 << kernel_order) / 4; }

  int32_t kernel_order = -1;
  int32_t state_size = -1;
  int32_t state_overlap = -1;
  ChannelState channel_state[kChannels];
  alignas(64) float kernel[2 * kMaxSize + 2] = {};
  alignas(64) float frame[2 * kMaxSize + 2] = {};
};

}  // namespace kalvora
