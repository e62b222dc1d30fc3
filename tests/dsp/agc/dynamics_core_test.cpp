#include "dsp/agc/dynamics_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "agc_rig.h"

namespace kalvora {
namespace {

using test::LevelRig;

// Constant amplitude on both channels: every chunk has the same energy.
std::vector<float> dc_block(int32_t frames, float a) { return std::vector<float>(2 * static_cast<size_t>(frames), a); }

// Level the core measures for a constant block of `frames` pairs as one
// window (chunk energies start at 1).
double dc_level(int32_t frames, double a) {
  const int32_t chunks = frames / 256;
  const double etot = 1.0 + chunks * (1.0 + 256.0 * a * a);
  return 3.2998314 * std::sqrt(etot / frames);
}

std::unique_ptr<DynamicsCore> make_core() { return std::make_unique<DynamicsCore>(StageWorkspace{}); }

// Runs `blocks` blocks and returns the output/input ratio at the middle of
// the last block, channel 0.
float settled_ratio(DynamicsCore& core, LevelRig& rig, int32_t frames, float a, int blocks, float blend = 0.0f,
                    bool harmonic = false) {
  const std::vector<float> in = dc_block(frames, a);
  std::vector<float> out(in.size());
  for (int b = 0; b < blocks; ++b) core.process(rig.context, in.data(), in.data(), out.data(), frames, blend, harmonic);
  return out[frames] / in[frames];
}

TEST(DynamicsCoreTest, FlatWindowsAtZeroOverlap) {
  LevelRig rig(1024);
  EXPECT_FLOAT_EQ(rig.masks->inverse_soft_window[100], 1.0f);
  EXPECT_FLOAT_EQ(rig.masks->input_window[100], 1.0f);
}

// With the reset settings the soft ceiling reaches 1 at twice the target, so
// a level up to half of 32767 passes untouched and a louder one settles at
// x (2 - x) with x = T / level / 2. Blocks of 4096 pairs: shorter windows
// add a level-history weight of (4096 / n)^(1/16).
TEST(DynamicsCoreTest, ResetSettingsPassUpToHalfTheTarget) {
  struct Case {
    float amplitude;
    bool unity;
  };
  const int32_t frames = 4096;
  for (const Case c : {Case{1000.0f, true}, Case{4960.0f, true}, Case{6000.0f, false}, Case{12000.0f, false}}) {
    SCOPED_TRACE(c.amplitude);
    LevelRig rig(frames);
    auto core = make_core();
    const double level = dc_level(frames, c.amplitude);
    ASSERT_EQ(c.unity, level <= 0.5 * 32767);
    const float ratio = settled_ratio(*core, rig, frames, c.amplitude, 200);
    if (c.unity) {
      EXPECT_EQ(ratio, 1.0f);
    } else {
      const double x = std::min(32767.0 / level / 2.0, 1.0);
      EXPECT_NEAR(ratio, x * (2.0 - x), 2e-3);
    }
    EXPECT_LE(core->peak_gain[0], 1.0f);
  }
}

// A level exactly at the target: G = 1 under the hard ceiling, 0.75 under
// the soft one.
TEST(DynamicsCoreTest, LevelAtTargetHardAndSoftCeiling) {
  const int32_t frames = 4096;
  const float a = 6000.0f;
  const int32_t target = static_cast<int32_t>(std::lround(dc_level(frames, a)));
  for (const uint8_t soft : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int{soft});
    LevelRig rig(frames);
    auto core = make_core();
    core->target_level[0] = core->target_level[1] = target;
    core->soft_ceiling = soft;
    EXPECT_NEAR(settled_ratio(*core, rig, frames, a, 200), soft ? 0.75f : 1.0f, 2e-3);
  }
}

// The blend forms map the same computed gain g: linear b + (1 - b) g,
// harmonic 1 / ((1 - b) / g + b); a blend of 1 leaves the input unchanged.
TEST(DynamicsCoreTest, BlendFormsMapTheComputedGain) {
  const int32_t frames = 1024;
  const float a = 12000.0f;
  LevelRig rig(frames);
  auto plain = make_core();
  const double g = settled_ratio(*plain, rig, frames, a, 100);
  ASSERT_LT(g, 0.9);
  // Short windows weigh the level by (4096 / 1024)^(1/16).
  const double x = std::min(32767.0 / (dc_level(frames, a) * std::pow(4.0, 1.0 / 16.0)) / 2.0, 1.0);
  EXPECT_NEAR(g, x * (2.0 - x), 2e-3);
  struct Case {
    float blend;
    bool harmonic;
    double expected;
  };
  const Case cases[] = {
      {0.0005f, false, g},  // below the threshold: no blend
      {0.25f, false, 0.25 + 0.75 * g},
      {0.25f, true, 1.0 / (0.75 / g + 0.25)},
      {1.0f, false, 1.0},
      {1.0f, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blend);
    auto core = make_core();
    EXPECT_NEAR(settled_ratio(*core, rig, frames, a, 100, c.blend, c.harmonic), c.expected, 1e-5);
    EXPECT_FLOAT_EQ(core->gain[0], plain->gain[0]);  // the state evolves as without blend
  }
}

// 4096 pairs in windows of 1024: 7 windows (starts 0 to 3072 by 512), both
// targets corrected by 1.135.
TEST(DynamicsCoreTest, WindowedBlockRunsSevenWindows) {
  const int32_t frames = 4096;
  LevelRig rig(frames);
  auto core = make_core();
  core->window_length = 1024;
  const std::vector<float> in = dc_block(frames, 100.0f);
  std::vector<float> out(in.size());
  core->process(rig.context, in.data(), in.data(), out.data(), frames, 0.0f, false);
  EXPECT_FLOAT_EQ(core->effective_target[0], 32767.0f * 1.135f);
  for (int w = 0; w < DynamicsCore::kMaxWindows; ++w) EXPECT_EQ(core->window_gain[w][0], w < 7 ? 1.0f : 0.0f) << w;
  for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i]) << i;
}

