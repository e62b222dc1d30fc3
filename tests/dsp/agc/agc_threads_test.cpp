// The AGC's parts on two lanes (the bass and highs paths with their cores,
// each channel's extra bass and highs, the detector's weighting, the band
// splits, the band cores that follow band 2, the recombining splits): the
// same bits as on the calling thread alone with the plain stereo weighting,
// for two and three bands with and without the bass lock, also when the
// worker refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "dsp/agc/agc.h"
#include "platform/fft.h"
#include "settings/pre_compressor_settings.h"
#include "stage/stage_workspace.h"
#include "support/signals.h"
#include "support/threaded_lanes.h"

namespace kalvora {
namespace {

constexpr int32_t kFrames = 4096;
constexpr int32_t kOverlap = 1024;
constexpr int32_t kAgcBlocks = 6;
constexpr int kRate = 44100;

using test::Lanes;

struct AgcRun {
  std::vector<float> output;
  int32_t started = 0;
  int32_t weighting_started = 0;
  double gain_spread = 0.0;  // largest minus smallest reported peak gain over the blocks
};

// Music-like stereo near full scale, loud and then quiet, through both
// steps of the AGC with its extra bass and highs on.
AgcRun run_agc(Lanes lanes, int32_t bands, bool lock) {
  init_fft_tables();
  test::ThreadWorkspaces workspaces;
  PreCompressorSettings settings;
  settings.reset_defaults();
  settings.enabled = 1;
  settings.maximum_volume = 8000.0f;
  settings.attack_speed[1] = settings.attack_speed[2] = 0.0002f;
  settings.decay_speed[1] = settings.decay_speed[2] = 0.002f;
  settings.number_of_agc_bands = bands;
  settings.lock_bass_to_band2 = lock ? 0.5f : 0.0f;
  settings.new_style_bass_agc = 1;
  settings.new_style_highs_agc = 1;
  test::LevelRig rig(kFrames, kOverlap, float(kRate));
  auto agc = std::make_unique<Agc>(workspaces.all[0], nullptr, &settings);
  test::ThreadedLanes jobs([&agc](int32_t lane) { agc->run_lane_job(lane); });
  // The detector's weighting (with the female-voice allowance) splits its
  // channels as well, on the calling thread alone too.
  test::ThreadedLanes weighting([&agc](int32_t lane) { agc->sidechain_filter->run_lane_job(lane); });
  settings.louder_female_voices = 0.6f;
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = weighting.refused[1] = true;
  agc->use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  if (lanes != Lanes::kNone) agc->sidechain_filter->use_split_jobs(&weighting, 7, workspaces.all);
  agc->use_workers = true;

  const std::vector<float> music = test::music_like(1.0, kRate, 5);
  std::vector<float> block(2 * kFrames), combined(2 * kFrames), out(2 * kFrames);
  AgcRun run;
  float lowest = 1e30f, highest = 0.0f;
  for (int32_t b = 0; b < kAgcBlocks; ++b) {
    const float level = b < kAgcBlocks / 2 ? 30000.0f : 3000.0f;
    for (int32_t i = 0; i < 2 * kFrames; ++i)
      block[i] = level * music[(static_cast<size_t>(b) * 2 * (kFrames - kOverlap) + i) % music.size()];
    agc->process_input(&rig.context, nullptr, block.data(), block.data(), combined.data());
    agc->process(&rig.context, nullptr, combined.data(), combined.data(), out.data());
    run.output.insert(run.output.end(), combined.begin(), combined.end());
    run.output.insert(run.output.end(), out.begin(), out.end());
    const float peak = std::max(agc->core_peak_gain[0], agc->core_peak_gain[1]);
    lowest = std::min(lowest, peak);
    highest = std::max(highest, peak);
  }
  run.started = jobs.started;
  run.weighting_started = weighting.started;
  run.gain_spread = highest - lowest;
  return run;
}

TEST(AgcLanes, PartsOnTwoLanesMatchOneThread) {
  struct Case {
    int32_t bands;
    bool lock;
    // The paths twice, the channels' extra bass and highs and the merge;
    // with three bands the splits and late cores too.
    int32_t parts_per_block;
  };
  const Case cases[] = {{2, false, 4}, {2, true, 4}, {3, false, 6}, {3, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bands << " bands" << (c.lock ? ", bass lock" : ""));
    const AgcRun serial = run_agc(Lanes::kNone, c.bands, c.lock);
    const AgcRun threaded = run_agc(Lanes::kThreads, c.bands, c.lock);
    EXPECT_EQ(threaded.started, kAgcBlocks * c.parts_per_block);
    EXPECT_EQ(threaded.weighting_started, kAgcBlocks);
    EXPECT_EQ(threaded.output, serial.output);
    EXPECT_EQ(run_agc(Lanes::kThreadsRefused, c.bands, c.lock).output, serial.output);
    EXPECT_GT(serial.gain_spread, 0.0) << "the gains moved with the level";
  }
}

}  // namespace
}  // namespace kalvora
