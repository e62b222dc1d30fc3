// The delossifier's second channel on a worker thread gives the bits of the
// serial run, block after block, on material whose onsets make the gain map
// lower the frames before them in both channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "dsp/repair/delossifier.h"
#include "repair_rig.h"
#include "settings/repair_group_settings.h"
#include "stage/split_jobs.h"

namespace kalvora {
namespace {

// Runs the job on a thread of its own, as the chain's worker would.
class DelossLaneJobs final : public SplitJobs {
 public:
  explicit DelossLaneJobs(Delossifier* stage) : stage_(stage) {}
  bool start(int32_t worker, int32_t) override {
    thread_ = std::thread([this, worker] { stage_->run_lane_job(worker); });
    ++started;
    return true;
  }
  void wait(int32_t) override { thread_.join(); }
  int32_t started = 0;

 private:
  Delossifier* stage_;
  std::thread thread_;
};

constexpr int32_t kDelossBlocks = 8;
constexpr int32_t kDelossDelay = 2880;

// Quiet hiss with 16-bit bursts near full scale, at other times in each
// channel: a codec's pre-echo case.
std::vector<float> onset_signal() {
  std::mt19937 generator(11);
  std::uniform_real_distribution<float> hiss(-60.0f, 60.0f);
  std::uniform_real_distribution<float> burst(-30000.0f, 30000.0f);
  std::vector<float> signal(2 * 30000);
  for (size_t t = 0; t < signal.size() / 2; ++t) {
    for (size_t c = 0; c < 2; ++c) {
      const size_t phase = (t + 2900 * c) % 7000;
      const bool loud = phase >= 5000 && phase < 5600;
      signal[2 * t + c] = std::round(loud ? burst(generator) : hiss(generator));
    }
  }
  return signal;
}

struct DelossRun {
  std::vector<uint32_t> bits;
  float largest_change[2] = {};  // against the plain delayed stream, per channel
};

DelossRun run_delossifier(bool split) {
  test::RepairRig rig(12, 1024);
  std::array<StageWorkspace, kStageThreadBuffers> threads;
  for (StageWorkspace& w : threads) w = make_stage_workspace(false);
  DelossifierSettings s;
  Delossifier stage(rig.workspace, &s);
  DelossLaneJobs jobs(&stage);
  stage.use_split_jobs(&jobs, 1, threads.data());
  stage.use_workers = split ? 1 : 0;
  const std::vector<float> signal = onset_signal();
  DelossRun run;
  uint8_t order_flag = 0;
  for (int32_t block = 0; block < kDelossBlocks; ++block) {
    rig.load(signal, block);
    stage.process(&rig.context, rig.planes.data(), 2, &order_flag, 0);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < rig.size(); ++i) {
        const float y = rig.planes[c * kPlaneStride + i];
        run.bits.push_back(std::bit_cast<uint32_t>(y));
        const int64_t t = static_cast<int64_t>(block) * rig.step() + i - kDelossDelay;
        if (block < 2 || t < 0) continue;
        const float plain = signal[2 * t + c] * rig.masks->input_window[i];
        run.largest_change[c] = std::max(run.largest_change[c], std::fabs(y - plain));
      }
    }
  }
  EXPECT_EQ(jobs.started, split ? kDelossBlocks : 0);
  for (StageWorkspace& w : threads) free_stage_workspace(w);
  return run;
}

TEST(DelossifierThreads, SplitChannelsGiveTheSerialBits) {
  const DelossRun serial = run_delossifier(false);
  const DelossRun split = run_delossifier(true);
  // Both channels had the hiss (up to 60) before an onset lowered by far more
  // than the transforms' rounding, so a lane that skipped or mixed up its
  // channel would show.
  EXPECT_GT(serial.largest_change[0], 10.0f);
  EXPECT_GT(serial.largest_change[1], 10.0f);
  ASSERT_EQ(serial.bits.size(), split.bits.size());
  EXPECT_TRUE(serial.bits == split.bits);
}

}  // namespace
}  // namespace kalvora
