#pragma once
// The engine's monitoring taps and interface-state flags. Taps 0 to 3 hold the
// raw and gained input, 8 to 14 the output paths, 17 the declipper activity;
// the others are fed by stages of the graphical edition or by nothing.
// It also holds a phase rotator bound to the graphical edition's display.

#include <cstdint>
#include <memory>

#include "dsp/clipper/sm1268_mask_filter.h"
#include "dsp/fft/phase_rotator.h"
#include "dsp/output/audio_tap.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class AudioTapSet {
 public:
  static constexpr int kTapCount = 22;
  static constexpr int kRawInput = 0;     // + channel 0 or 1
  static constexpr int kGainedInput = 2;  // + channel
  static constexpr int kMainOutput = 8;   // + channel
  static constexpr int kOutputTap = 16;
  static constexpr int kDeclipperActivity = 17;

  // The phase rotator runs on `filter_workspace`, the RF analyser on
  // `analyser_workspace`.
  AudioTapSet(const StageWorkspace& filter_workspace, const StageWorkspace& analyser_workspace,
              PhaseRotatorSettings* phase_rotator);

  AudioTap& tap(int index) { return *taps_[index]; }
  const AudioTap& tap(int index) const { return *taps_[index]; }

  // Base rates by group: the processing group takes the input rate, the
  // oversampled-output group the nominal output rate, the transmitter group
  // the transmitter rate and tap 17 the internal rate.
  void set_rates(float internal_rate, float input_rate, float transmitter_rate, float nominal_output_rate);
  // Latencies in seconds: taps 0 to 3 take the first, tap 17 the second; then
  // every read position follows.
  void set_latency(float first, float second);

  float composite_tap_rate = 0.0f;  // Hz, the composite's rate
  uint8_t composite_flag = 0;       // written per block
  int32_t monitor_request = 0;
  uint8_t monitor_off = 0;
  // Set by the settings reader when a file lacks the smooth-slope key.
  uint8_t legacy_bass_smooth_slope = 0;
  uint8_t interface_unlocked = 1;
  // Set by a log-in of the graphical edition; nothing in this program does.
  uint8_t logged_in = 0;
  uint8_t post_amplifier_limit = 1;
  // "Multiband Compressor" / "Attack speeds linked" and "Decay speeds linked".
  uint8_t attack_speeds_linked = 0;
  uint8_t decay_speeds_linked = 0;

  std::unique_ptr<FftFilter> phase_rotator_filter;
  // The SM.1268 mask filter that carries the output monitor's RF spectrum
  // view (the graphical edition's two further analysers have no reader
  // here). The engine's stage reset resets it.
  std::unique_ptr<Sm1268MaskFilter> rf_analyser;

 private:
  std::unique_ptr<AudioTap> taps_[kTapCount];
};

}  // namespace kalvora
