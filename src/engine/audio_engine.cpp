#include "engine/audio_engine.h"

namespace kalvora {

namespace {
constexpr int32_t kStandInDelay = 8192;
}

AudioEngine::AudioEngine() : delay_line_(kStandInDelay, 0.0f) {}
AudioEngine::~AudioEngine() = default;

void AudioEngine::process_sample(float& sample, float, bool, int32_t) {
  reported_delay = kStandInDelay;
  const float delayed = delay_line_[delay_pos_];
  delay_line_[delay_pos_] = sample;
  delay_pos_ = (delay_pos_ + 1) % delay_line_.size();
  sample = delayed;
}

void AudioEngine::reset_settings_defaults(bool) {}
void AudioEngine::update_agc_startup_gain() {}

float& AudioEngine::meter_input_peak(int channel) { return input_peak_[channel & 1]; }
float& AudioEngine::meter_output_peak(int channel) { return output_peak_[channel & 1]; }
float AudioEngine::spectral_multiband_gain(int, int) const { return 1.0f; }

}  // namespace kalvora
