/*
 * Runs the same two overlapping stereo blocks through the bass protection step twice, once with
 * its per-channel jobs on one thread and once with channel 1 on a second thread, and requires
 * equal samples. The host records which jobs it was given, so the test also proves that the
 * threaded path was really taken for each expected job.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "clip_rig.h"
#include "dsp/clipper/channel_clip_kernels.h"
#include "dsp/clipper/stereo_bass_protection.h"

namespace kalvora {
namespace {

constexpr float kThreadsTwoPi = 6.2831853f;

// Clips each channel alone; with `threaded` the per-channel jobs give
// channel 1 to a thread of its own while channel 0 runs here.
class WorkerHost final : public StereoBandHost {
 public:
  WorkerHost(int n, bool threaded) : n_(n), threaded_(threaded) {}
  void composite_clip(float* const p[2], const float* w, const float*, float level, bool) override {
    for (int c = 0; c < 2; ++c) clip_envelope(p[c], w, n_, 1, level, ClipFactors{});
  }
  // The third argument is ignored by composite_clip, so passing w there is only a filler.
  void composite_clip_16x(float* const p[2], const float* w) override { composite_clip(p, w, w, 32768.0f, true); }
  void composite_clip_shaped(float* const p[2], const float* w, const float*, float level, float, bool, int, float,
                             float, bool) override {
    composite_clip(p, w, w, level, true);
  }
  void run_channels(int job, StereoChannelTask& task) override {
    // Recorded on the calling thread before a worker exists, so the set needs no lock.
    jobs.insert(job);
    if (!threaded_) {
      // The qualified name bypasses virtual dispatch; a plain call would recurse into this
      // override.
      StereoBandHost::run_channels(job, task);
      return;
    }
    // The lambda holds task by reference, so the join must come before returning. Both channels
    // run at once and must not write to shared data.
    std::thread worker([&task] { task.run(1); });
    task.run(0);
    worker.join();
  }
  std::set<int> jobs;

 private:
  int n_;
  bool threaded_;
};

// Builds all state anew, so the serial and threaded runs start alike. Both channels link to the
// same bin_limits, curve and allowance, which a channel job may therefore only read; protection,
// flags and levels are separate.
std::vector<float> protect_two_blocks(bool threaded, std::set<int>* jobs) {
  constexpr int kOrder = 12;
  constexpr int n = 1 << kOrder;
  test::ClipRig rig(kOrder);
  const float* w = rig.masks->input_window;
  StereoBassProtection stereo;
  ChannelBassProtection states[2];
  std::vector<float> bin_limits(n + 2, 20000.0f), curve(n / 2 + 1, 1.0f), allowance(n / 2 + 1, 1.0f);
  std::vector<float> protection[2] = {std::vector<float>(n / 2 + 1), std::vector<float>(n / 2 + 1)};
  std::vector<uint8_t> flags[2] = {std::vector<uint8_t>(n / 2 + 1), std::vector<uint8_t>(n / 2 + 1)};
  BandLevels levels[2];
  ClipBassSettings s;
  s.strictness = 2;
  s.voice_vibrations = true;
  s.smooth_slope = true;
  s.highs_vs_bass_strictness = 3;
  const BassProtectionTables tables{w, rig.masks->inverse_window, rig.masks->shape_ratio_a, rig.context.overlap};
  std::vector<float> out;
  WorkerHost host(n, threaded);
  // The step and channel states live outside the loop, so block 1 also covers what block 0 leaves
  // behind.
  for (int block = 0; block < 2; ++block) {
    std::vector<float> frames[2] = {std::vector<float>(n + 2), std::vector<float>(n + 2)};
    for (int c = 0; c < 2; ++c) {
      states[c].set_geometry(kOrder, 44100.0f, rig.workspaces[c].fft_work_buffer);
      states[c].begin(s, tables,
                      {bin_limits.data(), curve.data(), allowance.data(), protection[c].data(), flags[c].data(),
                       &levels[c]});
      for (int i = 0; i < n; ++i) {
        // Blocks advance by half a frame: block 1 starts at sample 2048.
        const float t = static_cast<float>(i + block * n / 2) / 44100.0f;
        // Channel 0 gets 55 Hz and channel 1 gets 75 Hz, so swapped channels would show.
        frames[c][i] = w[i] * (40000.0f * std::sin(kThreadsTwoPi * (55.0f + 20.0f * c) * t) +
                               9000.0f * std::sin(kThreadsTwoPi * 1800.0f * t + c) +
                               5000.0f * std::sin(kThreadsTwoPi * 7500.0f * t));
      }
    }
    ChannelBassProtection* ch[2] = {&states[0], &states[1]};
    float* f[2] = {frames[0].data(), frames[1].data()};
    stereo.process(f, false, ch, StereoBassFlags{true, false, false}, StereoBassWindows{w, w}, host);
    for (int c = 0; c < 2; ++c) out.insert(out.end(), frames[c].begin(), frames[c].begin() + n);
  }
  if (jobs) *jobs = host.jobs;
  return out;
}

TEST(StereoBassProtectionThreads, ChannelJobsOnAWorkerMatchOneThreadBitForBit) {
  std::set<int> jobs;
  const std::vector<float> serial = protect_two_blocks(false, nullptr);
  const std::vector<float> split = protect_two_blocks(true, &jobs);
  // Compares by value, so a NaN in either run fails too.
  EXPECT_EQ(split, serial);
  // The whole set is compared: a job that is missing or added fails.
  EXPECT_EQ(jobs, (std::set<int>{StereoBandHost::kThreeBandJob, StereoBandHost::kBinClipJob,
                                 StereoBandHost::kChannelFinishJob, StereoBandHost::kBandStepJob}));
}

}  // namespace
}  // namespace kalvora
