// Drives an AudioEngine the way the front end does, for the engine tests.
#pragma once

#include <dirent.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"

namespace kalvora::test {

// Feeds interleaved stereo frames (update flag every 2048 words) and returns
// what the engine hands back.
template <class F>
std::vector<float> run_frames(AudioEngine& engine, float rate, int64_t first_word, int frames, F&& input) {
  std::vector<float> out;
  out.reserve(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t)
    for (int c = 0; c < 2; ++c) {
      const int64_t word = first_word + 2 * t + c;
      float v = input(t, c);
      engine.process_sample(v, rate, word % 2048 == 0, c);
      out.push_back(v);
    }
  return out;
}

// Runs interleaved stereo words at `rate` through a fresh engine that
// `configure` has set up, on a thread of its own with flush-to-zero as the
// front end runs it, with the random generator seeded to 1; `finish` sees
// the engine after the last word.
template <class Configure, class Finish>
std::vector<float> run_configured_engine_at(float rate, const std::vector<float>& input, Configure&& configure,
                                            Finish&& finish) {
  init_fft_tables();
  std::vector<float> output(input.size());
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    configure(*engine);
    random_seed(1);
    for (size_t word = 0; word < input.size(); ++word) {
      float value = input[word];
      engine->process_sample(value, rate, word % 2048 == 0, static_cast<int32_t>(word % 2));
      output[word] = value;
    }
    finish(*engine);
  });
  runner.join();
  return output;
}

// The same at 44.1 kHz.
template <class Configure, class Finish>
std::vector<float> run_configured_engine(const std::vector<float>& input, Configure&& configure, Finish&& finish) {
  return run_configured_engine_at(44100.0f, input, configure, finish);
}

template <class Configure>
std::vector<float> run_configured_engine(const std::vector<float>& input, Configure&& configure) {
  return run_configured_engine(input, configure, [](AudioEngine&) {});
}

// Two tones per channel, different in each, at 16-bit sample scale.
inline float test_tone(int64_t t, int c, float rate) {
  const double s = static_cast<double>(t) / rate;
  return static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 440.0 * s + c) +
                                       3000.0 * std::sin(2 * M_PI * 5100.0 * s * (c + 1))));
}

// Threads of this process, as the kernel lists them.
inline int thread_count() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace kalvora::test
