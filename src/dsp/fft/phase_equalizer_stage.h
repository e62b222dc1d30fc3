#pragma once
// The FIR half of the phase equaliser: holds the taps and convolves each
// channel with them across the chain's overlapping blocks, by FFT
// overlap-add or, for testing, sample by sample.

#include <cstddef>
#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;

class PhaseEqualizerStage : public ProcessingStage {
 public:
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kMaxBlockLength = 4096;
  static constexpr int32_t kMaxTaps = 8192;
  static constexpr int32_t kHistory = 8192;
  static constexpr int32_t kMaxOrder = 14;
  static constexpr int32_t kSpectrumFloats = 16416;

  // The buffers below start as zero pages from operator new: building the
  // stage writes none of its 2 MB.
  explicit PhaseEqualizerStage(const StageWorkspace& workspace);
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  // Clears the per-block buffers; the slow path's histories stay.
  void reset() override;
  void mark_taps_changed() { taps_changed = 1; }
  // Filters the first L samples of each plane (6144 floats apart) in place.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag, bool slow,
               float lookahead);

  int32_t tap_offset = 20;
  int32_t tap_count = 112;
  float taps[kMaxTaps];
  float input_copy[kChannels][kMaxBlockLength];
  float history[kChannels][kHistory];
  float saved_history[kChannels][kHistory];
  int32_t position[kChannels] = {};
  int32_t saved_position[kChannels] = {};
  float tap_spectrum[kSpectrumFloats];
  float work[kSpectrumFloats];
  float overlap_input[kChannels][kSpectrumFloats];
  float tail[kChannels][kSpectrumFloats];
  int32_t transform_order = -1;
  int32_t transform_size = -1;
  uint8_t taps_changed = 0;

 private:
  void prepare_tap_spectrum();
  float fir_step(int32_t channel, float x);
  void save_state(int32_t channel);
  void restore_state(int32_t channel);

  int32_t cached_transform_size = -1;
  float cached_lookahead = -1.0f;
};

}  // namespace kalvora
