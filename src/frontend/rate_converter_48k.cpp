#include "frontend/rate_converter_48k.h"

#include <algorithm>
#include <atomic>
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

// Tabulated outputs add their products in four partial sums, partial q taking
// taps q, q + 4, q + 8, ... in turn, then fold them as (p0 + p2) + (p1 + p3).
// A group of a stereo pair runs the eight outputs in vector lanes, a single
// output runs the four partial sums in vector lanes: the same operations on
// each output, so the same bits. The table's spans are a multiple of this.
constexpr int32_t kPartials = 4;

// One output: taps and history over `span` floats.
float single_output_sum(const float* taps, const float* history, int32_t span) {
  Lanes4 s{};
  for (int32_t u = 0; u < span; u += kPartials) {
    Lanes4 x, y;
    std::memcpy(&x, taps + u, sizeof x);
    std::memcpy(&y, history + u, sizeof y);
    s += x * y;
  }
  return (s[0] + s[2]) + (s[1] + s[3]);
}

// Eight consecutive outputs of `kHistories` histories at once: taps are the
// group's interleaved rows (eight floats per tap), history[h] where history h
// stands at the group's start and out[h] where its eight outputs go. Two
// histories are the stereo pair; four add the pair at the group a table
// period on, which has the same taps, so that each tap vector loaded serves
// all four. Each output adds its products in the order single_output_sum
// does; the partials run in two passes, (0, 2) and then (1, 3), so that a
// pass's running sums stay in registers.
// Built for AVX2 and for the baseline, picked once at first use; without FMA
// in either, nothing is contracted and both give the same bits. (No ifunc:
// its resolver runs before a sanitizer's runtime is up.)
template <bool kWide, int kHistories>
[[gnu::always_inline]] inline void group_sums_body(const float* taps, const float* const* history, int32_t span,
                                                   float* const* out) {
  Lanes8 sums[kHistories][kPartials];
  for (int first = 0; first < 2; ++first) {
    Lanes8 low[kHistories] = {}, high[kHistories] = {};
    for (int32_t u = first; u < span; u += kPartials) {
      Lanes8 t0, t2;
      std::memcpy(&t0, taps + 8 * u, sizeof t0);
      std::memcpy(&t2, taps + 8 * (u + 2), sizeof t2);
      // Held in registers: left to itself the compiler reads them from
      // memory for each product, and the loads are what limits this loop.
      // Clang checks the 256-bit operands before inlining into the AVX2
      // copy, so only GCC gets the hint.
#if defined(__GNUC__) && !defined(__clang__)
      if constexpr (kWide) asm("" : "+x"(t0), "+x"(t2));
#endif
      for (int h = 0; h < kHistories; ++h) {
        low[h] += t0 * history[h][u];
        high[h] += t2 * history[h][u + 2];
      }
    }
    for (int h = 0; h < kHistories; ++h) {
      sums[h][first] = low[h];
      sums[h][first + 2] = high[h];
    }
  }
  for (int h = 0; h < kHistories; ++h) {
    const Lanes8 a = (sums[h][0] + sums[h][2]) + (sums[h][1] + sums[h][3]);
    std::memcpy(out[h], &a, sizeof a);
  }
}

template <int kHistories>
[[gnu::target("avx2")]] void group_sums_avx2(const float* taps, const float* const* history, int32_t span,
                                             float* const* out) {
  group_sums_body<true, kHistories>(taps, history, span, out);
}

template <int kHistories>
void group_sums_plain(const float* taps, const float* const* history, int32_t span, float* const* out) {
  group_sums_body<false, kHistories>(taps, history, span, out);
}

using GroupSums = void (*)(const float*, const float* const*, int32_t, float* const*);

// Whether the AVX2 builds of the kernels run here (checked once).
bool wide_kernels() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

std::atomic<bool> g_baseline_kernels{false};

template <int kHistories>
GroupSums chosen_group_sums() {
  const bool wide = wide_kernels() && !g_baseline_kernels.load(std::memory_order_relaxed);
  return wide ? group_sums_avx2<kHistories> : group_sums_plain<kHistories>;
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

float interpolated_dot_product(const float* rows, int32_t stride, const float* weights, const float* history) {
  return wide_kernels() ? interpolated_dot_avx2(rows, stride, weights, history)
                        : interpolated_dot_plain(rows, stride, weights, history);
}

}  // namespace

