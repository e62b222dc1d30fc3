#include "dsp/clipper/channel_bass_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "clip_rig.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

constexpr int kOrder = 12;
constexpr int kN = 1 << kOrder;
constexpr float kTwoPi = 6.2831853f;

class ChannelBassProtectionTest : public ::testing::Test {
 protected:
  ChannelBassProtectionTest()
      : rig(kOrder),
        bass(std::make_unique<ChannelBassProtection>()),
        bin_limits(kN + 2, 1.0e9f),
        band_curve(kN / 2 + 1, 1.0f),
        allowance(kN / 2 + 1, 1.0f),
        protection_limits(kN / 2 + 1, 0.0f),
        tone_flags(kN / 2 + 1, 0) {
    bass->set_geometry(kOrder, 44100.0f, rig.workspaces[0].fft_work_buffer);
    tables = {rig.masks->input_window, rig.masks->inverse_window, rig.masks->shape_ratio_a, rig.context.overlap};
    links = {bin_limits.data(), band_curve.data(), allowance.data(), protection_limits.data(), tone_flags.data(),
             &levels};
    bass->begin(settings, tables, links);
  }
  // x(t) times the block's window, N samples in an N + 2 buffer.
  template <class F>
  std::vector<float> windowed(F&& f) const {
    std::vector<float> x(kN + 2, 0.0f);
    for (int i = 0; i < kN; ++i) x[i] = f(static_cast<float>(i) / 44100.0f) * rig.masks->input_window[i];
    return x;
  }
  const float* w() const { return rig.masks->input_window; }
  // Begins a block with the fixture's settings as edit leaves them.
  template <class F>
  void begin_with(F&& edit) {
    ClipBassSettings s = settings;
    edit(s);
    bass->begin(s, tables, links);
  }
  // The window as the low-bass envelope follows it toward the ends of the
  // 4096-point block, no lower than 0.03.
  float envelope_window(int i) const { return std::max(w()[i], 0.03f); }

  test::ClipRig rig;
  std::unique_ptr<ChannelBassProtection> bass;
  ClipBassSettings settings;
  BassProtectionTables tables;
  BassProtectionLinks links;
  BandLevels levels;
  std::vector<float> bin_limits, band_curve, allowance, protection_limits;
  std::vector<uint8_t> tone_flags;
};

TEST_F(ChannelBassProtectionTest, MatchedLimitAtFullLevelIsTheSignalOrFullScale) {
  const std::vector<float> a = windowed([](float t) { return 5000.0f * std::sin(kTwoPi * 60.0f * t); });
  double e = 1.0;
  for (int i = 0; i < kN; ++i) e += double(a[i]) * a[i];
  std::vector<float> work(kN + 2), limit(kN);
  bass->matched_bass_limit(a.data(), work.data(), 1.0f, static_cast<float>(e), limit.data());
  for (int i = 0; i < kN; ++i) {
    ASSERT_NEAR(limit[i], std::max(std::fabs(a[i]), 32768.0f * w()[i]), 0.01f * 32768.0f * w()[i] + 0.01f) << i;
  }
}

// The level search tries several bisection steps' levels in one pass where
// vectors allow, and the energies of the raised bass and of it clipped and
// the search for limits over the level run in lanes; every width must land on the plain loops' limits, ties (silence:
// every level meets the target), levels under full scale and asymmetric
// ceilings (clipped energy on one side only) included.
TEST_F(ChannelBassProtectionTest, MatchedLimitHasTheSameBitsAtEveryVectorWidth) {
  struct Case {
    float amplitude;
    float hz;
    float level;
    float energy_scale;
    ClipFactors factors;
  };
  // Targets below, inside and above the range the levels can reach.
  const Case cases[] = {{5000.0f, 60.0f, 1.0f, 1.0f, {}},     {30000.0f, 40.0f, 0.5f, 2.0f, {}},
                        {30000.0f, 90.0f, 0.7f, 1.0f, {}},    {30000.0f, 90.0f, 0.7f, 0.3f, {}},
                        {12000.0f, 55.0f, 0.45f, 1.05f, {}},  {12000.0f, 55.0f, 0.45f, 2.0f, {}},
                        {0.0f, 60.0f, 0.6f, 1.0f, {}},        {30000.0f, 40.0f, 0.5f, 1.0f, {0.8f, 1.1f}},
                        {30000.0f, 70.0f, 0.6f, 1.0f, {1.2f, 0.7f}}};
  for (const Case& c : cases) {
    settings.factors = c.factors;
    bass->begin(settings, tables, links);
    const std::vector<float> a = windowed([&](float t) {
      const float burst = t > 0.03f && t < 0.05f ? 1.5f : 1.0f;
      return c.amplitude * burst * std::sin(kTwoPi * c.hz * t);
    });
    double e = 1.0;
    for (int i = 0; i < kN; ++i) e += double(a[i]) * a[i];
    std::vector<float> limits[3];
    const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
    for (int k = 0; k < static_cast<int>(widths.size()); ++k) {
      limit_vector_width(widths[k]);
      std::vector<float> work(kN + 2);
      limits[k].assign(kN, 0.0f);
      bass->matched_bass_limit(a.data(), work.data(), c.level, static_cast<float>(e * c.energy_scale),
                               limits[k].data());
    }
    limit_vector_width(512);
    for (int k = 1; k < static_cast<int>(widths.size()); ++k) {
      for (int i = 0; i < kN; ++i) {
        ASSERT_EQ(limits[k][i], limits[0][i]) << "width " << widths[k] << ", amplitude " << c.amplitude << ", " << i;
      }
    }
    // Silence takes the starting level: the bisection never moves.
    if (c.amplitude == 0.0f) {
      for (int i = 0; i < kN; ++i) ASSERT_EQ(limits[0][i], 32768.0f * (0.5f + 0.5f * c.level) * w()[i]) << i;
    }
  }
}

