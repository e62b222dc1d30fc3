#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "clip_rig.h"
#include "dsp/clipper/clip.h"
#include "stage/split_jobs.h"

namespace kalvora {
namespace {

using test::ClipRig;
using test::music_like;

// Runs every started channel job on a thread of its own; workers listed in
// `refused` will not take a job, as a worker that died.
class ThreadedJobs final : public SplitJobs {
 public:
  bool start(int32_t worker, int32_t job) override {
    ++started_jobs;
    EXPECT_EQ(job, 40);
    if (refused[static_cast<size_t>(worker)]) return false;
    threads[static_cast<size_t>(worker)] = std::thread([this, worker] { clip->run_channel_job(worker); });
    return true;
  }
  void wait(int32_t worker) override { threads[static_cast<size_t>(worker)].join(); }

  Clip* clip = nullptr;
  std::array<bool, 8> refused{};
  std::array<std::thread, 8> threads;
  int started_jobs = 0;
};

std::vector<float> clip_four_channels(SplitJobs* jobs, Clip** clip_slot, bool use_workers, bool oversample) {
  ClipRig rig(12, 44100.0f, jobs);
  if (clip_slot) *clip_slot = rig.clip.get();
  rig.clip->use_workers = use_workers ? 1 : 0;
  rig.settings->advanced_bass_protection = 1;  // its carried state splits by channel too
  rig.clip->clip_factor_pos = 0.95f;           // channel 0 clips asymmetrically, the others follow unless unity
  for (int32_t c = 0; c < 4; ++c)
    rig.load(c, [c](int t) { return music_like(t, 30000.0f + 15000.0f * c, 44100.0f, c); });
  // Two blocks, so state carried between blocks is covered too.
  rig.run(4, false, oversample);
  rig.run(4, false, oversample);
  return rig.output;
}

TEST(ClipThreads, ChannelJobsOnWorkersMatchOneThreadBitForBit) {
  for (const bool oversample : {false, true}) {
    const std::vector<float> serial = clip_four_channels(nullptr, nullptr, true, oversample);
    ThreadedJobs jobs;
    const std::vector<float> split = clip_four_channels(&jobs, &jobs.clip, true, oversample);
    EXPECT_EQ(jobs.started_jobs, 6);
    EXPECT_EQ(split, serial);

    ThreadedJobs off;
    EXPECT_EQ(clip_four_channels(&off, &off.clip, false, oversample), serial);
    EXPECT_EQ(off.started_jobs, 0) << "use_workers off keeps every channel here";

    ThreadedJobs dead;
    dead.refused[2] = true;
    EXPECT_EQ(clip_four_channels(&dead, &dead.clip, true, oversample), serial)
        << "a channel whose worker cannot run is clipped on the calling thread";
  }
}

}  // namespace
}  // namespace kalvora
