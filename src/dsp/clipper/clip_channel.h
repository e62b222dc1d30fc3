#pragma once
// One channel of the advanced clipper: the clip path of a block (set-up,
// pre-limiter, band levels, highs gap passes, the iterations of time-domain
// and spectral clips) and the pre-clip band pass. Every buffer is sized for
// the largest block (4096 samples, 4x oversampled) at construction; one
// thread uses a channel at a time.

#include <cstdint>
#include <vector>

#include "dsp/clipper/band_shaper.h"
#include "dsp/clipper/channel_bass_protection.h"
#include "dsp/clipper/channel_oversampler.h"
#include "dsp/clipper/held_envelope.h"
#include "dsp/clipper/prelimiter.h"
#include "dsp/clipper/spectral_clip_pass.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

struct PrelimiterSettings {
  bool enabled = false;
  bool after_bass_protection = false;
  bool monitor = false;     // output the pre-limited block and stop
  bool difference = false;  // output the pre-limited block minus the input and stop
  int bands = 8;            // FFT order of the frames, 4 .. 12
  float level = 1.0f;
  float threshold = 1.0f;  // the level-clipping threshold times the level
  PrelimitShape shape;
};

// The two forms of the pre-limiter. The channel path's mid band rises from
// 0 to 800 Hz and its whole-block floor follows the clip window; the stereo
// stage's mid band starts at 400 Hz, rises to 800 Hz, and its floor follows
// the square root of the window.
enum class PrelimitForm { channel, stereo };

// The per-block copies of the settings and call flags of one channel.
struct ClipChannelSettings {
  ClipPassSettings pass;
  float reflection_strength = 0.0f;
  bool advanced_bass_protection = false;
  int highs_vs_bass_strictness = 0;  // 0 .. 10
  bool smoothe_highs_early = false;
  int warmup_iterations = 0;  // new highs gap steps, 0 .. 10
  int highs_gap_mode = 0;     // 0 off, 1 one pass, 2 two passes
  bool highs_gap_third_pass = false;
  bool quick = false;
  bool composite = false;
  ClipFactors factors{1.0f, 1.0f};
  PrelimiterSettings prelimit;
  ClipBassSettings bass;
};

// The block's window tables and this channel's plane of the unclipped-highs
// scratch buffer.
struct ClipChannelTables {
  const float* clip_window = nullptr;          // 0.001 + 0.999 x the smooth window
  const float* inverse_clip_window = nullptr;  // 1 / max(1e-10, clip_window)
  const float* clip_window_ratio = nullptr;    // analysis window / clip_window
  int overlap = 0;                             // samples shared with the previous block
  float* unclipped_spectrum = nullptr;         // N + 2 floats
};

// Factors of the pre-clip band pass.
struct BandPassLimits {
  bool single_stage = true;  // frame clip only
  float block_limit = 1.0f;  // whole-block limit of the two-stage form
  float frame_limit = 1.0f;  // second frame clip of the two-stage form
  // The two-stage form's reference already holds its spectrum, left by an
  // earlier call on the same reference (which built the frame ceilings).
  bool reference_is_spectrum = false;
  // Above 0, the whole-block limit follows each limited bin's level trend
  // over the block instead of holding one gain over it: twice the second
  // moment about the block's middle of its weighting's square (samples²).
  float trend_spread = 0.0f;
};

class ClipChannel : public ProcessingStage {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxSize = 1 << kMaxOrder;
  static constexpr int kBandPassFrame = 256;
  static constexpr int kBandPassMaxFrames = kMaxSize / 128 - 1;

  explicit ClipChannel(const StageWorkspace& workspace);
  void reset() override;

  // Order is clamped to 2 .. kMaxOrder.
  void set_fft_order(int order);
  int order() const { return order_; }
  int size() const { return n_; }

  // The copies a block call hands in before `process`.
  void begin_block(float fs, const ClipChannelTables& tables, const ClipChannelSettings& settings);
  ClipChannelSettings& settings() { return settings_; }

  // Clips one block: in and clean are N samples, out receives N samples.
  // work holds 18432 floats. Returns 1 when the pre-limiter's monitor or
  // difference output was written (the rest of the path then did not run).
  // excess_curve: N/2 + 1 loudness-excess values; curve_rebuilt is cleared
  // once the limits have taken a rebuilt curve in.
  int process(float* work, const float* in, const float* clean, float* out, bool oversample,
              const float* excess_curve, bool& curve_rebuilt);

  // Set-up of a block's pass (counts, limits, windows); leaves the input in
  // result buffer 0. The counts stay available through `counts`. With
  // `carries_clip_window` (the channel path) the block carries the clip
  // window, and the spectral steps keep its DC as that window times a level.
  const ClipPassCounts& prepare_block(float* work, const float* in, const float* clean, const float* excess_curve,
                                      bool& curve_rebuilt, bool carries_clip_window = false);
  const ClipPassCounts& counts() const { return counts_; }
  // The pre-limiter in two halves around the clips of its three bands (full,
  // below about 5 kHz, the mids up to about 5 kHz; prelimit_band 0, 1, 2):
  // the stereo stage clips them as the multiplex. Compose returns 1 when it
  // wrote the monitor or difference output.
  void prelimit_split_bands(PrelimitForm form);
  float* prelimit_band(int k);
  int prelimit_compose(float* out, float reference_energy, PrelimitForm form);

