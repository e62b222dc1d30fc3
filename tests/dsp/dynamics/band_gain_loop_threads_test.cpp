// Channels of one band processor computed at the same time, one per thread,
// over shared coefficients and tables: the results equal those computed one
// channel after the other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "dsp/dynamics/band_b_output.h"
#include "dsp/dynamics/band_b_setup.h"
#include "dsp/dynamics/band_gain_loop.h"

namespace kalvora {
namespace {

constexpr int kThreadedChannels = 8;
constexpr int kThreadedBlock = 1024;
constexpr int kThreadedSplit = 896;

struct SharedLoop {
  BandLoopCoefficients coefficients;
  std::vector<float> curve = std::vector<float>(kBandLoopTableSize);
  std::vector<float> shape = std::vector<float>(kBandLoopTableSize);
  BandLoopSwitches switches;
};

struct ChannelRun {
  std::vector<float> input;
  BandLoopChannel state;
  std::vector<float> raw = std::vector<float>(kThreadedBlock);
  std::vector<float> smoothed = std::vector<float>(kThreadedBlock);
};

// Three blocks, the middle one in 64-sample steps with changing multipliers.
void run_channel(const SharedLoop& shared, const std::vector<float>& weights, ChannelRun& run) {
  const BandLoopTables tables{shared.curve.data(), shared.shape.data()};
  for (int block = 0; block < 3; ++block) {
    const float* input = run.input.data() + block * kThreadedSplit;
    for (int j = 0; j < kThreadedBlock; j += 64) {
      const float multiplier = block == 1 ? 1.0f + 0.03f * static_cast<float>(j / 64) : 1.0f;
      const int end = block == 1 ? j + 64 : kThreadedBlock;
      compute_band_gains(shared.coefficients, tables, shared.switches, kThreadedSplit, run.state,
                         BandLoopCall{input, weights.data(), block == 1 ? j : 0, end, multiplier, run.raw.data()});
      if (block != 1) break;
    }
    smooth_gains(run.raw.data(), run.smoothed.data(), kThreadedBlock, 112, 16);
  }
}

TEST(BandGainLoopThreadsTest, ChannelsOnThreadsEqualSerialChannels) {
  SharedLoop shared;
  BandBSetupSettings settings;
  settings.threshold = 2000.0f;
  settings.ratio = 3.0f;
  settings.knee_db = 4.0f;
  settings.exponential_release = 0.5f;
  settings.max_attack_speed_db = 2.0f;
  settings.release_gate_stop = 50.0f;
  const BandBSetup setup = compute_band_b_setup(settings);
  shared.coefficients = setup.coefficients;
  build_gain_curve_table(setup.knee_factor, settings.ratio, shared.curve.data());
  build_level_shape_table(setup.coefficients.release_decay, shared.shape.data());
  BandLoopSwitchSettings switch_settings;
  switch_settings.exponential_release = settings.exponential_release;
  switch_settings.max_attack_speed = settings.max_attack_speed_db;
  switch_settings.release_gate_stop = settings.release_gate_stop;
  switch_settings.feedback = 0.4f;
  shared.switches = evaluate_band_loop_switches(switch_settings);

  std::mt19937 gen(21u);
  std::uniform_real_distribution<float> level(0.0f, 20000.0f);
  const std::vector<float> weights(kThreadedBlock, 1.0f);
  std::vector<ChannelRun> serial(kThreadedChannels), threaded(kThreadedChannels);
  for (int c = 0; c < kThreadedChannels; ++c) {
    serial[c].input.resize(kThreadedSplit * 2 + kThreadedBlock);
    for (float& v : serial[c].input) v = level(gen) * (c + 1) / kThreadedChannels;
    threaded[c].input = serial[c].input;
  }
  for (ChannelRun& run : serial) run_channel(shared, weights, run);
  std::vector<std::thread> threads;
  for (ChannelRun& run : threaded)
    threads.emplace_back([&shared, &weights, &run] { run_channel(shared, weights, run); });
  for (std::thread& t : threads) t.join();
  for (int c = 0; c < kThreadedChannels; ++c) {
    EXPECT_EQ(threaded[c].raw, serial[c].raw) << c;
    EXPECT_EQ(threaded[c].smoothed, serial[c].smoothed) << c;
    EXPECT_EQ(threaded[c].state.checkpoint.band_level, serial[c].state.checkpoint.band_level) << c;
  }
}

}  // namespace
}  // namespace kalvora
