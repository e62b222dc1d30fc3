#pragma once
// Windowed-sinc sample-rate converter from any input rate to 48 kHz, one
// channel, for the whole-file loudness meter.
//
// The ratio of the two rates is fixed for a run, so the output positions
// repeat their fractional parts with a period of output_rate / gcd(rates)
// outputs. When that period is short enough (every common rate), the
// normalised taps of each fractional position are computed once at set-up
// and an output is one dot product. Other ratios interpolate between rows of a
// fine tap table, or evaluate the taps per output.
//
// The tabulated sums run over groups of eight consecutive outputs, whose taps
// are stored side by side: a stereo pair in step computes a group in vector
// lanes, one lane per output. A single output adds the same products in the
// same order (four partial sums over every fourth tap, then a fixed fold), so
// both give the same bits.

#include <array>
#include <cstdint>
#include <memory>

namespace kalvora {

class RateConverter48k {
 public:
  static constexpr int kHistorySize = 1024;
  static constexpr int kMaxHalfWidth = 511;
  static constexpr int kMaxTaps = 2 * kMaxHalfWidth + 1;
  // Floats of the precomputed tap tables (allocated, touched only as used).
  static constexpr int kTableFloats = 1 << 18;
  // Outputs computed together by a stereo pair in step.
  static constexpr int kGroupOutputs = 8;
  // Rows of the precomputed table at most.
  static constexpr int kMaxRows = 8192;
  // New samples a pair stretch takes at most.
  static constexpr int32_t kMaxStretchInputs = 8192;
  // Floats of a pair stretch's copies: the history, the new samples, and a
  // row's length past them.
  static constexpr int kStretchFloats = 2 * kHistorySize + kMaxStretchInputs;

  // Allocates the tap table (its pages are touched only by set_rates).
  RateConverter48k();

  // Sets the taps for `input_rate` (Hz); the history keeps its content.
  // A rate of 0 or below passes samples through at step 1.
  void set_rates(int32_t input_rate, int32_t output_rate = 48000, int32_t base_half_width = 64);

  void push(float value) {
    // Kept twice, so that the taps of any output read one unbroken stretch.
    history_[write_index_] = value;
    history_[write_index_ + kHistorySize] = value;
    write_index_ = (write_index_ + 1) & (kHistorySize - 1);
  }

  // push() for `count` samples in turn.
  void push_run(const float* values, int32_t count);

  // True when the samples up to the half width past the read position are in.
  bool has_output() const { return ((write_index_ - read_index_) & (kHistorySize - 1)) > half_width_; }

  // The next 48 kHz sample, normalised by the sum of the tap weights.
  float next_output() {
    if (phase_count_ > 0) return next_output_from_table();
    return fine_intervals_ > 0 ? next_output_interpolated() : next_output_direct();
  }

  // Whether both converters use the same table and stand at the same place,
  // with no output left that the samples in give, so that they can convert a
  // stereo pair together.
  bool in_step_with(const RateConverter48k& other) const;

  // A stretch of a pair in step, converted from plain copies of the history
  // and the new samples: begin_pair takes them in and works out the outputs
  // they give, pair_outputs computes any range of those outputs (ranges may
  // run on different threads at once, and any split gives the same bits),
  // end_pair moves both converters past the stretch.
  struct PairStretch {
    int32_t inputs = 0;   // new samples taken
    int32_t outputs = 0;  // outputs they give (the same as next_output would)
    int32_t row = 0;      // table row of output 0
    int32_t phase = 0;    // and its fraction, in phases
    int32_t read = 0;     // its read position in the copies
  };
  // Takes up to `count` samples of each channel, no more than give `room`
  // outputs. Converters out of step take nothing.
  static PairStretch begin_pair(RateConverter48k& left, RateConverter48k& right, const float* left_in,
                                const float* right_in, int32_t count, int32_t room);
  // Outputs [first, last) of the stretch into left_out[first ..] and
  // right_out[first ..].
  static void pair_outputs(const RateConverter48k& left, const RateConverter48k& right, const PairStretch& stretch,
                           int32_t first, int32_t last, float* left_out, float* right_out);
  static void end_pair(RateConverter48k& left, RateConverter48k& right, const PairStretch& stretch);
  // The three in turn on one thread: returns the outputs made; *consumed is
  // the inputs taken.
  static int32_t convert_pair(RateConverter48k& left, RateConverter48k& right, const float* left_in,
                              const float* right_in, int32_t count, float* left_out, float* right_out, int32_t room,
                              int32_t* consumed);

