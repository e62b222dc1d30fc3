#pragma once
// The phase equaliser (and, through its own header, the FFT equaliser): a
// drawn delay-against-frequency curve turned into an all-pass response,
// windowed into FIR taps that PhaseEqualizerStage convolves with each block.

#include <cstdint>
#include <memory>

#include "dsp/fft/fft_equalizer.h"
#include "dsp/fft/phase_equalizer_stage.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct EqCurve;
struct PhaseEqualizerSettings;

class PhaseEqualizer : public ProcessingStage {
 public:
  static constexpr int32_t kDesignOrder = 14;
  static constexpr int32_t kDesignSize = 1 << kDesignOrder;

  PhaseEqualizer(const StageWorkspace* thread_workspaces, PhaseEqualizerSettings* settings);
  ~PhaseEqualizer() override;
  void reset() override {}
  void set_fft_order(int32_t order);
  // Rebuilds the taps when the rate, the curve or the lookahead settings moved.
  void build_response(const EqCurve& curve);
  // Takes `rate` as the stage's rate and brings the taps up to date with the
  // settings' curve, as a block would before filtering.
  void update_response(float rate);
  // How many samples the taps delay the frequencies that the curve leaves at
  // 0 (m + 1 for a curve whose least value is 0): the latency the stage adds
  // beyond what its curve asks for. 0 while there are no taps.
  int32_t latency() const { return latency_; }
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  PhaseEqualizerSettings* settings;
  std::unique_ptr<PhaseEqualizerStage> stage;
  float delay_curve[kDesignSize / 2 + 1] = {};
  float response[kDesignSize + 2] = {};

 private:
  int32_t cached_curve_counter = 0;
  float cached_rate = -1.0f;
  int32_t cached_size = -1;
  float cached_lookahead = -1.0f;
  float cached_slope = -1.0f;
  int32_t latency_ = 0;
};

}  // namespace kalvora
