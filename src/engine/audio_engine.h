#pragma once
// The audio engine: owns every processing object and is the only door through
// which samples enter and leave the processing.
//
// STAND-IN: passes samples through with a fixed delay until the real engine
// lands. The public members below are the interface the front end relies on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvora {

class AudioEngine {
 public:
  AudioEngine();
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // One interleaved word in 16-bit scale in, the delayed output word out (in
  // place). `update` on a channel-0 call asks for a state refresh first.
  void process_sample(float& sample, float sample_rate, bool update, int32_t channel);

  // Restores the live settings to their defaults; `full` also resets the
  // transmitter, side-channel and stream-output settings.
  void reset_settings_defaults(bool full);
  // Recomputes the AGC start gain after the AGC settings changed.
  void update_agc_startup_gain();

  // Progress-line readouts: the running peak pairs of the meter history (16-bit
  // sample units; the front end clears them after each line) and the band gain
  // pairs (0..1) of the chain's spectral multiband stage, bands 0 to 9.
  float& meter_input_peak(int channel);
  float& meter_output_peak(int channel);
  float spectral_multiband_gain(int band, int index) const;

  // Output lag in interleaved words, valid after the first refresh.
  int32_t reported_delay = 0;
  // 3 = normal run, 1 = first R128 pass, 2 = later R128 passes.
  int32_t run_mode = 3;
  float r128_pass_gain = 1.0f;
  // Used only by the front end's progress line.
  float progress_accumulator = 0.0f;
  // "Kalvora Configuration" / "CPU usage - Screen refresh speed".
  float screen_refresh_speed = 1.0f;

 private:
  std::vector<float> delay_line_;
  size_t delay_pos_ = 0;
  float input_peak_[2] = {};
  float output_peak_[2] = {};
};

}  // namespace kalvora
