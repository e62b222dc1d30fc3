// The noise gate's second channel on a worker thread gives the bits of the
// serial run, block after block, for each way of putting the removed bands
// back together: the plain sum, the smooth spectral sum (both done in the
// channel's lane with its gate) and the ceiling's spectral sum, whose fades
// read both channels' limit counts and so run as a step of their own.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "dsp/repair/noise_gate.h"
#include "gate_ceiling_settings.h"
#include "repair_rig.h"
#include "settings/band_level_settings.h"
#include "stage/split_jobs.h"

namespace kalvora {
namespace {

// Runs the job on a thread of its own, as the chain's worker would.
class ThreadSplitJobs final : public SplitJobs {
 public:
  explicit ThreadSplitJobs(NoiseGate* gate) : gate_(gate) {}
  bool start(int32_t worker, int32_t) override {
    thread_ = std::thread([this, worker] { gate_->run_lane_job(worker); });
    ++started;
    return true;
  }
  void wait(int32_t) override { thread_.join(); }
  int32_t started = 0;

 private:
  NoiseGate* gate_;
  std::thread thread_;
};

struct GateCase {
  const char* name;
  uint8_t ceiling;
  uint8_t smooth;
  int32_t steps_per_block;  // split jobs a block starts
};

constexpr int32_t kGateBlocks = 10;

struct GateRun {
  std::vector<uint32_t> bits;
  bool changed_right = false;  // the gate did something to channel 1
  int32_t limits = 0;
};

GateRun run_gate(const GateCase& tc, bool split) {
  test::RepairRig rig(11, 512);
  NoiseGateSettings s = test::gate_ceiling_settings(tc.ceiling, tc.smooth, 3000.0f, 1.5f);
  NoiseGate gate(rig.workspace, &s);
  ThreadSplitJobs jobs(&gate);
  gate.split_jobs = &jobs;
  gate.job = 1;
  gate.use_workers = split;
  // 16-bit noise near full scale in one channel, a quieter chord with a
  // little hiss in the other.
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> noise(-30000.0f, 30000.0f);
  std::uniform_real_distribution<float> hiss(-200.0f, 200.0f);
  std::vector<float> signal(2 * 20000);
  for (size_t t = 0; t < signal.size() / 2; ++t) {
    signal[2 * t] = std::round(noise(generator));
    signal[2 * t + 1] =
        std::round(8000.0f * static_cast<float>(std::sin(0.031 * t) + std::sin(0.0071 * t)) + hiss(generator));
  }
  GateRun run;
  for (int32_t block = 0; block < kGateBlocks; ++block) {
    rig.load(signal, block);
    const std::vector<float> before = rig.planes;
    gate.process(&rig.context, rig.planes.data(), 2, 1);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < rig.size(); ++j) {
        const float y = rig.planes[c * kPlaneStride + j];
        run.bits.push_back(std::bit_cast<uint32_t>(y));
        if (c == 1 && y != before[kPlaneStride + j]) run.changed_right = true;
      }
    }
    for (int32_t b = 1; b < NoiseGate::kEntries; ++b) {
      run.bits.push_back(static_cast<uint32_t>(gate.limit_count(b)));
      run.limits += gate.limit_count(b);
      for (int32_t c = 0; c < 2; ++c) run.bits.push_back(std::bit_cast<uint32_t>(gate.removal_gain(b, c)));
    }
  }
  run.bits.push_back(static_cast<uint32_t>(gate.save_points()));
  EXPECT_EQ(jobs.started, split ? kGateBlocks * tc.steps_per_block : 0);
  return run;
}

class NoiseGateThreads : public ::testing::TestWithParam<GateCase> {};

TEST_P(NoiseGateThreads, SplitChannelsGiveTheSerialBits) {
  const GateCase& tc = GetParam();
  const GateRun serial = run_gate(tc, false);
  const GateRun split = run_gate(tc, true);
  // A worker lane that skipped its channel would leave channel 1 as it came.
  EXPECT_TRUE(serial.changed_right);
  if (tc.ceiling) {
    EXPECT_GT(serial.limits, 0) << "the ceiling clipped";
  }
  ASSERT_EQ(serial.bits.size(), split.bits.size());
  EXPECT_TRUE(serial.bits == split.bits);
}

INSTANTIATE_TEST_SUITE_P(Recombinations, NoiseGateThreads,
                         ::testing::Values(GateCase{"PlainSum", 0, 0, 1}, GateCase{"SmoothSpectral", 1, 1, 1},
                                           GateCase{"CeilingFades", 1, 0, 2}),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