RateConverter48k::RateConverter48k()
    : table_(new float[kTableFloats]),
      row_offset_(new int32_t[kMaxRows]),
      stretch_(new float[kStretchFloats]()) {}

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
  // tables that would not fit take the other paths.
  // The taper is 0 at l = -N and N: a row holds the 2N - 1 taps between.
  const int32_t stride = (2 * n - 1 + kTableLanes - 1) / kTableLanes * kTableLanes;
  // The table repeats the phases up to whole groups; a group's rows reach
  // past the first output's taps by the read offset of its last output.
  const int32_t rows = phases / std::gcd(phases, kGroupOutputs) * kGroupOutputs;
  const int64_t whole_step = phase_step / phases;
  int64_t reach = 0;
  if (rows <= kMaxRows) {
    int64_t phase = 0;
    int64_t offset = 0;
    for (int32_t r = 0; r < rows; ++r) {
      if (r % kGroupOutputs == 0) offset = 0;
      reach = std::max(reach, offset);
      phase += phase_step % phases;
      offset += whole_step + (phase >= phases ? 1 : 0);
      if (phase >= phases) phase -= phases;
    }
  }
  const int64_t span = (2 * n - 1 + reach + kPartials - 1) / kPartials * kPartials;
  const bool fits = rows <= kMaxRows && span <= kHistorySize && 2 * rows * span <= kTableFloats;
  if (!fits || (converting && step_ != static_cast<float>(input_rate) / static_cast<float>(output_rate))) {
    phase_count_ = 0;
    row_count_ = 0;
    period_advance_ = 0;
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
  whole_step_ = static_cast<int32_t>(whole_step % kHistorySize);
  // Samples one period of the table's rows moves the read position on by.
  // Twins a period apart must both fit in a stretch.
  const int64_t period_advance = static_cast<int64_t>(rows) * phase_step / phases;
  period_advance_ = period_advance < kMaxStretchInputs ? static_cast<int32_t>(period_advance) : 0;
  phase_remainder_ = phase_step % phases;
  table_stride_ = static_cast<int32_t>(span);
  const int32_t rates[3] = {converting ? input_rate : 0, converting ? output_rate : 0, base_half_width};
  if (phase_count_ == phases && std::equal(rates, rates + 3, table_rates_)) return;
  std::copy(rates, rates + 3, table_rates_);
  build_table(phases, rows, whole_step);
}

void RateConverter48k::build_table(int32_t phases, int32_t rows, int64_t whole_step) {
  const int32_t span = table_stride_;
  int64_t offset = 0;
  int32_t p = 0;
  for (int32_t row = 0; row < rows; ++row) {
    // Rows in the order the outputs visit the phases, so that the tap reads
    // run straight through memory.
    if (row % kGroupOutputs == 0) offset = 0;
    const auto r = static_cast<size_t>(row);
    row_offset_[r] = static_cast<int32_t>(offset);
    float* taps = table_.get() + r * static_cast<size_t>(span);
    std::fill(taps, taps + offset, 0.0f);
    write_tap_row(taps + offset, static_cast<double>(p) / phases, span - static_cast<int32_t>(offset));
    p += phase_remainder_;
    offset += whole_step + (p >= phases ? 1 : 0);
    if (p >= phases) p -= phases;
  }
  // The same rows, output by output within each group.
  float* grouped = table_.get() + static_cast<size_t>(rows) * span;
  for (int32_t row = 0; row < rows; ++row) {
    const float* taps = table_.get() + static_cast<size_t>(row) * span;
    float* group = grouped + static_cast<size_t>(row / kGroupOutputs) * span * kGroupOutputs;
    for (int32_t u = 0; u < span; ++u) group[static_cast<size_t>(u) * kGroupOutputs + row % kGroupOutputs] = taps[u];
  }
  phase_count_ = phases;
  row_count_ = rows;
}

