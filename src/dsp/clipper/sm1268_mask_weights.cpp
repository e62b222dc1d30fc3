/*
 * Turns a frame size, window width and carrier rate into the tables a spectral mask check reads. A
 * normalised call to build first compares its cache key, then makes the Gaussian kernel, the
 * display positions and the per-bin weights with their two bands. The weights divide by the square
 * of the kernel's sum, so the kernel has to come first. The sine table depends on none of this and
 * is filled once.
 */
#include "dsp/clipper/sm1268_mask_weights.h"

#include <algorithm>
#include <cmath>

namespace kalvora {
namespace {

constexpr float kSinglePi = 3.14159274f;
constexpr float kMaskThreshold = 1e-7f;

}  // namespace

// Arrays get their largest size here and build never resizes them, so pointers handed out stay
// valid while their contents change.
Sm1268MaskWeights::Sm1268MaskWeights()
    : sine_(kSineTableSize),
      kernel_(128 * kMaxFrameMultiple, 0.0f),
      weights_(64 * kMaxFrameMultiple, 0.0f) {
  for (int m = 0; m < kSineTableSize; ++m) {
    sine_[m] = static_cast<float>(std::sin(static_cast<double>(m) * (1.0 / 4096.0) * 2.0 * static_cast<double>(kSinglePi)));
  }
}

// Linear between corners: 15 dB at 107.5 kHz, 30 at 124, 40 at 152.5. A NaN distance fails every
// test and gives -100.
float Sm1268MaskWeights::attenuation_db(float d) {
  if (d <= 74.0f) return 0.0f;
  if (d <= 107.5f) return (d - 74.0f) * 0.44776118f;
  if (d <= 124.0f) return 15.0f + (d - 107.5f) * 0.90909094f;
  if (d <= 152.5f) return 30.0f + (d - 124.0f) * 0.3508772f;
  return -100.0f;
}

void Sm1268MaskWeights::build(int frame_multiple, float width, float carrier_rate, int block_length) {
  const int a = std::clamp(frame_multiple, 1, kMaxFrameMultiple);
  const float k_length = 128.0f * static_cast<float>(a);
  if (k_length == cached_length_ && carrier_rate == cached_rate_ && width == cached_width_ &&
      block_length == cached_block_) {
    return;
  }
  cached_length_ = k_length;
  cached_rate_ = carrier_rate;
  cached_width_ = width;
  cached_block_ = block_length;
  // Both later steps read this length, so it is set before them.
  frame_length_ = 128 * a;
  build_kernel(k_length, width);
  build_monitor_table(carrier_rate);
  build_weights_and_bands(carrier_rate);
}

void Sm1268MaskWeights::build_kernel(float k_length, float width) {
  const int length = static_cast<int>(k_length + 0.5f);
  const float centre = (k_length - 1.0f) / 2.0f;
  float sum = 0.0f;
  for (int i = 0; i < length; ++i) {
    const float z = (static_cast<float>(i) - centre) / (width * centre);
    kernel_[i] = static_cast<float>(std::exp(static_cast<double>(-0.5f * z * z)));
    sum += kernel_[i];
  }
  // Clears what a longer earlier frame left behind.
  std::fill(kernel_.begin() + length, kernel_.end(), 0.0f);
  kernel_sum_ = sum;
}

void Sm1268MaskWeights::build_monitor_table(float carrier_rate) {
  const float m = static_cast<float>(frame_length_);
  const float composite_rate = 4.0f * carrier_rate;
  for (int u = 0; u < kMonitorPoints; ++u) {
    const float pos = (static_cast<float>(u - 122) * 5000.0005f / composite_rate + 1.0f) *
                      (m * carrier_rate / composite_rate);
    // Positions that are not numbers (rate 0) or below zero read bin 0.
    const float safe = pos > 0.0f ? std::min(pos, m) : 0.0f;
    monitor_index_[u] = static_cast<int32_t>(safe);
    monitor_fraction_[u] = safe - static_cast<float>(monitor_index_[u]);
  }
}

void Sm1268MaskWeights::build_weights_and_bands(float carrier_rate) {
  const int m = frame_length_;
  const float s2 = kernel_sum_ * kernel_sum_;
  lower_ = MaskBand{};
  upper_ = MaskBand{};
  // Which bound is looked for next: lower start, lower end, upper start, upper end.
  int seeking = 0;
  for (int u = 0; u < m / 2; ++u) {
    const float offset = std::fabs(static_cast<float>(u) * (4.0f / static_cast<float>(m)) * carrier_rate - carrier_rate) * 0.001f;
    float a = attenuation_db(offset);
    // -100 makes g about 89000, which pushes the weight towards 0 and keeps the bin out of the
    // bands.
    if (a < 15.0f) a = -100.0f;
    const float g = static_cast<float>(std::pow(10.0, static_cast<double>(-(a + 1.0f) / 20.0f)));
    // An unmodulated carrier of amplitude 1 peaks at half the kernel sum, hence 0.25 x s2 as
    // reference power.
    weights_[u] = 1.0f / (0.25f * g * g * s2);
    const float w = weights_[u];
    MaskBand& band = seeking < 2 ? lower_ : upper_;
    if (seeking % 2 == 0 && seeking < 4 && w > kMaskThreshold) {
      // Bounds widen to multiples of 8: with R = 192000 and m = 128, bins are 6 kHz apart, bins 7
      // to 14 qualify below the carrier, and the band becomes 0 to 16.
      band.start = u & ~7;
      band.end = m / 2;  // unless an end is found
      ++seeking;
    } else if (seeking % 2 == 1 && w < kMaskThreshold) {
      band.end = (u + 7) & ~7;
      ++seeking;
    }
  }
}

}  // namespace kalvora
