#pragma once
// Bass boost (stage LP ETC) on the interleaved buffer: the low band is driven
// into a sine-shaped soft clipper whose ceiling is the clip level, smoothed by
// an output low-pass and put back in place of a share of the incoming bass.
// The block is scaled up by twice the drive before the split and down by the
// same factor at the end.
//
// Short blocks (order 9 or less) are worked on twice their length, the block
// followed by its mirror image, with the filters one order higher.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct BassBoostSettings;

// x[i] clamped to +-level x envelope[i] for the 2n floats of n pairs.
void clip_to_envelope(float* x, const float* envelope, int32_t n, float level);

class BassBoost : public ProcessingStage {
 public:
  BassBoost(const StageWorkspace& workspace, float* shared_area, BassBoostSettings* settings);
  void reset() override;
  // The context's block_length pairs in place (2^order of them, up to
  // kMaxPairs). Needs a workspace with a work area; without one the block
  // passes.
  void process(const BlockContext* context, float* workspace, float* interleaved);

  static constexpr int32_t kMaxPairs = 4096;

  float* shared_area;
  BassBoostSettings* settings;
  float clip_level = 32768.0f;  // soft-clip ceiling, sample units; set by the chain
  // Level meters of the bass before and after shaping, relative to the
  // ceiling; nothing in the processing reads them.
  float input_peak[2] = {0.0f, 0.0f};
  float input_recent[2] = {0.0f, 0.0f};
  float output_peak[2] = {0.0f, 0.0f};
  float output_recent[2] = {0.0f, 0.0f};
  uint8_t input_fresh = 0;
  uint8_t output_fresh = 0;
  uint8_t meter_restart = 1;

 private:
  std::unique_ptr<float[]> extended_;  // the mirrored block of a short block
  std::unique_ptr<float[]> low_;
  std::unique_ptr<float[]> spectrum_;
};

}  // namespace kalvora
