#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "composite_rig.h"
#include "dsp/clipper/clip_stereo_stage.h"

namespace kalvora {
namespace {

using test::CompositeRig;
using test::music_like;

// The loud pair most cases clip: a music-like left channel at 80000 and a
// right channel at the given level.
void load_music_pair(CompositeRig& rig, float right_level) {
  rig.clip.load(0, [](int t) { return music_like(t, 80000.0f, CompositeRig::kRate, 0); });
  rig.clip.load(1, [right_level](int t) { return music_like(t, right_level, CompositeRig::kRate, 1); });
}

TEST(ClipStereoStage, TrickSoftnessFollowsTheIterationCount) {
  struct Case {
    int n;
    int i;
    float softness;
  };
  const Case cases[] = {{3, 2, 4.5f},  {3, 1, 1.0f},  {4, 3, 4.5f},   {4, 2, 3.0f},  {5, 2, 1.75f}, {6, 5, 6.0f},
                        {7, 6, 5.0f},  {7, 2, 1.75f}, {8, 7, 4.0f},   {8, 6, 3.75f}, {8, 2, 1.75f}, {8, 1, 1.0f},
                        {9, 3, 1.75f}, {9, 8, 4.0f},  {12, 4, 1.25f}, {12, 8, 2.25f}, {10, 2, 1.25f},
                        {2, 1, 1.0f},  {13, 12, 1.0f}, {12, 13, 1.0f}, {8, -1, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClipStereoStage::trick_softness(c.n, c.i), c.softness) << c.n << " " << c.i;
  }
}

struct CompositeCase {
  const char* name;
  bool oversample;
  bool not_for_low_frequencies;
  bool bass_protection = false;
  bool highs_gap_passes = false;
  bool prelimit = false;
};

void apply_case(CompositeRig& rig, const CompositeCase& c) {
  ClipperSettings& s = *rig.clip.settings;
  s.composite_not_for_low_frequencies = c.not_for_low_frequencies ? 1 : 0;
  s.advanced_bass_protection = c.bass_protection ? 1 : 0;
  s.pre_limiter_enabled = c.prelimit ? 1 : 0;
  if (c.highs_gap_passes) {
    // The old highs gap protection, two passes, in place of the new one.
    s.new_gap_protection = 0;
    s.gap_protection_always = 1;
    s.gap_protection_always_hq = 1;
  }
}

class CompositeClipTest : public ::testing::TestWithParam<CompositeCase> {};

// A loud stereo block comes back with its multiplex held at the composite
// ceiling, 65536 times the clip envelope, measured on the re-encoded output.
TEST_P(CompositeClipTest, LoudStereoIsHeldAtTheCompositeCeiling) {
  const CompositeCase& c = GetParam();
  CompositeRig rig;
  apply_case(rig, c);
  const float rate = CompositeRig::kRate;
  rig.clip.load(0, [&](int t) { return music_like(t, 80000.0f, rate, 0); });
  rig.clip.load(1, [&](int t) { return music_like(t, 50000.0f, rate, 1); });
  rig.run(c.oversample);
  rig.run(c.oversample);
  const int n = rig.clip.size();
  const float* l = rig.clip.output.data();
  const float* r = l + kPlaneStride;
  const float* li = rig.clip.source.data();
  const float* ri = li + kPlaneStride;
  const float* w = rig.clip.envelope();
  float in_ratio = 0.0f;
  float out_ratio = 0.0f;
  // The envelope's floor is 0.001: compare where the block carries weight.
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    if (w[i] < 0.2f) continue;
    for (int k = 0; k < 4; ++k) {
      in_ratio = std::max(in_ratio, std::fabs(rig.composite_at(li, ri, i, k)) / (65536.0f * w[i]));
      out_ratio = std::max(out_ratio, std::fabs(rig.composite_at(l, r, i, k)) / (65536.0f * w[i]));
    }
  }
  EXPECT_GT(in_ratio, 1.3f);
  // Measured at the block rate after the return from 4x: the 17.5 kHz fade
  // and the re-interpolation let peaks overshoot a little.
  EXPECT_LT(out_ratio, 1.1f);
  EXPECT_GT(out_ratio, 0.85f) << "clipped to the ceiling, not far below it";
}

// Far below the ceiling nothing clips: the block returns band-limited only.
TEST_P(CompositeClipTest, QuietStereoComesBackUnchanged) {
  const CompositeCase& c = GetParam();
  if (c.bass_protection) GTEST_SKIP() << "the bass protection reshapes tones where nothing clips";
  CompositeRig rig;
  apply_case(rig, c);
  const float rate = CompositeRig::kRate;
  rig.clip.load(0, [&](int t) { return music_like(t, 3000.0f, rate, 0); });
  rig.clip.load(1, [&](int t) { return music_like(t, 2000.0f, rate, 1); });
  // The second block: the encoder's frame is then filled from its start.
  rig.run(c.oversample);
  rig.run(c.oversample);
  const int n = rig.clip.size();
  for (int ch = 0; ch < 2; ++ch) {
    const float* in = rig.clip.source.data() + ch * kPlaneStride;
    const float* out = rig.clip.output.data() + ch * kPlaneStride;
    double err = 0.0;
    double e = 0.0;
    for (int i = 0; i < n; ++i) {
      err += (static_cast<double>(out[i]) - in[i]) * (static_cast<double>(out[i]) - in[i]);
      e += static_cast<double>(in[i]) * in[i];
    }
    EXPECT_LT(err, 1e-3 * e) << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CompositeClipTest,
                         ::testing::Values(CompositeCase{"at_4x", false, true}, CompositeCase{"oversampled", true, true},
                                           CompositeCase{"after_channel_paths", false, false},
                                           CompositeCase{"bass_protection_all_bands", true, true, true},
                                           CompositeCase{"bass_protection_after_channels", false, false, true},
                                           CompositeCase{"highs_gap_passes", true, true, false, true},
                                           CompositeCase{"prelimiter", false, true, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });


// Without an encoder there is no multiplex to clip: the channels are clipped
// alone, exactly as outside composite mode, and every output is written.
TEST(ClipStereoStage, CompositeWithoutAnEncoderClipsTheChannelsAlone) {
  auto run = [](uint8_t composite) {
    test::ClipRig rig(10, 48000.0f);
    rig.settings->composite_not_for_low_frequencies = 0;
    rig.load(0, [](int t) { return music_like(t, 60000.0f, 48000.0f, 0); });
    rig.load(1, [](int t) { return music_like(t, 40000.0f, 48000.0f, 1); });
    std::fill(rig.output.begin(), rig.output.end(), 12345.0f);
    rig.clip->process(&rig.context, rig.work.data(), rig.source.data(), rig.source.data(), rig.output.data(), 0, 2,
                      composite, nullptr, 0);
    return rig.output;
  };
  const std::vector<float> alone = run(0);
  EXPECT_EQ(run(1), alone);
  EXPECT_NE(alone[5], 12345.0f);
  EXPECT_NE(alone[kPlaneStride + 5], 12345.0f);
}


// The pre-limiter's monitor: both channels receive the pre-limited block and
// the clip iterations do not run.
TEST(ClipStereoStage, PrelimiterMonitorWritesBothChannelsAndStops) {
  auto run = [](bool monitor) {
    CompositeRig rig;
    rig.clip.settings->pre_limiter_enabled = 1;
    rig.clip.settings->pre_limiter_monitor_output = monitor ? 1 : 0;
    load_music_pair(rig, 50000.0f);
    std::fill(rig.clip.output.begin(), rig.clip.output.end(), 12345.0f);
    rig.run(false);
    return rig.clip.output;
  };
  const std::vector<float> monitor = run(true);
  const std::vector<float> clipped = run(false);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NE(monitor[c * kPlaneStride + 300], 12345.0f) << c;
    for (int i = 0; i < (1 << CompositeRig::kOrder); ++i) ASSERT_TRUE(std::isfinite(monitor[c * kPlaneStride + i]));
  }
  EXPECT_NE(monitor, clipped);
}


struct AsymmetryRun {
  std::vector<float> output;
  bool marked = false;
  float quadrature_peak = 0.0f;
};

AsymmetryRun run_asymmetry(bool allowed, int steps, uint8_t composite_flag) {
  CompositeRig rig;
  ClipperSettings& s = *rig.clip.settings;
  s.composite_allow_lr_asymmetry = allowed ? 1 : 0;
  s.composite_asymmetry_extra_steps = steps;
  s.composite_asymmetry_max_level = 0.1f;
  rig.mpx->composite_on = composite_flag;
  load_music_pair(rig, 20000.0f);
  rig.run(true);
  rig.run(true);
  AsymmetryRun r;
  r.output = rig.clip.output;
  r.marked = rig.mpx->composite.quadrature_marked();
  const float* x = rig.mpx->composite.quadrature_signal();
  for (int m = 0; m < 4 << CompositeRig::kOrder; ++m) {
    if (!std::isfinite(x[m])) return r;
    r.quadrature_peak = std::max(r.quadrature_peak, std::fabs(x[m]));
  }
  return r;
}

// "Allow L-R asymmetry" acts only with the encoder's composite flag; then the
// passes leave a quadrature signal, limited by "Maximum level", that the
// later composites of the block carry.
TEST(ClipStereoStage, AsymmetryNeedsTheCompositeFlagAndLeavesAQuadratureSignal) {
  const AsymmetryRun off = run_asymmetry(false, 3, 1);
  EXPECT_FALSE(off.marked);
  EXPECT_EQ(run_asymmetry(true, 3, 0).output, run_asymmetry(false, 3, 0).output) << "no composite flag, no asymmetry";

  const AsymmetryRun on = run_asymmetry(true, 3, 1);
  EXPECT_TRUE(on.marked);
  EXPECT_GT(on.quadrature_peak, 0.0f);
  // 0.1 x 11585 x window, low-passed after the limit: a little overshoot.
  EXPECT_LT(on.quadrature_peak, 1.25f * 0.1f * 11585.237f);
  for (float v : on.output) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NE(on.output, off.output);
  // The extra steps change the block only through the quadrature signal they leave.
  const AsymmetryRun no_steps = run_asymmetry(true, 0, 1);
  EXPECT_TRUE(no_steps.marked);
  EXPECT_NE(no_steps.output, on.output);
  EXPECT_EQ(run_asymmetry(true, 99, 1).output, run_asymmetry(true, 6, 1).output) << "steps clamped to 6";
}

// The demodulated-peaks clip belongs to the 16x pass: without oversampling
// no such pass runs and the switch changes nothing.
TEST(ClipStereoStage, DemodulatedPeaksClipRunsInTheSixteenTimesPassOnly) {
  auto run = [](bool on, bool oversample) {
    CompositeRig rig;
    rig.clip.settings->composite_clip_demodulated_peaks = on ? 1 : 0;
    rig.clip.settings->composite_clip_demodulated_at = 1.0f;
    load_music_pair(rig, 20000.0f);
    rig.run(oversample);
    rig.run(oversample);
    return rig.clip.output;
  };
  EXPECT_EQ(run(true, false), run(false, false));
  const std::vector<float> on = run(true, true);
  for (float v : on) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NE(on, run(false, true));
}


// Peak of the multiplex (L + R) + (L - R) S + P over a stream of blocks that
// the stereo stage clipped one after the other and that are overlap-added as
// the chain does; 1 = full modulation. The encoder's frames continue from
// block to block, so each block's subcarrier and pilot are the stream's.
struct StreamPeaks {
  float in = 0.0f;
  float out = 0.0f;
};

StreamPeaks clipped_stream_peaks(float drive) {
  CompositeRig rig;
  ClipperSettings& s = *rig.clip.settings;
  // The engine's defaults: bass protection on, channel paths first, CPU load trick (10 iterations).
  s.advanced_bass_protection = 1;
  s.composite_not_for_low_frequencies = 0;
  const int n = rig.clip.size();
  const int hop = n - rig.clip.context.overlap;
  constexpr int kBlocks = 6;
  const int length = (kBlocks - 1) * hop + n;
  std::vector<float> in[2];
  std::vector<float> out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].resize(static_cast<size_t>(length));
    out[c].assign(static_cast<size_t>(length), 0.0f);
    for (int t = 0; t < length; ++t) {
      in[c][static_cast<size_t>(t)] = music_like(t, drive * (c == 0 ? 40000.0f : 25000.0f), CompositeRig::kRate, c);
    }
  }
  std::vector<float> subcarrier(4 * static_cast<size_t>(length));
  std::vector<float> added(4 * static_cast<size_t>(length));
  for (int b = 0; b < kBlocks; ++b) {
    const int t0 = b * hop;
    for (int c = 0; c < 2; ++c) rig.clip.load(c, [&](int t) { return in[c][static_cast<size_t>(t0 + t)]; });
    rig.run(false);
    for (int c = 0; c < 2; ++c) {
      for (int t = 0; t < n; ++t) out[c][static_cast<size_t>(t0 + t)] += rig.clip.output[c * kPlaneStride + t];
    }
    for (int m = 0; m < 4 * n; ++m) {
      subcarrier[static_cast<size_t>(4 * t0 + m)] = rig.mpx->subcarrier[m];
      added[static_cast<size_t>(4 * t0 + m)] = rig.mpx->additive[m];
    }
  }
  // Past the first two blocks (the encoder's frame filling) and before the last one.
  StreamPeaks p;
  for (int t = 2 * hop + n; t < length - n; ++t) {
    for (int k = 0; k < 4; ++k) {
      const size_t m = 4 * static_cast<size_t>(t) + static_cast<size_t>(k);
      auto multiplex = [&](const std::vector<float>* x) {
        const float l = x[0][static_cast<size_t>(t)];
        const float r = x[1][static_cast<size_t>(t)];
        return std::fabs((l + r) + (l - r) * subcarrier[m] + 2.0f * added[m]) / 65536.0f;
      };
      p.in = std::max(p.in, multiplex(in));
      p.out = std::max(p.out, multiplex(out));
    }
  }
  return p;
}

