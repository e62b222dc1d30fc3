// How band processor B's limit stage hears a band of a multiband engine past
// the overlap: the band's block with the input window taken back out. A
// band the engine split with the block's window already taken out carries
// its ends lifted once; the stage then takes the window out by at most 10
// (the cross-fade's least ratio, 0.1, which the split's join goes down to),
// or it would hear what the split spread there lifted up to 33 times and
// limit the blocks' ends of a steady tone apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "band_stage_rig.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "settings/compressor_settings.h"
#include "stage/block_layout.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::band_b_hearing_test {
namespace {

// Most the stage takes the window out of a faded split's band.
constexpr double kMostRestore = 10.0;
constexpr int32_t kOrder = 12;

struct Records {
  CompressorSettings core;
  CompressorEnvelopeSettings envelope;
  Records() {
    envelope.core = &core;
    envelope.reset_defaults();
    core.ratio = 1.0f;  // the compressor leaves the band; only the limit stage acts
  }
};

// One block of a steady 100 Hz band at `amplitude` as the engine's split
// hands it on (the ends lifted out of the window), through one channel of a
// band at `limit_level` (2e6 and up: no limit stage); the band handed on.
std::vector<float> run_band(test::BandStageRig& rig, bool faded_split, float limit_level, double amplitude) {
  Records records;
  records.core.limit_level = limit_level;
  BandDynamicsB band(rig.workspaces, &records.envelope);
  band.split_band = 1;
  band.faded_split = faded_split ? 1 : 0;
  EXPECT_TRUE(band.prepare_block(rig.context.get()));
  const int32_t n = rig.length();
  std::vector<float> audio(kPlaneStride, 0.0f);
  for (int32_t i = 0; i < n; ++i) audio[i] = test::sine_at(amplitude, 100.0, i, 44100.0f);
  std::copy(audio.begin(), audio.begin() + n, band.input_planes());
  band.prepare_weighted_signal(band.input_planes(), band.normalized_planes(), 0, band.fft_work_buffer());
  band.compute_band_gains(band.normalized_planes(), 0, nullptr, 0, n, 1.0f);
  band.smooth_channel_gains(0);
  band.apply_channel_output(audio.data(), 0);
  band.count_channel_output(0, false);
  band.release_block_buffers();
  audio.resize(n);
  return audio;
}

struct HearingCase {
  const char* name;
  bool faded_split;
  // The limit, between what the stage hears with the window taken out by at
  // most 10 (0) and with its full guarded reciprocal (1), geometrically.
  double limit_between;
  bool limited;  // the stage must limit the band's end
};

void PrintTo(const HearingCase& c, std::ostream* os) { *os << c.name; }

class BandLimitHearing : public ::testing::TestWithParam<HearingCase> {};

TEST_P(BandLimitHearing, TakesTheWindowOutUpToItsCap) {
  const HearingCase& c = GetParam();
  test::BandStageRig rig{kOrder};
  const int32_t n = rig.length();
  const int32_t overlap = rig.context->overlap;
  constexpr double kAmplitude = 1000.0;
  // The band as handed on without a limit stage, and what the stage hears
  // of it past the overlap: the window taken out, capped or not.
  const std::vector<float> free = run_band(rig, c.faded_split, 3.0e6f, kAmplitude);
  double capped = 0.0, full = 0.0;
  for (int32_t k = overlap; k < n; ++k) {
    const double restore = 1.0 / std::max(double(rig.masks->input_window[k]), 0.03);
    capped = std::max(capped, std::fabs(free[k]) * std::min(restore, kMostRestore));
    full = std::max(full, std::fabs(free[k]) * restore);
  }
  ASSERT_GT(full, 2.0 * capped) << "the block's end must be where the window is far below 0.1";
  ASSERT_GT(capped, 2.0 * kAmplitude);
  const double limit = std::pow(capped, 1.0 - c.limit_between) * std::pow(full, c.limit_between);

  const std::vector<float> out = run_band(rig, c.faded_split, static_cast<float>(limit), kAmplitude);
  double deepest = 0.0;  // the largest share the stage took off a sample
  int32_t deepest_at = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (std::fabs(free[k]) < 1.0) continue;
    const double cut = 1.0 - out[k] / free[k];
    if (cut > deepest) deepest = cut, deepest_at = k;
  }
  if (c.limited) {
    EXPECT_GT(deepest, 0.1) << "limit " << limit;
    EXPECT_GE(deepest_at, n - overlap) << "the band's end, where the window is taken out";
  } else {
    EXPECT_LT(deepest, 1e-6) << "at sample " << deepest_at << ", limit " << limit;
  }
}

const HearingCase kHearingCases[] = {
    // A limit above what the capped hearing reaches: the band passes.
    {"FadedSplitHeardAtMostTenfold", true, 0.5, false},
    // Below it: the stage does take the window out, up to its cap.
    {"FadedSplitHeardWithTheWindowTakenOut", true, -0.5, true},
    // A band not split that way is heard with the full guarded reciprocal.
    {"PlainSplitHeardWithTheFullReciprocal", false, 0.5, true},
};

INSTANTIATE_TEST_SUITE_P(Splits, BandLimitHearing, ::testing::ValuesIn(kHearingCases),
                         [](const ::testing::TestParamInfo<HearingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::band_b_hearing_test
