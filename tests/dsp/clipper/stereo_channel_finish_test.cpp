/*
 * Runs the last steps of the stereo clipper on 4096-sample blocks held as one plane per channel:
 * the joint channel pass, the per-bin clips, and the high-pass, low-pass and highs-moving filters.
 * The fixture sets up two channel states with neutral tables, and each test builds its own
 * StereoChannelFinish over them and a host whose clip passes do nothing. The filter and bin-clip
 * tests hand their planes straight to the finish, while the channel pass also works from bands
 * written into the states beforehand.
 */
#include "dsp/clipper/stereo_channel_finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "clip_rig.h"

namespace kalvora {
namespace {

constexpr int kFinishOrder = 12;
constexpr int kFinishN = 1 << kFinishOrder;
constexpr float kFinishTwoPi = 6.2831853f;

// Each pass returns without touching its planes, so a change seen in a test comes from the finish
// itself and not from a composite clip.
class NoPassesHost final : public StereoBandHost {
 public:
  void composite_clip(float* const[2], const float*, const float*, float, bool) override {}
  void composite_clip_16x(float* const[2], const float*) override {}
  void composite_clip_shaped(float* const[2], const float*, const float*, float, float, bool, int, float, float,
                             bool) override {}
};

// Neutral starting point for both channels: limits far above the test signals, curves of one, no
// protection and no flags. A test then changes just the input it is about.
class StereoChannelFinishTest : public ::testing::Test {
 protected:
  StereoChannelFinishTest() : rig(kFinishOrder) {
    const BassProtectionTables tables{rig.masks->input_window, rig.masks->inverse_window, rig.masks->shape_ratio_a,
                                      rig.context.overlap};
    settings.highs_priority = 0.0f;
    for (int c = 0; c < 2; ++c) {
      // At 1e9 no bin of these signals reaches its limit; a test that wants clipping has to lower
      // the values.
      limits[c].assign(kFinishN + 2, 1.0e9f);
      curve[c].assign(kFinishN / 2 + 1, 1.0f);
      protection[c].assign(kFinishN / 2 + 1, 0.0f);
      flags[c].assign(kFinishN / 2 + 1, 0);
      states[c].set_geometry(kFinishOrder, 44100.0f, rig.workspaces[c].fft_work_buffer);
      // The state gets raw pointers into the fixture's vectors. Later changes must be made in
      // place, because a reassignment that reallocates would leave the state with dangling
      // pointers.
      states[c].begin(settings, tables,
                      {limits[c].data(), curve[c].data(), curve[c].data(), protection[c].data(), flags[c].data(),
                       &levels[c]});
      ch[c] = &states[c];
    }
  }
  // The two extra floats leave room for an in-place spectrum: 4096 real samples become 2049
  // complex bins, which take 4098 floats.
  static std::vector<float> tone(float hz, float amplitude) {
    std::vector<float> x(kFinishN + 2, 0.0f);
    for (int i = 0; i < kFinishN; ++i) x[i] = amplitude * std::sin(kFinishTwoPi * hz * static_cast<float>(i) / 44100.0f);
    return x;
  }
  // Covers the 4096 samples and leaves out the two padding floats, which hold no signal.
  static double rms(const float* x) {
    double e = 0.0;
    for (int i = 0; i < kFinishN; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / kFinishN);
  }
  // Channel c's bands: the deep bass holds `bass`, the rest and the residues are silent.
  void set_bands(int c, const std::vector<float>& bass, const std::vector<float>& band_sum) {
    ChannelBassProtection& s = states[c];
    for (float* x : {s.low_bass(), s.upper_bass(), s.mid_band(), s.highs_residue(), s.highs_residue_no_bass(),
                     s.residue_low()}) {
      std::fill(x, x + kFinishN + 2, 0.0f);
    }
    std::copy(bass.begin(), bass.end(), s.low_bass());
    std::copy(band_sum.begin(), band_sum.end(), s.band_sum());
  }