// The whole step at each vector width, from a fresh state each time: the
// rebuilt frames and the per-bin limits must have the plain loops' bits, with
// loud bass under asymmetric ceilings, the highs-vs-bass limiter on, and with
// and without the 4x highs.
TEST_F(ChannelBassProtectionTest, WholeStepHasTheSameBitsAtEveryVectorWidth) {
  ClipBassSettings s = settings;
  s.strictness = 3;
  s.highs_vs_bass_strictness = 1;
  s.smooth_slope = true;
  s.delay_seconds = 0.02f;
  s.factors = {0.9f, 1.1f};
  // The target follows the mids between floor and ceiling.
  s.deep_bass_floor = 0.3f;
  s.bass_ceiling = 0.9f;
  const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
  for (const bool oversample : {false, true}) {
    std::vector<float> frames[3], limits[3];
    for (int k = 0; k < static_cast<int>(widths.size()); ++k) {
      limit_vector_width(widths[k]);
      auto step = std::make_unique<ChannelBassProtection>();
      step->set_geometry(kOrder, 44100.0f, rig.workspaces[0].fft_work_buffer);
      levels = BandLevels{};
      std::vector<float> spectrum(kN + 2);
      for (int block = 0; block < 3; ++block) {
        std::vector<float> frame = windowed([&](float t) {
          const float u = t + 0.05f * static_cast<float>(block);
          return 26000.0f * std::sin(kTwoPi * 47.0f * u) + 9000.0f * std::sin(kTwoPi * 130.0f * u) +
                 12000.0f * std::sin(kTwoPi * 1100.0f * u) + 14000.0f * std::sin(kTwoPi * 7300.0f * u);
        });
        step->process(spectrum.data(), frame.data(), oversample, s, tables, links);
        frames[k].insert(frames[k].end(), frame.begin(), frame.begin() + kN);
        limits[k].insert(limits[k].end(), protection_limits.begin(), protection_limits.end());
      }
    }
    limit_vector_width(512);
    for (int k = 1; k < static_cast<int>(widths.size()); ++k) {
      for (size_t i = 0; i < frames[0].size(); ++i) {
        ASSERT_EQ(frames[k][i], frames[0][i]) << "width " << widths[k] << ", oversample " << oversample << ", " << i;
      }
      for (size_t i = 0; i < limits[0].size(); ++i) {
        ASSERT_EQ(limits[k][i], limits[0][i]) << "width " << widths[k] << ", oversample " << oversample << ", " << i;
      }
    }
  }
}

TEST_F(ChannelBassProtectionTest, EqualResiduesAreNotLimited) {
  const std::vector<float> r2 = windowed([](float t) { return 3000.0f * std::sin(kTwoPi * 2500.0f * t); });
  std::vector<float> r1 = r2;
  bass->limit_highs_vs_bass(r2.data(), r1.data());
  for (int i = 0; i < kN; ++i) ASSERT_EQ(r1[i], r2[i]) << i;
}

