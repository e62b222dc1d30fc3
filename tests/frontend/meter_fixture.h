#pragma once
// Meters for comparing two ways of feeding or converting the same signal.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/loudness_prepass.h"
#include "platform/random.h"

namespace kalvora::test {

// A signal fed in whole frames, `stretch` frames at a time.
struct MeterCase {
  const char* name;
  std::vector<float> signal;
  int rate;
  int64_t stretch;
};

// A fresh meter after a second of silence, reset: the meters of a program
// share their high-pass stage, and the silence lets what earlier ones left
// there die away. The random generator (the bins' dither) starts at `seed`.
inline std::unique_ptr<LoudnessPrepass> settled_meter(uint32_t seed, bool helper = true) {
  random_seed(seed);
  auto meter = std::make_unique<LoudnessPrepass>(helper);
  for (int i = 0; i < 2 * 48000; ++i) meter->measure_sample(0.0f, i & 1, 2);
  meter->reset();
  return meter;
}

inline void feed_in_stretches(LoudnessPrepass& meter, const MeterCase& c) {
  const auto frames = static_cast<int64_t>(c.signal.size() / 2);
  for (int64_t done = 0; done < frames; done += c.stretch) {
    meter.feed_frames(c.rate, c.signal.data() + 2 * done, std::min(c.stretch, frames - done), 2);
  }
}

}  // namespace kalvora::test
