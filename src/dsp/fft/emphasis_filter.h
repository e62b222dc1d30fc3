#pragma once
// Fixed-response filter applied to whole blocks in the FFT domain: a per-bin
// real gain (pre-emphasis, de-emphasis, optional shaping tables, optional
// equaliser curve) and, for a de-emphasis with a true first-order phase, a
// per-bin complex factor. Tables are rebuilt only when an input changes.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class SplitJobs;
struct EqCurve;
struct EqCurveSlot;

class EmphasisFilter : public ProcessingStage {
 public:
  static constexpr int32_t kMaxOrder = 12;
  static constexpr int32_t kMaxBins = (1 << kMaxOrder) / 2;

  // `direction` 1 emphasises, 0 de-emphasises.
  EmphasisFilter(const StageWorkspace& workspace, int32_t direction, float* shared_area, EqCurveSlot* curve);

  // Restores the settings fields to their defaults; the tables stay.
  void reset() override;
  void set_fft_order(int32_t order);
  // Filters `channel_count` planes of 2^fft_order samples (6144 floats apart)
  // from input into output; input and output may be the same planes.
  void apply(const float* input, float* output, int32_t channel_count, uint8_t* order_flag);
  // Rebuilds gains (and factors) when the rate, N or a setting changed.
  void build_curve(const EqCurve* curve);

  // Measuring copy of N interleaved pairs (N from the filter's order):
  // forward transform into `spectrum` (2N + 8 floats), weight_spectrum,
  // inverse transform into `output`, which may be `input`. Without a rate
  // the input is copied. With split jobs set, each channel is transformed
  // and weighted on a lane of its own (channel 1 on worker 1 when workers
  // are allowed) and `spectrum` is left alone.
  void weighted_copy(float* spectrum, const float* input, float* output);
  // `jobs` starts `job` on worker 1, which transforms with the FFT buffer of
  // thread_workspaces[1].
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  // Worker 1's channel of the weighted copy under way.
  void run_lane_job(int32_t lane);
  bool use_workers = false;
  // The gain table on bins 0 .. N/2 - 1 of an interleaved stereo spectrum
  // and, with a positive female_voice_factor, the per-channel allowance for
  // spectra dominated by a few partials between 300 and 1,500 Hz.
  void weight_spectrum(float* spectrum);

  float* shared_area;
  uint8_t shaping_on = 0;
  uint8_t treble_rise_on = 0;
  uint8_t bass_rolloff_on = 0;
  uint8_t divide_by_emphasis = 0;
  float stereo_depth = 0.0f;
  uint8_t nrsc_on = 0;
  uint8_t custom_tau_on = 0;
  float custom_tau_us = 25.0f;
  uint8_t non_linear_phase = 0;
  uint8_t complex_on = 0;
  // Up to this share less measured level for voice-like spectra; 0 = off.
  float female_voice_factor = 0.0f;
  // Copied between instances by the chain; the filter does not read it.
  int32_t control_word = 0;
  uint8_t is_pre_emphasis;
  EqCurveSlot* curve_slot;

  float gains[kMaxBins] = {};
  // (re, im) per bin 0 .. N/2.
  float factors[2 * kMaxBins + 2] = {};
  float curve_db[kMaxBins + 1] = {};
  // Magnitude pairs of the 300 to 1,500 Hz bins for the partial search.
  float voice_magnitudes[2 * kMaxBins] = {};

 private:
  void weighted_channel(int32_t channel);
  // The female-voice allowance of channel `channel` from its bins (re, im)
  // `stride` floats apart.
  float female_voice_gain(const float* bins, int32_t stride, int32_t channel);

  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
  const float* weighted_input_ = nullptr;  // of the weighted copy under way
  // Each channel's transform plane (64-byte aligned, as the work area's planes are).
  AlignedFloats lane_planes_[2];
  float cached_u = -1.0f;
  float cached_v = -1.0f;
  float cached_rate = -1.0f;
  uint8_t cached_curve_on = 0;
  int32_t cached_curve_counter = 0;
  int32_t cached_n = -1;
  uint8_t cached_treble = 0;
  uint8_t cached_bass = 0;
  uint8_t cached_divide = 0;
  uint8_t cached_shaping = 0;
  uint8_t cached_complex = 0;
};

}  // namespace kalvora
