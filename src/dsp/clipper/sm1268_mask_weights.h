#pragma once
// The ITU-R SM.1268 RF mask of an FM emission as per-bin weights of a short
// Gaussian-windowed spectrum of the modulated carrier: a spectral line X of a
// frame has weight x |X|^2 > 1 exactly when it lies above the mask (one
// decibel inside), relative to an unmodulated carrier of amplitude 1. Only
// the two bands where the mask demands at least 15 dB count.

#include <array>
#include <cstdint>
#include <vector>

namespace kalvora {

struct MaskBand {
  int start = 0;
  int end = 0;  // exclusive
};

class Sm1268MaskWeights {
 public:
  static constexpr int kSineTableSize = 4096;
  static constexpr int kMaxFrameMultiple = 4;
  static constexpr int kMonitorPoints = 245;  // -610 kHz .. +610 kHz in 5 kHz steps

  Sm1268MaskWeights();

  // frame_multiple a: frames of M = 128 a points (clamped to 1 .. 4);
  // width: the Gaussian's relative width; carrier_rate R: the carrier sits at
  // R in a spectrum sampled at 4R; block_length: part of the cache key.
  // Rebuilds only when one of them changed.
  void build(int frame_multiple, float width, float carrier_rate, int block_length);

  int frame_length() const { return frame_length_; }
  const float* kernel() const { return kernel_.data(); }
  float kernel_sum() const { return kernel_sum_; }
  const float* weights() const { return weights_.data(); }
  MaskBand lower_band() const { return lower_; }
  MaskBand upper_band() const { return upper_; }
  const float* sine_table() const { return sine_.data(); }
  // Bin position (index + fraction) of carrier offset (u - 122) x 5 kHz.
  int monitor_index(int u) const { return monitor_index_[u]; }
  float monitor_fraction(int u) const { return monitor_fraction_[u]; }

  // Attenuation the mask demands at a distance from the carrier (kHz), in dB;
  // -100 where it demands nothing.
  static float attenuation_db(float offset_khz);

 private:
  void build_kernel(float k_length, float width);
  void build_monitor_table(float carrier_rate);
  void build_weights_and_bands(float carrier_rate);

  std::vector<float> sine_;
  std::vector<float> kernel_;
  std::vector<float> weights_;
  float kernel_sum_ = 0.0f;
  int frame_length_ = 128;
  MaskBand lower_;
  MaskBand upper_;
  std::array<int32_t, kMonitorPoints> monitor_index_{};
  std::array<float, kMonitorPoints> monitor_fraction_{};
  // Key of the last build; -1 before the first.
  float cached_length_ = -1.0f;
  float cached_rate_ = -1.0f;
  float cached_width_ = -1.0f;
  int cached_block_ = -1;
};

}  // namespace kalvora