// Driven harder, the composite clipper still holds the multiplex near full
// modulation. Not exactly at it: every iteration ends with the channels'
// spectral step (in the last one the CPU load trick allows 1.2 times the bin
// limits), and every composite pass returns through the demodulation, which
// keeps only the in-phase part of what the clip removed around 38 kHz, and
// the 17.5 to 18.7 kHz fade. Measured 1.08 to 1.10 here (up to 1.12 over
// longer stretches, 1.16 to 1.20 with 4096-sample blocks); a pass at the
// wrong scale would land near 0.5 or 2.
TEST(ClipStereoStage, DrivenHarderTheMultiplexStaysNearFullModulation) {
  struct Case {
    float drive;
    float min_in;  // how far the input overdrives the multiplex
  };
  for (const Case& c : {Case{1.5f, 1.6f}, Case{2.0f, 2.1f}, Case{4.0f, 4.2f}}) {
    const StreamPeaks p = clipped_stream_peaks(c.drive);
    EXPECT_GT(p.in, c.min_in) << c.drive;
    EXPECT_LT(p.out, 1.15f) << c.drive;
    EXPECT_GT(p.out, 0.95f) << c.drive;
  }
}


// Hostile stereo blocks at full scale in composite mode: the multiplex of
// the output, pilot included, at its middle. Bass plus highs come out within
// a few per cent of full modulation. Square waves come out within the
// overshoot that band-limiting a flat-topped wave leaves (Gibbs: 9 % of the
// jump, 1.18 times the flat level): every pass returns through the 17.5 kHz
// fade and every iteration ends with a spectral step.
constexpr double kStereoFullTurn = 6.283185307179586;

