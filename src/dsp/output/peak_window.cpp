/*
 * Runs in two rhythms. On every call process() swaps a value through the delay ring, moves the
 * envelope by one step and derives the gain; at a block boundary close_block() first folds the
 * finished block into the peak ring and chooses the next step. configure() must follow a change of
 * length or decimation. Rewinding the stream needs both save/restore pairs.
 */
#include "dsp/output/peak_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kalvora {

namespace {

constexpr float kCeiling = 32767.0f;

// The reciprocal of the envelope arithmetic. Exact division: deterministic on
// every machine and well inside the error an estimate would be allowed.
inline float recip(float x) { return 1.0f / x; }

// Masking wraps negative indices too, as -3 & 255 is 253, so callers may pass p - b unchecked.
inline float& peak_slot(float* ring, int32_t index) { return ring[index & (PeakWindow::kPeakSlots - 1)]; }

}  // namespace

void PeakWindow::init() {
  write_index_ = 0;
  std::fill(std::begin(peak_ring_), std::end(peak_ring_), 0.0f);
  std::fill(std::begin(delay_ring_), std::end(delay_ring_), 0.0f);
  std::fill(std::begin(saved_delay_ring_), std::end(saved_delay_ring_), 0.0f);
  std::fill(std::begin(saved_peak_ring_), std::end(saved_peak_ring_), 0.0f);
  level_ = 0.0f;
  step_ = 0.0f;
  saved_level_ = 1.0f;
  saved_step_ = 1.0f;
  peak_index_ = 0;
  saved_peak_index_ = 0;
  counter_ = -1;
  saved_counter_ = -1;
  saved_write_index_ = 0;
  // configure() derives a delay of at least 1, so 0 here makes its next call pass the early return
  // and clear the rings.
  delay_ = 0;
  delay_mask_ = 0;
  scale_max = 1.0f;
  scale_min = 1.0f;
}

void PeakWindow::configure() {
  // The owners set powers of two; anything else is brought into the rings.
  const int32_t clamped_length = std::clamp(length, 2, kMaxLength);
  block_length_ = std::clamp(decimation, 0, kMaxDelay);
  // The ramp spans the delay in blocks: length 2048 and decimation 64 give 32 / 2 = 16, and 16 *
  // 64 is the delay of 1024.
  ramp_blocks_ = block_length_ > 0 ? (clamped_length / block_length_) / 2 : 0;
  ramp_blocks_ = std::min(ramp_blocks_, kPeakSlots / 2);
  inv_decimation_ = block_length_ > 0 ? 1.0f / static_cast<float>(block_length_) : 0.0f;
  inv_ramp_blocks_ = ramp_blocks_ > 0 ? 1.0f / static_cast<float>(ramp_blocks_) : 0.0f;
  if (clamped_length / 2 == delay_) return;
  delay_ = clamped_length / 2;
  delay_mask_ = delay_ - 1;
  std::fill(delay_ring_, delay_ring_ + delay_, 0.0f);
  std::fill(saved_delay_ring_, saved_delay_ring_ + delay_, 0.0f);
  write_index_ = 0;
  peak_index_ = 0;
  counter_ = -1;
  saved_write_index_ = 0;
  saved_peak_index_ = 0;
  saved_counter_ = -1;
  std::fill(std::begin(peak_ring_), std::end(peak_ring_), 0.0f);
  level_ = 0.0f;
  step_ = 0.0f;
}

float PeakWindow::process(float x, float* gain) {
  const float leaving = delay_ring_[write_index_];
  delay_ring_[write_index_] = x;
  // Starting from -1, the first block closes on call block_length_ + 1 and covers the values
  // before x. The >= also ends a block at once when configure() has shortened it midway.
  if (++counter_ >= block_length_) close_block();
  level_ += step_;
  const float g = kCeiling * recip(kCeiling + level_);
  *gain = g;
  write_index_ = (write_index_ + 1) & delay_mask_;
  return subtract_mode ? leaving - leaving * g : leaving * g;
}

