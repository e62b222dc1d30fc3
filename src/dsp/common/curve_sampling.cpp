#include "dsp/common/curve_sampling.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "settings/eq_curve.h"
#include "stage/float_index.h"
#include "stage/math_constants.h"

namespace kalvora {

namespace {

constexpr float kLowestHz = 10.0f;
constexpr float kHighestHz = 24000.0f;
// Positions walked per bin: 21 over the two half-widths (11 for bin 0); the
// cap only guards against a step that rounding has made too small to move.
constexpr int kMaxWalk = 32;

// Point position of a frequency: count x ln(f / 10) / ln(2400).
float point_position(float hz, int count) {
  return (std::log(hz) - 2.3025851f) * 0.12848146f * static_cast<float>(count);
}

// The bands of a multiband stage mostly share one curve (flat unless the
// preset shapes it), and each samples it when it sets up: the last few
// results are kept, so that the same curve at the same rate and size is
// copied instead of sampled again (some 6 million instructions a 4096-point
// FFT). Keys compare bit for bit, so that a copy is exactly what sampling
// would give.
constexpr int kKeptCurves = 4;
constexpr int kKeptBins = 4097;  // n up to 8192

struct SampledCurve {
  bool valid = false;
  int count = 0;
  int combine_mode = 0;
  float floor_value = 0.0f;
  float rate = 0.0f;
  int n = 0;
  bool apply_floor = false;
  float values[kCurveMaxPoints] = {};
  float bins[kKeptBins] = {};

  bool matches(const float* v, int count_in_use, const CurvePoints& curve, float rate_in_use, int n_in_use,
               bool floor_in_use) const {
    return valid && count == count_in_use && combine_mode == curve.combine_mode && n == n_in_use &&
           apply_floor == floor_in_use && std::memcmp(&rate, &rate_in_use, sizeof rate) == 0 &&
           std::memcmp(&floor_value, &curve.floor_value, sizeof floor_value) == 0 &&
           std::memcmp(values, v, sizeof(float) * static_cast<size_t>(count_in_use)) == 0;
  }
};

// Zero-initialised storage: pages are touched only by the curves kept.
struct SampledCurves {
  std::mutex mutex;
  int next = 0;
  SampledCurve kept[kKeptCurves];
};

constinit SampledCurves sampled_curves;

bool copy_kept_curve(const float* v, int count, const CurvePoints& curve, float rate, int n, bool apply_floor,
                     float* out, int bins) {
  std::lock_guard<std::mutex> lock(sampled_curves.mutex);
  for (const SampledCurve& kept : sampled_curves.kept) {
    if (!kept.matches(v, count, curve, rate, n, apply_floor)) continue;
    std::memcpy(out, kept.bins, sizeof(float) * static_cast<size_t>(bins));
    return true;
  }
  return false;
}

void keep_curve(const float* v, int count, const CurvePoints& curve, float rate, int n, bool apply_floor,
                const float* out, int bins) {
  std::lock_guard<std::mutex> lock(sampled_curves.mutex);
  SampledCurve& kept = sampled_curves.kept[sampled_curves.next];
  sampled_curves.next = (sampled_curves.next + 1) % kKeptCurves;
  kept.valid = true;
  kept.count = count;
  kept.combine_mode = curve.combine_mode;
  kept.floor_value = curve.floor_value;
  kept.rate = rate;
  kept.n = n;
  kept.apply_floor = apply_floor;
  std::memcpy(kept.values, v, sizeof(float) * static_cast<size_t>(count));
  std::memcpy(kept.bins, out, sizeof(float) * static_cast<size_t>(bins));
}

void sample_bins(const CurvePoints& curve, float rate, int n, float* out, bool apply_floor);

}  // namespace

void sample_curve_to_bins(const CurvePoints& curve, float rate, int n, float* out, bool apply_floor) {
  const int count = std::clamp(curve.count, 2, kCurveMaxPoints);
  const int bins = std::max(1, n / 2) + 1;
  const bool keepable = bins <= kKeptBins;
  if (keepable && copy_kept_curve(curve.values, count, curve, rate, n, apply_floor, out, bins)) return;
  sample_bins(curve, rate, n, out, apply_floor);
  if (keepable) keep_curve(curve.values, count, curve, rate, n, apply_floor, out, bins);
}

namespace {

// The raised-cosine weights' arguments repeat from bin to bin (a few hundred
// distinct values over thousands of bins at the common rates), so each cosine
// is kept by its argument's bits and called again only for a new argument.
// Every entry starts as the argument +0.0 with its cosine.
class CosineMemo {
 public:
  CosineMemo() {
    const float at_zero = std::cos(0.0f);
    for (Entry& e : entries_) e = {0u, at_zero};
  }