float stereo_square(double hz, int t, float peak) {
  return std::sin(kStereoFullTurn * hz * t / CompositeRig::kRate) >= 0.0 ? peak : -peak;
}
float stereo_bass_and_highs(int t) {
  return static_cast<float>(32767.0 * (0.6 * std::sin(kStereoFullTurn * 60.0 * t / CompositeRig::kRate) +
                                       0.4 * std::sin(kStereoFullTurn * 6000.0 * t / CompositeRig::kRate)));
}

struct HostilePair {
  const char* name;
  float (*left)(int);
  float (*right)(int);
  float ceiling;  // multiplex peak over full modulation
};

constexpr HostilePair kHostilePairs[] = {
    {"bass_and_highs", stereo_bass_and_highs, stereo_bass_and_highs, 1.04f},
    {"square_500_hz", [](int t) { return stereo_square(500.0, t, 32767.0f); },
     [](int t) { return stereo_square(500.0, t, 32767.0f); }, 1.2f},
    {"square_3_khz", [](int t) { return stereo_square(3000.0, t, 32767.0f); },
     [](int t) { return stereo_square(3000.0, t, 32767.0f); }, 1.2f},
    {"square_100_hz_6_db_over", [](int t) { return stereo_square(100.0, t, 65534.0f); },
     [](int t) { return stereo_square(100.0, t, 65534.0f); }, 1.2f},
    {"hard_panned_square", [](int t) { return stereo_square(250.0, t, 32767.0f); }, [](int) { return 0.0f; }, 1.2f},
    {"anti_phase_square", [](int t) { return stereo_square(250.0, t, 32767.0f); },
     [](int t) { return -stereo_square(250.0, t, 32767.0f); }, 1.2f},
};

