/*
 * Builds the demo file in memory: four seconds of fixed-seed stereo music, scaled, turned into
 * 16-bit words and wrapped as WAV bytes.
 */
#include "support/demo_signal.h"

#include <cmath>

#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {

std::string make_demo_wav() {
  constexpr int kRate = 44100;
  constexpr double kSeconds = 4.0;
  // Peaks at -3 dBFS.
  const std::vector<float> music = scaled(music_like(kSeconds, kRate, 7), std::pow(10.0, -2.0 / 20.0));
  return make_wav(to_pcm16(music), WavLayout{});
}

}  // namespace kalvora::test