void RateConverter48k::use_baseline_kernels(bool baseline) { g_baseline_kernels.store(baseline); }

void RateConverter48k::push_run(const float* values, int32_t count) {
  while (count > 0) {
    // Up to the end of the history, where the write index wraps.
    const int32_t run = std::min(count, kHistorySize - write_index_);
    std::copy(values, values + run, history_.data() + write_index_);
    std::copy(values, values + run, history_.data() + write_index_ + kHistorySize);
    write_index_ = (write_index_ + run) & (kHistorySize - 1);
    values += run;
    count -= run;
  }
}

bool RateConverter48k::in_step_with(const RateConverter48k& other) const {
  return phase_count_ > 0 && phase_count_ == other.phase_count_ && table_stride_ == other.table_stride_ &&
         half_width_ == other.half_width_ && whole_step_ == other.whole_step_ &&
         phase_remainder_ == other.phase_remainder_ && row_ == other.row_ && phase_ == other.phase_ &&
         read_index_ == other.read_index_ && write_index_ == other.write_index_ &&
         std::equal(table_rates_, table_rates_ + 3, other.table_rates_) && !has_output();
}

RateConverter48k::PairStretch RateConverter48k::begin_pair(RateConverter48k& left, RateConverter48k& right,
                                                           const float* left_in, const float* right_in, int32_t count,
                                                           int32_t room) {
  PairStretch stretch;
  if (!left.in_step_with(right) || room <= 0) return stretch;
  const int64_t phases = left.phase_count_;
  const int64_t phase_step = left.phase_step();
  const int32_t n = left.half_width_;
  const int32_t available = (left.write_index_ - left.read_index_) & (kHistorySize - 1);
  // Output m reads at `available - n` samples short of the newest, plus
  // (phase + m * phase_step) / phases: those up to the new samples' reach
  // exist. The room bounds the samples taken.
  const int64_t room_reach = (static_cast<int64_t>(room) * phase_step + left.phase_) / phases;
  const int64_t wanted = room_reach + n - available;
  stretch.inputs = static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, std::min(count, kMaxStretchInputs)));
  const int64_t reach = available + stretch.inputs - n;
  if (reach > 0) {
    const int64_t outputs = (reach * phases - 1 - left.phase_) / phase_step + 1;
    stretch.outputs = static_cast<int32_t>(std::min<int64_t>(outputs, room));
  }
  stretch.row = left.row_;
  stretch.phase = left.phase_;
  stretch.read = kHistorySize - available;
  // The history in order (the ring is kept twice), then the new samples.
  for (auto [converter, input] : {std::pair{&left, left_in}, std::pair{&right, right_in}}) {
    float* copy = converter->stretch_.get();
    std::copy_n(converter->history_.data() + converter->write_index_, kHistorySize, copy);
    std::copy_n(input, stretch.inputs, copy + kHistorySize);
  }
  return stretch;
}

