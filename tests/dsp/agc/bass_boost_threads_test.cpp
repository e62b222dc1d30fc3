// The bass boost's channels on two lanes give the same bits and meters as on
// the calling thread alone, in each of its ways (the whole bass replaced,
// louder peaks preserved, the difference alone, a short block worked on with
// its mirror), also when the worker refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "dsp/agc/bass_boost.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"
#include "stage/stage_workspace.h"
#include "support/signals.h"
#include "support/threaded_lanes.h"

namespace kalvora {
namespace {

using test::Lanes;

struct BoostCase {
  const char* name;
  int32_t frames;
  float strength;
  uint8_t preserve;
  uint8_t difference;
};

// Results of one run, kept so that runs on different lanes can be compared value for value.
struct BoostRun {
  std::vector<float> output;
  // Four values per block: left input, left output, right input, right output; 24 over the six
  // blocks.
  std::vector<float> meters;
  int32_t started = 0;
  double changed = 0.0;  // summed magnitude of what the stage changed
};

// Each call builds its own stage, workspaces and rig, so no state carries over between lane
// setups; for a given case the input is identical and just the lanes differ.
BoostRun run_boost(Lanes lanes, const BoostCase& c) {
  init_fft_tables();
  test::ThreadWorkspaces workspaces;
  BassBoostSettings settings;
  settings.enabled = 1;
  settings.strength = c.strength;
  settings.drive = 0.9f;
  settings.input_lowpass_start = 99.0f;
  settings.input_lowpass_end = 149.0f;
  settings.output_lowpass_start = 207.0f;
  settings.output_lowpass_end = 275.0f;
  settings.preserve_louder_peaks = c.preserve;
  settings.difference = c.difference;
  test::LevelRig rig(c.frames, c.frames / 4, 44100.0f);
  auto boost = std::make_unique<BassBoost>(workspaces.all[0], nullptr, &settings);
  boost->clip_level = 12000.0f;
  // Declared after the stage and so destroyed before it: the job holds the stage by reference.
  test::ThreadedLanes jobs([&boost](int32_t lane) { boost->run_lane_job(lane); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  // A null job pointer makes the reference run on the calling thread.
  boost->use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  boost->use_workers = true;

  const std::vector<float> music = test::music_like(1.0, 44100, 9);
  std::vector<float> block(2 * static_cast<size_t>(c.frames));
  BoostRun run;
  // Blocks start three quarters of a block apart, matching the rig's quarter overlap: 4096 frames
  // are 8192 floats, so the step is 6144 floats or 3072 pairs. The even step keeps left samples on
  // the left.
  for (int32_t b = 0; b < 6; ++b) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = 30000.0f * music[(static_cast<size_t>(b) * block.size() * 3 / 4 + i) % music.size()];
    // The stage works in place, so the input must be copied first to measure the change.
    const std::vector<float> before = block;
    boost->process(&rig.context, nullptr, block.data());
    for (size_t i = 0; i < block.size(); ++i) run.changed += std::fabs(block[i] - before[i]);
    run.output.insert(run.output.end(), block.begin(), block.end());
    for (int ch = 0; ch < 2; ++ch)
      run.meters.insert(run.meters.end(), {boost->input_recent[ch], boost->output_recent[ch]});
  }
  run.started = jobs.started;
  return run;
}

TEST(BassBoostLanes, ChannelsOnTwoLanesMatchOneThread) {
  const BoostCase cases[] = {{"whole bass replaced", 4096, 1.0f, 0, 0},
                             {"louder peaks preserved", 4096, 1.63f, 1, 0},
                             {"difference", 2048, 1.63f, 1, 1},
                             {"short block with its mirror", 512, 1.3f, 1, 0}};
  for (const BoostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BoostRun serial = run_boost(Lanes::kNone, c);
    const BoostRun threaded = run_boost(Lanes::kThreads, c);
    // One start per block; without this count the comparison below would also pass if the worker
    // never ran.
    EXPECT_EQ(threaded.started, 6);
    EXPECT_EQ(threaded.output, serial.output);
    EXPECT_EQ(threaded.meters, serial.meters);
    EXPECT_EQ(run_boost(Lanes::kThreadsRefused, c).output, serial.output);
    // Guards against an empty match: a stage that passed its input through would agree on every
    // lane setup.
    EXPECT_GT(serial.changed, 1000.0) << "the stage changed the block";
  }
}

}  // namespace
}  // namespace kalvora
