#include "frontend/rate_converter_48k.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace kalvora {

namespace {
// Independent partial sums, so that the tap loops run in vector lanes.
constexpr int kLanes = 8;
// Rows of the tap table are padded to a multiple of this.
constexpr int kTableLanes = 32;
// Fine-table intervals per input sample: at most this many, and below the
// least the taps are computed per output.
constexpr int32_t kMaxFineIntervals = 512;
constexpr int32_t kMinFineIntervals = 32;

// Flat for |l| <= N/2, falling to 0 at |l| = N.
double taper(int32_t l, int32_t n) {
  return std::sin(std::numbers::pi * std::min(0.5, 1.0 - std::abs(static_cast<double>(l)) / n));
}

// Eight float lanes; the baseline build splits them over two registers.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Lanes4 __attribute__((vector_size(16)));

// ((s0 + s4) + (s2 + s6)) + ((s1 + s5) + (s3 + s7)), the halves added in
// vector lanes first.
[[gnu::always_inline]] inline float fold(const Lanes8& s) {
  Lanes4 low, high;
  std::memcpy(&low, &s, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&s) + sizeof low, sizeof high);
  const Lanes4 a = low + high;
  return (a[0] + a[2]) + (a[1] + a[3]);
}

// Products of eight lanes of a and b, added to sum.
[[gnu::always_inline]] inline void add_products(Lanes8& sum, const float* a, const float* b) {
  Lanes8 x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  sum += x * y;
}

// Sum of a[i] * b[i] over a multiple of kTableLanes floats: four independent
// sums of eight lanes, then a fixed fold. Built for AVX2 and for the
// baseline, picked once at first use; the arithmetic, and so the result, is
// the same in both. (No ifunc: its resolver runs before a sanitizer's
// runtime is up.)
[[gnu::always_inline]] inline float dot_product_body(const float* a, const float* b, int32_t count) {
  Lanes8 s0{}, s1{}, s2{}, s3{};
  for (int32_t t = 0; t < count; t += kTableLanes) {
    add_products(s0, a + t, b + t);
    add_products(s1, a + t + 8, b + t + 8);
    add_products(s2, a + t + 16, b + t + 16);
    add_products(s3, a + t + 24, b + t + 24);
  }
  const Lanes8 s = (s0 + s2) + (s1 + s3);
  return fold(s);
}

[[gnu::target("avx2")]] float dot_product_avx2(const float* a, const float* b, int32_t count) {
  return dot_product_body(a, b, count);
}

float dot_product_plain(const float* a, const float* b, int32_t count) { return dot_product_body(a, b, count); }

using DotProduct = float (*)(const float*, const float*, int32_t);

float dot_product(const float* a, const float* b, int32_t count) {
  static const DotProduct chosen = __builtin_cpu_supports("avx2") ? dot_product_avx2 : dot_product_plain;
  return chosen(a, b, count);
}

// The same sums for two histories over one row of taps: each tap is loaded
// once, and the two sets of sums give the out-of-order core independent work.
// Each result has the bits of dot_product_body.
[[gnu::always_inline]] inline void dot_product_pair_body(const float* taps, const float* a, const float* b,
                                                         int32_t count, float* out) {
  Lanes8 s0{}, s1{}, s2{}, s3{}, u0{}, u1{}, u2{}, u3{};
  for (int32_t t = 0; t < count; t += kTableLanes) {
    add_products(s0, taps + t, a + t);
    add_products(u0, taps + t, b + t);
    add_products(s1, taps + t + 8, a + t + 8);
    add_products(u1, taps + t + 8, b + t + 8);
    add_products(s2, taps + t + 16, a + t + 16);
    add_products(u2, taps + t + 16, b + t + 16);
    add_products(s3, taps + t + 24, a + t + 24);
    add_products(u3, taps + t + 24, b + t + 24);
  }
  const Lanes8 s = (s0 + s2) + (s1 + s3);
  const Lanes8 u = (u0 + u2) + (u1 + u3);
  out[0] = fold(s);
  out[1] = fold(u);
}

[[gnu::target("avx2")]] void dot_product_pair_avx2(const float* taps, const float* a, const float* b, int32_t count,
                                                   float* out) {
  dot_product_pair_body(taps, a, b, count, out);
}

void dot_product_pair_plain(const float* taps, const float* a, const float* b, int32_t count, float* out) {
  dot_product_pair_body(taps, a, b, count, out);
}

using DotProductPair = void (*)(const float*, const float*, const float*, int32_t, float*);

void dot_product_pair(const float* taps, const float* a, const float* b, int32_t count, float* out) {
  static const DotProductPair chosen =
      __builtin_cpu_supports("avx2") ? dot_product_pair_avx2 : dot_product_pair_plain;
  chosen(taps, a, b, count, out);
}

