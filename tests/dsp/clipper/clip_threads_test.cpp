#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
// `refused` will not take a job, as a worker that died, and those listed in
// `asleep` take it but never begin it, so their caller takes it back.
class ThreadedJobs final : public SplitJobs {
 public:
  bool start(int32_t worker, int32_t job) override {
    ++started_jobs;
    EXPECT_EQ(job, 40);
    if (refused[static_cast<size_t>(worker)]) return false;
    if (asleep[static_cast<size_t>(worker)]) return true;
    threads[static_cast<size_t>(worker)] = std::thread([this, worker] { clip->run_channel_job(worker); });
    return true;
  }
  void wait(int32_t worker) override {
    EXPECT_FALSE(asleep[static_cast<size_t>(worker)]) << "a job taken back is not waited for";
    if (threads[static_cast<size_t>(worker)].joinable()) threads[static_cast<size_t>(worker)].join();
  }
  bool take_back(int32_t worker) override {
    if (!asleep[static_cast<size_t>(worker)]) return false;
    ++taken_back;
    return true;
  }

  Clip* clip = nullptr;
  std::array<bool, 8> refused{};
  std::array<bool, 8> asleep{};
  std::array<std::thread, 8> threads;
  int started_jobs = 0;
  int taken_back = 0;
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

    ThreadedJobs late;
    late.asleep[1] = late.asleep[3] = true;
    EXPECT_EQ(clip_four_channels(&late, &late.clip, true, oversample), serial)
        << "a channel whose worker has not begun it is clipped on the calling thread";
    EXPECT_EQ(late.taken_back, 4) << "two channels in each of two blocks";
  }
}

struct BandPassPlanes {
  std::vector<float> signal;
  std::vector<float> reference;
};

// Two different channels against references 6 dB quieter, so each plane's
// band pass has work to do.
BandPassPlanes band_pass_two_planes(ThreadedJobs* jobs, bool use_workers, uint8_t single_stage) {
  ClipRig rig(12, 44100.0f, jobs);
  if (jobs) jobs->clip = rig.clip.get();
  rig.clip->use_workers = use_workers ? 1 : 0;
  BandPassPlanes p{std::vector<float>(2 * kPlaneStride, 0.0f), std::vector<float>(2 * kPlaneStride, 0.0f)};
  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t j = 0; j < rig.size(); ++j) {
      const float x = music_like(j, 30000.0f, 44100.0f, c) * rig.envelope()[j];
      p.signal[c * kPlaneStride + j] = x;
      p.reference[c * kPlaneStride + j] = 0.5f * x;
    }
  }
  rig.clip->preprocess(&rig.context, p.signal.data(), p.reference.data(), single_stage, 1.125f, 1.25f);
  return p;
}

float plane_peak(const std::vector<float>& planes, int32_t c) {
  float peak = 0.0f;
  for (int32_t j = 0; j < kPlaneStride; ++j) peak = std::max(peak, std::fabs(planes[c * kPlaneStride + j]));
  return peak;
}

TEST(ClipThreads, BandPassPlaneOnAWorkerMatchesOneThreadBitForBit) {
  for (const uint8_t single_stage : {1, 0}) {
    const BandPassPlanes serial = band_pass_two_planes(nullptr, true, single_stage);
    // The reference holds the signal to half its level (about 15000 at the
    // peak); a plane left untouched would keep its 30000.
    for (int32_t c = 0; c < 2; ++c) EXPECT_LT(plane_peak(serial.signal, c), 20000.0f) << c;

    ThreadedJobs jobs;
    const BandPassPlanes split = band_pass_two_planes(&jobs, true, single_stage);
    EXPECT_EQ(jobs.started_jobs, 1);
    EXPECT_EQ(split.signal, serial.signal) << "single stage " << int(single_stage);
    EXPECT_EQ(split.reference, serial.reference) << "the two-stage form leaves the reference as its spectrum";

    ThreadedJobs off;
    EXPECT_EQ(band_pass_two_planes(&off, false, single_stage).signal, serial.signal);
    EXPECT_EQ(off.started_jobs, 0);

    ThreadedJobs dead;
    dead.refused[1] = true;
    EXPECT_EQ(band_pass_two_planes(&dead, true, single_stage).signal, serial.signal)
        << "a plane whose worker cannot run is band-passed on the calling thread";
  }
}

// The stereo difference limit: both channels' resampling and band passes on
// their lanes, the pair's 4x passes in two halves.
std::vector<float> limit_wide_stereo(ThreadedJobs* jobs, bool use_workers, uint8_t limit_pass = 1) {
  ClipRig rig(12, 44100.0f, jobs);
  if (jobs) jobs->clip = rig.clip.get();
  rig.clip->use_workers = use_workers ? 1 : 0;
  rig.clip->stereo_limit_pass = limit_pass;
  rig.load(0, [](int t) { return music_like(t, 32000.0f, 44100.0f, 0); });
  rig.load(1, [](int t) { return -0.8f * music_like(t, 32000.0f, 44100.0f, 1); });
  rig.run(2, false, true);
  rig.run(2, false, true);
  return rig.output;
}

TEST(ClipThreads, StereoLimitLanesMatchOneThreadBitForBit) {
  const std::vector<float> serial = limit_wide_stereo(nullptr, true);
  ASSERT_NE(serial, limit_wide_stereo(nullptr, true, 0)) << "the limit has a wide pair to work on";

  ThreadedJobs jobs;
  EXPECT_EQ(limit_wide_stereo(&jobs, true), serial);
  // Per block: the channel step (1) and the pair step (2 halves) of 7 passes,
  // one more channel step, and the clip channel itself.
  EXPECT_EQ(jobs.started_jobs, 2 * (1 + 7 * 2 + 1));
  ThreadedJobs off;
  EXPECT_EQ(limit_wide_stereo(&off, false), serial);
  EXPECT_EQ(off.started_jobs, 0);
  ThreadedJobs dead;
  dead.refused[1] = true;
  EXPECT_EQ(limit_wide_stereo(&dead, true), serial) << "a lane whose worker cannot run runs on the calling thread";
}

}  // namespace
}  // namespace kalvora
