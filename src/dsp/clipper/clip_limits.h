#pragma once
// Per-bin magnitude limits of the spectral clip steps: every bin may keep the
// input's own magnitude times a shaping factor made of the dirty band curve
// (how much distortion a band may carry), the distortion allowance (how much
// intermodulation a bin may carry unheard) and, with the bass shape on, a
// floor of the odd harmonics that clipping a bass tone creates. Built once
// per block for the whole block and for every 256- and 1024-point frame.
// Curves that bound a spectrum hold each bin's limit twice (CCS layout).

#include <cstdint>
#include <vector>

#include "dsp/clipper/airy_highs.h"

namespace kalvora {

struct ClipLimitSettings {
  float dirty_mids = 0.0f;
  float dirty_bass = 0.0f;
  float dirty_highs = 0.0f;
  bool tone_protection = false;
  bool loud_highs_only = false;
  bool sparkling_highs = false;
  float punch = 0.0f;
  float brilliance = 0.0f;
  float soft_focus = 0.0f;
  float sparkle_multiplier = 0.0f;
  float bass_shape_strength = 0.0f;
  float max_harmonics_hz = 0.0f;
  float bass_shape_badness = 0.0f;
  bool controlled_distortion = false;
  float imd_sensitivity = 0.0f;
  float imd_threshold = 0.0f;
  bool band_limit_on = false;
  int band_limit_hz = 0;
  bool small_filter_1024 = false;
  bool quick_mode = false;
  AiryHighsSettings airy;
};

// Factors of one set-up that the frame limits and the airy lift reuse.
struct LimitFactors {
  float tone = 1.0f;        // near 1 for dense highs, near 0 for a few tones
  float sparkle = 0.0f;     // weight of the band curve above 2 kHz
  float loud_highs = 1.0f;  // how far the highs outweigh the lows
  float spread = 0.0f;      // skirts and airy lift multiplier
};

class ClipLimits {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxHalf = 1 << (kMaxOrder - 1);
  static constexpr int kFrameStride = 2080;  // floats per frame curve in a frame store
  static constexpr int kMaxFrames = 70;      // frame curves a store holds

  ClipLimits();
  // Invalidates every cache, so the next block rebuilds everything.
  void reset();

  // The band curve of an n-point transform: 1 + the dirty setting of each band.
  static void build_band_curve(float* curve, int n, float fs, float dirty_bass, float dirty_mids, float dirty_highs);
  // 0 when the highs (from 2.5 kHz) are no louder than the lows (below 2 kHz), 1 from twice as loud.
  static float highs_dominance(const float* spectrum, int n, float fs);

  // Rebuilds the three band curves when their key changed or the frame
  // windows were rebuilt.
  void update_band_curves(const ClipLimitSettings& s, int order, float fs, bool windows_rebuilt);
  // The three allowance curves from the per-bin loudness-excess curve (n/2 + 1
  // values, or null for none); clears `curve_rebuilt` when it was used.
  void update_allowances(const ClipLimitSettings& s, int n, const float* excess_curve, bool& curve_rebuilt);
  // bin_limits from the block's spectrum; returns the set-up's factors.
  LimitFactors build_block_limits(const float* spectrum, const ClipLimitSettings& s, int order, float fs,
                                  const float* excess_curve);
  // One curve per frame of `length` (256 or 1024) samples of the clean block
  // into `store` (kFrameStride floats per frame, at most kMaxFrames); `work`
  // holds length + 2 floats. Returns the number of frames.
  int build_frame_limits(float* work, const float* clean, int n, int length, int overlap, const float* window,
                         float* store, float gain, const LimitFactors& factors, const ClipLimitSettings& s, float fs,
                         uint8_t* fft_work);
  // Each of the first `frames` curves of `store` raised to the largest of
  // its own and its neighbours' first `floats` values.
  void hold_over_neighbour_frames(float* store, int frames, int floats);

  const float* bin_limits() const { return bin_limits_.data(); }
  float* bin_limits() { return bin_limits_.data(); }
  const float* band_curve() const { return band_curve_.data(); }
  const float* band_curve_256() const { return band_curve_256_.data(); }
  const float* band_curve_1024() const { return band_curve_1024_.data(); }
  const float* allowance() const { return allowance_.data(); }
  const float* allowance_256() const { return allowance_256_.data(); }
  const float* allowance_1024() const { return allowance_1024_.data(); }

 private:
  struct BandCurveKey {
    int n = -1;
    float dirty_bass = -1.0f;
    float dirty_mids = -1.0f;
    float dirty_highs = -1.0f;
    float fs = -1.0f;
    float brilliance = 0.0f;
    bool sparkling = false;
    bool operator==(const BandCurveKey&) const = default;
  };
  struct AllowanceLatch {
    bool on = true;
    int n = -1;
    float sensitivity = -1.0f;
  };

  void analyse_intermodulation(const float* magnitudes, int n, float fs, float sensitivity, float threshold,
                               const float* excess_curve);
  static float tone_measure(const float* magnitudes, int n, float fs);
  void shape_bass(const float* magnitudes, int n, float fs, const ClipLimitSettings& s, const float* shaping);

  std::vector<float> band_curve_, band_curve_256_, band_curve_1024_;
  std::vector<float> allowance_, allowance_256_, allowance_1024_;
  std::vector<float> imd_ratio_;
  std::vector<double> magnitude_sums_;
  std::vector<float> harmonic_floor_;
  // shape_bass's per-bin decay of the harmonic envelope, which depends on N
  // alone: made again only when N changes.
  std::vector<float> harmonic_decay_;
  int harmonic_decay_n_ = -1;
  std::vector<float> magnitudes_;
  std::vector<float> frame_raw_;
  std::vector<float> frame_out_;
  std::vector<float> shaping_;  // per-bin factor of the band curve
  std::vector<float> bin_limits_;
  BandCurveKey band_key_;
  AllowanceLatch latch_;
  AiryHighsLift airy_;
};

}  // namespace kalvora
