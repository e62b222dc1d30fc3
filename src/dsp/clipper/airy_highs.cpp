#include "dsp/clipper/airy_highs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "stage/float_index.h"

namespace kalvora {
namespace {

using AiryHistogram = std::array<int, 33>;

// (i / 32) x scale for the smallest histogram entry i at which the running
// total reaches `target`; 0 when it never does.
float histogram_point(const AiryHistogram& histogram, int target, float scale) {
  int total = 0;
  for (int i = 0; i <= 32; ++i) {
    total += histogram[i];
    if (total >= target) return static_cast<float>(i) / 32.0f * scale;
  }
  return 0.0f;
}

struct AiryAmount {
  float amount;
  float ceiling;
};

AiryAmount amount_for(int end, const AiryHighsSettings& s) {
  const float airy_short = std::max(0.0f, s.airy_short);
  const float airy_long = std::max(0.0f, s.airy_long);
  if (end >= 2048) return {airy_long, std::sqrt(airy_long / 2.0f)};
  if (end == 512) return {8.0f * airy_short, std::sqrt(airy_short / 2.0f)};
  if (end == 128) return {12.0f * airy_short, std::sqrt(airy_short)};
  return {0.0f, 1.0f};
}

}  // namespace

AiryHighsLift::AiryHighsLift() : entry_(kMaxEnd + 1, 0.0f), levels_(kMaxSegments, 0.0f) {}

int AiryHighsLift::measure_segments(int start, int end, float tone_sensitivity) {
  const float* o = entry_.data();
  const int jstep = start / 4;
  int j = start;
  int count = 0;
  do {
    const int lo = 3 * j / 4;
    const int hi = std::min(4 * j / 3, end);
    const int m = hi - lo;
    float peak = 1.0f;
    for (int k = lo; k <= hi; ++k) peak = std::max(peak, o[k]);
    AiryHistogram histogram{};
    for (int k = lo; k <= hi; ++k) {
      const float entry = o[k] * 32.0f / peak + 0.5f;
      ++histogram[float_index(entry, 0, 32, 32)];
    }
    const float p = histogram_point(histogram, m / 5, peak);
    levels_[count] = std::max(0.0f, p - 0.2f * tone_sensitivity * std::max(0.0f, peak - 8.0f * p));
    ++count;
    j += jstep + count;
  } while (j <= end && count < kMaxSegments);
  return count;
}

void AiryHighsLift::smooth_levels(int count) {
  float* levels = levels_.data();
  const float largest = *std::max_element(levels, levels + count);
  if (!(largest > 0.0f)) return;
  int big = 0;
  AiryHistogram histogram{};
  for (int i = 0; i < count; ++i) {
    if (levels[i] > 1.0f) {
      ++big;
      // An infinite level over an infinite largest one is NaN: the top bin.
      ++histogram[float_index(levels[i] / largest * 32.0f + 0.5f, 0, 32, 32)];
    }
  }
  const float median = histogram_point(histogram, big / 2, largest);

  // From the second loud segment downward no segment exceeds the one above
  // (or the median); the lowest four rise by at most 25 % per segment.
  int loud = 0;
  float cap = 0.0f;
  for (int idx = count - 1; idx >= 0; --idx) {
    float v = levels[idx];
    if (v > 1.0f) {
      ++loud;
      if (loud == 2) cap = std::max(v, median);
    }
    if (idx < 4 && idx + 1 < count) v = std::min(v, 1.25f * levels[idx + 1]);
    if (loud >= 2) {
      v = std::min(v, cap);
      cap = std::max(v, median);
    }
    levels[idx] = v;
  }
  const float lowest[3] = {0.25f, 0.5f, 0.75f};
  for (int i = 0; i < std::min(3, count); ++i) levels[i] *= lowest[i];
  for (int i = 1; i + 1 < count; ++i) levels[i] = std::min(levels[i], std::max(levels[i - 1], levels[i + 1]));
}

void AiryHighsLift::lift(int start, int end, float ramp_step, int width, float* curve, float multiplier,
                         const AiryHighsSettings& settings) {
  end = std::min(end, kMaxEnd);
  start = std::clamp(start, 0, end);
  const AiryAmount shape = amount_for(end, settings);
  float amount = shape.amount * multiplier;
  if (!(amount != 0.0f) || end <= 0) return;

  float* o = entry_.data();
  for (int k = 0; k <= end; ++k) o[k] = curve[2 * k];

  // No lift while the limits above 4 kHz are quiet.
  const float top = static_cast<float>(end) * 8000.0f / std::max(8000.0f, settings.fs);
  const int s = (float_index(top, 0, end) + 7) & ~7;
  if (s < end) {
    float sum = 0.0f;
    for (int k = s; k < end; ++k) sum += o[k];
    const float mean = sum / static_cast<float>(end - s);
    amount *= std::clamp(0.0002f * mean - 1.0f, 0.0f, 1.0f);
  }
  if (!(amount >= 0.01f)) return;

  const int count = measure_segments(start, end, settings.tone_sensitivity);
  smooth_levels(count);

  const bool wide = width >= 8;
  width = wide ? 8 : 2;  // the neighbours read reach width - 5 or width - 1 bins
  const int k0 = std::max(start, width);
  const int k1 = end - width;
  float r = 0.0f;
  int seglen = start / 4 + 1;
  int pos = 0;
  int idx = 0;
  for (int k = k0; k <= k1; ++k) {
    r = std::min(1.0f, r + ramp_step);
    const float t = static_cast<float>(pos) / static_cast<float>(seglen);
    const float cur = levels_[idx];
    const float next = levels_[std::min(idx + 1, count - 1)];
    if (++pos == seglen) {
      idx = std::min(idx + 1, count - 1);
      ++seglen;
      pos = 0;
    }
    const float lev = (cur + t * (next - cur)) * amount;
    float q = std::max(std::min(lev, o[k]), (wide ? 0.9238795f : 0.70710677f) * std::min(lev, std::max(o[k - 1], o[k + 1])));
    if (wide) {
      q = std::max(q, 0.70710677f * std::min(lev, std::max(o[k - 2], o[k + 2])));
      q = std::max(q, 0.38268343f * std::min(lev, std::max(o[k - 3], o[k + 3])));
    }
    const float lifted = std::min((1.0f + shape.ceiling * r) * o[k], std::max(o[k], r * q));
    curve[2 * k] = lifted;
    curve[2 * k + 1] = lifted;
  }
}

}  // namespace kalvora
