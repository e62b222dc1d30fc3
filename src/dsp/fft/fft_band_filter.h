#pragma once
// FFT band filter: brick-wall low-pass with optional high-pass for the chain,
// band-limited rate change for the engine's input ring, band filters for the
// side channels.
//
// One crossover curve describes the pass band: an optional steep high-pass,
// the pass region, and a linear fade to zero between a start and a stop
// frequency. Low band = the curve applied; high band = input minus low band.

#include <cstdint>
#include <memory>

#include "dsp/common/stft_framing.h"

#include "settings/filter_group_settings.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class SplitJobs;

class FftBandFilter : public ProcessingStage {
 public:
  // |order_argument| sizes the frame buffers for 2^n points (a negative value
  // leaves out the band-split buffers); `buffer` is a 65,536-float area the
  // filter keeps for its own use; without a settings record the filter uses
  // its own with the defaults.
  FftBandFilter(const StageWorkspace& workspace, int32_t order_argument, float* buffer, OutputFilterSettings* settings);
  ~FftBandFilter() override;

  // Sample-fed filtering (a positive order argument only): the frame step
  // runs analysis, the crossover curve and synthesis.
  void process_frame() override;
  // Pushes one float of an interleaved stereo stream; returns the filtered
  // float pushed N pairs earlier (zeros until the pipeline has filled).
  float push_sample(float value);

  // Also lays out the frame ring for hop = N/2. Orders above the size the
  // filter was built for are ignored.
  void set_fft_order(int32_t order, int32_t band_spacing_value);
  // Brick-wall low-pass (with the optional high-pass) on whole-block spectra:
  // the first N samples of each plane (6144 floats apart) in place. The
  // Nyquist bin is removed. The toggle byte flips as for channels run in
  // turn; with workers allowed, channel w > 0 runs on worker w as the job.
  void fft_lowpass(float* planes, int32_t channel_count, uint8_t* order_flag);
  // fft_lowpass of `planes` and then of `copy` (null: none), with one hand-off
  // to the workers for both: each lane filters its channel of the two.
  void fft_lowpass_with_copy(float* planes, float* copy, int32_t channel_count, uint8_t* order_flag,
                             uint8_t* copy_order_flag);
  // Lets fft_lowpass spread its channels: `jobs` starts `job` on the workers,
  // each lane transforming with its own FFT buffer of `thread_workspaces`
  // (kStageThreadBuffers of them).
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  // A worker's part of the current fft_lowpass call: channel `channel` (1 ..).
  void run_lowpass_job(int32_t channel);

  // The crossover curve on bins 0 .. N/2 - 1 of an interleaved stereo
  // spectrum (left re, left im, right re, right im per bin); the Nyquist bin
  // keeps its value unless the high-pass reaches it.
  void apply_crossover(float* stereo_spectrum);

  // Splits or band-limits N interleaved pairs. `work` holds N/2 + 2 stereo
  // bins; data and the outputs hold N pairs; `count` pairs are copied or
  // subtracted on the general path. Modes: 0 data unchanged, 2 data = low
  // band, 3 data = high band, 4/5 data is a stereo spectrum (5 turns it into
  // its time signal), 7 data = its own spectrum. Part selects the second
  // output (2 low, 3 high), the third selector the third output (2 low,
  // 3 high; 1 also picks the fast single-transform path where one exists).
  void route(float* work, float* data, float* second_output, float* third_output, int32_t count, int32_t mode,
             int32_t part, int32_t third_selector);

  // Both channels through one real transform of 2N points over the pairs.
  void split_low_in_place(float* data);
  void split_low(const float* data, float* output);
  void split_high_in_place(float* data);
  void split_high(const float* data, float* output);

  // Forward FFT of 2^input_order source values into `spectrum`, zeroes every
  // bin from trunc(2^input_order x cutoff / rate) + 12 (at most g/2 - 1, g =
  // 2^output_order) to g/2, and inverse FFT of order output_order into the
  // destination, which therefore holds the source scaled by 2^(a - b).
  void resample_band_limited(const float* source, int32_t input_order, float* destination,
                             int32_t output_order, float cutoff, float rate);

  // The record values the sequence sets around a call.
  float& cutoff() { return settings->lowpass_frequency; }
  float& second_cutoff() { return settings->fade_start; }
  float& highpass_frequency() { return settings->highpass_frequency; }  // -1.0 = off
  uint8_t& highpass_on() { return settings->linear_phase_highpass; }
  uint8_t& second_flag() { return settings->highpass_exact; }
  uint8_t& third_flag() { return settings->highpass_lower_bin; }

  OutputFilterSettings* settings;
  OutputFilterSettings own_settings;
  float* buffer;
  int32_t order_argument;
  // kSpectrumFloats floats: the packed spectrum of resample_band_limited.
  float* spectrum = nullptr;
  static constexpr int32_t kSpectrumFloats = (1 << 16) + 2;
  int32_t last_cutoff_bin = 0;
  int32_t last_half_output_length = 0;
  // Mean of each channel of the current frame; a curve that lowers 0 Hz
  // scales them.
  float frame_means[2] = {0.0f, 0.0f};
  // Spectrum parked by route's mode 7 (N/2 stereo bins).
  float* park = nullptr;
  // Frame buffers of the sample-fed path; null unless the order argument is
  // positive.
  std::unique_ptr<StftFraming> framing;
  SplitJobs* split_jobs = nullptr;  // null: every channel runs on the calling thread
  int32_t job = 0;
  bool use_workers = false;

 private:
  void lowpass_channel(int32_t channel);
  void lowpass_plane(float* x, int32_t channel);
  // Gains for bins 0 .. N/2 of an N-point spectrum. With `scale_means` the
  // low-pass part's gain at 0 Hz is applied to the frame means. Returns
  // false when there is no usable sample rate (the curve is then all ones).
  bool build_curve(bool with_highpass, bool scale_means);
  // Low-pass part only, 1 - gain, for the high band.
  void complement_curve();
  void split(const float* data, float* output, bool high);

  int32_t max_order = 11;
  // (1 << max_order) / 2 + 1 gains.
  float* curve = nullptr;
  // The planes (and the copy's, or null) and channel count of the
  // fft_lowpass call under way.
  float* lowpass_planes_ = nullptr;
  float* lowpass_copy_ = nullptr;
  int32_t lowpass_channels_ = 0;
  int32_t lowpass_live_bins_ = 0;  // the curve is 0 from this bin on
};

// Low-band weights for bins 0 .. n/2 of an n-point block at `sample_rate` of
// a crossover without the high-pass whose fade runs from `start_hz` to
// `stop_hz`, as the band filter's curve gives them: 1 below bin
// trunc(start_hz n / fs), then falling by equal steps, 0 from bin
// trunc(stop_hz n / fs) up; the Nyquist bin's weight is 0, as in the band
// split. For the stages that split their blocks at fixed corners.
void crossover_low_weights(int32_t n, float sample_rate, float start_hz, float stop_hz, float* weights);

}  // namespace kalvora