TEST_F(ChannelBassProtectionTest, AResidueJumpBetweenQuietBlocksIsPulledDown) {
  const std::vector<float> r2 = windowed([](float t) { return 3000.0f * std::sin(kTwoPi * 2500.0f * t); });
  // Elsewhere the bass halves the residue; here it makes it jump.
  std::vector<float> r1 = r2;
  for (int i = 0; i < kN; ++i) r1[i] *= (i >= 1000 && i < 1100) ? 8.0f : 0.5f;
  const std::vector<float> before = r1;
  bass->limit_highs_vs_bass(r2.data(), r1.data());
  double jump_before = 0.0, jump_after = 0.0;
  for (int i = 1000; i < 1100; ++i) {
    jump_before += double(before[i]) * before[i];
    jump_after += double(r1[i]) * r1[i];
  }
  EXPECT_LT(jump_after, 0.5 * jump_before);
  for (int i = 2500; i < 4000; ++i) ASSERT_EQ(r1[i], before[i]) << "far from the jump " << i;
}

TEST_F(ChannelBassProtectionTest, SilentFrameFlagsEveryBinAndRebuildsSilence) {
  ClipBassSettings s = settings;
  s.highs_priority = 0.0f;
  bass->begin(s, tables, links);
  std::vector<float> spectrum(kN + 2, 0.0f), frame(kN + 2, 1.0f);
  bass->reassemble_and_limit(spectrum.data(), frame.data());
  for (int i = 0; i < kN; ++i) ASSERT_EQ(frame[i], 0.0f);
  for (int k = 0; k <= kN / 2; ++k) {
    ASSERT_FLOAT_EQ(protection_limits[k], 1e-8f);
    ASSERT_EQ(tone_flags[k], 1) << k;
  }
}

TEST_F(ChannelBassProtectionTest, QuietMidsPutTheTargetAtTheCeilingAndBoundTheEnvelope) {
  begin_with([](ClipBassSettings& s) {
    s.bass_ceiling = 0.91f;
    s.deep_bass_floor = 0.71f;
    s.delay_seconds = 0.0f;
  });
  std::vector<float> x = windowed([](float t) { return 8000.0f * std::sin(kTwoPi * 60.0f * t); });
  std::vector<float> spectrum(kN + 2);
  fft_forward(x.data(), spectrum.data(), fft_spec(kOrder), rig.workspaces[0].fft_work_buffer);
  bass->three_band_pass(spectrum.data(), 30);
  EXPECT_NEAR(bass->bass_target(), 0.91f, 1e-3f);
  EXPECT_EQ(bass->bass_target_raised(), bass->bass_target()) << "no delayed clipping";
  EXPECT_EQ(bass->bass_pass_count(), 1);
  const float h = std::max(0.91f, 0.5f * 1.91f);
  for (int i = 0; i < kN; ++i) {
    ASSERT_GE(bass->low_bass_envelope()[i], 0.91f * envelope_window(i) * (1.0f - 1e-6f)) << i;
    ASSERT_LE(bass->low_bass_envelope()[i], h * envelope_window(i) * (1.0f + 1e-6f)) << i;
  }
  // The split: low bass plus upper bass is the bass band, here all of the tone.
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(bass->low_bass()[i] + bass->upper_bass()[i], x[i], 5.0f) << i;
}

TEST_F(ChannelBassProtectionTest, BassOnsetRaisesTheEnvelopeForAWhile) {
  begin_with([](ClipBassSettings& s) {
    s.delay_seconds = 0.033f;
    s.fallback_level = 1.0f;
    s.bass_ceiling = 0.5f;
    s.deep_bass_floor = 0.3f;
  });
  std::vector<float> spectrum(kN + 2);
  const std::vector<float> silence(kN + 2, 0.0f);
  fft_forward(silence.data(), spectrum.data(), fft_spec(kOrder), rig.workspaces[0].fft_work_buffer);
  for (int block = 0; block < 3; ++block) bass->three_band_pass(spectrum.data(), 30);
  const std::vector<float> loud = windowed([](float t) { return 30000.0f * std::sin(kTwoPi * 50.0f * t); });
  fft_forward(loud.data(), spectrum.data(), fft_spec(kOrder), rig.workspaces[0].fft_work_buffer);
  bass->three_band_pass(spectrum.data(), 30);
  EXPECT_GT(bass->bass_target_raised(), bass->bass_target()) << "the onset passes the clipper for a while";
  for (int i = 0; i < kN; ++i) ASSERT_LE(bass->low_bass_envelope()[i], 1.0f * envelope_window(i) * (1.0f + 1e-5f)) << i;
}