// A detector-only call moves the gain state exactly like a call with
// buffers and leaves peak_gain alone.
TEST(DynamicsCoreTest, DetectorOnlyCallAdvancesStateAlike) {
  const int32_t frames = 2048;
  LevelRig rig(frames, 512);
  auto full = make_core();
  auto side = make_core();
  for (auto* c : {full.get(), side.get()}) {
    c->window_length = 1024;
    c->dual_gain = 1;
  }
  std::vector<float> out(2 * frames);
  for (int b = 0; b < 20; ++b) {
    const std::vector<float> in = dc_block(frames, 3000.0f + 1000.0f * (b % 7));
    full->process(rig.context, in.data(), in.data(), out.data(), frames, 0.0f, false);
    side->process(rig.context, in.data(), nullptr, nullptr, frames, 0.0f, false);
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(full->gain[c], side->gain[c]);
    EXPECT_EQ(full->fast_gain[c], side->fast_gain[c]);
    EXPECT_EQ(full->combined_gain[c], side->combined_gain[c]);
    EXPECT_EQ(side->peak_gain[c], 0.0f);
  }
  EXPECT_LT(full->combined_gain[0], 1.0f);
}

// Mid/side: every applied gain is capped at 0.5; digital silence has
// unbounded chunk ceilings, which must not turn into NaN on short windows
// (the chunk multiplier is 0 there).
TEST(DynamicsCoreTest, MidSideCapsAndSilenceStaysFinite) {
  for (const int32_t frames : {512, 2048}) {
    SCOPED_TRACE(frames);
    LevelRig rig(frames);
    auto core = make_core();
    core->mid_side = 1;
    std::vector<float> silence(2 * frames, 0.0f), out(2 * frames, 7.0f);
    core->process(rig.context, silence.data(), silence.data(), out.data(), frames, 0.0f, false);
    for (float v : out) ASSERT_EQ(v, 0.0f);
    for (int c = 0; c < 2; ++c) ASSERT_TRUE(std::isfinite(core->combined_gain[c]));
    const std::vector<float> in = dc_block(frames, 100.0f);
    core->process(rig.context, in.data(), in.data(), out.data(), frames, 0.0f, false);
    for (float v : out) ASSERT_FLOAT_EQ(v, 50.0f);
    EXPECT_FLOAT_EQ(core->peak_gain[0], 0.5f);
  }
}

