#include "dsp/output/audio_tap.h"

#include <cmath>

namespace kalvora {

namespace {

int16_t stored_value(float x) {
  float value = 0.5f * x;
  if (value > 32767.0f) value = 32767.0f;
  if (value < -32768.0f) value = -32768.0f;
  return std::isnan(value) ? 0 : static_cast<int16_t>(value);
}

}  // namespace

AudioTap::AudioTap(int32_t rate_bound, int32_t tap_ratio)
    : capacity((rate_bound * tap_ratio) / 8 > 0 ? (rate_bound * tap_ratio) / 8 : 1),
      ring_(new int16_t[capacity]()) {}

void AudioTap::push_sample(float x) {
  writing = 1;
  ring_[write_pos] = stored_value(x);
  writing = 0;
  if (++write_pos >= capacity) {
    write_pos = 0;
    ++wrap_count;
  }
}

void AudioTap::write_block(const float* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) push_sample(samples[i]);
}

void AudioTap::update_read_position() {
  const double lag = std::trunc(static_cast<double>(rate) * latency + 0.5);
  int64_t position = write_pos - (std::isfinite(lag) ? static_cast<int64_t>(std::fmod(lag, capacity)) : 0);
  if (ratio > 1) position += 4 * frame_fill;
  position %= capacity;
  if (position < 0) position += capacity;
  read_pos = static_cast<int32_t>(position);
}

}  // namespace kalvora
