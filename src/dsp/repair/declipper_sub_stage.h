#pragma once
// One channel of the declipper: finds the samples an earlier device cut flat
// and rebuilds them by iterated spectral shrinkage.
//
// Detection works on the unwindowed frame rotated in phase by the tilt at
// which its peaks look flattest; the clip levels come from sample histograms
// of this frame and of a history of frames; marked runs are checked against a
// straight line and against the local peak envelope (the veil). The rebuild
// keeps every trusted sample and bends the shrunk estimate into each gap so
// that it meets both neighbours. A repair that barely changes the frame is
// discarded, and the result is held bin by bin against the incoming block.

#include <cstdint>
#include <vector>

#include "settings/declipper_settings.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class DeclipperSubStage {
 public:
  static constexpr int32_t kMaxSize = 4096;
  static constexpr int32_t kRowSize = 4608;
  static constexpr int32_t kHistogramBins = 640;
  static constexpr int32_t kHistorySlots = 128;
  static constexpr int32_t kHistoryBins = 1280;
  static constexpr int32_t kTiltRecords = 66;

  DeclipperSubStage();

  // Restarts the histories and the tilt for frames of 2^order samples.
  void set_fft_order(int32_t order);
  int32_t fft_order() const { return order_; }

  // The channel's block: detection, then the rebuild; sets `repaired`.
  void process_block();

  // What the core hands over per block.
  DeclipperSettings settings;   // snapshot, clamped where values become counts
  const float* window_a = nullptr;
  const float* window_c = nullptr;
  const float* deviation_weight = nullptr;
  float sample_rate = 44100.0f;
  int32_t iterations = 8;
  int32_t overlap = 0;
  int32_t overlap2 = 0;
  uint8_t* fft_work = nullptr;

  // Per-channel rows (kRowSize floats each).
  ZeroedFloats raw;              // the block plane, windowed by A
  ZeroedFloats unwindowed;       // raw x C
  ZeroedFloats output;           // the repaired frame
  ZeroedFloats incoming_copy;    // the block as it reached the wrapper
  ZeroedFloats incoming_copy_2;  // the repair before its spectral limits
  ZeroedFloats temp;             // spectra and limiter scratch
  int32_t frame_peak = 0;
  uint8_t repaired = 0;
  // The block plane the rows above are still to be taken from (null once
  // taken), its length and, when set, the ratio it is first multiplied by.
  // The channel's own thread takes it, so its rows start in that thread's
  // cache.
  float* input_plane = nullptr;
  const float* input_ratio = nullptr;
  int32_t input_length = 0;

  // Detection results, also read by the wrapper's display capture.
  ZeroedVector<int32_t> marks;  // 0, 1 clipped high, 2 clipped low
  std::vector<uint8_t> keep;    // 1 trusted, 0 rebuilt
  ZeroedFloats upper_veil;
  ZeroedFloats lower_veil;
  ZeroedFloats buffer_y;        // the rotated frame y
  ZeroedFloats buffer_x;        // work spectrum

  // Status values of the last frame.
  int32_t worst_repair_count = 0;
  float input_peak = 0.0f;
  float output_peak = 0.0f;

  float smoothed_tilt() const { return smoothed_tilt_; }

 private:
  struct TiltRecord {
    float tilt;
    float peak_to_peak;
    float highest;
    float lowest;
  };
  struct ClipLevels {
    int32_t clip_pos = 0;
    int32_t clip_neg = 0;
    float definite_pos = 0.0f, definite_neg = 0.0f;
    float probable_pos = 0.0f, probable_neg = 0.0f;
    float possible_pos = 0.0f, possible_neg = 0.0f;
    float possible2_pos = 0.0f, possible2_neg = 0.0f;
  };

  // The outermost value of one side of the frame as it came in (a
  // magnitude), how many central samples hold it exactly and the longest run
  // of consecutive ones that do.
  struct FrameTop {
    float level = 0.0f;
    float tolerance = 0.0f;
    int32_t count = 0;
    int32_t longest_run = 0;
    bool steep_cut = false;  // some run of kCutRun or more falls away steeply on both flanks
  };

  // Detection.
  void measure_tops();
  // The side's top recurs as one exact value: clipping cut it there when
  // some run holds three or more samples at it (hard_clipped), and a
  // periodic waveform repeats its own top once or twice a period when none
  // does (periodic_top).
  bool hard_clipped(int32_t side) const;
  bool periodic_top(int32_t side) const;
  // A hard clip whose run drops away at both ends faster than a smooth top
  // rounding to one word can.
  bool steep_cut(int32_t side) const;
  // Clears the marks of a hard-clipped side on samples below its top and,
  // when `marking` (and the input is not analog), marks every central sample
  // at the top of a steep cut.
  void mark_hard_clip(bool marking);
  bool find_tilt_and_rotate();
  void prepare_trials();
  void append_trial(float tilt, int32_t* count);
  bool search_tilt(float* tilt);
  // Whether the frame, turned by `tilt` as the trials turn it, shows a clip
  // spike on either side. Uses buffer_y and the level histograms as scratch.
  bool turned_peaks_clipped(float tilt);
  ClipLevels estimate_levels();
  int32_t histogram_width() const;
  // This frame's positive and negative level histograms of y's centre, and
  // the history bin of each of its samples.
  void build_frame_histograms(const float* y, int32_t width);
  void update_history();
  // The first bin of the histogram's clip spike, 0 when it shows none; leaves
  // each bin's excess over its floor in excess_.
  int32_t find_clip_spike(const int32_t* histogram);
  // Whether the histogram shows a clip spike (else both edges are 639 x width).
  bool histogram_clip_levels(const int32_t* histogram, int32_t width, int32_t* plain, int32_t* refined);
  void mark_runs(const ClipLevels& levels, bool marking);
  void check_runs(const ClipLevels& levels);
  void check_positive_run(int32_t start, int32_t end, float probable);
  void check_negative_run(int32_t start, int32_t end, float probable);
  void apply_thresholds(const ClipLevels& levels, bool marking);
  void apply_veil();
  void mark_repair_region();

  // Rebuild.
  uint8_t finish_channel_spectral();
  int32_t prepare_keep();
  void reconstruct(float* rho, float* gain_cap);
  void prepare_gap_bounds(float peak);
  void make_gap_fade(int32_t gap, int32_t form);
  float fill_gaps(const float* est);
  uint8_t accept(float rho) const;
  // The most rebuilt samples in any 256 in a row (a frame with gaps, n > 256).
  int32_t worst_window_repairs() const;
  // `kept`: the repair passed accept() and replaces the block.
  void limit_output(float gain_cap, bool kept);

  int32_t order_ = -1;
  int32_t n_ = 0;
  // The runs of rebuilt samples of the frame, in order; keep[0] is trusted,
  // so at most every other sample starts one.
  ZeroedVector<int32_t> gap_starts_;
  ZeroedVector<int32_t> gap_lengths_;
  int32_t gap_count_ = 0;
  // Per gap: the weight of its neighbours' offsets at its end samples and
  // which of its four fades (make_gap_fade) this frame has worked out.
  ZeroedFloats gap_cosine_weights_;
  ZeroedVector<int32_t> gap_fades_made_;
  // Per gap, this pass's: the offsets its fade runs between and its form.
  ZeroedFloats gap_offsets_left_;
  ZeroedFloats gap_offsets_right_;
  ZeroedVector<int32_t> gap_forms_;
  ZeroedVector<int32_t> gap_fades_wanted_;  // this pass's gaps whose fade is new
  ZeroedFloats gap_fades_;   // 4 x kMaxSize, each fade at its gap's samples
  ZeroedFloats gap_bounds_;  // per rebuilt sample, the largest magnitude allowed
  ZeroedFloats magnitudes_;  // bin magnitudes of the first spectrum
  ZeroedVector<int32_t> excess_;
  ZeroedVector<int32_t> window_max_;  // histogram_clip_levels' windows
  ZeroedVector<int64_t> excess_sums_;
  // Per sample of the frame's centre: its short-term histogram bin (two-sided)
  // and its history bin; the two-sided counts.
  ZeroedVector<int32_t> short_bins_;
  ZeroedVector<int32_t> history_bins_;
  ZeroedVector<int32_t> level_counts_;
  ZeroedVector<int32_t> positive_histogram_;
  ZeroedVector<int32_t> negative_histogram_;
  ZeroedVector<int32_t> history_;  // kHistorySlots x kHistoryBins
  ZeroedVector<int32_t> long_term_;
  int32_t history_length_ = kHistorySlots;
  int32_t history_index_ = 0;
  bool history_full_ = false;
  float smoothed_tilt_ = 0.0f;
  bool first_measurement_ = true;
  TiltRecord trials_[kTiltRecords] = {};
  FrameTop tops_[2];  // the positive side, the negative side
  // What every trial rotation of the frame is mixed from: the inverse of the
  // bins between DC and Nyquist, the same turned by a quarter, and the DC and
  // Nyquist bins' share of the even and the odd samples.
  ZeroedFloats trial_in_phase_;
  ZeroedFloats trial_quadrature_;
  float trial_even_ = 0.0f;
  float trial_odd_ = 0.0f;
  ZeroedFloats frame_output_;
  ZeroedFloats sine_window_;       // 256 points
};

}  // namespace kalvora
