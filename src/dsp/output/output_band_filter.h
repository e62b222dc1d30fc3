#pragma once
// The FM calibration filter of the main output path: corrects volume and
// phase at 20 fixed calibration frequencies from 0 Hz to 57 kHz (linear in
// between), with the calibration test modes that isolate one sideband or
// shift the pilot, and the test tone generator. It also carries the AM
// asymmetry gains that the engine hands it every block.

#include <cstdint>
#include <memory>

#include "dsp/common/stft_framing.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

struct FmCalibration;

class OutputBandFilter : public ProcessingStage {
 public:
  static constexpr int32_t kPoints = 21;
  static constexpr int32_t kPlaneStride = 24576;  // planes of the test tone writer

  // Frames of the sliding transform: up to the output stage's 4096 at four
  // times the chain's rate.
  static constexpr int32_t kMaxFrameOrder = 14;

  OutputBandFilter(const StageWorkspace& workspace, const FmCalibration* calibration_record);
  ~OutputBandFilter() override;

  void reset() override;
  // Also lays out the sliding transform for frames of 2^order pairs, half
  // overlapping.
  void set_fft_order(int32_t order);

  // Calibration frequency of an index 0..19; any other index gives 192000.
  static float band_edge_hz(int32_t index);

  // Filters one channel block of 2^order samples; `destination` holds
  // 2^order + 2 floats. With the default record it returns the block without
  // its Nyquist component.
  void band_step(int32_t order, float rate, const float* source, float* destination);

  // The same correction as a sliding transform of interleaved stereo pairs
  // fed one float at a time: each float pushed is answered by the float
  // pushed N pairs earlier, corrected (silence until the first frames).
  float push_sample(float value);
  // One frame: analysis, the correction, synthesis.
  void process_frame() override;
  // The correction on both channels of one frame's spectrum (N/2 + 1 bin
  // records of left re, left im, right re, right im) and on the frame's
  // means, which take the lowest frequencies' volume; the Nyquist bin is
  // cleared.
  void apply_calibration(float* spectrum);

  // Writes the test tone into `count` planes, each a ring of n samples,
  // starting overlap/2 before the end and going once round plus 16 samples
  // of cross-fade. 1 when the tone was written, 0 (nothing written) when the
  // test mode is off.
  int32_t write_test_tone(float* planes, int32_t count, int32_t n, int32_t overlap, float level);
  float next_tone_sample(float frequency);

  // Overwrites `count` planes (rings of n samples, as the tone writer) with
  // the test signal: a sine, a band-limited square or a shaped ramp. Does
  // nothing unless the record switches the test signal on.
  void generate_test_signal(float* planes, int32_t count, int32_t n, int32_t overlap, float level, float rate);

  const FmCalibration* calibration;
  double tone_phase = 0.0;  // radians
  float test_phase = 0.0f;  // cycles, 0..1

  // Written by the engine before every block.
  float test_level_positive = 1.0f;
  float test_level_negative = 1.0f;
  float test_scale = 1.0f;
  uint8_t test_scale_on = 0;

  // The frame step's spectrum (N/2 + 2 bin records); its saved hop and
  // overlap tail live in the framing.
  float* frame_spectrum = nullptr;
  std::unique_ptr<StftFraming> framing;

  float asymmetry_gain_a = 1.0f;
  float asymmetry_gain_b = 1.0f;
  float asymmetry_gain_c = 1.0f;
  uint8_t asymmetry_on = 0;

 private:
  // Volume and phase (in units of pi) at the 21 correction points, with the
  // test mode's changes.
  void correction_points(float* volumes, float* phases) const;
  float test_signal_sample(int32_t type, float phase, float step, int32_t half_period) const;
};

}  // namespace kalvora
