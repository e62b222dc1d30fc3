#include "dsp/clipper/sm1268_mask_steps.h"

#include <algorithm>
#include <cmath>

#include "dsp/clipper/sm1268_mask_filter.h"

namespace kalvora {
namespace {

int limiter_slot(BlockPart part) { return part == BlockPart::second_half ? 1 : 0; }

}  // namespace

MaskWindow mask_window(int count, int first_iteration, int iterations, int strictness, bool wide_window) {
  const int d = count - first_iteration;
  const int span = iterations - first_iteration;
  MaskWindow w;
  w.step = d;
  if (wide_window) {
    const int a = iterations <= 8 ? 1 : iterations <= 10 ? 2 : 3;
    const int b0 = span - a;
    int length = b0 + 1;
    if (strictness == 0) length = 1;
    if (strictness == 1) length = (b0 + 2) / 2;
    if (strictness == 2) length = (2 * b0 + 6) / 3;
    w.in_window = d >= 0 && d <= length - 1;
    w.last = d == length - 1;
    w.odd = d % 2 != 0;
    return w;
  }
  int last = 4;
  if (strictness == 0) {
    last = 0;
  } else if (strictness == 1 || span < 6) {
    last = 2;
  } else if (strictness == 3 && span > 7) {
    last = 7;
  }
  w.in_window = d >= 0 && d <= last;
  w.last = d == last;
  w.odd = w.in_window && d % 2 != 0 && d != last;
  return w;
}

SampleRange mask_run_range(BlockPart part, int block, float area) {
  const int total = 16 * block;
  const float unused = (1.0f - std::clamp(area, 0.0f, 1.0f)) / 2.0f * static_cast<float>(total);
  const int margin = static_cast<int>(unused) / 512 * 512;
  switch (part) {
    case BlockPart::first_half: return {margin, total / 2};
    case BlockPart::second_half: return {total / 2, total - margin};
    case BlockPart::whole: break;
  }
  return {margin, total - margin};
}

CompositeSlewLimiter::CompositeSlewLimiter()
    : up_(kTableSize, 0.0f),
      down_(kTableSize, 0.0f),
      output_{std::vector<float>(Sm1268MaskFilter::kMaxComposite, 0.0f),
              std::vector<float>(Sm1268MaskFilter::kMaxComposite, 0.0f)} {}

void CompositeSlewLimiter::build_table(int span, const SlewSettings& s) {
  float bias = s.bias;
  if (s.ssb_on) {
    if (s.ssb_type == 1 || s.ssb_type == 4) bias *= 1.1f;
    if (s.ssb_type == 2) bias *= 1.05f;
    if (s.ssb_type == 3) bias *= 1.025f;
  }
  const float base = span >= 6 ? 0.70700002f : 0.6f;
  const int n = span > 3 ? span : 3;
  const float tau = 0.3066038f / (std::pow(base, static_cast<float>(n)) + 1.0f);
  const float v = s.fs * 1.1067708e-5f * tau;
  const float c = s.overshoot_allowance * s.scale;
  if (table_valid_ && v == cached_v_ && bias == cached_bias_ && s.exponent == cached_exponent_ && c == cached_c_) {
    return;
  }
  table_valid_ = true;
  cached_v_ = v;
  cached_bias_ = bias;
  cached_exponent_ = s.exponent;
  cached_c_ = c;
  const double d = 1.0 / std::pow(static_cast<double>(bias) + 1.0, static_cast<double>(s.exponent));
  const float k = tau * 5.2083333e-6f * s.fs * c;
  for (int i = 0; i < kTableSize; ++i) {
    const float x = (static_cast<float>(i) - 512.0f + 0.5f) / 512.0f;
    for (int direction = 0; direction < 2; ++direction) {
      float sigma = direction ? 0.5f : -0.5f;
      float h = direction ? 0.25f : -0.25f;
      for (int step = 0; step < 16; ++step) {
        const double g = std::fabs(sigma) * std::pow(std::fabs(x + sigma / 2.0f) + bias, s.exponent) * d;
        sigma = g <= k ? sigma + h : sigma - h;
        h /= 2.0f;
      }
      (direction ? up_ : down_)[i] = sigma;
    }
  }
  int steepest = 1;
  for (int i = 2; i < kTableSize; ++i) {
    if (up_[i] - up_[i - 1] > up_[steepest] - up_[steepest - 1]) steepest = i;
  }
  if (steepest > 32 && up_[steepest] - up_[steepest - 1] > 0.01f) {
    const float bound = std::fabs(up_[steepest - 32]);
    for (int i = 0; i < kTableSize; ++i) {
      up_[i] = std::clamp(up_[i], -bound, bound);
      down_[i] = std::clamp(down_[i], -bound, bound);
    }
  }
}

void CompositeSlewLimiter::limit(BlockPart part, float* c, const float* envelope, int span, int step,
                                 const float* cells, bool in_window, float area, int block,
                                 const SlewSettings& settings) {
  if (step == 0 && part != BlockPart::second_half) build_table(span, settings);
  if (!in_window) return;
  block = std::clamp(block, 16, Sm1268MaskFilter::kMaxBlock);
  const SampleRange range = mask_run_range(part, block, area);
  const int s = range.begin;
  const int t = range.end;
  const int q_len = (t - s) / 4;
  float* out = output_[limiter_slot(part)].data();
  // The four quarters are independent chains; stepping them side by side
  // lets their sample-to-sample dependencies overlap. Each chain takes the
  // same float steps as when run alone.
  constexpr int kStreams = 4;
  float y[kStreams];
  if (q_len > 0) {
    y[0] = part == BlockPart::second_half ? c[t - 1] : c[s];
    for (int k = 1; k < kStreams; ++k) y[k] = c[s + k * q_len - 1];
  }
  for (int offset = 0; offset < q_len; offset += 16) {
    float e16[kStreams], rho[kStreams], x[kStreams];
    for (int k = 0; k < kStreams; ++k) {
      const int p = s + k * q_len + offset;
      e16[k] = envelope[p / 16] * 4096.0f;
      y[k] = std::max(-e16[k], std::min(e16[k], y[k]));
      rho[k] = e16[k] > 0.0f ? 1.0f / (1.01f * e16[k]) : 0.0f;
      x[k] = cells[p / 32];
    }
    const int length = std::min(16, q_len - offset);
    for (int j = offset; j < offset + length; ++j) {
      for (int k = 0; k < kStreams; ++k) {
        const int q = s + k * q_len + j;
        const int i = std::clamp(static_cast<int>(std::clamp(y[k] * rho[k] * 512.0f, -1e6f, 1e6f)), -512, 511);
        const float up = up_[i + 512] * e16[k];
        const float down = down_[i + 512] * e16[k];
        const float delta = c[q] - y[k];
        const float bounded = std::max(down, std::min(up, delta));
        const float ratio = delta / (2.5f * x[k] * bounded);
        const float stretch = ratio > 1.0f ? ratio : 1.0f;  // 1 where the quotient is not a number
        y[k] = std::max(y[k] + stretch * down, std::min(y[k] + stretch * up, c[q]));
        out[q - s] = y[k];
      }
    }
  }
  std::copy(out, out + 4 * q_len, c + s);
}

}  // namespace kalvora
