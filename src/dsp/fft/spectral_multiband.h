#pragma once
// The second multiband stage (ZA2): splits each stereo frame into ten bands in
// the frequency domain, runs a per-sample gain computer over the band signals
// (detectors that also hear the neighbouring bands, cross-band smoothing,
// optional linking, gap filling, low-band coupling, a band stereo boost,
// per-band clipping and a sum limiter) and adds the bands back, optionally
// through a second spectral clean-up. Reads the "Multiband Compressor"
// record.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct MultibandCompressorSettings;

// out[k] = in[k] x weights[k] for the complex bins first_bin .. end_bin - 1
// of both channels; inputs and outputs may be the same arrays.
void spectral_stage_common_step(int32_t first_bin, int32_t end_bin, const float* weights, const float* in_left,
                                const float* in_right, float* out_left, float* out_right);

class SpectralMultiband : public ProcessingStage {
 public:
  static constexpr int32_t kBands = 11;  // entry 0 unused, bands 1 to 10
  static constexpr int32_t kMaxSize = 4096;
  static constexpr int32_t kWeights = 2560;
  static constexpr int32_t kSpectrumFloats = kMaxSize + 64;
  static constexpr int32_t kHistogramBins = 128;

  // Everything the gain computer changes from sample to sample; a copy taken
  // at the frame's hand-over sample starts the next frame.
  struct GainState {
    float band_gain[kBands][2];
    float attack_counter[kBands][2];
    float side_gain[kBands][2];
    float side_counter[kBands][2];
    float side_level[kBands];
    float link_gain[kBands][2];
    float link_step[kBands][2];
    // From below: upper, lower; from above: upper, lower.
    float link_bounds[kBands][2][4];
    float applied_gain[kBands][2];
    int32_t link_counter;
  };

  struct StereoStats {
    double band_level[2] = {};
    double side_level[2] = {};
    double processed_side = 0.0;
    int64_t samples = 0;
    uint8_t first_sample = 1;
  };

  SpectralMultiband(const StageWorkspace& workspace, MultibandCompressorSettings* settings);

  void reset() override;
  void reset_dynamics_state() { reset(); }
  void set_fft_order(int32_t order);
  // One frame of channels 0 and 1 of `planes` (6144 floats apart) in place;
  // with `difference` the planes receive input minus processed bands. Takes
  // the block's rate, overlap, FFT order and window tables from the context.
  void process(const BlockContext* context, float* planes, uint8_t difference);

  MultibandCompressorSettings* settings;
  GainState state{};
  GainState saved_state{};
  float clip_peak[kBands][2] = {};
  float clip_peak_meter[kBands][2] = {};
  uint8_t meter_reset[kBands][2] = {};
  float linked_levels[kBands] = {};
  StereoStats stereo_stats;
  uint64_t gain_histogram[kBands][2][kHistogramBins] = {};
  uint64_t histogram_total = 0;
  int32_t band_clip_count[kBands] = {};
  uint8_t has_run = 0;

 private:
  // The record's values for one frame, read once.
  struct FrameSettings {
    int32_t n = 0;
    int32_t ov = 0;
    float release[kBands] = {};
    float attack[kBands] = {};
    float clip_factor[kBands] = {};
    float band_level_setting[kBands] = {};
    float detector_offset = 0.0f;
    float sum_limit = 1.0f;
    float link_amount = 0.0f;
    float coupling = 0.0f;
    float fill_ratio = 1.0f;
    int32_t fill_first = 0;
    int32_t fill_last = -1;
    float sensitivity = 1.0f;
    float max_gain = -1.0f;
    float amount = 1.0f;
    bool use_band_levels = false;
    bool levels_scale_thresholds = false;
    bool band_clip = false;
    bool refilter = false;
    bool high_cut = false;
    float high_cut_hz = 0.0f;
    bool stereo = false;
    bool no_narrowing = false;
    bool steep = false;
    bool link_bands = false;
  };

  void build_band_layout();
  FrameSettings read_settings() const;
  bool detect_changes(const FrameSettings& f);
  void link_levels(const FrameSettings& f);
  void set_thresholds(const FrameSettings& f);
  void cut_highs(float* left, float* right, const FrameSettings& f);
  void recompute_link_steps(const FrameSettings& f);
  void band_stereo(int32_t band, const FrameSettings& fs, float* out_pair, float* detector);
  void split_bands();
  void run_gain_computer(const FrameSettings& f);
  void recombine(float* planes, bool difference, const FrameSettings& f);
  void spectral_fft_routine(const float* pairs, float* out_left, float* out_right);

  int32_t overlap = 0;
  int32_t frame_parity = 0;
  float cached_rate = -1.0f;
  uint8_t last_crossover_shape = 0xff;
  int32_t high_cut_bin = -1;  // -1: no cut
  float sum_limit_level = 0.0f;
  const float* clip_shape = nullptr;
  const float* frame_weight = nullptr;
  // 1 / max(v, 0.03): brings the frame's windowed tail back to the signal's
  // level for the detector.
  const float* tail_restore = nullptr;
  float band_frequency_snapshot[kBands] = {};
  float band_level[kBands] = {};
  float effective_threshold[kBands] = {};
  float link_width[kBands] = {};
  float inverse_link_ratio[kBands] = {};
  float fill_limit[kBands][2] = {};
  float low_band_gain[3][2] = {};
  int32_t band_edges[kBands][4] = {};
  float slope_step[kBands][2] = {};
  int32_t rounded_ranges[kBands][4] = {};
  alignas(64) float crossover_weight[kBands][kWeights] = {};
  alignas(64) float input_spectrum[2][kSpectrumFloats] = {};
  alignas(64) float work_spectrum[2][kSpectrumFloats] = {};
  alignas(64) float band_spectrum[2][kSpectrumFloats] = {};
  alignas(64) float sum_spectrum[2][kSpectrumFloats] = {};
  alignas(64) float output_sum[2][kMaxSize] = {};
  alignas(64) float band_signal[2][kBands][2 * kMaxSize] = {};
  alignas(64) float band_output[kBands][2 * kMaxSize] = {};
};

}  // namespace kalvora
