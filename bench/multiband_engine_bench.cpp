// The dynamics stages of issue scope, one block of 2048 samples per
// iteration (2 channels, 44.1 kHz, quarter-block overlap, so each block
// moves the stream by 1536 samples), on one thread: the three multiband
// engine kinds, both stand-alone band processors, and a pass-through that
// only copies the block in, from the same run. Reports x-real-time for
// stereo 44.1 kHz.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "../tests/dsp/dynamics/band_stage_rig.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/multiband_engine.h"
#include "settings/compressor_settings.h"
#include "settings/multiband_settings.h"

namespace kalvora {
namespace {

// The block length is two to this power: 1 << 11 = 2048 samples.
constexpr int32_t kDynamicsBenchOrder = 11;
constexpr int32_t kDynamicsBenchChannels = 2;
// At a step of 1536 samples the blocks span 31 * 1536 + 2048 = 49664 samples, enough for a loud
// phrase, a quiet one and the start of the next loud one.
constexpr int32_t kDynamicsBenchBlocks = 32;

// A few seconds of loud and quiet phrases, precomputed and windowed per block.
struct DynamicsBenchInput {
  explicit DynamicsBenchInput(test::BandStageRig& rig) : blocks(kDynamicsBenchBlocks * kDynamicsBenchChannels * rig.length()) {
    const int32_t n = rig.length();
    for (int32_t k = 0; k < kDynamicsBenchBlocks; ++k) {
      for (int32_t c = 0; c < kDynamicsBenchChannels; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          // Position in the stream, not in the block, so neighbouring blocks repeat the same
          // signal where they overlap: sample 0 of block 1 and sample 1536 of block 0 both have t
          // = 1536.
          const int64_t t = static_cast<int64_t>(k) * rig.step() + i;
          // Integer division flips the level every 20000 samples: t = 19999 gives 0 (loud), 20000
          // gives 1 (quiet), 40000 gives 2 (loud again). The three sine weights add up to 1, so
          // the phrase level is also the bound on the peak.
          const double phrase = (t / 20000) % 2 == 0 ? 30000.0 : 5000.0;
          // Tones near 100, 1481 and 9616 Hz. The channel number shifts the phase of the first and
          // the last, so the two channels differ.
          const double v = phrase * (0.6 * std::sin(0.0142 * t + c) + 0.3 * std::sin(0.211 * t) +
                                     0.1 * std::sin(1.37 * t + 2 * c));
          // Ordered by block, then channel, then sample: block 3, channel 1 starts at (3 * 2 + 1)
          // * 2048 = 14336. Windowing here leaves load() with nothing but a copy.
          blocks[(static_cast<size_t>(k) * kDynamicsBenchChannels + c) * n + i] = rig.masks->input_window[i] * float(v);
        }
      }
    }
  }
  // Block numbers wrap, so block 32 loads block 0 again and the stream jumps back to its start
  // there.
  void load(test::BandStageRig& rig, int64_t block) const {
    const int32_t n = rig.length();
    const size_t k = static_cast<size_t>(block % kDynamicsBenchBlocks);
    for (int32_t c = 0; c < kDynamicsBenchChannels; ++c) {
      const float* source = &blocks[(k * kDynamicsBenchChannels + c) * n];
      std::copy(source, source + n, plane(rig.planes.data(), c));
    }
  }
  std::vector<float> blocks;
};

// Only the step counts as new audio, 1536 / 44100 = 34.8 ms an iteration; counting whole blocks
// would count the overlap twice.
void report_dynamics_rate(benchmark::State& state, const test::BandStageRig& rig) {
  const double seconds = static_cast<double>(state.iterations()) * rig.step() / 44100.0;
  state.counters["x_realtime_stereo_44k1"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

template <class Step>
void run_dynamics_blocks(benchmark::State& state, test::BandStageRig& rig, Step&& step) {
  const DynamicsBenchInput input(rig);
  int64_t block = 0;
  for (auto _ : state) {
    // The release and the copy are inside the timed loop, so each stage's figure includes them;
    // the pass-through figure shows how much they cost.
    rig.pool->release_all();
    input.load(rig, block++);
    step();
    // Makes the compiler treat the planes as read, so the copy is kept even when the step is
    // empty.
    benchmark::ClobberMemory();
  }
  report_dynamics_rate(state, rig);
}

void BM_DynamicsPassThrough(benchmark::State& state) {
  test::BandStageRig rig(kDynamicsBenchOrder);
  run_dynamics_blocks(state, rig, [] {});
}
BENCHMARK(BM_DynamicsPassThrough);

void run_multiband_engine(benchmark::State& state, bool natural, int32_t type, bool variant) {
  test::BandStageRig rig(kDynamicsBenchOrder);
  const int32_t kinds = natural ? kBandsHaveDetectors : kBandsHaveDetectors | kBandsHaveEnvelopes;
  MultibandSettings settings(natural, 1, kinds, variant);
  settings.reset_defaults();
  // Set after the reset so that the reset cannot undo it. The type argument takes effect only with
  // natural and variant both false; otherwise the value left by the reset stands.
  if (!natural && !variant) settings.compressor_type = type;
  MultibandEngine engine(rig.workspaces, natural ? 1 : 0, &settings, nullptr, 30);
  run_dynamics_blocks(state, rig, [&] { engine.process(rig.context.get(), rig.planes.data(), kDynamicsBenchChannels, nullptr, nullptr); });
}

void BM_MultibandNaturalDynamics(benchmark::State& state) { run_multiband_engine(state, true, 1, false); }
void BM_Multiband3KindA(benchmark::State& state) { run_multiband_engine(state, false, 1, false); }
void BM_Multiband3KindB(benchmark::State& state) { run_multiband_engine(state, false, 2, false); }
void BM_Multiband5KindB(benchmark::State& state) { run_multiband_engine(state, false, 2, true); }
BENCHMARK(BM_MultibandNaturalDynamics);
BENCHMARK(BM_Multiband3KindA);
BENCHMARK(BM_Multiband3KindB);
BENCHMARK(BM_Multiband5KindB);

void BM_BandDynamicsAStage(benchmark::State& state) {
  test::BandStageRig rig(kDynamicsBenchOrder);
  CompressorSettings core;
  CompressorDetectorSettings detector{kCompressorKindSingleband2, false};
  detector.core = &core;
  detector.reset_defaults();
  BandDynamicsA stage(rig.workspaces[0], &detector);
  // Lives outside the lambda and is captured by reference, so its value carries over from one
  // block to the next.
  uint8_t toggle = 0;
  run_dynamics_blocks(state, rig, [&] { stage.process(rig.context.get(), rig.planes.data(), kDynamicsBenchChannels, &toggle); });
}
BENCHMARK(BM_BandDynamicsAStage);

void BM_BandDynamicsBStage(benchmark::State& state) {
  test::BandStageRig rig(kDynamicsBenchOrder);
  CompressorSettings core;
  CompressorDetectorSettings detector{kCompressorKindSingleband2, false};
  CompressorEnvelopeSettings envelope;
  // Detector and envelope point at one core. The envelope is reset last, so its values stand
  // wherever both resets write to the core.
  detector.core = &core;
  envelope.core = &core;
  detector.reset_defaults();
  envelope.reset_defaults();
  BandDynamicsB stage(rig.workspaces, &envelope);
  uint8_t direction = 0;
  run_dynamics_blocks(state, rig, [&] { stage.process(rig.context.get(), rig.planes.data(), kDynamicsBenchChannels, &direction); });
}
BENCHMARK(BM_BandDynamicsBStage);

}  // namespace
}  // namespace kalvora
