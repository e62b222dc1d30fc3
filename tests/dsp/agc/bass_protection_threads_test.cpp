// The bass protection's channels on two lanes give the same bits as on the
// calling thread alone, with and without the deep-bass curve and the second
// step, with the spectral filter's frames and without them (no scratch
// buffers), also when the worker refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"
#include "dsp/agc/bass_protection.h"
#include "platform/fft.h"
#include "settings/dynamics_group_settings.h"
#include "stage/scratch_pool.h"
#include "stage/stage_workspace.h"
#include "support/signals.h"
#include "support/threaded_lanes.h"

namespace kalvora {
namespace {

using test::Lanes;

struct ProtectionCase {
  const char* name;
  float deep_bass_boost;
  uint8_t two_steps;
  // False leaves the context's scratch pool null, which makes the spectral filter go without its
  // frames.
  bool pool;
};

struct ProtectionRun {
  std::vector<float> output;
  int32_t started = 0;
  double changed = 0.0;  // summed magnitude of what the stage changed
};

// Runs five overlapping blocks through a newly built stage, so filter history builds up within a
// run but never leaks into the next one. Two runs of the same case differ in their lanes alone.
ProtectionRun run_protection(Lanes lanes, const ProtectionCase& c) {
  init_fft_tables();
  test::ThreadWorkspaces workspaces;
  auto pool = std::make_unique<ScratchPool>();
  BassProtectionSettings settings;
  settings.enabled = 1;
  settings.clip_level = 60.0f;
  settings.deep_bass_boost = c.deep_bass_boost;
  settings.two_steps = c.two_steps;
  test::LevelRig rig(4096, 1024, 44100.0f);
  rig.context.scratch_pool = c.pool ? pool.get() : nullptr;
  auto stage = std::make_unique<BassProtection>(workspaces.all[0], nullptr, &settings);
  stage->drive_offset = 0.5f;
  test::ThreadedLanes jobs([&stage](int32_t lane) { stage->run_lane_job(lane); });
  // Set before the first block, so lane 1 is refused from the start and its channel has to be done
  // without the worker.
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  stage->use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  stage->use_workers = true;

  // Loud music-like stereo with its own bass in each channel.
  const std::vector<float> music = test::music_like(1.0, 44100, 4);
  std::vector<float> input(2 * 4096), output(2 * 4096);
  ProtectionRun run;
  for (int32_t b = 0; b < 5; ++b) {
    for (int32_t i = 0; i < 2 * 4096; ++i) {
      // Time in pairs: i / 2 gives both channels of a pair the same t, and the step of 3072 is the
      // 4096 frames less the overlap of 1024, so the sines run on in phase from block to block.
      const double t = static_cast<double>(b * 3072 + i / 2);
      // The odd (right) samples get twice the left's frequency, about 86 Hz against 43 Hz at 44.1
      // kHz. With unequal channels, a lane that worked on the wrong one shows up in the output.
      input[i] = static_cast<float>(22000.0 * music[(static_cast<size_t>(b) * 6144 + i) % music.size()] +
                                    9000.0 * std::sin(0.0061 * t * (1 + (i & 1))));
    }
    // The stage gets a writable input pointer, so the change is measured against a copy.
    const std::vector<float> before = input;
    stage->process(&rig.context, nullptr, input.data(), output.data());
    for (size_t i = 0; i < output.size(); ++i) run.changed += std::fabs(output[i] - before[i]);
    run.output.insert(run.output.end(), output.begin(), output.end());
  }
  run.started = jobs.started;
  return run;
}

TEST(BassProtectionLanes, ChannelsOnTwoLanesMatchOneThread) {
  const ProtectionCase cases[] = {{"plain", 0.0f, 0, true},
                                  {"deep bass curve", 40.0f, 0, true},
                                  {"second step", 0.0f, 1, true},
                                  {"deep bass curve and second step", 40.0f, 1, true},
                                  {"no scratch for the filter's frames", 40.0f, 1, false}};
  for (const ProtectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProtectionRun serial = run_protection(Lanes::kNone, c);
    const ProtectionRun threaded = run_protection(Lanes::kThreads, c);
    EXPECT_EQ(threaded.started, 5 * 2) << "the split and the finish each hand worker 1 its channel";
    // Exact comparison without tolerance; a NaN in either run fails it too.
    EXPECT_EQ(threaded.output, serial.output);
    EXPECT_EQ(run_protection(Lanes::kThreadsRefused, c).output, serial.output);
    // Equal outputs prove little if the settings leave the signal alone, so the serial run must
    // have altered it.
    EXPECT_GT(serial.changed, 1000.0) << "the stage changed the block";
  }
}

}  // namespace
}  // namespace kalvora