float middle_multiplex_peak(const CompositeRig& rig) {
  const float* l = rig.clip.output.data();
  const float* r = l + kPlaneStride;
  float peak = 0.0f;
  for (int i = 0; i < rig.clip.size(); ++i) {
    if (rig.clip.envelope()[i] < 0.999f) continue;
    for (int k = 0; k < 4; ++k) peak = std::max(peak, std::fabs(rig.composite_at(l, r, i, k)) / 65536.0f);
  }
  return peak;
}

TEST(ClipStereoStage, HostilePairsAreHeldAtTheCompositeCeiling) {
  struct Mode {
    bool bass_protection;
    bool not_for_low;
    bool oversample;
  };
  for (const Mode m : {Mode{true, false, false}, Mode{true, true, true}, Mode{false, false, true}}) {
    for (const HostilePair& h : kHostilePairs) {
      CompositeRig rig;
      rig.clip.settings->advanced_bass_protection = m.bass_protection ? 1 : 0;
      rig.clip.settings->composite_not_for_low_frequencies = m.not_for_low ? 1 : 0;
      rig.clip.clip->composite_headroom = 0.0985f;  // pilot 9 %, RDS 4 %
      rig.clip.load(0, h.left);
      rig.clip.load(1, h.right);
      // The second block: the encoder's frame is then filled from its start.
      rig.run(m.oversample);
      rig.run(m.oversample);
      const float peak = middle_multiplex_peak(rig);
      EXPECT_LE(peak, h.ceiling) << h.name << " bass protection " << m.bass_protection << " not for low "
                                 << m.not_for_low << " oversample " << m.oversample;
      EXPECT_GT(peak, 0.95f) << h.name << " clipped to the ceiling, not far below it";
    }
  }
}

