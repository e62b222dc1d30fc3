#pragma once
// One channel's spectral clip pass: the set-up of a block (iteration counts,
// frame geometry, windows, limit curves) and the spectral step of each
// iteration, which pulls every bin of the block, and on larger orders of its
// 256- and 1024-point frames, back under its limit. The time-domain clips
// between the steps belong to the iteration driver.

#include <cstdint>
#include <vector>

#include "dsp/clipper/band_levels.h"
#include "dsp/clipper/bin_magnitude_clip.h"
#include "dsp/clipper/clip_limits.h"
#include "stage/stage_workspace.h"

namespace kalvora {

struct ClipPassSettings {
  int strictness = 0;  // "Extra loudness - Clipping strictness", 0 .. 20
  bool shortcuts = false;
  bool small_filter_1024 = false;
  int medium_filtering_steps = 0;  // 0 .. 20
  bool cpu_load_trick = false;
  float time_spread_short = 0.0f;
  float time_spread_medium = 0.0f;
  bool advanced_bass_protection = false;
  bool clip_dc = false;
  bool quick_mode = false;
  int prelimiter_bands = 10;  // FFT order of the pre-limiter frames, 4 .. 12
  float sloppy_level = 1.0f;
  float smooth_width = 4.0f;  // neighbourhood half-width bound of the bin clip
  ClipLimitSettings limits;
};

struct ClipPassCounts {
  int overlap_1024 = 512;
  int overlap_256 = 128;
  int iterations = 2;
  int iterations_2x = 1;  // leading iterations clipped at 2x instead of 4x
  bool strict = false;
  float reference_energy = 0.1f;
};

// Counts and frame overlaps of a pass at FFT order `order`.
ClipPassCounts choose_clip_counts(int strictness, bool shortcuts, int order);

struct ClipStepRequest {
  int index = 0;  // negative for warm-up iterations
  int current = 0;
  int iterations = 2;
  int frame_iterations = 2;
  bool oversampled = false;  // the buffer already holds its spectrum
  float frame_relief = 0.0f;
  bool plain_limits = false;
};

class SpectralClipPass {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxSize = 1 << kMaxOrder;
  static constexpr int kResultFloats = 16416;
  static constexpr int kMaxFrames = ClipLimits::kMaxFrames;

  SpectralClipPass();
  void reset();

  // work: N + 2 floats; input and clean: the block's N samples; window: the
  // N-point window the block carries (null for none). Leaves the input in
  // result buffer 0.
  ClipPassCounts prepare(float* work, const float* input, const float* clean, const ClipPassSettings& s, int order,
                         float fs, const float* excess_curve, bool& excess_rebuilt, uint8_t* fft_work,
                         const float* window = nullptr);
  // One iteration's spectral step; returns the result buffer now holding the signal.
  int step(float* work, const ClipStepRequest& request, const ClipPassCounts& counts, const ClipPassSettings& s,
           uint8_t* fft_work);
  // Clips every frame of `length` (256 or 1024) samples of source into destination.
  void frame_pass(float* work, int length, int overlap, const float* source, float* destination, float limit,
                  const float* window, const float* frame_limits, uint8_t* fft_work);
  // Scales every limit curve by the three band levels.
  void apply_band_levels(const ClipPassCounts& counts);

  float* result(int index) { return results_[index & 1].get(); }
  float* bass_protection_limits() { return bass_protection_limits_.get(); }
  uint8_t* tone_flags() { return tone_flags_.data(); }
  BandLevels& band_levels() { return band_levels_; }
  const float* prelimiter_window(int order) const;
  const ClipLimits& limits() const { return limits_; }
  ClipLimits& limits() { return limits_; }
  const float* frame_limits_256() const { return frame_limits_256_.get(); }

 private:
  bool refresh_windows(const ClipPassCounts& counts, int prelimiter_bands);
  void refresh_block_window(const float* window, uint8_t* fft_work);
  // The block's DC as the window carries it: taken out of time samples x
  // (spectrum false) or of their CCS spectrum, so that the bin clip never
  // sees it; returns its level, which put_back_dc adds to the time samples.
  float take_out_dc(float* x, bool spectrum) const;
  void put_back_dc(float* x, float level) const;

  int order_ = kMaxOrder;
  int n_ = kMaxSize;
  float fs_ = 44100.0f;
  AlignedFloats results_[2];
  AlignedFloats clean_copy_;
  AlignedFloats bass_protection_limits_;
  std::vector<uint8_t> tone_flags_;
  AlignedFloats frame_limits_256_;
  AlignedFloats frame_limits_1024_;
  AlignedFloats half_spectrum_;  // a spectrum in the transforms' complex half form (kMaxSize floats)
  // The window of the block (null: none) with its sum and CCS spectrum,
  // made again when the window's values change.
  const float* block_window_ = nullptr;
  float block_window_sum_ = 0.0f;
  float block_window_key_[3] = {-1.0f, -1.0f, -1.0f};
  int block_window_n_ = -1;
  AlignedFloats block_window_spectrum_;
  std::vector<float> frame_window_256_;
  std::vector<float> frame_window_1024_;
  std::vector<float> prelimiter_windows_;  // lengths 2, 4, .. 4096 one after another
  int window_256_key_[3] = {-1, -1, -1};
  int window_1024_key_[2] = {-1, -1};
  BandLevels band_levels_;
  ClipLimits limits_;
  BinMagnitudeClipper bin_clipper_;
  BinClipGeometry bin_geometry_;
};

}  // namespace kalvora
