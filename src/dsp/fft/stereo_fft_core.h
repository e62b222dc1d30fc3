#pragma once
// Keeps a processed stereo block's short-time spectrum inside the spectral
// envelope of a reference copy of the block (taken before the processing):
// 256-sample frames at 50 % overlap under a sine window; every bin of a
// processed frame louder than the smoothed reference envelope is lowered to
// it. The block's first and last samples fade back to the unlimited block.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class ScratchPool;

class StereoFftCore : public ProcessingStage {
 public:
  static constexpr int32_t kOrder = 8;
  static constexpr int32_t kFrameLength = 256;
  static constexpr int32_t kFrameHop = 128;
  static constexpr int32_t kBins = 128;  // below Nyquist
  static constexpr int32_t kWindowTables = 12;
  static constexpr int32_t kWindowCapacity = 2048;
  static constexpr int32_t kLargestBlockOrder = 12;

  explicit StereoFftCore(const StageWorkspace& workspace);

  // Clears both switches.
  void reset() override;

  // `block` (two planes of 2^order samples, 6144 floats apart) receives the
  // limited block; `reference` is only read. Does nothing below order 8 or
  // when the pool has no free slot. The fade bases are the block's two
  // overlap lengths in samples.
  void limit_block(ScratchPool* pool, float* block, const float* reference, int32_t order, int32_t fade_in_basis,
                   int32_t fade_out_basis);

  uint8_t limit_enabled = 0;
  // Envelope reaches neighbouring bins at full height and stands 1.2 above.
  uint8_t strong_limit = 0;
  uint8_t windows_pending = 1;
  alignas(64) float sine_window[kWindowTables][kWindowCapacity] = {};
  alignas(64) float envelope[kWindowCapacity] = {};

 private:
  void build_windows();
  void limit_frames(ScratchPool* pool, const float* block, const float* reference, int32_t order, float* result,
                    int32_t fade_in_basis, int32_t fade_out_basis);
  void limit_frame(float* frame, float* out, float* reference_frame);
  void limit_spectrum(const float* reference, float* spectrum);
};

}  // namespace kalvora