// With the channel paths running, composite mode clips the bass under the
// headroom the pilot and RDS need: a loud bass comes out lower the more
// headroom is asked for. Outside composite mode, or when the stereo stage
// clips every band itself, the headroom changes nothing.
TEST(ClipStereoStage, CompositeHeadroomLowersTheBassOfTheChannelPaths) {
  struct Result {
    std::vector<float> output;
    float bass = 0.0f;  // the 93.75 Hz amplitude over full scale
  };
  auto run = [](float headroom, bool not_for_low, uint8_t composite) {
    CompositeRig rig;
    rig.clip.settings->advanced_bass_protection = 1;
    rig.clip.settings->composite_not_for_low_frequencies = not_for_low ? 1 : 0;
    rig.clip.clip->composite_headroom = headroom;
    // Bin 2 of a 1024-point block at 48 kHz, driven 6 dB over full scale.
    auto bass = [](int t) { return static_cast<float>(65534.0 * std::sin(kStereoFullTurn * 93.75 * t / 48000.0)); };
    rig.clip.load(0, bass);
    rig.clip.load(1, bass);
    for (int block = 0; block < 2; ++block) {
      rig.mpx->encode_frame(rig.geometry, rig.rds.get(), rig.sca.data());
      rig.clip.clip->process(&rig.clip.context, rig.clip.work.data(), rig.clip.source.data(), rig.clip.source.data(),
                             rig.clip.output.data(), 0, 2, composite, rig.mpx.get(), 0);
    }
    Result r;
    r.output = rig.clip.output;
    double re = 0.0, im = 0.0;
    for (int j = 256; j < 768; ++j) {
      re += r.output[j] * std::cos(kStereoFullTurn * 93.75 * j / 48000.0) / rig.clip.envelope()[j];
      im += r.output[j] * std::sin(kStereoFullTurn * 93.75 * j / 48000.0) / rig.clip.envelope()[j];
    }
    r.bass = static_cast<float>(2.0 * std::hypot(re, im) / 512.0 / 32768.0);
    return r;
  };
  const Result none = run(0.0f, false, 1);
  const Result some = run(0.2f, false, 1);
  EXPECT_LT(some.bass, 0.96f * none.bass);
  EXPECT_GT(some.bass, 0.75f * none.bass);
  EXPECT_EQ(run(0.2f, true, 1).output, run(0.0f, true, 1).output) << "the stereo stage clips every band";
  EXPECT_EQ(run(0.2f, false, 0).output, run(0.0f, false, 0).output) << "outside composite mode";
}

