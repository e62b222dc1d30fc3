#pragma once
// A 16-bit monitoring ring that keeps the most recent samples of one engine
// signal with its rate and latency, so that a reader can see the signal as it
// sounds at the output. Samples are stored at half amplitude, truncated.
//
// Taps of ratio 4 turn their blocks into a signal at four times the rate on
// the way into the ring (FFT frames of 256 samples overlapping by 32), so
// that inter-sample peaks become visible; that signal carries a quarter of
// the input's level.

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
    store(x);
    writing = 0;
  }
  void write_block(const float* samples, int32_t count);
  // The per-block entry of the output monitor: as they come, or through the
  // 4x path for a tap of ratio 2 or more.
  void feed_block(const float* samples, int32_t count);
  // Peak magnitude of the 2048 input-rate samples that end 256 before the
  // read position, in the float scale of the signal fed in (`rate_divisor`:
  // the input rate). Clamped to 16 bits unless `no_clamp`, for a 4x tap whose
  // recent input stayed in range.
  float recent_peak(float rate_divisor, uint8_t no_clamp) const;
  // read_pos := write_pos minus the latency in samples, wrapped. A reader's
  // request for a longer ring is honoured here first.
  void update_read_position();
  // A new ring of `count` samples holding the old one's samples at its
  // start; the old ring stays pending until retire_pending_ring().
  void allocate(int32_t count);
  // Frees the pending ring and takes the new capacity.
  void retire_pending_ring();
  bool has_pending_ring() const { return pending_ring_ != nullptr; }

  static constexpr int32_t kMaxCapacity = 1 << 22;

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
  int32_t frame_index = 0;
  int32_t in_range_run = 0;  // input samples since the last one at or beyond full scale
  int32_t new_capacity = 0;        // of the most recent allocation
  int32_t requested_capacity = 0;  // what a reader asks for; 0 = nothing

 private:
  static constexpr int32_t kFrame = 256;
  static constexpr int32_t kFrameOverlap = 32;
  static constexpr int32_t kUpsampledFrame = 4 * kFrame;
  static constexpr int32_t kCrossFade = 128;

  static int16_t stored_value(float x) {
    float value = 0.5f * x;
    if (value > 32767.0f) value = 32767.0f;
    if (value < -32768.0f) value = -32768.0f;
    return std::isnan(value) ? 0 : static_cast<int16_t>(value);
  }
  void store(float x) {
    ring_[write_pos] = stored_value(x);
    if (++write_pos >= capacity) {
      write_pos = 0;
      ++wrap_count;
    }
  }
  // store() for each of `count` samples, a stretch up to the ring's end at a time.
  void store_block(const float* x, int32_t count);
  void finish_frame();

  std::unique_ptr<int16_t[]> ring_;
  std::unique_ptr<int16_t[]> pending_ring_;
  // 4x path (only for a constructor ratio of 2 or more).
  std::unique_ptr<float[]> frames_;     // 2 x 288
  std::unique_ptr<float[]> spectra_;    // 2 x 1056
  float fade_in_32_[kFrameOverlap] = {};
  float fade_out_32_[kFrameOverlap] = {};
  float fade_in_128_[kCrossFade] = {};
  float fade_out_128_[kCrossFade] = {};
};

}  // namespace kalvora