void PeakWindow::close_block() {
  counter_ = 0;
  const int32_t d = block_length_;
  const int32_t b = ramp_blocks_;
  float mx = 0.0f;
  float mn = 0.0f;
  for (int32_t k = 0; k < d; ++k) {
    const float v = delay_ring_[(write_index_ - d + k) & delay_mask_];
    mx = std::max(mx, v);
    mn = std::min(mn, v);
  }
  const float pk = std::max(mx * scale_max, -(mn * scale_min));
  const int32_t p = peak_index_;
  peak_slot(peak_ring_, p) = pk;

  // Attack: the older slots ramp up towards the new peak, so that the level
  // has come down by the time the peak leaves the delay.
  if (b > 0) {
    float t = 0.0f;
    float rise = pk * inv_ramp_blocks_;
    float o = kCeiling;
    const float o_rise = (pk - kCeiling) * inv_ramp_blocks_;
    for (int32_t l = 1; l <= b - 1; ++l) {
      float& g = peak_slot(peak_ring_, p + l - b);
      t += rise;
      o += o_rise;
      // t climbs from zero to pk, o from the ceiling to pk. A slot between the two lines restarts
      // t from itself: with b = 4, pk = 40000 and 12000 in the first slot, t becomes 12000 and
      // then rises by 28000 / 3 per block.
      if (t >= g) {
        g = t;
      } else if (o > g) {
        t = g;
        rise = (pk - g) * recip(static_cast<float>(b - l));
      }
    }
    // Release: the slots after the one leaving the look-ahead fall back
    // from its peak.
    const float w = peak_slot(peak_ring_, p - b);
    t = 0.0f;
    float fall = w * inv_ramp_blocks_;
    o = kCeiling;
    const float o_fall = (w - kCeiling) * inv_ramp_blocks_;
    for (int32_t n = b - 1; n >= 1; --n) {
      float& g = peak_slot(peak_ring_, p - b + n);
      t += fall;
      o += o_fall;
      if (t >= g) {
        g = t;
      } else if (o > g) {
        t = g;
        fall = (w - g) * recip(static_cast<float>(n));
      }
    }
  }

  float target = std::max(peak_slot(peak_ring_, p - b + 1), peak_slot(peak_ring_, p - b + 2));
  if (b >= 4) {
    for (int32_t k = 1; k <= b - 3; ++k) {
      const float v = peak_slot(peak_ring_, p - k);
      // A newer, higher slot may hold the target up, but not above the present level, so the level
      // does not dip ahead of a peak still to come.
      const float cap = kCeiling + level_;
      if (v > target && cap > target) target = std::min(cap, v);
    }
  }
  peak_index_ = (p + 1) & (kPeakSlots - 1);
  // Spreads the change over the block: from level 0 to a target of 42767 in 32 calls, the step is
  // 10000 / 32 = 312.5.
  step_ = (std::max(0.0f, target - kCeiling) - level_) * inv_decimation_;
}

void PeakWindow::save_state() {
  saved_counter_ = counter_;
  saved_write_index_ = write_index_;
  std::memcpy(saved_delay_ring_, delay_ring_, sizeof(float) * static_cast<size_t>(delay_));
  std::memcpy(saved_peak_ring_, peak_ring_, sizeof(peak_ring_));
  saved_peak_index_ = peak_index_;
}

void PeakWindow::restore_state() {
  counter_ = saved_counter_;
  write_index_ = saved_write_index_;
  std::memcpy(delay_ring_, saved_delay_ring_, sizeof(float) * static_cast<size_t>(delay_));
  std::memcpy(peak_ring_, saved_peak_ring_, sizeof(peak_ring_));
  peak_index_ = saved_peak_index_;
}

void PeakWindow::save_level() {
  saved_level_ = level_;
  saved_step_ = step_;
}

void PeakWindow::restore_level() {
  level_ = saved_level_;
  step_ = saved_step_;
}

}  // namespace kalvora
