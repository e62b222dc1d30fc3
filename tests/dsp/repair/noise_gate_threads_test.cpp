// The noise gate's second channel on a worker thread gives the bits of the
// serial run, block after block, with the ceiling clipping (and so the limit
// counts and the spectral recombination) in play.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "dsp/repair/noise_gate.h"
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
    thread_ = std::thread([this, worker] { gate_->gate_channel(worker); });
    ++started;
    return true;
  }
  void wait(int32_t) override { thread_.join(); }
  int32_t started = 0;

 private:
  NoiseGate* gate_;
  std::thread thread_;
};

std::vector<uint32_t> run_gate(bool split) {
  test::RepairRig rig(11, 512);
  NoiseGateSettings s;
  s.clipping_enabled = 1;
  for (int32_t b = 1; b < NoiseGate::kEntries; ++b) {
    s.maximum_volume[b] = 3000.0f;
    s.relative_clip_position[b] = 1.5f;
  }
  NoiseGate gate(rig.workspace, rig.shared.data(), &s);
  ThreadSplitJobs jobs(&gate);
  gate.split_jobs = &jobs;
  gate.job = 1;
  gate.use_workers = split;
  // Noise near full scale in one channel, a quieter chord in the other.
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> noise(-30000.0f, 30000.0f);
  std::vector<float> signal(2 * 20000);
  for (size_t t = 0; t < signal.size() / 2; ++t) {
    signal[2 * t] = noise(generator);
    signal[2 * t + 1] = 8000.0f * static_cast<float>(std::sin(0.031 * t) + std::sin(0.0071 * t));
  }
  std::vector<uint32_t> bits;
  for (int32_t block = 0; block < 10; ++block) {
    rig.load(signal, block);
    gate.process(&rig.context, rig.planes.data(), 2, 1);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t j = 0; j < rig.size(); ++j) bits.push_back(std::bit_cast<uint32_t>(rig.planes[c * kPlaneStride + j]));
    for (int32_t b = 1; b < NoiseGate::kEntries; ++b) bits.push_back(static_cast<uint32_t>(gate.limit_count(b)));
  }
  bits.push_back(static_cast<uint32_t>(gate.save_points()));
  EXPECT_EQ(jobs.started, split ? 10 : 0);
  return bits;
}

TEST(NoiseGateThreads, SplitChannelsGiveTheSerialBits) {
  const std::vector<uint32_t> serial = run_gate(false);
  const std::vector<uint32_t> split = run_gate(true);
  ASSERT_EQ(serial.size(), split.size());
  bool limited = false;
  for (size_t i = serial.size() - 8; i + 1 < serial.size(); ++i) limited = limited || serial[i] != 0;
  EXPECT_TRUE(limited) << "the ceiling clipped";
  EXPECT_TRUE(serial == split);
}

}  // namespace
}  // namespace kalvora
