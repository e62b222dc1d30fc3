#pragma once
// The 60-second power meter of the transmitter output: exact 64-bit sums of
// the truncated energies of 1024-sample blocks over a ring of one minute, so
// that the window costs one subtraction and one addition per block.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"

namespace kalvora {

class PowerMeter60s : public ProcessingStage {
 public:
  static constexpr int32_t kBlockSamples = 1024;
  static constexpr int32_t kMaxBlocks = 11250;  // 60 s at 192 kHz

  PowerMeter60s();

  void reset() override;
  void add_sample(float x);
  // Root-mean-square level relative to the reference level of the
  // multiplex-power standard; `fill` receives the part of the minute covered.
  float read(float* fill) const;

  float rate = -1.0f;  // Hz of the fed signal
  int64_t total = 0;
  int32_t length = 0;
  int32_t position = 0;
  int32_t sample_count = 0;
  float partial = 0.0f;
  int32_t filled = 0;

 private:
  std::unique_ptr<int64_t[]> blocks_;
};

}  // namespace kalvora
