// FM hiss removal along the stereo difference.

#include "dsp/repair/fm_hiss_remover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "repair_rig.h"
#include "settings/repair_group_settings.h"

namespace kalvora {
namespace {

using test::RepairRig;

// L = mid + side, R = mid - side, as interleaved pairs.
std::vector<float> hiss_signal(int64_t frames, float tone, float side_peak, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-side_peak, side_peak);
  std::vector<float> out(2 * frames);
  for (int64_t t = 0; t < frames; ++t) {
    const float mid = static_cast<float>(tone * std::sin(2 * std::numbers::pi * 440.0 * t / 44100.0));
    const float side = dist(gen);
    out[2 * t] = mid + side;
    out[2 * t + 1] = mid - side;
  }
  return out;
}

// Runs the stage over `blocks` blocks the way the chain hands them over and
// returns the last block as it came back, with what went in.
struct HissRun {
  std::vector<float> in;
  std::vector<float> out;
};

HissRun run_hiss(RepairRig& rig, FmHissRemover& stage, const std::vector<float>& signal, int32_t blocks,
                 uint8_t difference) {
  HissRun run;
  const int32_t n = rig.size();
  for (int32_t block = 0; block < blocks; ++block) {
    rig.load(signal, block);
    float* buffer = claim_ss(rig.pool.get());
    planes_to_interleaved(rig.planes.data(), buffer, 2, n);
    if (block == blocks - 1) run.in.assign(buffer, buffer + 2 * n);
    stage.process(&rig.context, rig.shared.data(), &buffer, 10, difference);
    if (block == blocks - 1) run.out.assign(buffer, buffer + 2 * n);
    release_ss(rig.pool.get(), buffer);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
  }
  return run;
}

float hiss_rms(const std::vector<float>& x, int32_t first_pair, int32_t pairs, float mid_sign) {
  double sum = 0.0;
  for (int32_t j = first_pair; j < first_pair + pairs; ++j) {
    const double v = 0.5 * (x[2 * j] + mid_sign * x[2 * j + 1]);
    sum += v * v;
  }
  return static_cast<float>(std::sqrt(sum / pairs));
}

struct PathCase {
  const char* name;
  int32_t order;
  int32_t overlap;
};

constexpr PathCase kHissPaths[] = {
    {"one frame per block", 9, 128},
    {"frame ring", 11, 512},
};

// Equal channels carry no difference: nothing is removed, and the ring path
// hands every sample back at its own position.
TEST(FmHissRemover, EqualChannelsPassUnchanged) {
  const std::vector<float> signal = hiss_signal(8 * 2048, 6000.0f, 0.0f, 1);
  for (const PathCase& p : kHissPaths) {
    SCOPED_TRACE(p.name);
    RepairRig rig(p.order, p.overlap);
    FmHissSettings s;
    FmHissRemover stage(rig.workspace, rig.shared.data(), &s);
    const HissRun run = run_hiss(rig, stage, signal, 6, 0);
    for (size_t i = 0; i < run.in.size(); ++i) ASSERT_NEAR(run.out[i], run.in[i], 0.05f) << i;
  }
}

// Hiss on the difference goes; the common tone stays.
TEST(FmHissRemover, ReducesSideNoiseAndKeepsTheMid) {
  const std::vector<float> signal = hiss_signal(12 * 2048, 6000.0f, 300.0f, 2);
  for (const PathCase& p : kHissPaths) {
    SCOPED_TRACE(p.name);
    RepairRig rig(p.order, p.overlap);
    FmHissSettings s;
    FmHissRemover stage(rig.workspace, rig.shared.data(), &s);
    const int32_t blocks = p.order == 9 ? 40 : 10;
    const HissRun run = run_hiss(rig, stage, signal, blocks, 0);
    const int32_t n = rig.size();
    const int32_t first = p.overlap;
    const int32_t pairs = n - 2 * p.overlap;
    const float side_in = hiss_rms(run.in, first, pairs, -1.0f);
    EXPECT_LT(hiss_rms(run.out, first, pairs, -1.0f), 0.5f * side_in);
    std::vector<float> mid_error(run.in.size());
    for (size_t i = 0; i < mid_error.size(); i += 2) {
      const float e = 0.5f * ((run.out[i] + run.out[i + 1]) - (run.in[i] + run.in[i + 1]));
      mid_error[i] = mid_error[i + 1] = e;
    }
    EXPECT_LT(hiss_rms(mid_error, first, pairs, 1.0f), 0.25f * side_in);
    EXPECT_EQ(stage.measurement().measured, 1);
  }
}

// The chain receives input minus processed signal on both paths.
TEST(FmHissRemover, DifferenceIsWhatWasRemoved) {
  const std::vector<float> signal = hiss_signal(8 * 2048, 3000.0f, 500.0f, 3);
  for (const PathCase& p : kHissPaths) {
    SCOPED_TRACE(p.name);
    RepairRig rig_keep(p.order, p.overlap);
    RepairRig rig_diff(p.order, p.overlap);
    FmHissSettings s;
    FmHissRemover keep(rig_keep.workspace, rig_keep.shared.data(), &s);
    FmHissRemover diff(rig_diff.workspace, rig_diff.shared.data(), &s);
    const HissRun a = run_hiss(rig_keep, keep, signal, 5, 0);
    const HissRun b = run_hiss(rig_diff, diff, signal, 5, 1);
    for (size_t i = 0; i < a.in.size(); ++i) ASSERT_NEAR(a.out[i] + b.out[i], a.in[i], 0.05f) << i;
  }
}

// Positions outside 0..100 % and NaN settings stay inside the sorted lists.
TEST(FmHissRemover, OutOfRangeSettingsStayFinite) {
  const std::vector<float> signal = hiss_signal(8 * 2048, 3000.0f, 500.0f, 4);
  const float odd[] = {-50.0f, 250.0f, std::nanf(""), 1e30f};
  for (const float v : odd) {
    RepairRig rig(11, 512);
    FmHissSettings s;
    s.median_position = v;
    s.delay_median = v;
    s.delay = v;
    FmHissRemover stage(rig.workspace, rig.shared.data(), &s);
    const HissRun run = run_hiss(rig, stage, signal, 3, 0);
    for (const float x : run.out) ASSERT_TRUE(std::isfinite(x)) << v;
  }
}

// Moving between the one-frame path and the ring restarts the learning.
TEST(FmHissRemover, OrderChangeRestartsTheHistory) {
  const std::vector<float> signal = hiss_signal(8 * 2048, 3000.0f, 500.0f, 5);
  RepairRig ring(11, 512);
  RepairRig small(9, 128);
  FmHissSettings s;
  s.delay = 0.0f;  // no history: the learning period ends on the first frame
  FmHissRemover stage(ring.workspace, ring.shared.data(), &s);
  run_hiss(ring, stage, signal, 2, 0);
  EXPECT_EQ(stage.order(), 10);
  EXPECT_EQ(stage.learning(), 0);
  s.delay = 2.5f;
  run_hiss(small, stage, signal, 1, 0);
  EXPECT_EQ(stage.order(), 9);
  EXPECT_EQ(stage.learning(), 1);
}

}  // namespace
}  // namespace kalvora