// A fall sets hold, progress 0 and speed 2; the next window's release then
// starts from progress 0.
TEST(DynamicsCoreTest, GainFallStartsReleaseOver) {
  const int32_t frames = 1024;
  LevelRig rig(frames);
  auto core = make_core();
  const std::vector<float> loud = dc_block(frames, 15000.0f), quiet = dc_block(frames, 100.0f);
  std::vector<float> out(loud.size());
  core->process(rig.context, loud.data(), loud.data(), out.data(), frames, 0.0f, false);
  EXPECT_EQ(core->hold[0], 1);
  EXPECT_EQ(core->release_progress[0], 0.0f);
  EXPECT_EQ(core->release_speed[0], 2.0f);
  const float fallen = core->gain[0];
  core->process(rig.context, quiet.data(), quiet.data(), out.data(), frames, 0.0f, false);
  EXPECT_EQ(core->hold[0], 0);
  EXPECT_GT(core->gain[0], fallen);
  EXPECT_GT(core->release_progress[0], 0.0f);
  EXPECT_LE(core->release_progress[0], 1.0f);
}

// The reset clears the previous detector: the overlap region is then
// measured against silence, so a reset core and a fresh core agree.
TEST(DynamicsCoreTest, ResetForgetsThePreviousBlock) {
  const int32_t frames = 1024;
  LevelRig rig(frames, 256);
  auto used = make_core();
  auto fresh = make_core();
  const std::vector<float> loud = dc_block(frames, 15000.0f), mid = dc_block(frames, 7000.0f);
  std::vector<float> a(loud.size()), b(loud.size());
  used->process(rig.context, loud.data(), loud.data(), a.data(), frames, 0.0f, false);
  used->reset();
  used->process(rig.context, mid.data(), mid.data(), a.data(), frames, 0.0f, false);
  fresh->process(rig.context, mid.data(), mid.data(), b.data(), frames, 0.0f, false);
  EXPECT_EQ(a, b);
}


// A steady 1 kHz tone held by the gain's peak ceiling (no headroom, a slow
// attack leaving the gain above it), in blocks as the chain frames them:
// the input window applied, each block half a block on. The ceiling leaves
// the same gain over the block's last chunk as over its first, where the
// tail's detector, which leaves the window partly in, heard the last chunks
// low and let the ceiling rise there by 7 % (a flutter at the block rate);
// and it still holds the tone's level: a tone 10 dB louder comes out as
// loud.
TEST(DynamicsCoreTest, PeakCeilingHoldsASteadyToneEvenlyOverTheBlock) {
  struct Geometry {
    int32_t frames;
    int32_t overlap;
  };
  for (const Geometry geometry : {Geometry{1024, 512}, Geometry{4096, 2048}}) {
    const int32_t frames = geometry.frames;
    const int32_t hop = frames - geometry.overlap;
    SCOPED_TRACE(frames);
    LevelRig rig(frames, geometry.overlap);
    const float* window = rig.masks->input_window;
    double held[2] = {};
    for (int loud = 0; loud < 2; ++loud) {
      const double amplitude = loud ? 200000.0 : 200000.0 / std::sqrt(10.0);
      auto core = make_core();
      core->attack_rate = 0.00002f;
      core->headroom[0] = core->headroom[1] = 1.0f;
      std::vector<float> in(2 * static_cast<size_t>(frames)), out(in.size());
      // Applied gain over one chunk of the last block (channel 0).
      auto chunk_gain = [&](int32_t k) {
        double heard = 0.0, kept = 0.0;
        for (int32_t j = k * 256; j < (k + 1) * 256; ++j) {
          heard += static_cast<double>(in[2 * j]) * in[2 * j];
          kept += static_cast<double>(out[2 * j]) * in[2 * j];
        }
        return kept / heard;
      };
      for (int b = 0; b < 24; ++b) {
        for (int32_t j = 0; j < frames; ++j) {
          const double t = static_cast<double>(b) * hop + j;
          in[2 * j] = in[2 * j + 1] =
              static_cast<float>(window[j] * amplitude * std::sin(2.0 * M_PI * 1000.0 * t / 44100.0));
        }
        core->process(rig.context, in.data(), in.data(), out.data(), frames, 0.0f, false);
      }
      ASSERT_GT(core->gain[0], 1.2f * chunk_gain(0)) << "the ceiling, not the gain, holds the tone";
      EXPECT_NEAR(chunk_gain(frames / 256 - 1) / chunk_gain(0), 1.0, 0.003);
      held[loud] = amplitude * chunk_gain(0);
    }
    EXPECT_NEAR(20.0 * std::log10(held[1] / held[0]), 0.0, 0.5);
  }
}

}  // namespace
}  // namespace kalvora