void RateConverter48k::pair_outputs(const RateConverter48k& left, const RateConverter48k& right,
                                    const PairStretch& stretch, int32_t first, int32_t last, float* left_out,
                                    float* right_out) {
  const int32_t n = left.half_width_;
  const int32_t rows = left.row_count_;
  const int64_t phases = left.phase_count_;
  const int64_t phase_step = left.phase_step();
  const auto span = static_cast<size_t>(left.table_stride_);
  const float* grouped = left.table_.get() + static_cast<size_t>(rows) * span;
  const float* left_copy = left.stretch_.get();
  const float* right_copy = right.stretch_.get();
  // Table row of output m, and where its first tap reads in the copies.
  const auto row_of = [&](int32_t m) { return static_cast<int32_t>((stretch.row + static_cast<int64_t>(m)) % rows); };
  const auto start_of = [&](int32_t m, int32_t row) {
    const int64_t read = stretch.read + (stretch.phase + m * phase_step) / phases;
    return static_cast<size_t>(read - left.row_offset_[static_cast<size_t>(row)] - n + 1);
  };
  const auto single = [&](int32_t m) {
    const int32_t row = row_of(m);
    const size_t start = start_of(m, row);
    const float* taps = left.table_.get() + static_cast<size_t>(row) * span;
    left_out[m] = single_output_sum(taps, left_copy + start, left.table_stride_);
    right_out[m] = single_output_sum(taps, right_copy + start, left.table_stride_);
  };
  const auto group_taps = [&](int32_t row) { return grouped + static_cast<size_t>(row / kGroupOutputs) * span * kGroupOutputs; };
  int32_t m = first;
  // Outputs up to the next group one by one.
  while (m < last && row_of(m) % kGroupOutputs != 0) single(m++);
  // Two table periods at a time, each group with its twin a period on, which
  // shares its taps.
  if (left.period_advance_ > 0) {
    const GroupSums period_pair = chosen_group_sums<4>();
    for (; m + 2 * rows <= last; m += 2 * rows) {
      for (int32_t g = m; g < m + rows; g += kGroupOutputs) {
        const int32_t row = row_of(g);
        const size_t start = start_of(g, row);
        const size_t twin = start + static_cast<size_t>(left.period_advance_);
        const float* history[4] = {left_copy + start, right_copy + start, left_copy + twin, right_copy + twin};
        float* out[4] = {left_out + g, right_out + g, left_out + g + rows, right_out + g + rows};
        period_pair(group_taps(row), history, left.table_stride_, out);
      }
    }
  }
  const GroupSums group_pair = chosen_group_sums<2>();
  for (; m + kGroupOutputs <= last; m += kGroupOutputs) {
    const int32_t row = row_of(m);
    const size_t start = start_of(m, row);
    const float* history[2] = {left_copy + start, right_copy + start};
    float* out[2] = {left_out + m, right_out + m};
    group_pair(group_taps(row), history, left.table_stride_, out);
  }
  while (m < last) single(m++);
}

void RateConverter48k::end_pair(RateConverter48k& left, RateConverter48k& right, const PairStretch& stretch) {
  if (stretch.inputs == 0 && stretch.outputs == 0) return;
  const int64_t phases = left.phase_count_;
  const int64_t moved = stretch.phase + stretch.outputs * left.phase_step();
  for (RateConverter48k* converter : {&left, &right}) {
    converter->row_ = static_cast<int32_t>((stretch.row + static_cast<int64_t>(stretch.outputs)) % left.row_count_);
    converter->phase_ = static_cast<int32_t>(moved % phases);
    converter->read_index_ = static_cast<int32_t>((converter->read_index_ + moved / phases) & (kHistorySize - 1));
    // Only the newest history's worth of the samples stays.
    const int32_t kept = std::min(stretch.inputs, kHistorySize);
    converter->write_index_ = (converter->write_index_ + stretch.inputs - kept) & (kHistorySize - 1);
    converter->push_run(converter->stretch_.get() + kHistorySize + stretch.inputs - kept, kept);
  }
}

int32_t RateConverter48k::convert_pair(RateConverter48k& left, RateConverter48k& right, const float* left_in,
                                       const float* right_in, int32_t count, float* left_out, float* right_out,
                                       int32_t room, int32_t* consumed) {
  const PairStretch stretch = begin_pair(left, right, left_in, right_in, count, room);
  pair_outputs(left, right, stretch, 0, stretch.outputs, left_out, right_out);
  end_pair(left, right, stretch);
  *consumed = stretch.inputs;
  return stretch.outputs;
}

float RateConverter48k::next_output_from_table() {
  const float* taps = table_.get() + static_cast<size_t>(row_) * table_stride_;
  const float sum = single_output_sum(taps, history_.data() + row_start(), table_stride_);
  advance_row();
  return sum;
}

// One row of normalised windowed-sinc taps for an output `fraction` of an
// input step after the centre tap; the rest of the row is zero.
void RateConverter48k::write_tap_row(float* taps, double fraction, int32_t length) const {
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
  std::fill(taps + 2 * n - 1, taps + length, 0.0f);
}

void RateConverter48k::build_fine_table(int32_t intervals) {
  for (int32_t row = 0; row < intervals + 3; ++row) {
    write_tap_row(table_.get() + static_cast<size_t>(row) * table_stride_, static_cast<double>(row - 1) / intervals,
                  table_stride_);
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
