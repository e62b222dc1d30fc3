// The ZA2 multiband: with no gain reduction the ten bands add back to the
// input whatever the crossover shape and clean-up path, the difference output
// is then silent, a band above its threshold is turned down alone, the band
// stereo boost keeps mono mono and widens a wide band, and extreme settings
// stay finite.

#include "dsp/fft/spectral_multiband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/fft/stereo_stage_rig.h"
#include "settings/band_level_settings.h"

namespace kalvora {
namespace {

using stereo_test::kStride;
using stereo_test::side_to_mid;
using stereo_test::StereoRig;
using stereo_test::tone;

struct Za2Rig {
  explicit Za2Rig(int32_t order = 11) : rig(order) {
    settings.reset_defaults();
    settings.enabled = 1;
    stage = std::make_unique<SpectralMultiband>(rig.workspace, &settings);
  }
  void unity() {
    for (float& t : settings.maximum_volume) t = 1e9f;
  }
  // Runs `blocks` blocks; every output sample must be finite.
  template <class Mid, class Side>
  void run(int32_t blocks, Mid mid, Side side, uint8_t difference = 0) {
    for (int32_t b = 0; b < blocks; ++b) {
      rig.fill(b, mid, side);
      input = rig.planes;
      stage->process(&rig.context, rig.planes.data(), difference);
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t k = 0; k < rig.n(); ++k) ASSERT_TRUE(std::isfinite(rig.planes[c * kStride + k])) << b << " " << k;
    }
  }
  StereoRig rig;
  MultibandCompressorSettings settings;
  std::unique_ptr<SpectralMultiband> stage;
  std::vector<float> input;
};

double za2_music(double t) {
  return tone(3000.0, 55.0, t) + tone(2500.0, 300.0, t) + tone(2000.0, 1700.0, t) + tone(1000.0, 9000.0, t);
}
double za2_side(double t) { return tone(600.0, 2500.0, t) + tone(300.0, 12000.0, t); }

TEST(SpectralMultiband, BandsAddBackToTheInputWithoutGainReduction) {
  struct Case {
    uint8_t steep, refilter, clip;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{0, 1, 0}, Case{0, 0, 1}, Case{1, 0, 0}}) {
    Za2Rig z;
    z.unity();
    z.settings.flat_frequency_response = c.steep;
    z.settings.postprocessing_enabled = c.refilter;
    z.settings.clipping_enabled = c.clip;
    z.run(3, za2_music, za2_side);
    for (int32_t ch = 0; ch < 2; ++ch)
      for (int32_t k = 0; k < z.rig.n(); ++k)
        ASSERT_NEAR(z.rig.planes[ch * kStride + k], z.input[ch * kStride + k], 0.1f)
            << int(c.steep) << int(c.refilter) << int(c.clip) << " " << k;
    EXPECT_EQ(z.stage->state.band_gain[4][0], 1.0f);
  }
}

TEST(SpectralMultiband, DifferenceOutputIsSilentWithoutGainReduction) {
  Za2Rig z;
  z.unity();
  z.run(2, za2_music, za2_side, 1);
  for (int32_t ch = 0; ch < 2; ++ch)
    for (int32_t k = 0; k < z.rig.n(); ++k) ASSERT_NEAR(z.rig.planes[ch * kStride + k], 0.0f, 0.1f);
}

// Band 5 (centre 689 Hz) with a low threshold and a loud tone at its centre:
// its gain falls, the bands far away keep theirs, and the tone comes out
// quieter.
TEST(SpectralMultiband, ABandAboveItsThresholdIsTurnedDown) {
  Za2Rig z;
  z.unity();
  z.settings.maximum_volume[5] = 1000.0f;
  z.settings.decay_speed[5] = 0.01f;
  z.run(8, [](double t) { return tone(8000.0, 689.0625, t); }, [](double) { return 0.0; });
  EXPECT_LT(z.stage->state.band_gain[5][0], 0.3f);
  EXPECT_EQ(z.stage->state.band_gain[9][0], 1.0f);
  const int32_t n = z.rig.n();
  double in = 0.0, out = 0.0;
  for (int32_t k = n / 4; k < 3 * n / 4; ++k) {
    in += static_cast<double>(z.input[k]) * z.input[k];
    out += static_cast<double>(z.rig.left()[k]) * z.rig.left()[k];
  }
  EXPECT_LT(out / in, 0.25);
}

