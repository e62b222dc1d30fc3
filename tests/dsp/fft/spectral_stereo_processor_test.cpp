// Spectral stereo processor: neutral settings pass the block, mono stays mono,
// the phase and width amplifiers narrow and widen the image as set, the AM
// mono record makes both channels one, the azimuth search finds a channel
// offset, each search candidate's score is the bin-by-bin sum, and extreme
// settings stay finite.

#include "dsp/fft/spectral_stereo_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dsp/fft/stereo_stage_rig.h"
#include "platform/vector_width.h"
#include "settings/spectral_stereo_settings.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

using stereo_test::kStride;
using stereo_test::side_to_mid;
using stereo_test::StereoRig;
using stereo_test::tone;

// A chord whose right channel runs 0.8 rad ahead of its left in every partial.
void fill_phase_shifted(StereoRig& rig, int32_t block) {
  for (int32_t k = 0; k < rig.n(); ++k) {
    const double t = static_cast<double>(block) * rig.step() + k;
    double l = 0.0, r = 0.0;
    for (const double hz : {310.0, 1250.0, 4400.0}) {
      const double a = 2.0 * 3.14159265358979 * hz * t / 44100.0;
      l += 2000.0 * std::sin(a);
      r += 2000.0 * std::sin(a + 0.8);
    }
    rig.left()[k] = static_cast<float>(l);
    rig.right()[k] = static_cast<float>(r);
  }
}

TEST(SpectralStereoProcessor, ResetSettingsPassTheBlock) {
  for (const bool framed : {false, true}) {
    StereoRig rig(12);
    SpectralStereoSettings settings(0);
    SpectralStereoProcessor stage(rig.workspace, &settings);
    fill_phase_shifted(rig, 0);
    const std::vector<float> before = rig.planes;
    const uint8_t order = 0;
    stage.process(&rig.context, rig.planes.data(), framed, &order, false);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < rig.n(); ++k) ASSERT_NEAR(rig.planes[c * kStride + k], before[c * kStride + k], 10.0f);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
  }
}

TEST(SpectralStereoProcessor, MonoStaysMonoUnderImageSettings) {
  StereoRig rig(11);
  SpectralStereoSettings settings(0);
  settings.phase_gain = 2.0f;
  settings.width_gain = 2.5f;
  settings.max_angle = 0.5f;
  settings.center_bass = 1;
  settings.mono_stereo = -0.5f;
  SpectralStereoProcessor stage(rig.workspace, &settings);
  const uint8_t order = 0;
  for (int32_t b = 0; b < 3; ++b) {
    rig.fill(b, [](double t) { return tone(3000.0, 440.0, t) + tone(900.0, 5200.0, t); }, [](double) { return 0.0; });
    stage.process(&rig.context, rig.planes.data(), true, &order, false);
    for (int32_t k = 0; k < rig.n(); ++k) ASSERT_EQ(rig.left()[k], rig.right()[k]) << k;
  }
}

// The phase amplifier scales the channels' phase difference: 0 gives both the
// mid's phase (no side left), above 1 pulls them further apart.
TEST(SpectralStereoProcessor, PhaseGainNarrowsAndWidens) {
  struct Case {
    float phase_gain;
    double low, high;  // bounds of output side/mid over input side/mid
  };
  for (const Case& c : {Case{0.0f, 0.0, 0.01}, Case{0.5f, 0.1, 0.5}, Case{1.5f, 1.5, 4.0}}) {
    StereoRig rig(12);
    SpectralStereoSettings settings(0);
    settings.phase_gain = c.phase_gain;
    SpectralStereoProcessor stage(rig.workspace, &settings);
    fill_phase_shifted(rig, 0);
    const double before = side_to_mid(rig.left(), rig.right(), 512, 3584);
    const uint8_t order = 0;
    stage.process(&rig.context, rig.planes.data(), false, &order, false);
    const double ratio = side_to_mid(rig.left(), rig.right(), 512, 3584) / before;
    EXPECT_GT(ratio, c.low) << c.phase_gain;
    EXPECT_LT(ratio, c.high) << c.phase_gain;
  }
}

// The width amplifier scales the channels' level difference; 0 gives both the
// mean magnitude, which for in-phase channels leaves no side.
TEST(SpectralStereoProcessor, WidthGainScalesTheLevelDifference) {
  for (const float width : {0.0f, 2.0f}) {
    StereoRig rig(12);
    SpectralStereoSettings settings(0);
    settings.width_gain = width;
    SpectralStereoProcessor stage(rig.workspace, &settings);
    rig.fill(0, [](double t) { return tone(3000.0, 700.0, t); }, [](double t) { return tone(600.0, 700.0, t); }, false);
    const double before = side_to_mid(rig.left(), rig.right(), 512, 3584);
    const uint8_t order = 0;
    stage.process(&rig.context, rig.planes.data(), false, &order, false);
    const double ratio = side_to_mid(rig.left(), rig.right(), 512, 3584) / before;
    if (width == 0.0f)
      EXPECT_LT(ratio, 0.01);
    else
      EXPECT_GT(ratio, 3.0);
  }
}

TEST(SpectralStereoProcessor, AmMonoRecordMakesBothChannelsOne) {
  StereoRig rig(11);
  SpectralStereoSettings settings(1);
  SpectralStereoProcessor stage(rig.workspace, &settings);
  fill_phase_shifted(rig, 0);
  const uint8_t order = 0;
  stage.process(&rig.context, rig.planes.data(), false, &order, false);
  // The Nyquist bin is never touched, so the channels may differ by an
  // alternating component only.
  for (int32_t k = 0; k + 1 < rig.n(); ++k) {
    const float d0 = rig.left()[k] - rig.right()[k], d1 = rig.left()[k + 1] - rig.right()[k + 1];
    ASSERT_NEAR(d0 + d1, 0.0f, 0.05f) << k;
  }
}

