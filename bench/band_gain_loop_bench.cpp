// Cost of band processor B's gain loop and smoothing: seconds of stereo
// 44.1 kHz audio per second of processing for one band, per switch
// combination (the record defaults and every term on).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/dynamics/band_b_output.h"
#include "dsp/dynamics/band_b_setup.h"
#include "dsp/dynamics/band_gain_loop.h"

namespace kalvora {
namespace {

// Builds synthetic level and audio blocks, then times band B's gain computation and output
// limiting on them. One benchmark computes and smooths gains for two channels, one runs several
// bands of a single channel separately or together without smoothing, and one runs the limit stage
// alone. Settings, tables and input are prepared before each timed loop, so only per-block work is
// measured. The same input block is replayed every iteration, while the channel objects live
// across iterations.
constexpr int kLoopBlock = 4096;
// A block advances the audio by 3072 of its 4096 samples and the other 1024 overlap, so one
// iteration counts as 3072 / 44100, about 0.07 s of audio.
constexpr int kLoopSplit = 3072;
constexpr double kLoopRate = 44100.0;

// Argument: switch variant.
void BM_BandGainLoopStereo(benchmark::State& state) {
  const BandLoopSwitches switches = BandLoopSwitches::from_variant(static_cast<int>(state.range(0)));
  BandBSetupSettings settings;
  settings.threshold = 3000.0f;
  settings.ratio = 4.0f;
  // The settings have to agree with the switches, because the coefficients derived from them feed
  // the loop variant that the switches select.
  settings.max_attack_speed_db = switches.attack_speed_limit ? 6.0f : 50.0f;
  settings.max_release_speed_db = switches.release_speed_limit ? 6.0f : 50.0f;
  settings.exponential_release = switches.exponential_release ? 0.5f : 0.0f;
  const BandBSetup setup = compute_band_b_setup(settings);
  std::vector<float> curve(kBandLoopTableSize), shape(kBandLoopTableSize);
  // Both tables need values from the finished setup, so it is computed first.
  build_gain_curve_table(setup.knee_factor, settings.ratio, curve.data());
  build_level_shape_table(setup.coefficients.release_decay, shape.data());
  // Holds bare pointers into the two vectors, which must stay alive and unresized while the loop
  // runs.
  const BandLoopTables tables{curve.data(), shape.data()};

  // A fixed seed repeats the same levels on each run. Drawn evenly from 0 to 20000 against a
  // threshold of 3000, about 85 % of them lie above it.
  std::mt19937 gen(5u);
  std::uniform_real_distribution<float> level(0.0f, 20000.0f);
  std::vector<float> input(2 * kLoopBlock), weights(kLoopBlock, 1.0f), raw(kLoopBlock), smoothed(kLoopBlock);
  for (float& v : input) v = level(gen);
  BandLoopChannel channels[2];
  const int radius = gain_smoothing_radius(44100.0f, 200.0f, kLoopBlock);
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c) {
      compute_band_gains(setup.coefficients, tables, switches, kLoopSplit, channels[c],
                         BandLoopCall{input.data() + c * kLoopBlock, weights.data(), 0, kLoopBlock, 1.0f, raw.data()});
      // Smoothing has to follow directly, since both channels share the one raw block and the next
      // channel overwrites it.
      smooth_gains(raw.data(), smoothed.data(), kLoopBlock, radius, 0);
    }
    benchmark::DoNotOptimize(smoothed.data());
  }
  // Each block advances the audio by the split.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopSplit / kLoopRate, benchmark::Counter::kIsRate);
}
// The second variant is 127 + 256 = 383.
BENCHMARK(BM_BandGainLoopStereo)->Arg(11)->Arg(127 | 256)->UseRealTime();