  float cos(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    Entry& e = entries_[(bits * 0x9E3779B1u) >> (32 - kOrder)];
    if (e.bits != bits) e = {bits, std::cos(x)};
    return e.value;
  }

 private:
  static constexpr int kOrder = 10;
  struct Entry {
    uint32_t bits;
    float value;
  };
  Entry entries_[1 << kOrder];
};

// Every point +0.0 (bit for bit): the curve of an item no preset shapes.
bool all_zero(const float* v, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::bit_cast<uint32_t>(v[i]) != 0) return false;
  }
  return true;
}

void sample_bins(const CurvePoints& curve, float rate, int n, float* out, bool apply_floor) {
  const float* v = curve.values;
  const int count = std::clamp(curve.count, 2, kCurveMaxPoints);
  const int half = std::max(1, n / 2);
  const float spacing = 0.5f * rate / static_cast<float>(half);
  const bool usable_spacing = std::isfinite(spacing) && spacing > 0.0f;
  const float last_position = static_cast<float>(count) - 1.01f;

  // A zero curve gives +0.0 in every bin whatever the walk: each position
  // reads 0 x (1 - t) + 0 x t with t in [0, 1) and finite weights, so the
  // average, the centre and either combination are +0.0. That skips some
  // 40,000 logarithms and cosines a 4096-point FFT.
  const bool zero_curve = all_zero(v, count);
  if (zero_curve) std::fill(out, out + half, 0.0f);
  CosineMemo cosines;
  for (int k = 0; k < half && !zero_curve; ++k) {
    float centre = 0.0f;
    float mean = v[0];
    if (usable_spacing) {
      const float bin_hz = static_cast<float>(k) * spacing;
      const float lower = static_cast<float>(std::max(k - 1, 0)) * spacing;
      const float upper = static_cast<float>(k + 1) * spacing;
      const float width = std::max(bin_hz - lower, upper - bin_hz);
      const float step = 0.09999f * width;
      float weight_sum = 0.0f;
      float sum = 0.0f;
      float f = lower;
      for (int walk = 0; f < upper && walk < kMaxWalk; ++walk, f += step) {
        const float clamped_hz = std::min(std::max(f, kLowestHz), kHighestHz);
        const float p = std::clamp(point_position(clamped_hz, count), 0.0f, last_position);
        const int i = float_index(p, 0, static_cast<int32_t>(last_position));
        const float t = p - static_cast<float>(i);
        const float u = v[i] * (1.0f - t) + v[i + 1] * t;
        const float g = 0.5f + 0.5f * cosines.cos((clamped_hz - bin_hz) * kPi / width);
        weight_sum += g;
        sum += g * u;
        if (f <= bin_hz) centre = u;
      }
      if (weight_sum != 0.0f && upper > lower) mean = sum / weight_sum;
    }
    if (curve.combine_mode == -1)
      out[k] = std::min(centre, mean);
    else if (curve.combine_mode == 1)
      out[k] = std::max(centre, mean);
    else
      out[k] = mean;
  }

  if (apply_floor) {
    for (int k = 0; k < half; ++k) out[k] = std::max(out[k], curve.floor_value);
  } else {
    const float slope = 2.0f * (1.0f + 0.125f * (4096.0f / static_cast<float>(std::max(n, 1)) - 1.0f));
    for (int k = half - 2; k >= 0; --k) out[k] = std::min(std::max(out[k], out[k + 1] - slope), out[k + 1] + slope);
    for (int k = 1; k < half; ++k) out[k] = std::min(std::max(out[k], out[k - 1] - slope), out[k - 1] + slope);
  }
  out[half] = out[half - 1];
}

}  // namespace

void sample_curve_to_bins(const EqCurve& curve, float rate, int n, float* out, bool apply_floor) {
  const CurvePoints points{curve.points, curve.point_count, curve.extra_value, curve.combine_mode};
  sample_curve_to_bins(points, rate, n, out, apply_floor);
}

}  // namespace kalvora