// Right running 3 samples behind left: the followed correction settles near
// that offset (radians per bin of the block's FFT) and lines the left channel
// up with the right.
TEST(SpectralStereoProcessor, AzimuthCorrectionFollowsAChannelOffset) {
  StereoRig rig(12);
  SpectralStereoSettings settings(0);
  settings.azimuth_enabled = 1;
  settings.azimuth_speed = 2.0f;
  SpectralStereoProcessor stage(rig.workspace, &settings);
  const uint8_t order = 0;
  auto source = [](double t) {
    return tone(2000.0, 330.0, t) + tone(1500.0, 1234.0, t) + tone(1000.0, 2900.0, t) + tone(700.0, 6100.0, t);
  };
  double before = 0.0;
  for (int32_t b = 0; b < 30; ++b) {
    for (int32_t k = 0; k < rig.n(); ++k) {
      const double t = static_cast<double>(b) * rig.step() + k;
      rig.left()[k] = static_cast<float>(source(t));
      rig.right()[k] = static_cast<float>(source(t - 3.0));
    }
    before = side_to_mid(rig.left(), rig.right(), 512, 3584);
    stage.process(&rig.context, rig.planes.data(), false, &order, false);
  }
  const double samples = std::fabs(stage.delay_state) * 4096.0 / (2.0 * 3.14159265358979);
  EXPECT_NEAR(samples, 3.0, 0.5);
  EXPECT_LT(side_to_mid(rig.left(), rig.right(), 512, 3584), 0.1 * before);
}

// A candidate's score as one bin after the other sums it: the phase measure
// truncated and folded into 16 bits, weighted by the softer channel.
float plain_score(const SpectralStereoProcessor& stage, float slope, int32_t searched) {
  float sum = 0.0f;
  for (int32_t k = 0; k < searched; ++k) {
    const float x = (static_cast<float>(k) * slope + stage.phase_diff[k]) * 20860.756f;
    const double t = std::trunc(static_cast<double>(x));
    int32_t u = 0;
    if (t != t) {
      u = 0;
    } else if (std::fabs(t) < 2147483647.0) {
      u = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(t)));
    } else {
      const double r = std::fmod(t + 32768.0, 65536.0);
      u = static_cast<int32_t>(r < 0.0 ? r + 65536.0 : r) - 32768;
    }
    sum += static_cast<float>(std::abs(u)) * stage.weight_min[k];
  }
  return 4.79369e-05f * sum;
}

// At every vector width the candidates are scored in groups of eight and of
// four, and a tail one by one.
TEST(SpectralStereoProcessor, AzimuthScoresAreTheBinByBinSums) {
  // A usual limit, and one so wide that the phase measures leave 32 bits.
  for (const int width : test::vector_widths_run_here({128, 256, 512}))
  for (const float limit : {40.0f, 1e9f}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit << ", width " << width);
    limit_vector_width(width);
    StereoRig rig(12);
    SpectralStereoSettings settings(0);
    settings.azimuth_enabled = 1;
    settings.azimuth_limit = limit;
    settings.azimuth_speed = 2.0f;
    SpectralStereoProcessor stage(rig.workspace, &settings);
    for (int32_t k = 0; k < rig.n(); ++k) {
      const double t = static_cast<double>(k);
      rig.left()[k] = static_cast<float>(tone(14000.0, 330.0, t) + tone(9000.0, 2900.0, t));
      rig.right()[k] = static_cast<float>(tone(14000.0, 330.0, t - 2.0) + tone(9000.0, 2900.0, t - 2.0));
    }
    const uint8_t order = 0;
    stage.process(&rig.context, rig.planes.data(), false, &order, false);
    const int32_t searched = static_cast<int32_t>(16000.0 * rig.n() / 44100.0);
    int32_t scored = 0;
    for (const auto& candidate : stage.candidates) {
      if (candidate.slope == 0.0f) continue;  // not reached by this search
      ++scored;
      ASSERT_EQ(candidate.score, plain_score(stage, candidate.slope, searched)) << "slope " << candidate.slope;
    }
    EXPECT_GT(scored, 9) << "each half of the search has groups of four and a tail";
  }
  limit_vector_width(512);
}

TEST(SpectralStereoProcessor, ExtremeSettingsKeepTheOutputFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float extreme : {nan, inf, -inf, 25.0f, -25.0f, 0.0f}) {
    StereoRig rig(12, 192000.0f);
    SpectralStereoSettings settings(0);
    settings.azimuth_enabled = 1;
    settings.azimuth_limit = extreme == 0.0f ? 1e9f : extreme;  // far beyond the 500 candidates
    settings.azimuth_speed = extreme;
    settings.phase_gain = extreme;
    settings.width_gain = extreme;
    settings.max_angle = extreme;
    settings.max_separation = extreme;
    settings.center_bass = 1;
    settings.mono_stereo = 0.5f;
    SpectralStereoProcessor stage(rig.workspace, &settings);
    const uint8_t order = 0;
    for (int32_t b = 0; b < 3; ++b) {
      fill_phase_shifted(rig, b);
      stage.process(&rig.context, rig.planes.data(), true, &order, true);
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t k = 0; k < rig.n(); ++k) ASSERT_TRUE(std::isfinite(rig.planes[c * kStride + k])) << extreme;
    }
  }
}

}  // namespace
}  // namespace kalvora
