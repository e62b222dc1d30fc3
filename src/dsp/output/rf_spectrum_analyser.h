#pragma once
// The RF spectrum view of the output: the main output is frequency-modulated
// onto a model carrier (full scale deviates it by 75 kHz) and looked at
// through short Gaussian-windowed spectra, every 3072 input samples over the
// last 4096. Per display point (245 around the carrier, point 122, as the
// mask weights' display table places them) the view keeps the largest line
// amplitude seen, relative to an unmodulated carrier of amplitude 1. Only
// displays read it.

#include <cstdint>
#include <memory>

#include "dsp/clipper/sm1268_mask_weights.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class RfSpectrumAnalyser : public ProcessingStage {
 public:
  static constexpr int32_t kFrame = 4096;
  static constexpr int32_t kHop = 3 * kFrame / 4;
  static constexpr int32_t kModulated = 4 * kFrame;
  static constexpr int32_t kBins = 128;
  static constexpr int32_t kDisplayPoints = Sm1268MaskWeights::kMonitorPoints;

  explicit RfSpectrumAnalyser(const StageWorkspace& workspace);
  void reset() override {}

  // One output sample (16-bit scale) at `sample_rate`.
  void feed(float x);
  // Raises the display peaks from the current per-bin maxima.
  void update_view();

  // Display peaks by point, lowest offset first; they only grow.
  const float* display_peaks() const { return display_peaks_[0]; }
  int32_t view_count() const { return view_count_; }

 private:
  void analyse();

  Sm1268MaskWeights weights_;
  std::unique_ptr<float[]> ring_;       // kFrame
  std::unique_ptr<float[]> frame_;      // kModulated + 8
  std::unique_ptr<float[]> modulated_;  // kModulated
  float spectrum_[258] = {};
  float bin_maxima_[kBins] = {};
  float display_peaks_[2][kDisplayPoints] = {};
  int32_t write_index_ = 0;
  int32_t sample_count_ = 0;
  float window_width_ = -1.0f;  // fixed by the rate of the first sample
  int32_t view_count_ = 0;
};

}  // namespace kalvora
