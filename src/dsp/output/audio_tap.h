#pragma once
// A 16-bit monitoring ring that keeps the most recent samples of one engine
// signal with its rate and latency, so that a reader can see the signal as it
// sounds at the output. Samples are stored at half amplitude, truncated.
//
// Stand-in: the ring, the per-sample and per-block writers and the read
// position; the 4x inter-sample-peak path stores samples as they come.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"

namespace kalvora {

class AudioTap : public ProcessingStage {
 public:
  // Capacity is one eighth of a second at `rate_bound` x `ratio`.
  AudioTap(int32_t rate_bound, int32_t ratio);

  // Stores one sample: 0.5 x, limited to the 16-bit range (NaN passes
  // unchanged into the conversion, which stores 0), truncated.
  void push_sample(float x);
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
  std::unique_ptr<int16_t[]> ring_;
};

}  // namespace kalvora
