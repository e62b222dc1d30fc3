#pragma once
// The output-power history that the second multiplex-power (BS.412) stage
// reads back: the power of the multiplex the processed output would make,
// summed exactly over 256-sample blocks in a ring of 60 seconds. The output
// monitor is its one writer.

#include <cstdint>
#include <memory>

namespace kalvora {

class Bs412OutputPower {
 public:
  static constexpr int32_t kBlockSamples = 256;
  // 60 s at the highest processing rate (192 kHz).
  static constexpr int32_t kMaxHistory = 192000 * 60 / kBlockSamples;

  Bs412OutputPower();

  // Entries for 60 seconds at `rate`; 0 when less than half a block fits.
  static int32_t history_length(float rate);

  // Left and right output samples: the power of L + R plus the difference on
  // a double-sideband subcarrier. Samples that are not numbers or beyond
  // 4e8 count as silence; the rest are clamped to 16 bits.
  void feed_output_pair(float left, float right);
  // One mono output sample.
  void feed_output_sample(float x);
  // Frees the history: the next completed block starts a new one.
  void reset();

  float rate = 0.0f;  // Hz of the fed samples (the stage's context rate)
  int64_t output_total = 0;
  int32_t output_length = -1;
  int32_t output_position = 0;
  float output_energy = 0.0f;  // every sample's power, consumed by the stage
  int32_t output_count = 0;
  float output_partial = 0.0f;
  float* output_peak_meter = nullptr;
  int32_t output_peak_index = 0;

  const int64_t* history() const { return history_.get(); }

 private:
  void add_power(float p);

  std::unique_ptr<int64_t[]> history_;
};

}  // namespace kalvora