// Sum over a multiple of kTableLanes floats of history[i] times the row
// interpolated from four rows `stride` apart with `weights`.
[[gnu::always_inline]] inline float interpolated_dot_body(const float* rows, int32_t stride, const float* weights,
                                                          const float* history) {
  Lanes8 s0{}, s1{};
  const float* r0 = rows;
  const float* r1 = rows + stride;
  const float* r2 = rows + 2 * stride;
  const float* r3 = rows + 3 * stride;
  Lanes8 w0, w1, w2, w3;
  for (int k = 0; k < 8; ++k) {
    w0[k] = weights[0];
    w1[k] = weights[1];
    w2[k] = weights[2];
    w3[k] = weights[3];
  }
  for (int32_t t = 0; t < stride; t += 8) {
    Lanes8 x0, x1, x2, x3, h;
    std::memcpy(&x0, r0 + t, sizeof x0);
    std::memcpy(&x1, r1 + t, sizeof x1);
    std::memcpy(&x2, r2 + t, sizeof x2);
    std::memcpy(&x3, r3 + t, sizeof x3);
    std::memcpy(&h, history + t, sizeof h);
    const Lanes8 row = (w0 * x0 + w1 * x1) + (w2 * x2 + w3 * x3);
    // Alternate sums, so that two chains of adds run side by side.
    if ((t & 8) == 0) {
      s0 += row * h;
    } else {
      s1 += row * h;
    }
  }
  const Lanes8 s = s0 + s1;
  return fold(s);
}

[[gnu::target("avx2")]] float interpolated_dot_avx2(const float* rows, int32_t stride, const float* weights,
                                                    const float* history) {
  return interpolated_dot_body(rows, stride, weights, history);
}

float interpolated_dot_plain(const float* rows, int32_t stride, const float* weights, const float* history) {
  return interpolated_dot_body(rows, stride, weights, history);
}

using InterpolatedDot = float (*)(const float*, int32_t, const float*, const float*);

float interpolated_dot_product(const float* rows, int32_t stride, const float* weights, const float* history) {
  static const InterpolatedDot chosen =
      __builtin_cpu_supports("avx2") ? interpolated_dot_avx2 : interpolated_dot_plain;
  return chosen(rows, stride, weights, history);
}

}  // namespace

RateConverter48k::RateConverter48k() : table_(new float[kTableFloats]) {}

void RateConverter48k::set_rates(int32_t input_rate, int32_t output_rate, int32_t base_half_width) {
  const bool converting = input_rate > 0 && output_rate > 0;
  if (converting) {
    const float ratio = static_cast<float>(input_rate) / static_cast<float>(output_rate);
    cutoff_ = std::min(1.0f, static_cast<float>(output_rate) / static_cast<float>(input_rate));
    step_ = std::max(ratio, 0.001f);
  } else {
    cutoff_ = step_ = 1.0f;
  }
  write_index_ = 0;
  read_index_ = 0;
  read_position_ = 0.0;
  phase_ = 0;
  row_ = 0;
  const double wanted = std::trunc(static_cast<double>(base_half_width) / cutoff_ + 0.5);
  half_width_ = static_cast<int32_t>(std::clamp(wanted, 1.0, static_cast<double>(kMaxHalfWidth)));
  const int32_t n = half_width_;
  const double pi_cutoff = std::numbers::pi * cutoff_;
  for (int32_t l = -n; l <= n; ++l) {
    const size_t tap = static_cast<size_t>(l + n);
    const double window = taper(l, n);
    tap_offset_[tap] = static_cast<float>(l);
    tap_sin_[tap] = static_cast<float>(std::sin(pi_cutoff * l));
    tap_cos_[tap] = static_cast<float>(std::cos(pi_cutoff * l));
    tap_window_[tap] = static_cast<float>(window);
    tap_scaled_window_[tap] = static_cast<float>(window / pi_cutoff);
  }

  // Output k sits at input position k * input / output: its fraction is
  // (k * input mod output) / output, a multiple of 1 / phases.
  int32_t phases = 1;
  int32_t phase_step = 1;
  if (converting) {
    const int32_t divisor = std::gcd(input_rate, output_rate);
    phases = output_rate / divisor;
    phase_step = input_rate / divisor;
  }
  // A step below 0.001 is raised to it and has no exact ratio; such rates and
  // tables that would not fit take the direct path.
  // The taper is 0 at l = -N and N: a row holds the 2N - 1 taps between.
  const int32_t stride = (2 * n - 1 + kTableLanes - 1) / kTableLanes * kTableLanes;
  const bool fits = static_cast<int64_t>(phases) * stride <= kTableFloats;
  if (!fits || (converting && step_ != static_cast<float>(input_rate) / static_cast<float>(output_rate))) {
    phase_count_ = 0;
    table_stride_ = stride;
    // Rates without a short period of phases interpolate between the rows of
    // a fine table: cubic between rows 1/512 apart is far below float
    // rounding, and no output needs a sine or a division.
    int32_t intervals = kMaxFineIntervals;
    while (intervals >= kMinFineIntervals && static_cast<int64_t>(intervals + 3) * stride > kTableFloats)
      intervals /= 2;
    const int32_t rates[3] = {converting ? -input_rate : 0, converting ? output_rate : 0, base_half_width};
    if (intervals < kMinFineIntervals) {
      fine_intervals_ = 0;
    } else if (fine_intervals_ != intervals || !std::equal(rates, rates + 3, table_rates_)) {
      std::copy(rates, rates + 3, table_rates_);
      build_fine_table(intervals);
    }
    return;
  }
  fine_intervals_ = 0;
  // Whole input samples per output, modulo the history, and the phases over.
  whole_step_ = static_cast<int32_t>(phase_step / phases % kHistorySize);
  phase_remainder_ = phase_step % phases;
  table_stride_ = stride;
  const int32_t rates[3] = {converting ? input_rate : 0, converting ? output_rate : 0, base_half_width};
  if (phase_count_ == phases && std::equal(rates, rates + 3, table_rates_)) return;
  std::copy(rates, rates + 3, table_rates_);
  build_table(phases);
}

