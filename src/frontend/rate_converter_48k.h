#pragma once
// Windowed-sinc sample-rate converter from any input rate to 48 kHz, one
// channel, for the whole-file loudness meter.

#include <array>
#include <cstdint>

namespace kalvora {

class RateConverter48k {
 public:
  static constexpr int kHistorySize = 1024;
  static constexpr int kMaxHalfWidth = 511;
  static constexpr int kMaxTaps = 2 * kMaxHalfWidth + 1;

  // Sets the taps for `input_rate` (Hz); the history keeps its content.
  // A rate of 0 or below passes samples through at step 1.
  void set_rates(int32_t input_rate, int32_t output_rate = 48000, int32_t base_half_width = 64);

  void push(float value) {
    // Kept twice, so that the taps of any output read one unbroken stretch.
    history_[write_index_] = value;
    history_[write_index_ + kHistorySize] = value;
    write_index_ = (write_index_ + 1) & (kHistorySize - 1);
  }

  // True when the samples up to the half width past the read position are in.
  bool has_output() const {
    const int32_t read_index = static_cast<int32_t>(read_position_);
    return ((write_index_ - read_index) & (kHistorySize - 1)) > half_width_;
  }

  // The next 48 kHz sample, normalised by the sum of the tap weights.
  float next_output();

  int32_t half_width() const { return half_width_; }
  float cutoff() const { return cutoff_; }
  float step() const { return step_; }

 private:
  std::array<float, 2 * kHistorySize> history_{};
  // Per tap l = -N .. N: l itself, sin and cos of pi * cutoff * l, and the
  // taper divided by pi * cutoff. With them each output needs one sine and
  // cosine of the fractional position and a plain loop over the taps.
  std::array<float, kMaxTaps> tap_offset_{};
  std::array<float, kMaxTaps> tap_sin_{};
  std::array<float, kMaxTaps> tap_cos_{};
  std::array<float, kMaxTaps> tap_scaled_window_{};
  std::array<float, kMaxTaps> tap_window_{};
  int32_t half_width_ = 64;
  float cutoff_ = 1.0f;
  float step_ = 1.0f;
  int32_t write_index_ = 0;
  double read_position_ = 0.0;
};

}  // namespace kalvora