  // For tests: the pair path takes the baseline build of its vector sums
  // even where the AVX2 build could run.
  static void use_baseline_kernels(bool baseline);

  int32_t half_width() const { return half_width_; }
  float cutoff() const { return cutoff_; }
  float step() const { return step_; }
  // Phases of the precomputed table, or 0 when the taps are evaluated per
  // output.
  int32_t phase_count() const { return phase_count_; }
  // Rows of the precomputed table: the phases repeated up to whole groups.
  int32_t row_count() const { return row_count_; }
  // Without such a table: the intervals per input sample of the fine table
  // whose rows are interpolated per output, or 0 when every tap is computed.
  int32_t fine_intervals() const { return fine_intervals_; }

 private:
  void build_table(int32_t phases, int32_t rows, int64_t whole_step);
  // Rows at fractions (j - 1) / intervals, j = 0 .. intervals + 2, for the
  // cubic interpolation between them.
  void build_fine_table(int32_t intervals);
  // 2N - 1 taps, then zeros up to `length`.
  void write_tap_row(float* taps, double fraction, int32_t length) const;
  float next_output_from_table();
  // The history index the taps of the current table row start at.
  size_t row_start() const {
    return static_cast<size_t>((read_index_ - row_offset_[static_cast<size_t>(row_)] - half_width_ + 1) &
                               (kHistorySize - 1));
  }
  // Moves the read position on by one output of the table.
  void advance_row() {
    if (++row_ == row_count_) row_ = 0;
    phase_ += phase_remainder_;
    int32_t whole = whole_step_;
    if (phase_ >= phase_count_) {
      phase_ -= phase_count_;
      ++whole;
    }
    read_index_ = (read_index_ + whole) & (kHistorySize - 1);
  }
  float next_output_interpolated();
  float next_output_direct();

  std::array<float, 2 * kHistorySize> history_{};
  // Direct evaluation, per tap l = -N .. N: l itself, sin and cos of
  // pi * cutoff * l, and the taper divided by pi * cutoff, so that each output
  // needs one sine and cosine of the fractional position.
  std::array<float, kMaxTaps> tap_offset_{};
  std::array<float, kMaxTaps> tap_sin_{};
  std::array<float, kMaxTaps> tap_cos_{};
  std::array<float, kMaxTaps> tap_scaled_window_{};
  std::array<float, kMaxTaps> tap_window_{};
  // Precomputed rows, in the order the outputs visit them: row r holds at
  // r * table_stride_ + u the weight of tap l = u - row_offset_[r] - N + 1 at
  // the fractional position of output r (and r + row_count_, ...), divided by
  // the row's weight sum; zero elsewhere. row_offset_[r] is how far the read
  // position of output r lies past that of the first output of its group, so
  // that the rows of one group line up on one stretch of history. The same
  // weights follow group by group with the eight outputs side by side:
  // group g, tap u, output j at row_count_ * table_stride_ + (g * table_stride_
  // + u) * kGroupOutputs + j. The fine table uses the first rows only.
  std::unique_ptr<float[]> table_;
  std::unique_ptr<int32_t[]> row_offset_;
  // The history and a pair stretch's new samples in one unbroken run, with
  // room past them for the zero taps at the end of a row.
  std::unique_ptr<float[]> stretch_;
  int32_t table_stride_ = 0;
  int32_t phase_count_ = 0;  // 0: no table
  int32_t row_count_ = 0;
  int32_t fine_intervals_ = 0;  // 0: no fine table
  // Per output the position moves by input_rate / gcd phases: whole_step_
  // samples and phase_remainder_ phases.
  int32_t whole_step_ = 0;
  int32_t phase_remainder_ = 0;
  // The same step in phases alone.
  int64_t phase_step() const { return static_cast<int64_t>(whole_step_) * phase_count_ + phase_remainder_; }
  // Whole samples the read position moves on over row_count_ outputs (the
  // rows repeat after them).
  int32_t period_advance_ = 0;
  int32_t phase_ = 0;  // fraction of the read position, in phases
  int32_t row_ = 0;    // table row of the next output
  // Rates the table was built for; a repeated set-up reuses it.
  int32_t table_rates_[3] = {};

  int32_t half_width_ = 64;
  float cutoff_ = 1.0f;
  float step_ = 1.0f;
  int32_t write_index_ = 0;
  int32_t read_index_ = 0;  // whole part of the read position, 0 to 1,023
  double read_position_ = 0.0;
};

}  // namespace kalvora