void RateConverter48k::build_table(int32_t phases) {
  for (int32_t row = 0; row < phases; ++row) {
    // Rows in the order the outputs visit the phases, so that the tap reads
    // run straight through memory.
    const int64_t p = static_cast<int64_t>(row) * phase_remainder_ % phases;
    write_tap_row(table_.get() + static_cast<size_t>(row) * table_stride_, static_cast<double>(p) / phases);
  }
  phase_count_ = phases;
}

bool RateConverter48k::in_step_with(const RateConverter48k& other) const {
  return phase_count_ > 0 && phase_count_ == other.phase_count_ && table_stride_ == other.table_stride_ &&
         half_width_ == other.half_width_ && whole_step_ == other.whole_step_ &&
         phase_remainder_ == other.phase_remainder_ && row_ == other.row_ && phase_ == other.phase_ &&
         read_index_ == other.read_index_ && write_index_ == other.write_index_ &&
         std::equal(table_rates_, table_rates_ + 3, other.table_rates_);
}

int32_t RateConverter48k::convert_pair(RateConverter48k& left, RateConverter48k& right, const float* left_in,
                                       const float* right_in, int32_t count, float* left_out, float* right_out,
                                       int32_t room, int32_t* consumed) {
  int32_t made = 0;
  int32_t i = 0;
  if (left.in_step_with(right) && room >= kMaxOutputsPerInput) {
    // Both histories advance alike, so one row of taps serves both.
    const int32_t n = left.half_width_;
    const int32_t stride = left.table_stride_;
    while (i < count && room - made >= kMaxOutputsPerInput) {
      left.push(left_in[i]);
      right.push(right_in[i]);
      ++i;
      while (left.has_output()) {
        const float* taps = left.table_.get() + static_cast<size_t>(left.row_) * stride;
        const size_t start = static_cast<size_t>((left.read_index_ - n + 1) & (kHistorySize - 1));
        float pair[2];
        dot_product_pair(taps, left.history_.data() + start, right.history_.data() + start, stride, pair);
        left_out[made] = pair[0];
        right_out[made] = pair[1];
        ++made;
        if (++left.row_ == left.phase_count_) left.row_ = 0;
        left.phase_ += left.phase_remainder_;
        int32_t whole = left.whole_step_;
        if (left.phase_ >= left.phase_count_) {
          left.phase_ -= left.phase_count_;
          ++whole;
        }
        left.read_index_ = (left.read_index_ + whole) & (kHistorySize - 1);
      }
    }
    right.row_ = left.row_;
    right.phase_ = left.phase_;
    right.read_index_ = left.read_index_;
  }
  *consumed = i;
  return made;
}

float RateConverter48k::next_output_from_table() {
  const float* taps = table_.get() + static_cast<size_t>(row_) * table_stride_;
  if (++row_ == phase_count_) row_ = 0;
  const float* history = history_.data() + ((read_index_ - half_width_ + 1) & (kHistorySize - 1));
  const float sum = dot_product(taps, history, table_stride_);

  phase_ += phase_remainder_;
  int32_t whole = whole_step_;
  if (phase_ >= phase_count_) {
    phase_ -= phase_count_;
    ++whole;
  }
  read_index_ = (read_index_ + whole) & (kHistorySize - 1);
  return sum;
}

