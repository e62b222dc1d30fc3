#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "composite_rig.h"

namespace kalvora {
namespace {

using test::CompositeRig;
using test::music_like;

// Runs channel jobs (40) and stereo-stage jobs (41) on threads of their own;
// an `asleep` worker takes a job but never begins it, so its caller takes it
// back.
class StereoJobs final : public SplitJobs {
 public:
  bool start(int32_t worker, int32_t job) override {
    if (refuse) return false;
    ++started[job == 41 ? 1 : 0];
    if (asleep) return true;
    threads[static_cast<size_t>(worker)] = std::thread([this, worker, job] {
      if (job == 41) {
        clip->run_stereo_stage_job();
      } else {
        clip->run_channel_job(worker);
      }
    });
    return true;
  }
  void wait(int32_t worker) override {
    EXPECT_FALSE(asleep) << "a job taken back is not waited for";
    if (threads[static_cast<size_t>(worker)].joinable()) threads[static_cast<size_t>(worker)].join();
  }
  bool take_back(int32_t /*worker*/) override {
    if (asleep) ++taken_back;
    return asleep;
  }

  Clip* clip = nullptr;
  bool refuse = false;
  bool asleep = false;
  int taken_back = 0;
  std::array<int, 2> started{};
  std::array<std::thread, 8> threads;
};

// `single_sideband_type` 0 keeps both sidebands; 1 to 4 set the encoder's
// single-sideband mode with that type.
std::vector<float> clip_composite_block(StereoJobs* jobs, bool oversample, bool not_for_low, bool mask = false,
                                  bool bass_protection = false, void (*configure)(ClipperSettings&) = nullptr,
                                  int32_t single_sideband_type = 0, bool use_workers = true) {
  CompositeRig rig(jobs);
  rig.mpx->ssb_mode = single_sideband_type > 0 ? 1 : 0;
  if (single_sideband_type > 0) rig.mpx->ssb_type = single_sideband_type;
  rig.clip.settings->advanced_bass_protection = bass_protection ? 1 : 0;
  if (configure) configure(*rig.clip.settings);
  rig.mpx->mask_enabled = mask ? 1 : 0;
  if (jobs) jobs->clip = rig.clip.clip.get();
  rig.clip.clip->use_workers = use_workers ? 1 : 0;
  rig.clip.settings->composite_not_for_low_frequencies = not_for_low ? 1 : 0;
  rig.clip.load(0, [](int t) { return music_like(t, 50000.0f, CompositeRig::kRate, 0); });
  rig.clip.load(1, [](int t) { return music_like(t, 30000.0f, CompositeRig::kRate, 1); });
  rig.run(oversample);
  rig.run(oversample);
  return rig.clip.output;
}

TEST(ClipStereoStageThreads, SplitStepsOnTheWorkerMatchOneThreadBitForBit) {
  for (const bool oversample : {false, true}) {
    for (const bool not_for_low : {true, false}) {
      SCOPED_TRACE(testing::Message() << oversample << not_for_low);
      const std::vector<float> serial = clip_composite_block(nullptr, oversample, not_for_low);
      StereoJobs jobs;
      EXPECT_EQ(clip_composite_block(&jobs, oversample, not_for_low), serial);
      EXPECT_GT(jobs.started[1], 0) << "the stereo stage handed halves to worker 1";
      StereoJobs dead;
      dead.refuse = true;
      EXPECT_EQ(clip_composite_block(&dead, oversample, not_for_low), serial)
          << "a worker that cannot run leaves its half to the calling thread";
      StereoJobs late;
      late.asleep = true;
      EXPECT_EQ(clip_composite_block(&late, oversample, not_for_low), serial)
          << "a half its worker has not begun is run on the calling thread";
      EXPECT_EQ(late.taken_back, late.started[0] + late.started[1]) << "every job is taken back, none waited for";
      EXPECT_GT(late.started[1], 0);
    }
  }
}

// One processor (or multicore switched off) runs the chain without workers:
// the composite passes must still split the block as two processors do, for
// every sideband form, or the written multiplex would depend on the machine.
TEST(ClipStereoStageThreads, WithoutWorkersTheCompositeIsTheSameAsWithThem) {
  for (const int32_t type : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(type);
    const std::vector<float> serial = clip_composite_block(nullptr, true, true, false, false, nullptr, type);
    StereoJobs jobs;
    EXPECT_EQ(clip_composite_block(&jobs, true, true, false, false, nullptr, type, false), serial);
    EXPECT_EQ(jobs.started[0] + jobs.started[1], 0) << "no worker is asked without workers";
    EXPECT_EQ(clip_composite_block(&jobs, true, true, true, false, nullptr, type, false),
              clip_composite_block(nullptr, true, true, true, false, nullptr, type))
        << "with the mask steps";
  }
}

// The filter single-sideband types: "Optimal" and "Steep Optimal" filter the
// halves of a split pass on two threads (both reading masks built before),
// "Standard" runs its composite passes on the whole block and gives the
// worker each pass's second channel to raise and lower; either way the
// result does not depend on the worker.
TEST(ClipStereoStageThreads, FilteredSidebandPassesMatchOneThread) {
  const std::vector<float> both_sidebands = clip_composite_block(nullptr, true, true);
  for (const int32_t type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    const std::vector<float> serial = clip_composite_block(nullptr, true, true, false, false, nullptr, type);
    EXPECT_NE(serial, both_sidebands) << "the sideband filter ran";
    StereoJobs jobs;
    EXPECT_EQ(clip_composite_block(&jobs, true, true, false, false, nullptr, type), serial);
    EXPECT_GT(jobs.started[1], 0) << "the worker took part";
    StereoJobs dead;
    dead.refuse = true;
    EXPECT_EQ(clip_composite_block(&dead, true, true, false, false, nullptr, type), serial);
  }
}

TEST(ClipStereoStageThreads, MaskStepsSplitOverTwoThreadsMatchOneThread) {
  const std::vector<float> serial = clip_composite_block(nullptr, true, true, true);
  StereoJobs jobs;
  EXPECT_EQ(clip_composite_block(&jobs, true, true, true), serial);
  EXPECT_NE(clip_composite_block(nullptr, true, true, false), serial) << "the mask steps ran";
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

TEST(ClipStereoStageThreads, StereoBassProtectionOnTheWorkerMatchesOneThread) {
  for (const bool not_for_low : {true, false}) {
    const std::vector<float> serial = clip_composite_block(nullptr, false, not_for_low, false, true);
    StereoJobs jobs;
    EXPECT_EQ(clip_composite_block(&jobs, false, not_for_low, false, true), serial) << not_for_low;
  }
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// The L-R asymmetry runs (quadrature only, split without a merge) and the
// demodulated-peaks clip of the 16x pass, on the worker and on one thread.
TEST(ClipStereoStageThreads, AsymmetryRunsAndDemodulatedPeaksMatchOneThread) {
  auto configure = [](ClipperSettings& s) {
    s.composite_allow_lr_asymmetry = 1;
    s.composite_asymmetry_extra_steps = 3;
    s.composite_asymmetry_max_level = 0.1f;
    s.composite_clip_demodulated_peaks = 1;
    s.composite_clip_demodulated_at = 1.0f;
  };
  for (const bool not_for_low : {true, false}) {
    SCOPED_TRACE(not_for_low);
    const std::vector<float> serial = clip_composite_block(nullptr, true, not_for_low, false, false, configure);
    for (float v : serial) ASSERT_TRUE(std::isfinite(v));
    StereoJobs jobs;
    EXPECT_EQ(clip_composite_block(&jobs, true, not_for_low, false, false, configure), serial);
    EXPECT_GT(jobs.started[1], 0);
    StereoJobs dead;
    dead.refuse = true;
    EXPECT_EQ(clip_composite_block(&dead, true, not_for_low, false, false, configure), serial);
    EXPECT_NE(clip_composite_block(nullptr, true, not_for_low), serial) << "the switches changed the clip";
  }
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// The pre-limiter of the stereo stage splits and composes each channel on
// its own thread around its composite clips; the highs-vs-bass band limit
// and the warm-up's low-band restore of the bass protection do the same.
TEST(ClipStereoStageThreads, PrelimiterAndBandStepsOnTheWorkerMatchOneThread) {
  auto prelimit = [](ClipperSettings& s) {
    s.pre_limiter_enabled = 1;
    s.pre_limiter_level_clipping = 0.8f;
  };
  auto monitored = [](ClipperSettings& s) {
    s.pre_limiter_enabled = 1;
    s.pre_limiter_level_clipping = 0.8f;
    s.pre_limiter_monitor_output = 1;
  };
  for (auto configure : {+prelimit, +monitored}) {
    for (const bool bass_protection : {false, true}) {
      SCOPED_TRACE(testing::Message() << (configure == +monitored) << bass_protection);
      const std::vector<float> serial = clip_composite_block(nullptr, true, true, false, bass_protection, configure);
      const std::vector<float> plain = clip_composite_block(nullptr, true, true, false, bass_protection);
      EXPECT_NE(serial, plain) << "the pre-limiter ran";
      StereoJobs jobs;
      EXPECT_EQ(clip_composite_block(&jobs, true, true, false, bass_protection, configure), serial);
      StereoJobs dead;
      dead.refuse = true;
      EXPECT_EQ(clip_composite_block(&dead, true, true, false, bass_protection, configure), serial);
    }
  }
}

}  // namespace
}  // namespace kalvora