  // One spectral step of the pass on this channel's own FFT buffer.
  int spectral_step(float* work, const ClipStepRequest& request);
  const float* clip_window() const { return tables_.clip_window; }
  const ClipFactors& factors() const { return settings_.factors; }
  // Hands the block's settings, tables and limit links to the bass protection
  // (the stereo form runs its bands itself).
  void begin_bass_protection();

  // The clipper proper; returns the result buffer (0 or 1) holding the result.
  int run_iterations(float* work, bool oversample, const ClipPassCounts& counts, int iterations, int iterations_2x,
                     int frame_iterations, float frame_relief, bool plain_limits);
  // Raises dips of the whole-block limit curve from their neighbours at the
  // start of iteration i (only iterations 2, 4 and 11 .. 13 change it).
  void spread_limits(int i);
  // Copies result buffer `index` to out and measures its energy against the reference.
  void emit_output(float* out, int index, float reference_energy);
  float output_energy_ratio() const { return output_energy_ratio_; }

  // Holds every 256-point frame of signal (N samples, in place) under the
  // frames of reference; window is the square root of the 256/128 cross-fade.
  // With the two-stage form, reference is left holding its spectrum. Uses
  // only this channel's buffers, so channels can run it side by side.
  void spectral_band_pass(float* signal, float* reference, const float* window, const BandPassLimits& limits,
                          bool build);
  // BandPassLimits::trend_spread of a block weighted by fade x window (n samples).
  static float band_pass_trend_spread(const float* fade, const float* window, int n);
  // Frame ceilings of the band pass from one reference plane.
  void build_frame_ceilings(const float* reference, const float* window, bool widen);

  float* result(int index) { return pass_.result(index); }
  // N + 2 floats: the reference of the stereo limit pass's band pass.
  float* limit_reference() { return limit_reference_.data(); }
  // 4N + 8 floats: what the memory clips removed per sample, carried between iterations.
  float* residue_memory() { return residue_.data(); }
  SpectralClipPass& pass() { return pass_; }
  ChannelBassProtection& bass_protection() { return bass_; }

 private:
  int prelimit(float* out, float reference_energy);
  void band_pass_frames(const float* source, float* destination, const float* window, float limit);
  void advanced_bass_protection(float* work, bool oversample);
  BassProtectionTables bass_protection_tables() const;
  BassProtectionLinks bass_protection_links();
  void limit_highs_band(float* work, float* x);
  float highs_gap_passes(float* work, bool oversample, const ClipPassCounts& counts, int passes);
  void highs_gap_lowpass(float* x, bool spectrum_ready);
  void restore_low_band(float* y);
  void clip_time_domain(float* x, int i, int iterations, int iterations_2x, bool oversample, bool strict,
                        float progress, int& count_1x, int& count_4x);
  const FftSpec* spec() const { return fft_spec(order_); }

  int order_ = kMaxOrder;
  int n_ = kMaxSize;
  float fs_ = 44100.0f;
  uint8_t* fft_work_ = nullptr;
  ClipChannelTables tables_;
  ClipChannelSettings settings_;
  float output_energy_ratio_ = 1.0f;
  ClipPassCounts counts_;

  SpectralClipPass pass_;
  ChannelBassProtection bass_;
  BandShaper shaper_;
  BinMagnitudeClipper band_pass_clipper_;
  ChannelOversampler oversampler_;
  std::vector<float> residue_;         // 4N + 8: memory of the memory clips
  std::vector<float> input_copy_;      // pre-limiter difference output
  std::vector<float> band_full_;       // pre-limiter references, spectra of N + 2
  std::vector<float> band_low_;
  std::vector<float> band_mid_;
  std::vector<float> band_spectrum_;
  std::vector<float> frame_buffers_;   // four frames of the framed pre-limiter
  std::vector<float> gap_input_;       // Z: input of a highs gap pass
  std::vector<float> gap_low_clipped_; // X: the clipped low-passed copy
  std::vector<float> gap_full_low_;    // Y: the low band of the clipped full band
  std::vector<float> band_pass_ceilings_;  // kBandPassMaxFrames x 258
  // 258: one frame and its spectrum, 64-byte aligned so that its transforms
  // take the aligned plans as the channel's other buffers do.
  AlignedFloats band_pass_frame_;
  // N + 2 each: the band pass's signal and reference times the time from the
  // block's middle, and their spectra.
  AlignedFloats band_pass_moment_;
  AlignedFloats band_pass_reference_moment_;
  std::vector<float> highs_band_;          // N + 2: the highs limited on their own
  std::vector<float> limit_reference_;     // N + 2
};

}  // namespace kalvora
