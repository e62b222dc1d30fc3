#pragma once
// A look-ahead peak limiter cell for one signal. Every call pushes one value
// in and hands back the value that entered `delay` calls earlier, multiplied
// by a gain already lowered for the peaks still inside the delay. Peaks are
// gathered per block of `decimation` values into a ring of block peaks; linear
// attack and release ramps over `ramp_blocks` blocks shape the envelope, and
// the gain follows it with per-call linear interpolation.
//
// Levels are in 16-bit sample units: 32767 is the ceiling.

#include <cstdint>

namespace kalvora {

class PeakWindow {
 public:
  static constexpr int32_t kMaxLength = 2048;
  static constexpr int32_t kMaxDelay = kMaxLength / 2;
  static constexpr int32_t kPeakSlots = 256;

  PeakWindow() { init(); }

  // Constructor-time state; the owner then sets length and decimation.
  void init();
  // Derives the geometry from `length` and `decimation`. The running state is
  // cleared only when the delay changes.
  void configure();
  // One value in, the delayed value out; `gain` receives the gain applied.
  float process(float x, float* gain);

  // Snapshot of the rings and counters (not the level).
  void save_state();
  void restore_state();
  // Snapshot of the level and its step.
  void save_level();
  void restore_level();

  uint8_t subtract_mode = 0;  // return the part the gain removes
  int32_t length = 0;         // at most kMaxLength
  int32_t decimation = 0;
  float scale_max = 1.0f;
  float scale_min = 1.0f;

  int32_t delay() const { return delay_; }
  int32_t ramp_blocks() const { return ramp_blocks_; }
  float level() const { return level_; }
  const float* peak_ring() const { return peak_ring_; }

 private:
  void close_block();

  float level_ = 0.0f;  // envelope excess over the ceiling; 0 means gain 1
  float step_ = 0.0f;
  int32_t delay_ = 0;
  int32_t delay_mask_ = 0;
  int32_t counter_ = -1;
  int32_t write_index_ = 0;
  float delay_ring_[kMaxDelay] = {};
  float peak_ring_[kPeakSlots] = {};
  int32_t peak_index_ = 0;
  int32_t block_length_ = 0;  // decimation clamped to the ring
  float inv_decimation_ = 0.0f;
  float inv_ramp_blocks_ = 0.0f;
  int32_t ramp_blocks_ = 0;

  int32_t saved_counter_ = -1;
  int32_t saved_write_index_ = 0;
  float saved_delay_ring_[kMaxDelay] = {};
  float saved_peak_ring_[kPeakSlots] = {};
  float saved_level_ = 1.0f;
  float saved_step_ = 1.0f;
  int32_t saved_peak_index_ = 0;
};

}  // namespace kalvora