  test::ClipRig rig;
  ClipBassSettings settings;
  ChannelBassProtection states[2];
  ChannelBassProtection* ch[2] = {};
  std::vector<float> limits[2], curve[2], protection[2];
  std::vector<uint8_t> flags[2];
  BandLevels levels[2];
  NoPassesHost host;
};

TEST_F(StereoChannelFinishTest, SmallLowResidueIsKeptAndLargeOneHeldToAShareOfTheBass) {
  const std::vector<float> bass = tone(80.0f, 20000.0f);
  struct Case {
    float residue_amplitude;
    bool unchanged;
  };
  // Against bass of amplitude 20000, the residue is 1 percent in the first case and must come
  // through whole; in the second it is 75 percent and must be cut.
  for (const Case& k : {Case{200.0f, true}, Case{15000.0f, false}}) {
    SCOPED_TRACE(k.residue_amplitude);
    const std::vector<float> residue = tone(120.0f, k.residue_amplitude);
    set_bands(0, bass, residue);
    set_bands(1, bass, residue);
    StereoChannelFinish finish(ch, host);
    std::vector<float> frame0 = bass, frame1 = bass, spectrum0(kFinishN + 2), spectrum1(kFinishN + 2);
    float* frames[2] = {frame0.data(), frame1.data()};
    float* spectra[2] = {spectrum0.data(), spectrum1.data()};
    finish.channel_pass_both(spectra, frames);
    // The rebuilt frame is the bands plus the scaled low residue.
    std::vector<float> added(kFinishN);
    for (int i = 0; i < kFinishN; ++i) added[i] = frame0[i] - bass[i];
    if (k.unchanged) {
      for (int i = 0; i < kFinishN; ++i) ASSERT_NEAR(added[i], residue[i], 0.05f) << i;
    } else {
      // Within the 0-200 Hz triangle it may reach 0.1 (1 + rho) <= 0.2 of the bass.
      EXPECT_LT(rms(added.data()), 0.2 * rms(bass.data()));
      // A lower bound as well, so that a pass which simply removed the residue would fail: the
      // remainder must stay above a twentieth of the bass level.
      EXPECT_GT(rms(added.data()), 0.05 * rms(bass.data()));
    }
    // Both channels got identical bands and frames, so exact equality is required; any state
    // leaking from one channel to the other would show here.
    for (int i = 0; i < kFinishN; ++i) ASSERT_EQ(frame0[i], frame1[i]) << "channels alike " << i;
  }
}

TEST_F(StereoChannelFinishTest, BinClipsUseEachChannelsLimits) {
  // Filled in place because the state already holds this pointer. Channel 1 keeps its 1e9 limits
  // and serves as the control.
  std::fill(limits[0].begin(), limits[0].end(), 1000.0f);
  std::vector<float> x0 = tone(1000.0f, 3000.0f), x1 = x0;
  // The offset puts energy in the DC bin too, which the second half of the test needs to check
  // that this bin is kept.
  for (int i = 0; i < kFinishN; ++i) {
    x0[i] += 500.0f;
    x1[i] += 500.0f;
  }
  const std::vector<float> original = x0;
  StereoChannelFinish finish(ch, host);
  float* pair[2] = {x0.data(), x1.data()};
  // The first argument is true for planes of samples and false for planes that already hold
  // spectra; the last one asks for the DC bin to be kept.
  finish.clip_bins_both(true, pair, false);
  for (int i = 0; i < kFinishN; ++i) ASSERT_NEAR(x1[i], original[i], 0.05f) << "channel 1 under its limits";
  EXPECT_LT(rms(x0.data()), 0.5 * rms(original.data())) << "channel 0 clipped in every bin";

  // Spectra stay spectra; the DC bin is kept exactly when asked.
  std::vector<float> s0 = original, s1 = original;
  fft_forward_in_place(s0.data(), fft_spec(kFinishOrder), rig.workspaces[0].fft_work_buffer);
  s1 = s0;
  const float dc = s0[0];
  float* spectra[2] = {s0.data(), s1.data()};
  finish.clip_bins_both(false, spectra, true);
  EXPECT_EQ(s0[0], dc);
  EXPECT_EQ(s1, std::vector<float>(spectra[1], spectra[1] + kFinishN + 2));
  // Starts at 1 because DC was exempt from the limit. The factor 1.0001 leaves room for float
  // rounding when a bin is scaled down to exactly 1000.
  for (int k = 1; k < kFinishN / 2; ++k) {
    ASSERT_LE(std::hypot(s0[2 * k], s0[2 * k + 1]), 1000.0f * 1.0001f) << k;
  }
}

TEST_F(StereoChannelFinishTest, HighPassWithoutFlankOnlyDropsNyquist) {
  std::vector<float> x0(kFinishN + 2), x1(kFinishN + 2);
  for (int i = 0; i < kFinishN; ++i) {
    // A constant plus a sign that flips on every sample, which is a pure Nyquist component:
    // channel 0 alternates between 130 and 70 and must come out as a flat 100. The constant
    // surviving shows that zero edges leave DC alone.
    x0[i] = 100.0f + (i % 2 ? -30.0f : 30.0f);
    x1[i] = -50.0f + (i % 2 ? 20.0f : -20.0f);
  }
  StereoChannelFinish finish(ch, host);
  float* pair[2] = {x0.data(), x1.data()};
  finish.high_pass_both(pair, 0.0f, 0.0f);
  for (int i = 0; i < kFinishN; ++i) {
    ASSERT_NEAR(x0[i], 100.0f, 1e-3f) << i;
    ASSERT_NEAR(x1[i], -50.0f, 1e-3f) << i;
  }
}

TEST_F(StereoChannelFinishTest, LowPassAndMoveHighsKeepTheirSums) {
  std::vector<float> a0 = tone(100.0f, 1000.0f), a1 = tone(3000.0f, 1000.0f);
  for (int i = 0; i < kFinishN; ++i) {
    // Neither tone fits a whole number of cycles in the block (about 9.3 and 278.6), so without
    // the window the jump at the ends would spread energy across the 500 to 1000 Hz flank and
    // could break the rms bounds below.
    a0[i] *= rig.masks->input_window[i];
    a1[i] *= rig.masks->input_window[i];
  }
  const std::vector<float> src0 = a0, src1 = a1;
  std::vector<float> d0(kFinishN + 2), d1(kFinishN + 2);
  StereoChannelFinish finish(ch, host);
  const float* src[2] = {a0.data(), a1.data()};
  float* dst[2] = {d0.data(), d1.data()};
  finish.low_pass_to_both(src, dst, 500.0f, 1000.0f);
  EXPECT_EQ(a0, src0) << "source untouched";
  EXPECT_NEAR(rms(d0.data()), rms(src0.data()), 1.0) << "100 Hz passes";
  EXPECT_LT(rms(d1.data()), 1.0) << "3 kHz stops";

  std::vector<float> h0(kFinishN + 2, 0.0f), h1(kFinishN + 2, 0.0f);
  float* lows[2] = {a0.data(), a1.data()};
  float* highs[2] = {h0.data(), h1.data()};
  // Splits each plane in place: what leaves the lows must turn up in the highs, so their sum is
  // still the source. The 100 Hz tone stays in the lows and the 3 kHz tone moves over.
  finish.move_highs_both(lows, highs, 500.0f, 1000.0f);
  for (int i = 0; i < kFinishN; ++i) {
    ASSERT_NEAR(a0[i] + h0[i], src0[i], 0.05f) << i;
    ASSERT_NEAR(a1[i] + h1[i], src1[i], 0.05f) << i;
  }
  EXPECT_LT(rms(h0.data()), 1.0);
  EXPECT_LT(rms(a1.data()), 1.0);
}

}  // namespace
}  // namespace kalvora