// A held note well under the envelope, with a partial in the low-bass
// band's upper flank: the band's steep filters spread it toward the block's
// ends, where the window has all but faded, and the envelope must not cut
// that there (clipping it made a steady tone flutter at the block rate).
TEST_F(ChannelBassProtectionTest, QuietNoteStaysWithinTheEnvelopeToTheBlockEnds) {
  // The band's upper edge at 370 Hz (its stop 450 Hz), the 440 Hz partial
  // in between.
  begin_with([](ClipBassSettings& s) {
    s.strict_frequency_1 = 100.0f;
    s.strict_frequency_2 = 370.0f;
    s.delay_seconds = 0.0f;
  });
  for (const float phase : {0.0f, 1.0f, 2.0f}) {
    const std::vector<float> x = windowed([phase](float t) {
      return 6000.0f * std::sin(kTwoPi * 220.0f * t + phase) + 3000.0f * std::sin(kTwoPi * 440.0f * t + 2.0f * phase);
    });
    std::vector<float> spectrum(kN + 2);
    fft_forward(x.data(), spectrum.data(), fft_spec(kOrder), rig.workspaces[0].fft_work_buffer);
    bass->three_band_pass(spectrum.data(), 30);
    float middle = 0.0f;
    for (int i = kN / 4; i < 3 * kN / 4; ++i)
      middle = std::max(middle, std::fabs(bass->low_bass()[i]) / (32768.0f * bass->low_bass_envelope()[i]));
    ASSERT_LT(middle, 0.6f) << "the note sits well under the envelope";
    for (int i = 0; i < kN; ++i)
      ASSERT_LE(std::fabs(bass->low_bass()[i]), 32768.0f * bass->low_bass_envelope()[i])
          << "phase " << phase << " at " << i;
  }
}

// The low-bass envelope follows the window down toward the block's ends no
// further than a floor: 0.03 at the 4096 block, raised as the block shortens
// (twice at 2048, four times at 1024), and no higher below 1024. With the
// target at full scale (quiet mids, ceiling 1) the envelope stands at the
// floor itself wherever the window is under it, and at the window elsewhere
// (times the target, which the shortest block sets a little under 1).
TEST(ChannelBassEnvelopeFloor, FollowsTheBlockSize) {
  const struct {
    int order;
    float floor;
  } cases[] = {{12, 0.03f}, {11, 0.06f}, {10, 0.12f}, {9, 0.12f}, {8, 0.12f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << (1 << c.order));
    const int n = 1 << c.order;
    test::ClipRig rig(c.order);
    auto bass = std::make_unique<ChannelBassProtection>();
    bass->set_geometry(c.order, 44100.0f, rig.workspaces[0].fft_work_buffer);
    std::vector<float> bin_limits(n + 2, 1.0e9f), band_curve(n / 2 + 1, 1.0f), allowance(n / 2 + 1, 1.0f),
        protection_limits(n / 2 + 1, 0.0f);
    std::vector<uint8_t> tone_flags(n / 2 + 1, 0);
    BandLevels levels;
    const float* w = rig.masks->input_window;
    const BassProtectionTables tables{w, rig.masks->inverse_window, rig.masks->shape_ratio_a, rig.context.overlap};
    const BassProtectionLinks links{bin_limits.data(), band_curve.data(), allowance.data(), protection_limits.data(),
                                    tone_flags.data(), &levels};
    ClipBassSettings s;
    s.bass_ceiling = 1.0f;
    s.deep_bass_floor = 0.71f;
    s.delay_seconds = 0.0f;
    bass->begin(s, tables, links);
    // A quiet 60 Hz note, the block's window on it.
    std::vector<float> x(n + 2, 0.0f), spectrum(n + 2);
    for (int i = 0; i < n; ++i) x[i] = 3000.0f * std::sin(kTwoPi * 60.0f * static_cast<float>(i) / 44100.0f) * w[i];
    fft_forward(x.data(), spectrum.data(), fft_spec(c.order), rig.workspaces[0].fft_work_buffer);
    bass->three_band_pass(spectrum.data(), std::min(150, 30 * (13 - c.order)));
    // The shortest block hears a little of the note in its mids.
    const float target = bass->bass_target();
    ASSERT_GT(target, 0.99f);
    int floored = 0;
    for (int i = 0; i < n; ++i) {
      const float expected = std::max(w[i], c.floor);
      ASSERT_GE(bass->low_bass_envelope()[i], target * expected * (1.0f - 2e-3f)) << i;
      ASSERT_LE(bass->low_bass_envelope()[i], expected * (1.0f + 2e-3f)) << i;
      floored += w[i] < c.floor;
    }
    EXPECT_GT(floored, n / 64) << "the floor stands over the block's outer samples";
  }
}

}  // namespace
}  // namespace kalvora