// One row of normalised windowed-sinc taps for an output `fraction` of an
// input step after the centre tap; the rest of the row is zero.
void RateConverter48k::write_tap_row(float* taps, double fraction) const {
  const int32_t n = half_width_;
  const double cutoff = cutoff_;
  double weights[kMaxTaps];
  double weight_sum = 0.0;
  for (int32_t l = -n + 1; l < n; ++l) {
    const double m = (l - fraction) * cutoff;
    const double sinc = m == 0.0 ? 1.0 : std::sin(std::numbers::pi * m) / (std::numbers::pi * m);
    const double weight = sinc * taper(l, n);
    weights[l + n - 1] = weight;
    weight_sum += weight;
  }
  for (int32_t t = 0; t < 2 * n - 1; ++t) taps[t] = static_cast<float>(weights[t] / weight_sum);
  std::fill(taps + 2 * n - 1, taps + table_stride_, 0.0f);
}

void RateConverter48k::build_fine_table(int32_t intervals) {
  for (int32_t row = 0; row < intervals + 3; ++row) {
    write_tap_row(table_.get() + static_cast<size_t>(row) * table_stride_, static_cast<double>(row - 1) / intervals);
  }
  fine_intervals_ = intervals;
}

float RateConverter48k::next_output_interpolated() {
  const int32_t base = static_cast<int32_t>(read_position_);
  const double u = (read_position_ - base) * fine_intervals_;
  const int32_t j = std::clamp(static_cast<int32_t>(u), 0, fine_intervals_ - 1);
  const float t = static_cast<float>(u - j);
  // Lagrange weights of the rows at t = -1, 0, 1, 2.
  const float weights[4] = {-t * (t - 1.0f) * (t - 2.0f) / 6.0f, (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f,
                            -(t + 1.0f) * t * (t - 2.0f) / 2.0f, (t + 1.0f) * t * (t - 1.0f) / 6.0f};
  const float* rows = table_.get() + static_cast<size_t>(j) * table_stride_;
  const float* history = history_.data() + ((base - half_width_ + 1) & (kHistorySize - 1));
  const float sum = interpolated_dot_product(rows, table_stride_, weights, history);

  read_position_ += step_;
  if (read_position_ >= kHistorySize) read_position_ -= kHistorySize;
  read_index_ = static_cast<int32_t>(read_position_) & (kHistorySize - 1);
  return sum;
}

float RateConverter48k::next_output_direct() {
  const int32_t base = static_cast<int32_t>(read_position_);
  const double fraction_exact = read_position_ - base;
  const float fraction = static_cast<float>(fraction_exact);
  const int32_t taps = 2 * half_width_ + 1;
  // sin(pi c (l - f)) = sin(pi c l) cos(pi c f) - cos(pi c l) sin(pi c f);
  // divided by pi c (l - f) it is the sinc of tap l.
  const double shift = std::numbers::pi * cutoff_ * fraction_exact;
  const float shift_sin = static_cast<float>(std::sin(shift));
  const float shift_cos = static_cast<float>(std::cos(shift));
  const float* history = history_.data() + ((base - half_width_) & (kHistorySize - 1));

  // Element-wise first (plain loops the compiler runs in vector lanes), then
  // the sums over independent lanes.
  alignas(32) float weights[kMaxTaps];
  for (int32_t i = 0; i < taps; ++i) {
    const float distance = tap_offset_[i] - fraction;
    // The tap at distance 0 gets the weight of its window (added below).
    const float divisor = distance == 0.0f ? 1.0f : distance;
    weights[i] = (tap_sin_[i] * shift_cos - tap_cos_[i] * shift_sin) * tap_scaled_window_[i] / divisor;
  }
  float weight_lanes[kLanes] = {};
  float value_lanes[kLanes] = {};
  int32_t t = 0;
  for (; t + kLanes <= taps; t += kLanes) {
    for (int k = 0; k < kLanes; ++k) {
      weight_lanes[k] += weights[t + k];
      value_lanes[k] += weights[t + k] * history[t + k];
    }
  }
  double weight_sum = 0.0;
  double value_sum = 0.0;
  for (int k = 0; k < kLanes; ++k) {
    weight_sum += weight_lanes[k];
    value_sum += value_lanes[k];
  }
  for (; t < taps; ++t) {
    weight_sum += weights[t];
    value_sum += weights[t] * history[t];
  }
  if (fraction == 0.0f) {
    // sin(0) / 0 is 1 at the centre tap, whose numerator above was 0.
    const size_t centre = static_cast<size_t>(half_width_);
    weight_sum += tap_window_[centre];
    value_sum += tap_window_[centre] * history[centre];
  }

  read_position_ += step_;
  if (read_position_ >= kHistorySize) read_position_ -= kHistorySize;
  read_index_ = static_cast<int32_t>(read_position_) & (kHistorySize - 1);
  return static_cast<float>(value_sum / weight_sum);
}

}  // namespace kalvora
