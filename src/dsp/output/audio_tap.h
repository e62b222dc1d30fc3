#pragma once
// A 16-bit monitoring ring that keeps the most recent samples of one engine
// signal with its rate and latency, so that a reader can see the signal as it
// sounds at the output. Samples are stored at half amplitude, truncated.
//
// Stand-in: the ring, the per-sample and per-block writers and the read
// position; the 4x inter-sample-peak path stores samples as they come.

#include <cmath>
#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"

namespace kalvora {

class AudioTap : public ProcessingStage {
 public:
  // Capacity is one eighth of a second at `rate_bound` x `ratio`.
  AudioTap(int32_t rate_bound, int32_t ratio);

  // Stores one sample: 0.5 x, limited to the 16-bit range (NaN passes
  // unchanged into the conversion, which stores 0), truncated. Inline: it
  // runs once per sample.
  void push_sample(float x) {
    writing = 1;
    ring_[write_pos] = stored_value(x);
    writing = 0;
    if (++write_pos >= capacity) {
      write_pos = 0;
      ++wrap_count;
    }
  }
  void write_block(const float* samples, int32_t count);
  // The per-block entry of the output monitor.
  void feed_block(const float* samples, int32_t count) { write_block(samples, count); }
  // read_pos := write_pos minus the latency in samples, wrapped.
  void update_read_position();

  int16_t sample(int32_t index) const { return ring_[index]; }

  int32_t capacity = 0;
  int32_t write_pos = 0;
  int32_t read_pos = 0;
  float base_rate = 0.0f;  // Hz of the signal fed in
  float rate = 0.0f;       // Hz of the ring: base_rate x ratio
  float latency = 0.0f;    // seconds
  int32_t ratio = 1;
  int32_t frame_fill = 0;
  int32_t wrap_count = 0;
  uint8_t writing = 0;

 private:
  static int16_t stored_value(float x) {
    float value = 0.5f * x;
    if (value > 32767.0f) value = 32767.0f;
    if (value < -32768.0f) value = -32768.0f;
    return std::isnan(value) ? 0 : static_cast<int16_t>(value);
  }

  std::unique_ptr<int16_t[]> ring_;
};

}  // namespace kalvora
