#pragma once
// The SM.1268 mask filter of the stereo stage: the 16x composite is
// frequency-modulated onto a carrier at a quarter of its rate, and 128-point
// Gaussian frames of that signal measure how far each stretch of 32 samples
// lets the RF spectrum exceed the mask. A measurement runs on the whole block
// or on one half of it; the halves use their own buffers and FFT work
// buffers, so both can run at once once the weights are built.
//
// The same filter also serves the output monitor's RF spectrum view
// (sm1268_rf_monitor.cpp): the output frequency-modulated onto a model
// carrier and looked at through Gaussian-windowed spectra, every 3072 samples
// over the last 4096, with the largest line amplitude per display point kept
// for display. A reset leaves the view as it is: its peaks only grow.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/clipper/sm1268_mask_weights.h"
#include "stage/block_part.h"
#include "stage/processing_stage.h"

namespace kalvora {

class Sm1268MaskFilter final : public ProcessingStage {
 public:
  static constexpr int kMinOrder = 4;
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxBlock = 1 << kMaxOrder;
  static constexpr int kMaxComposite = 16 * kMaxBlock;
  static constexpr int kMaxCells = kMaxComposite / 32 + 8;
  static constexpr int kFrame = 128;

  // first: the processing thread's workspace (first-half measurements);
  // second: the stage worker's (second-half and whole-block measurements).
  Sm1268MaskFilter(const StageWorkspace& first, const StageWorkspace& second);
  void reset() override;

  // Block geometry of the measurements; clamped to kMinOrder .. kMaxOrder.
  void set_fft_order(int order);
  int order() const { return order_; }
  int block() const { return n_; }

  // The carrier rate R (the base's sample rate; the 16x composite runs at
  // 4R) and the block's order, set before a measurement.
  void configure(int order, float carrier_rate);
  float composite_rate() const { return composite_rate_; }

  // Kernel, weights and bands for frames of 128 a points with a Gaussian of
  // relative width b, at the configured rate; rebuilt only when a, b, the
  // rate or the block length changed. A split measurement's second half
  // only reads them: build them before it starts.
  void build_weights(int frame_multiple, float width);
  // The weights a measurement at the configured rate reads.
  void build_measurement_weights();

  // Fills cells (one per 32 composite samples) over the run's range with
  // 0.04 where no frame exceeds the mask, else the largest amplitude ratio
  // by which a frame covering the cell exceeds it. composite16 holds 16N
  // samples, inverse_window N values; area (0 < a <= 1) is the used
  // fraction of the block. Odd iterations shift the frame grid by 32
  // samples; the last one hops by 32 instead of 64.
  void measure_excess(BlockPart part, const float* composite16, const float* inverse_window, float* cells, bool odd,
                      bool last, float area);

  const Sm1268MaskWeights& weights() const { return weights_; }
  // Block length and first inverse-window value of the last measurement of a part (-1 before one).
  int recorded_block(BlockPart part) const { return records_[record_slot(part)].block; }
  float recorded_inverse_window(BlockPart part) const { return records_[record_slot(part)].inverse_window; }
  uint8_t reset_flag() const { return reset_flag_; }

  // ---- RF spectrum view ----
  static constexpr int32_t kRfFrame = 4096;
  static constexpr int32_t kRfHop = 3 * kRfFrame / 4;
  static constexpr int32_t kRfModulated = 4 * kRfFrame;
  static constexpr int32_t kRfBins = 128;
  static constexpr int32_t kRfDisplayPoints = Sm1268MaskWeights::kMonitorPoints;

  // One output sample (16-bit scale) at the filter's sample rate; every hop
  // the last frame is analysed and the view raised.
  void feed_rf_monitor(float x);
  // Raises both display-peak arrays from the current per-bin maxima.
  void update_rf_view();
  // Display peaks by point, lowest carrier offset first, relative to an
  // unmodulated carrier of amplitude 1.
  const float* rf_display_peaks() const { return rf_.display_peaks[0]; }
  int32_t rf_view_count() const { return rf_.view_count; }

 private:
  struct RfMonitor {
    std::vector<float> ring = std::vector<float>(kRfFrame, 0.0f);
    std::vector<float> frame = std::vector<float>(kRfModulated + 8, 0.0f);
    std::vector<float> modulated = std::vector<float>(kRfModulated, 0.0f);
    float spectrum[258] = {};
    float bin_maxima[kRfBins] = {};
    float display_peaks[2][kRfDisplayPoints] = {};
    int32_t write_index = 0;
    int32_t sample_count = 0;
    float window_width = -1.0f;  // fixed by the rate at the first sample
    int32_t view_count = 0;
  };
  void analyse_rf_frame();

  struct Record {
    int block = -1;
    float inverse_window = -1.0f;
  };
  static int slot(BlockPart part) { return part == BlockPart::second_half ? 1 : 0; }
  static int record_slot(BlockPart part) { return part == BlockPart::whole ? 2 : slot(part); }
  uint8_t* fft_work(BlockPart part) const {
    return part == BlockPart::first_half ? fft_work_buffer() : second_fft_work_;
  }
  // Largest weighted power of the two mask bands in the 128-point frame at
  // pos; positions from wrap_at on read wrap_back samples earlier.
  float frame_excess(BlockPart part, const float* modulated, int pos, int wrap_at, int wrap_back);

  int order_ = kMaxOrder;
  int n_ = kMaxBlock;
  float composite_rate_ = -1.0f;
  uint8_t* second_fft_work_ = nullptr;
  uint8_t reset_flag_ = 1;
  Sm1268MaskWeights weights_;
  std::array<Record, 3> records_{};
  std::vector<float> modulated_[2];  // per half: the FM signal at the composite positions
  std::vector<float> frame_[2];
  std::vector<float> excess_[2];     // whole block and first half share the first
  RfMonitor rf_;
};

}  // namespace kalvora
