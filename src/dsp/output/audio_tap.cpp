#include "dsp/output/audio_tap.h"

#include <cmath>

namespace kalvora {

AudioTap::AudioTap(int32_t rate_bound, int32_t tap_ratio)
    : capacity((rate_bound * tap_ratio) / 8 > 0 ? (rate_bound * tap_ratio) / 8 : 1),
      ring_(new int16_t[capacity]()) {}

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