// Bands of one channel, as a multiband engine's lane runs them: one after
// the other (second argument 0), stepped together (1), or together but held
// to four lanes where eight could run (2). Arguments: switch variant, joint,
// bands.
void BM_BandGainLoopBands(benchmark::State& state) {
  constexpr int kMostBands = 8;
  // The arrays below have a fixed size of eight, so the band count is held within 1 to 8.
  const int bands = static_cast<int>(std::clamp<int64_t>(state.range(2), 1, kMostBands));
  const BandLoopSwitches switches = BandLoopSwitches::from_variant(static_cast<int>(state.range(0)));
  const bool joint = state.range(1) != 0;
  // Set outside this function's own objects, so it is put back after the loop; otherwise later
  // benchmarks would inherit the four-lane limit.
  use_baseline_band_loops(state.range(1) == 2);
  BandBSetupSettings settings;
  settings.ratio = 4.0f;
  settings.max_attack_speed_db = switches.attack_speed_limit ? 6.0f : 50.0f;
  settings.max_release_speed_db = switches.release_speed_limit ? 6.0f : 50.0f;
  settings.exponential_release = switches.exponential_release ? 0.5f : 0.0f;
  BandBSetup setups[kMostBands];
  std::vector<float> curves[kMostBands], shapes[kMostBands];
  for (int b = 0; b < bands; ++b) {
    // Thresholds rise by band, from 2000 for band 0 to 5000 for band 6, so each band gets its own
    // coefficients and curve.
    settings.threshold = 2000.0f + 500.0f * static_cast<float>(b);
    setups[b] = compute_band_b_setup(settings);
    curves[b].resize(kBandLoopTableSize);
    shapes[b].resize(kBandLoopTableSize);
    build_gain_curve_table(setups[b].knee_factor, settings.ratio, curves[b].data());
    build_level_shape_table(setups[b].coefficients.release_decay, shapes[b].data());
  }
  std::mt19937 gen(7u);
  std::uniform_real_distribution<float> level(0.0f, 20000.0f);
  std::vector<float> input(bands * kLoopBlock), weights(kLoopBlock, 1.0f), raw(bands * kLoopBlock);
  for (float& v : input) v = level(gen);
  BandLoopChannel channels[kMostBands];
  BandLoopMember members[kMostBands];
  for (int b = 0; b < bands; ++b) {
    // Members point into the setups, tables and buffers above, so none of these may be resized
    // from here on. The weights are shared by all bands.
    members[b] = BandLoopMember{&setups[b].coefficients, BandLoopTables{curves[b].data(), shapes[b].data()},
                                &channels[b],
                                BandLoopCall{input.data() + b * kLoopBlock, weights.data(), 0, kLoopBlock, 1.0f,
                                             raw.data() + b * kLoopBlock}};
  }
  for (auto _ : state) {
    if (joint) {
      // One set of switches serves every member, so bands stepped together must use the same
      // variant.
      compute_band_gains_together(members, bands, switches, kLoopSplit);
    } else {
      for (int b = 0; b < bands; ++b) {
        const BandLoopMember& m = members[b];
        compute_band_gains(*m.coefficients, m.tables, switches, kLoopSplit, *m.channel, m.call);
      }
    }
    benchmark::DoNotOptimize(raw.data());
  }
  use_baseline_band_loops(false);
  // The band count does not enter the figure: seven bands still count as one block of audio, so it
  // gives the speed of the whole set.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopSplit / kLoopRate, benchmark::Counter::kIsRate);
}
// Four bands compare separate with joint stepping; seven bands compare joint stepping with and
// without the four-lane limit.
BENCHMARK(BM_BandGainLoopBands)
    ->Args({138, 0, 4})
    ->Args({138, 1, 4})
    ->Args({266, 0, 4})
    ->Args({266, 1, 4})
    ->Args({314, 0, 4})
    ->Args({314, 1, 4})
    // Seven bands with mixed and with full feedback, as the default's two
    // multiband compressors run them.
    ->Args({138, 1, 7})
    ->Args({138, 2, 7})
    ->Args({266, 1, 7})
    ->Args({266, 2, 7})
    ->UseRealTime();

// Band processor B's look-ahead limit stage over one band of one channel:
// music-like band audio that reaches the limit now and then.
void BM_BandLimitStage(benchmark::State& state) {
  constexpr int kRampLength = 88;
  std::vector<float> ramp(kLimitRampSize), grouped(kLimitRampSize);
  build_limit_ramps(kRampLength, kLoopBlock, ramp.data(), grouped.data());
  std::vector<float> window(kLoopBlock, 1.0f), input(kLoopBlock), audio(kLoopBlock), envelope(kLoopBlock);
  std::mt19937 gen(9u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  float level = 0.0f;
  for (int i = 0; i < kLoopBlock; ++i) {
    // A new loudness between 2000 and 14000 starts every 300 samples. Only stretches whose level
    // is above 9000 can reach the limit.
    if (i % 300 == 0) level = 2000.0f + 12000.0f * std::abs(unit(gen));
    input[i] = level * unit(gen);
  }
  const BandLimitStage stage{9000.0f, window.data(), ramp.data(), grouped.data(), kRampLength};
  for (auto _ : state) {
    // The stage works on the audio buffer itself, so each iteration starts from a fresh copy; the
    // copy is part of the measured time.
    std::copy(input.begin(), input.end(), audio.begin());
    limit_band_output(audio.data(), envelope.data(), kLoopBlock, stage);
    benchmark::DoNotOptimize(audio.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLoopSplit / kLoopRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BandLimitStage)->UseRealTime();

}  // namespace
}  // namespace kalvora
