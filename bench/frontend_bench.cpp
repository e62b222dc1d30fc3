// Front-end throughput (seconds of audio per second) and the whole-file meter
// against libebur128 on the same minute of audio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "frontend/audio_stream.h"
#include "frontend/loudness_prepass.h"
#include "frontend/pass_runner.h"
#include "frontend/rate_converter_48k.h"
#include "platform/fft.h"
#include "platform/paths.h"
// Header only; the benchmark program does not link the test helpers.
#include "../tests/support/fake_engine.h"

#ifdef KALVORA_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace kalvora {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

// A minute of stereo material in 16-bit scale: two detuned tones with a slow
// level swell and some noise.
const std::vector<float>& minute_of_audio() {
  static const std::vector<float> samples = [] {
    std::vector<float> out(2 * static_cast<size_t>(kSeconds * kRate));
    uint32_t noise = 1;
    for (size_t i = 0; i < out.size() / 2; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double swell = 0.5 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.2 * t);
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<int32_t>(noise) / 2147483648.0) * 0.05;
      out[2 * i] = static_cast<float>(8000.0 * swell * (std::sin(2.0 * std::numbers::pi * 220.0 * t) + hiss));
      out[2 * i + 1] = static_cast<float>(8000.0 * swell * (std::sin(2.0 * std::numbers::pi * 331.0 * t) + hiss));
    }
    return out;
  }();
  return samples;
}

// The minute as a raw 16-bit file in the temporary directory.
const std::string& minute_file() {
  static const std::string path = [] {
    const std::string name = join_path(temp_dir(), "kalvora_bench_" + std::to_string(::getpid()) + ".raw");
    std::vector<int16_t> words(minute_of_audio().begin(), minute_of_audio().end());
    FILE* file = std::fopen(name.c_str(), "wb");
    std::fwrite(words.data(), sizeof(int16_t), words.size(), file);
    std::fclose(file);
    std::atexit([] { std::remove(minute_file().c_str()); });
    return name;
  }();
  return path;
}

// The front end alone: a test engine without delay hands every sample
// straight back.
test::FakeEngine immediate_engine() {
  test::FakeEngine engine(0);
  engine.record_updates = false;
  return engine;
}