// The sum limiter and the band clip hold the signal to their level at the
// signal's own level everywhere in the frame: the windowed frame is limited
// to the level times the window, so that the frames' cross-fade adds up to
// the level. A limit that did not follow the window (flat for the sum,
// 0.8 x window + 0.2 for a band) spared the frame's ends, and a steady tone
// over it fluttered at the frame rate.
TEST(SpectralMultiband, LimitersHoldTheirLevelAcrossTheFrame) {
  struct Case {
    const char* name;
    float clip_position;  // band 5's clip level over its threshold of 1000
    float sum_limit;      // the sum's level over the ten thresholds' sum
    float level;          // the level the tone is held to: 0 when only even
  };
  for (const Case& c : {Case{"sum limiter", 19.0f, 0.3f, 3000.0f}, Case{"band clip", 2.0f, 1.0f, 0.0f}}) {
    SCOPED_TRACE(c.name);
    Za2Rig z;
    MultibandCompressorSettings& s = z.settings;
    for (int32_t j = 0; j < MultibandCompressorSettings::kEntries; ++j) {
      s.maximum_volume[j] = 1000.0f;
      s.decay_speed[j] = 0.0f;  // no band gain reduction: the limits alone act
      s.relative_clip_position[j] = 19.0f;
    }
    s.relative_clip_position[5] = c.clip_position;
    s.clipping_enabled = 1;
    s.postprocessing_enabled = 0;  // an unclipped sum reaches the output as limited
    s.flat_frequency_response = 0;
    s.final_limiter_value = c.sum_limit;
    z.run(4, [](double t) { return tone(8000.0, 689.0625, t); }, [](double) { return 0.0; });
    const int32_t n = z.rig.n();
    const float* window = z.rig.masks->input_window;
    // The tone's peaks at its own level in the frame's middle and on its
    // flanks. Where the window is small the band split's circular filters
    // also spread other parts of the frame, so the flanks are read where it
    // is not.
    float middle = 0.0f, flanks = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
      const float own_level = std::fabs(z.rig.left()[k]) / window[k];
      if (window[k] > 0.99f) {
        middle = std::max(middle, own_level);
      } else if (window[k] > 0.25f) {
        flanks = std::max(flanks, own_level);
      }
    }
    EXPECT_NEAR(flanks / middle, 1.0f, 0.03f);
    if (c.level > 0.0f) {
      EXPECT_NEAR(middle, c.level, 0.03f * c.level);
    }
    EXPECT_LT(middle, 7000.0f);
  }
}

TEST(SpectralMultiband, BandStereoBoostKeepsMonoMonoAndWidensAWideBand) {
  {
    Za2Rig z;
    z.settings.stereo_boost_on = 1;
    z.run(4, za2_music, [](double) { return 0.0; });
    for (int32_t k = 0; k < z.rig.n(); ++k) ASSERT_EQ(z.rig.left()[k], z.rig.right()[k]) << k;
  }
  for (const uint8_t boost : {0, 1}) {
    Za2Rig z;
    z.unity();
    z.settings.stereo_boost_on = boost;
    for (float& t : z.settings.maximum_volume) t = 8000.0f;
    z.settings.maximum_volume[6] = 16000.0f;
    z.run(6, [](double t) { return tone(4000.0, 1378.125, t); }, [](double t) { return tone(400.0, 1378.125, t + 5.0); });
    const int32_t n = z.rig.n();
    const double ratio = side_to_mid(z.rig.left(), z.rig.right(), n / 4, 3 * n / 4) /
                         side_to_mid(z.input.data(), z.input.data() + kStride, n / 4, 3 * n / 4);
    if (boost)
      EXPECT_GT(ratio, 2.0);
    else
      EXPECT_NEAR(ratio, 1.0, 0.05);
  }
}

TEST(SpectralMultiband, ExtremeSettingsStayFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float extreme : {0.0f, nan, 1e30f, -5.0f}) {
    for (const int32_t order : {9, 12}) {
      SCOPED_TRACE(testing::Message() << extreme << " order " << order);
      Za2Rig z(order);
      MultibandCompressorSettings& s = z.settings;
      for (int32_t j = 0; j < MultibandCompressorSettings::kEntries; ++j) {
        s.maximum_volume[j] = extreme;
        s.attack_speed[j] = 1.0f;
        s.decay_speed[j] = 1.0f;
        s.relative_clip_position[j] = extreme;
        s.equalizer_position[j] = extreme;
      }
      s.center_frequency[4] = extreme;
      s.equalizer_enabled = 1;
      s.equalize_after_compression = 1;
      s.above_top_limiter = extreme;
      s.final_limiter_value = 0.0f;
      s.spare_flag = 1;
      s.top_frequency = extreme;
      s.stereo_boost_on = 1;
      s.stereo_boost_strength = extreme;
      s.stereo_boost_max_amplification = -1.0f;
      s.channel_separation_steepness = extreme;
      s.band12_locking = 2.0f;
      s.voice_protection_strength = 2.5f;
      s.voice_protection_first_band = 1;   // outside 3..8: kept inside
      s.voice_protection_last_band = 10;
      z.run(3, za2_music, za2_side);
    }
  }
}

}  // namespace
}  // namespace kalvora