// "Use oversampling during pre-clipping" acts on the full-band runs of the
// old highs gap passes only.
TEST(ClipStereoStage, PreclipOversamplingActsInTheOldHighsGapPassesOnly) {
  auto run = [](bool gap_passes, bool oversampled_preclip) {
    CompositeRig rig;
    apply_case(rig, CompositeCase{"", false, true, false, gap_passes});
    rig.clip.settings->composite_oversampled_preclip = oversampled_preclip ? 1 : 0;
    load_music_pair(rig, 50000.0f);
    rig.run(false);
    rig.run(false);
    return rig.clip.output;
  };
  EXPECT_NE(run(true, true), run(true, false));
  EXPECT_EQ(run(false, true), run(false, false));
}

// The encoder's quadrature signal is low-passed at the block's band limit,
// 16 kHz without one.
TEST(ClipStereoStage, QuadratureCutoffFollowsTheBandLimit) {
  struct Case {
    uint8_t on;
    float hz;
    float cutoff;
  };
  for (const Case& c : {Case{1, 15000.0f, 15000.0f}, Case{0, 15000.0f, 16000.0f}, Case{1, 12500.0f, 12500.0f}}) {
    CompositeRig rig;
    rig.clip.clip->band_limit_on = c.on;
    rig.clip.clip->band_limit_hz = c.hz;
    rig.clip.load(0, [](int t) { return music_like(t, 80000.0f, CompositeRig::kRate, 0); });
    rig.run(false);
    EXPECT_EQ(rig.mpx->audio_bandwidth, c.cutoff) << c.hz;
  }
}

}  // namespace
}  // namespace kalvora