template <class Engine>
void run_minute(benchmark::State& state, Engine& engine, bool r128) {
  RunOptions options;
  options.quiet = true;
  options.r128 = r128;
  options.input_name = minute_file();
  options.output_name = "/dev/null";
  auto buffers = std::make_unique<PassBuffers>();
  for (auto _ : state) {
    PassRunner<Engine> runner(engine, options, *buffers);
    // The R128 verdict lines go to standard error also when quiet.
    if (runner.run_passes() != 0) state.SkipWithError("pass failed");
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrontEndPassThrough(benchmark::State& state) {
  test::FakeEngine engine = immediate_engine();
  run_minute(state, engine, false);
}
BENCHMARK(BM_FrontEndPassThrough)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrontEndR128PassThrough(benchmark::State& state) {
  test::FakeEngine engine = immediate_engine();
  run_minute(state, engine, true);
}
BENCHMARK(BM_FrontEndR128PassThrough)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrontEndWithAudioEngine(benchmark::State& state) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  run_minute(state, *engine, false);
  engine.reset();
  free_fft_tables();
}
BENCHMARK(BM_FrontEndWithAudioEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The minute fed sample by sample, or as whole frames 4096 at a time.
double prepass_minute(int rate, bool in_frames, bool helper = true) {
  static LoudnessPrepass helped_meter(true);
  static LoudnessPrepass lone_meter(false);
  LoudnessPrepass& meter = helper ? helped_meter : lone_meter;
  meter.reset();
  const std::vector<float>& audio = minute_of_audio();
  if (in_frames) {
    const auto frames = static_cast<int64_t>(audio.size() / 2);
    for (int64_t done = 0; done < frames; done += 4096) {
      meter.feed_frames(rate, audio.data() + 2 * done, std::min<int64_t>(4096, frames - done), 2);
    }
  } else {
    for (size_t i = 0; i < audio.size(); ++i) meter.feed(rate, audio[i], static_cast<int32_t>(i & 1), 2);
  }
  return meter.integrated_gain(-23.0f, 8.0f, 24);
}

// The meter's rate converter alone on both channels of the minute.
void BM_RateConverter48k(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float>& audio = minute_of_audio();
  RateConverter48k converters[2];
  for (auto _ : state) {
    for (RateConverter48k& converter : converters) converter.set_rates(rate, 48000, 64);
    float sum = 0.0f;
    for (size_t i = 0; i < audio.size(); ++i) {
      RateConverter48k& converter = converters[i & 1];
      converter.push(audio[i]);
      while (converter.has_output()) sum += converter.next_output();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RateConverter48k)->Arg(44100)->Arg(96000)->Arg(44101)->Unit(benchmark::kMillisecond);

// The same minute through a pair of converters in step, as the meter runs
// them: a stretch of 2048 frames at a time.
void BM_RateConverter48kPair(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<float>& audio = minute_of_audio();
  const size_t frames = audio.size() / 2;
  std::vector<float> left(frames), right(frames);
  for (size_t i = 0; i < frames; ++i) {
    left[i] = audio[2 * i];
    right[i] = audio[2 * i + 1];
  }
  constexpr int32_t kStretch = 2048;
  constexpr int32_t kRoom = 4096;
  std::vector<float> left_out(kRoom), right_out(kRoom);
  RateConverter48k converters[2];
  for (auto _ : state) {
    for (RateConverter48k& converter : converters) converter.set_rates(rate, 48000, 64);
    float sum = 0.0f;
    for (size_t done = 0; done < frames;) {
      int32_t consumed = 0;
      const auto count = static_cast<int32_t>(std::min<size_t>(kStretch, frames - done));
      const int32_t made = RateConverter48k::convert_pair(converters[0], converters[1], left.data() + done,
                                                          right.data() + done, count, left_out.data(),
                                                          right_out.data(), kRoom, &consumed);
      if (made > 0) sum += left_out[0] + right_out[static_cast<size_t>(made - 1)];
      done += static_cast<size_t>(consumed);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RateConverter48kPair)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

#ifdef KALVORA_HAVE_EBUR128
double ebur128_minute(int rate) {
  const std::vector<float>& audio = minute_of_audio();
  static std::vector<float> scaled;
  if (scaled.empty()) {
    for (float sample : audio) scaled.push_back(sample / 32768.0f);
  }
  ebur128_state* state = ebur128_init(2, static_cast<unsigned>(rate), EBUR128_MODE_I);
  ebur128_add_frames_float(state, scaled.data(), scaled.size() / 2);
  double loudness = 0.0;
  ebur128_loudness_global(state, &loudness);
  ebur128_destroy(&state);
  return loudness;
}
#endif

// Both meters on the same minute, timed one after the other in every
// iteration; "speed_ratio" is libebur128's time over the meter's. The second
// argument feeds the meter whole frames (1) or sample by sample (0), the third
// lets the meter's second thread take part of the conversion (1) or not (0).
void BM_IntegratedLoudnessSideBySide(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool in_frames = state.range(1) != 0;
  const bool helper = state.range(2) != 0;
#ifdef KALVORA_HAVE_EBUR128
  double prepass_seconds = 0.0;
  double ebur128_seconds = 0.0;
  double gain = 1.0;
  double reference_lufs = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    gain = prepass_minute(rate, in_frames, helper);
    const auto middle = std::chrono::steady_clock::now();
    reference_lufs = ebur128_minute(rate);
    const auto end = std::chrono::steady_clock::now();
    const double ours = std::chrono::duration<double>(middle - start).count();
    prepass_seconds += ours;
    ebur128_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(ours);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prepass_s"] = prepass_seconds / n;
  state.counters["libebur128_s"] = ebur128_seconds / n;
  state.counters["speed_ratio"] = ebur128_seconds / prepass_seconds;
  state.counters["prepass_audio_seconds_per_second"] = kSeconds * n / prepass_seconds;
  // The gain brings the minute to -23 LUFS: the meter's reading against
  // libebur128's.
  state.counters["prepass_lufs"] = -23.0 - 20.0 * std::log10(gain);
  state.counters["libebur128_lufs"] = reference_lufs;
#else
  state.SkipWithError("libebur128 is not available");
  for (auto _ : state) benchmark::DoNotOptimize(prepass_minute(rate, in_frames, helper));
#endif
}
BENCHMARK(BM_IntegratedLoudnessSideBySide)
    ->Args({44100, 0, 1})
    ->Args({44100, 1, 0})
    ->Args({44100, 1, 1})
    ->Args({48000, 0, 1})
    ->Args({48000, 1, 1})
    ->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace kalvora
