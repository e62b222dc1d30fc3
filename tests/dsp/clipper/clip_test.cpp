#include "dsp/clipper/clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "clip_rig.h"
#include "platform/vector_width.h"
#include "support/reference_fft.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

using test::ClipRig;
using test::music_like;

struct BlockMeasure {
  float middle_peak = 0.0f;  // where the envelope is flat
  double in_energy = 0.0;
  double out_energy = 0.0;
  float max_change = 0.0f;
  bool finite = true;
};

BlockMeasure measure_channel(const ClipRig& rig, int32_t c) {
  BlockMeasure m;
  for (int32_t j = 0; j < rig.size(); ++j) {
    const float in = rig.source[c * kPlaneStride + j];
    const float out = rig.output[c * kPlaneStride + j];
    m.finite = m.finite && std::isfinite(out);
    m.in_energy += static_cast<double>(in) * in;
    m.out_energy += static_cast<double>(out) * out;
    m.max_change = std::max(m.max_change, std::fabs(out - in));
    if (rig.envelope()[j] > 0.999f) m.middle_peak = std::max(m.middle_peak, std::fabs(out));
  }
  return m;
}

constexpr double kFullTurn = 6.283185307179586;

struct PathCase {
  int32_t order;
  bool quick;
  bool oversample;
};

constexpr PathCase kPaths[] = {
    {12, true, false}, {12, false, false}, {12, false, true}, {11, false, false}, {10, false, true},
};

TEST(ClipProcess, QuietBlocksComeBackUnchanged) {
  for (const PathCase& p : kPaths) {
    ClipRig rig(p.order);
    rig.load(0, [](int t) { return music_like(t, 3000.0f); });
    rig.load(1, [](int t) { return music_like(t, 2000.0f, 44100.0f, 1); });
    rig.run(2, p.quick, p.oversample);
    for (int32_t c = 0; c < 2; ++c) {
      const BlockMeasure m = measure_channel(rig, c);
      EXPECT_TRUE(m.finite);
      // Only the transforms' rounding: parts per million of the peak.
      EXPECT_LT(m.max_change, 0.05f) << "order " << p.order << " quick " << p.quick << " channel " << c;
    }
  }
}

// Hostile blocks as a real file gives them at full scale (and square waves
// driven 6 dB over it), in every stereo layout: the full clipper holds them
// within 1 % of its clip level wherever the block carries full weight, the
// quick pass within 2 % of its 0.98. The quick pass is light by design: two
// iterations whose last step is spectral, with short-frame limits at twice
// the frames' own magnitudes, after a two-band safety clip whose bands may
// add up past either limit.
struct HostileBlock {
  const char* name;
  float (*left)(int);
  float (*right)(int);
};

float square_wave(double hz, int t, float peak) { return std::sin(kFullTurn * hz * t / 44100.0) >= 0.0 ? peak : -peak; }
float hostile_bass_and_highs(int t) {
  return static_cast<float>(32767.0 * (0.6 * std::sin(kFullTurn * 60.0 * t / 44100.0) +
                                       0.4 * std::sin(kFullTurn * 6000.0 * t / 44100.0)));
}

constexpr HostileBlock kHostileBlocks[] = {
    {"square_500_hz", [](int t) { return square_wave(500.0, t, 32767.0f); },
     [](int t) { return square_wave(500.0, t, 32767.0f); }},
    {"square_3_khz", [](int t) { return square_wave(3000.0, t, 32767.0f); },
     [](int t) { return square_wave(3000.0, t, 32767.0f); }},
    {"square_100_hz_6_db_over", [](int t) { return square_wave(100.0, t, 65534.0f); },
     [](int t) { return square_wave(100.0, t, 65534.0f); }},
    {"hostile_bass_and_highs", hostile_bass_and_highs, hostile_bass_and_highs},
    {"hard_panned_square", [](int t) { return square_wave(250.0, t, 32767.0f); }, [](int) { return 0.0f; }},
    {"anti_phase_square", [](int t) { return square_wave(250.0, t, 32767.0f); },
     [](int t) { return -square_wave(250.0, t, 32767.0f); }},
};

TEST(ClipProcess, HostileBlocksAreHeldAtTheClipLevel) {
  for (const PathCase& p : kPaths) {
    for (const bool bass_protection : {false, true}) {
      for (const HostileBlock& b : kHostileBlocks) {
        ClipRig rig(p.order);
        rig.settings->advanced_bass_protection = bass_protection ? 1 : 0;
        rig.load(0, b.left);
        rig.load(1, b.right);
        rig.run(2, p.quick, p.oversample);
        const float level = p.quick ? 0.98f * 1.02f : 1.01f;
        for (int32_t c = 0; c < 2; ++c) {
          const BlockMeasure m = measure_channel(rig, c);
          EXPECT_TRUE(m.finite);
          EXPECT_LE(m.middle_peak, level * 32768.0f)
              << b.name << " order " << p.order << " quick " << p.quick << " oversample " << p.oversample
              << " bass protection " << bass_protection << " channel " << c;
          EXPECT_LE(m.out_energy, m.in_energy * 1.001);
        }
      }
    }
  }
}

// Music driven 5 to 9 dB over full scale is pulled down to near the clip
// level. Not to it: every iteration ends with a spectral step, which gives
// back part of what the time-domain clip took (the more, the larger the
// block: up to about 16 % at 4096 samples with the default strictness), and
// the limiters after the clipper take the rest.
TEST(ClipProcess, OverdrivenMusicIsPulledDownToTheClipLevel) {
  for (const PathCase& p : kPaths) {
    ClipRig rig(p.order);
    rig.load(0, [](int t) { return music_like(t, 60000.0f); });
    rig.load(1, [](int t) { return music_like(t, 90000.0f, 44100.0f, 1); });
    rig.run(2, p.quick, p.oversample);
    for (int32_t c = 0; c < 2; ++c) {
      const BlockMeasure m = measure_channel(rig, c);
      EXPECT_TRUE(m.finite);
      const float allowed = p.quick ? 1.5f : 1.2f;
      EXPECT_LT(m.middle_peak, allowed * 32768.0f) << "order " << p.order << " quick " << p.quick << " channel " << c;
      EXPECT_LT(m.out_energy, m.in_energy);
      EXPECT_GT(m.out_energy, 0.2 * m.in_energy) << "clipping must not empty the block";
    }
  }
}

TEST(ClipProcess, NonFiniteInputStaysInItsChannelAndComesOutFinite) {
  ClipRig rig(11);
  rig.load(0, [](int t) { return t == 700 ? std::numeric_limits<float>::quiet_NaN() : music_like(t, 3000.0f); });
  rig.load(1, [](int t) { return music_like(t, 3000.0f, 44100.0f, 1); });
  rig.run(2, false);
  for (int32_t j = 0; j < rig.size(); ++j) ASSERT_TRUE(std::isfinite(rig.output[j])) << j;
  const BlockMeasure m = measure_channel(rig, 1);
  EXPECT_TRUE(m.finite);
  EXPECT_LT(m.max_change, 0.05f);
}

TEST(ClipProcess, WritesOnlyTheGivenChannelsAndReturnsItsScratch) {
  struct Case {
    int32_t channels;
    uint8_t composite;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1, 0}}) {
    ClipRig rig(11);
    rig.load(0, [](int t) { return music_like(t, 3000.0f); });
    std::fill(rig.output.begin(), rig.output.end(), 7.0f);
    rig.clip->process(&rig.context, rig.work.data(), rig.source.data(), rig.source.data(), rig.output.data(), 0,
                      c.channels, c.composite, nullptr, 0);
    EXPECT_EQ(rig.pool->claimed_count(), 0);
    EXPECT_EQ(rig.output[100] != 7.0f, c.channels > 0);
    EXPECT_EQ(rig.output[kPlaneStride + 100], 7.0f) << "plane 1 is not part of the block";
  }
}

TEST(ClipProcess, PublishesEnergyRatiosAndResetsThemToOne) {
  ClipRig rig(11);
  rig.load(0, [](int t) { return music_like(t, 60000.0f); });
  rig.load(1, [](int t) { return music_like(t, 3000.0f); });
  rig.run(2, false);
  const BlockMeasure loud = measure_channel(rig, 0);
  EXPECT_NEAR(rig.clip->energy_ratio(0), (1.0 + loud.out_energy) / (0.1 + loud.in_energy), 1e-3);
  EXPECT_NEAR(rig.clip->energy_ratio(1), 1.0f, 1e-3f);
  rig.clip->reset();
  EXPECT_EQ(rig.clip->energy_ratio(0), 1.0f);
  EXPECT_EQ(rig.clip->energy_ratio(1), 1.0f);
}

TEST(ClipProcess, FollowsTheBlockOrderAndRebuildsTheCurve) {
  ClipRig rig(12);
  rig.load(0, [](int t) { return music_like(t, 3000.0f); });
  rig.run(1, false);
  EXPECT_EQ(rig.clip->channel(0).size(), 4096);
  EXPECT_EQ(rig.clip->channel(7).size(), 4096);
  rig.context.block_length = 1024;
  rig.context.overlap = rig.context.second_overlap = 256;
  rig.context.fft_order = 10;
  rig.context.refresh(0);
  rig.load(0, [](int t) { return music_like(t, 3000.0f); });
  rig.run(1, false);
  EXPECT_EQ(rig.clip->channel(0).size(), 1024);
  EXPECT_EQ(rig.clip->channel(7).size(), 1024);
  EXPECT_LT(measure_channel(rig, 0).max_change, 0.05f);
}

TEST(ClipProcess, HighsGapPassesKeepQuietBlocksAndHoldLoudOnes) {
  for (const float peak : {3000.0f, 60000.0f}) {
    ClipRig rig(12);
    rig.settings->new_gap_protection = 0;
    rig.settings->gap_protection_always = 1;
    rig.settings->gap_protection_always_hq = 1;
    rig.clip->high_quality = 1;  // three passes
    rig.load(0, [peak](int t) { return music_like(t, peak); });
    rig.run(1, false, true);
    const BlockMeasure m = measure_channel(rig, 0);
    EXPECT_TRUE(m.finite);
    if (peak < 32768.0f) {
      EXPECT_LT(m.max_change, 0.05f);
    } else {
      EXPECT_LT(m.middle_peak, 1.25f * 32768.0f);
    }
  }
}

TEST(ClipProcess, PreLimiterMonitorAndDifferenceOutputs) {
  // A quiet block is not touched by the pre-limiter: the monitor output is
  // the input and the difference output is silence.
  for (const bool difference : {false, true}) {
    for (const int bands : {8, 12}) {  // framed and whole-block forms at N = 4096
      ClipRig rig(12);
      rig.settings->pre_limiter_enabled = 1;
      rig.settings->pre_limiter_monitor_output = difference ? 0 : 1;
      rig.settings->pre_limiter_difference = difference ? 1 : 0;
      rig.settings->pre_limiter_bands = bands;
      rig.load(0, [](int t) { return music_like(t, 3000.0f); });
      rig.run(1, false);
      for (int32_t j = 0; j < rig.size(); ++j) {
        const float expected = difference ? 0.0f : rig.source[j];
        ASSERT_NEAR(rig.output[j], expected, 0.05f) << j << " bands " << bands;
      }
    }
  }
}

// The bass protection's neighbourhood step reshapes tones that stand out
// even when nothing clips, by a few per cent at most.
TEST(ClipProcess, BassProtectionKeepsQuietBlocksCloseAndHoldsLoudOnes) {
  for (const PathCase& p : kPaths) {
    for (const float peak : {3000.0f, 60000.0f}) {
      ClipRig rig(p.order);
      rig.settings->advanced_bass_protection = 1;
      rig.settings->highs_vs_bass_strictness = 3;
      rig.load(0, [peak](int t) { return music_like(t, peak); });
      rig.load(1, [peak](int t) { return music_like(t, 0.5f * peak, 44100.0f, 1); });
      for (int block = 0; block < 3; ++block) rig.run(2, p.quick, p.oversample);
      for (int32_t c = 0; c < 2; ++c) {
        const BlockMeasure m = measure_channel(rig, c);
        EXPECT_TRUE(m.finite);
        if (peak < 32768.0f) {
          EXPECT_LT(m.max_change, 0.03f * peak) << "order " << p.order << " quick " << p.quick;
        } else if (c == 0) {
          EXPECT_LT(m.middle_peak, (p.quick ? 1.5f : 1.25f) * 32768.0f) << "order " << p.order << " quick " << p.quick;
        }
      }
    }
  }
}

// The bass readouts of channels 0 and 1: with quiet mids the target rises
// to "Never dynamically raise bass level above", with loud mids it falls to
// "Clip very deep bass at".
TEST(ClipProcess, PublishesTheBassTargetsOfTheFirstTwoChannels) {
  ClipRig rig(11);
  rig.settings->advanced_bass_protection = 1;
  rig.settings->reduce_asymmetric_bass = 0;
  const float ceiling = rig.settings->never_raise_bass_above;
  const float floor = rig.settings->clip_very_deep_bass_at;
  ASSERT_LT(floor, ceiling);
  EXPECT_EQ(rig.clip->bass_target(0), 1.0f);
  EXPECT_EQ(rig.clip->bass_target_raised(1), 0.0f);
  rig.load(0, [](int t) { return static_cast<float>(20000.0 * std::sin(kFullTurn * 60.0 * t / 44100.0)); });
  rig.load(1, [](int t) {
    return static_cast<float>(12000.0 * std::sin(kFullTurn * 60.0 * t / 44100.0) +
                              20000.0 * std::sin(kFullTurn * 2000.0 * t / 44100.0));
  });
  for (int block = 0; block < 2; ++block) rig.run(2, false);
  EXPECT_EQ(rig.clip->bass_target(0), ceiling);
  EXPECT_EQ(rig.clip->bass_target(1), floor);
  for (int32_t c = 0; c < 2; ++c) EXPECT_GE(rig.clip->bass_target_raised(c), rig.clip->bass_target(c)) << c;
}

// The stereo limit pass: L + R and L - R measured at 4x, with the side held
// under what the mid leaves of the multiplex. At the middle of the block, a
// channel at full scale reads 1.875 in the pass's units, and the side may
// reach (2 - 1.277 a') x 0.85 / 0.98039 with a' = sqrt(0.990099 m) for a mid
// m of 0.35 and more, a' = 0.70710677 x 0.990099 m + 0.34412062 below.
struct SidePeaks {
  float left = 0.0f;
  float right = 0.0f;
  float side = 0.0f;
  float mid = 0.0f;
};

SidePeaks middle_peaks(const ClipRig& rig, const std::vector<float>& planes) {
  SidePeaks p;
  for (int32_t j = 0; j < rig.size(); ++j) {
    if (rig.envelope()[j] < 0.999f) continue;
    const float l = planes[j];
    const float r = planes[kPlaneStride + j];
    p.left = std::max(p.left, std::fabs(l));
    p.right = std::max(p.right, std::fabs(r));
    p.side = std::max(p.side, 0.5f * std::fabs(l - r));
    p.mid = std::max(p.mid, 0.5f * std::fabs(l + r));
  }
  return p;
}

struct StereoLimitCall {
  int32_t channels = 2;
  uint8_t composite = 0;
  uint8_t pass = 1;
  float gain = 1.0f;
};

std::vector<float> run_stereo_limit(ClipRig& rig, const StereoLimitCall& call) {
  rig.clip->stereo_limit_pass = call.pass;
  rig.clip->stereo_limit_gain = call.gain;
  rig.clip->process(&rig.context, rig.work.data(), rig.source.data(), rig.source.data(), rig.output.data(), 1,
                    call.channels, call.composite, nullptr, 0);
  EXPECT_EQ(rig.pool->claimed_count(), 0);
  return rig.output;
}

float anti_phase_sine(int t) { return static_cast<float>(32767.0 * std::sin(kFullTurn * 1000.0 * t / 44100.0)); }

TEST(ClipStereoLimit, RunsOnlyOnTwoChannelsOutsideCompositeModeWhenAsked) {
  struct Case {
    const char* name;
    StereoLimitCall call;
    bool acts;
  };
  const Case cases[] = {
      {"asked", {}, true},
      {"not asked", {.pass = 0}, false},
      {"one channel", {.channels = 1}, false},
      {"composite", {.composite = 1}, false},
      {"gain 0", {.gain = 0.0f}, false},
      {"gain not a number", {.gain = std::numeric_limits<float>::quiet_NaN()}, false},
  };
  for (const Case& c : cases) {
    ClipRig rig(11);
    rig.load(0, anti_phase_sine);
    rig.load(1, [](int t) { return -anti_phase_sine(t); });
    StereoLimitCall without = c.call;
    without.pass = 0;
    const std::vector<float> plain = run_stereo_limit(rig, without);
    const std::vector<float> limited = run_stereo_limit(rig, c.call);
    EXPECT_EQ(limited != plain, c.acts) << c.name;
  }
}

// Anti-phase at full scale: no mid, so the side may reach 1.32647 / 0.98039
// of a full-scale channel's 1.875 x 2, that is 0.3608 of full scale.
TEST(ClipStereoLimit, HoldsAntiPhaseStereoAtTheSideAllowance) {
  for (const int32_t order : {10, 12}) {
    ClipRig rig(order);
    rig.load(0, anti_phase_sine);
    rig.load(1, [](int t) { return -anti_phase_sine(t); });
    const SidePeaks in = middle_peaks(rig, run_stereo_limit(rig, {.pass = 0}));
    const SidePeaks out = middle_peaks(rig, run_stereo_limit(rig, {}));
    EXPECT_GT(in.side, 0.99f * 32768.0f);
    const float allowance = (2.0f - 1.277f * 0.34412062f) * 0.85f / (0.98039216f * 2.0f * 1.875f);
    EXPECT_LT(out.side, 1.01f * allowance * 32768.0f) << order;
    EXPECT_GT(out.side, 0.95f * allowance * 32768.0f) << order;
    EXPECT_LT(out.mid, 0.01f * 32768.0f) << order;
  }
}

// One channel at full scale, the other silent: mid and side are equal, and
// the band pass keeps the silent channel silent, so the loud one comes down
// to where u x 1.875 x 0.98039 = (2 - 1.277 sqrt(0.990099 x 1.875 u)) x 0.85
// (u: its level over full scale). The pass measures more than its passes
// can take off here, so the whole side is scaled down as well.
TEST(ClipStereoLimit, BringsAHardPannedChannelDownToTheSideAllowance) {
  // 1.8382 u + 1.0855 sqrt(1.8564 u) - 1.7 = 0, a quadratic in sqrt(u).
  const double a = 1.875 * 0.98039216;
  const double b = 1.277 * 0.85 * std::sqrt(0.990099 * 1.875);
  const double root = (-b + std::sqrt(b * b + 4.0 * a * 1.7)) / (2.0 * a);
  const float expected = static_cast<float>(root * root);
  ClipRig rig(12);
  rig.load(0, [](int t) { return static_cast<float>(32767.0 * std::sin(kFullTurn * 440.0 * t / 44100.0)); });
  rig.load(1, [](int) { return 0.0f; });
  const SidePeaks out = middle_peaks(rig, run_stereo_limit(rig, {}));
  EXPECT_LT(out.left, 1.01f * expected * 32768.0f);
  EXPECT_GT(out.left, 0.95f * expected * 32768.0f);
  EXPECT_LT(out.right, 0.01f * 32768.0f);
}

// Mono carries no side: the pass has nothing to limit and the clipper's
// output stands, quiet or at full scale.
TEST(ClipStereoLimit, LeavesMonoAsTheClipperMadeIt) {
  for (const float level : {3000.0f, 32767.0f}) {
    ClipRig rig(11);
    auto mono = [level](int t) { return static_cast<float>(level * std::sin(kFullTurn * 440.0 * t / 44100.0)); };
    rig.load(0, mono);
    rig.load(1, mono);
    const std::vector<float> plain = run_stereo_limit(rig, {.pass = 0});
    EXPECT_EQ(run_stereo_limit(rig, {}), plain) << level;
  }
}

// Band-limited 4x interpolation of the first n samples of plane c, at full
// level: the spectrum's bins below n/2 in an otherwise empty 4n-point one,
// transformed by the tests' own FFT.
std::vector<double> four_times(const std::vector<float>& planes, int32_t c, int32_t n) {
  std::vector<std::complex<double>> x(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) x[j] = planes[c * kPlaneStride + j];
  test::complex_fft(x, false);
  std::vector<std::complex<double>> y(static_cast<size_t>(4 * n));
  y[0] = x[0];
  for (int32_t k = 1; k < n / 2; ++k) {
    y[k] = x[k];
    y[4 * n - k] = x[n - k];
  }
  test::complex_fft(y, true);
  std::vector<double> out(static_cast<size_t>(4 * n));
  for (int32_t j = 0; j < 4 * n; ++j) out[j] = y[j].real() / n;
  return out;
}

// The largest ratio of the side to its allowance at 4x where the block
// window is 1, by the pass's table: with w = 1.875 x the headroom table / full
// scale, the mid m = |L + R| w (at most 2) times the gain and 0.990099 gives
// a' = 0.70710677 m + 0.34412062 below 0.35 and sqrt(m) above, the allowance
// (2 - 1.277 a') x 0.85, and the side d = |L - R| w x gain x 0.98039216.
double side_over_allowance(const ClipRig& rig, const std::vector<float>& planes, double gain) {
  const int32_t n = rig.size();
  const std::vector<double> l = four_times(planes, 0, n);
  const std::vector<double> r = four_times(planes, 1, n);
  double worst = 0.0;
  for (int32_t j = 0; j < 4 * n; ++j) {
    const int32_t e = j / 4;
    if (rig.envelope()[e] < 0.999f) continue;
    const double w = 1.875 * rig.masks->inverse_soft_window[e] / 32768.0;
    const double m = std::min(std::fabs(l[j] + r[j]) * w, 2.0) * gain * 0.990099;
    const double shaped = m < 0.35 ? m * 0.70710677 + 0.34412062 : std::sqrt(m);
    const double allowed = (2.0 - 1.277 * shaped) * 0.85;
    const double d = std::fabs(w * gain * (l[j] - r[j]) * 0.98039216);
    worst = std::max(worst, d / allowed);
  }
  return worst;
}

// After the pass the side sits at the allowance its table gives. Passes 0 to
// 2 take every 4x point over its allowance down to it; from the fourth pass
// on a point still over is taken past it, by the ratio to the pass's power,
// so that the ringing the band pass brings back does not stay above; what
// the measuring pass still finds over 1/0.985 is taken off the whole side.
// So the worst point ends between the allowance and 1/0.985 of it (less half
// a per cent below for the difference between the pass's transforms and this
// test's). Anti-phase tones and a hard-panned tone, far over the allowance.
TEST(ClipStereoLimit, SideEndsAtTheAllowanceOfThePassTable) {
  struct Case {
    const char* name;
    float (*left)(int);
    float (*right)(int);
  };
  const Case cases[] = {
      {"anti-phase", anti_phase_sine, [](int t) { return -anti_phase_sine(t); }},
      {"hard-panned", [](int t) { return static_cast<float>(32767.0 * std::sin(kFullTurn * 440.0 * t / 44100.0)); },
       [](int) { return 0.0f; }},
  };
  for (const int32_t order : {11, 12}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", order " << order);
      ClipRig rig(order);
      rig.load(0, c.left);
      rig.load(1, c.right);
      ASSERT_GT(side_over_allowance(rig, run_stereo_limit(rig, {.pass = 0}), 1.0), 2.0);
      const double worst = side_over_allowance(rig, run_stereo_limit(rig, {}), 1.0);
      EXPECT_GE(worst, 0.995);
      EXPECT_LE(worst, 1.0 / 0.985 + 0.002);
    }
  }
}

// A block whose first half is wide and far over the allowance and whose
// second half is wide but well within it. The passes never touch the quiet
// half (none of its points is over), so its side comes through as it went
// in. The loud half needs every pass: 0 to 2 take each point over down to its
// allowance, 3 to 5 past it by the ratio to the power 2, 3 and 4, so that
// what the band pass rings back into the loud half next to the quiet one
// still ends within 1/0.985 of the allowance. With the powers starting one
// pass later the ringing at the seam stays well above that.
TEST(ClipStereoLimit, QuietWidePartKeepsItsSideBesideALoudOne) {
  ClipRig rig(12);
  const int32_t n = rig.size();
  const auto wide = [n](int t) {
    const double level = t < n / 2 ? 32767.0 : 3000.0;
    return static_cast<float>(level * std::sin(kFullTurn * 1000.0 * t / 44100.0));
  };
  rig.load(0, wide);
  rig.load(1, [&wide](int t) { return -wide(t); });
  const std::vector<float> plain = run_stereo_limit(rig, {.pass = 0});
  ASSERT_GT(side_over_allowance(rig, plain, 1.0), 2.0);
  const std::vector<float> limited = run_stereo_limit(rig, {});
  double in_side = 0.0;
  double out_side = 0.0;
  for (int32_t j = n / 2 + n / 16; j < n; ++j) {
    if (rig.envelope()[j] < 0.999f) continue;
    in_side = std::max(in_side, 0.5 * std::fabs(plain[j] - plain[kPlaneStride + j]));
    out_side = std::max(out_side, 0.5 * std::fabs(limited[j] - limited[kPlaneStride + j]));
  }
  ASSERT_GT(in_side, 2000.0);
  EXPECT_NEAR(out_side / in_side, 1.0, 0.005);
  const double worst = side_over_allowance(rig, limited, 1.0);
  EXPECT_GE(worst, 0.995);
  EXPECT_LE(worst, 1.0 / 0.985 + 0.002);
}

// The pair's steps run on eight lanes where the processor has them and one
// sample at a time where not: the same bits either way, for a pair limited in
// every pass (stereo music with its right channel in anti-phase) at a gain
// that also takes the mid into the allowance's square-root part, and for a
// negative gain, whose allowance never reaches it.
TEST(ClipStereoLimit, GivesTheSameBitsAtEveryVectorWidth) {
  for (const float gain : {1.0f, 1.6f, -1.0f}) {
    std::vector<std::vector<float>> results;
    for (const int width : test::vector_widths_run_here({512, 256, 128})) {
      limit_vector_width(width);
      ClipRig rig(11);
      rig.load(0, [](int t) { return music_like(t, 36000.0f); });
      rig.load(1, [](int t) { return -music_like(t, 30000.0f, 44100.0f, 1); });
      const std::vector<float> plain = run_stereo_limit(rig, {.pass = 0, .gain = gain});
      results.push_back(run_stereo_limit(rig, {.gain = gain}));
      EXPECT_NE(results.back(), plain) << gain << ", width " << width;
    }
    limit_vector_width(512);
    for (size_t r = 1; r < results.size(); ++r) {
      EXPECT_EQ(0, std::memcmp(results[0].data(), results[r].data(), sizeof(float) * results[0].size()))
          << gain << ", run " << r;
    }
  }
}

class ClipPreprocess : public ::testing::Test {
 protected:
  // The partials above 1 kHz only: a 256-point frame of them carries next
  // to no DC, which the band pass keeps.
  void load(int32_t order, float reference_peak, bool highs_only = false) {
    rig = std::make_unique<ClipRig>(order);
    signal.assign(2 * kPlaneStride, 0.0f);
    reference.assign(2 * kPlaneStride, 0.0f);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < rig->size(); ++j) {
        const float t = static_cast<float>(j) / 44100.0f;
        signal[c * kPlaneStride + j] =
            highs_only ? 4000.0f * (std::sin(6.2831853f * 1250.0f * t) + std::sin(6.2831853f * 3100.0f * t + c))
                       : music_like(j, 8000.0f, 44100.0f, c);
        reference[c * kPlaneStride + j] = reference_peak / 8000.0f * signal[c * kPlaneStride + j];
      }
    }
    original = signal;
  }
  float largest_change() const {
    float d = 0.0f;
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < rig->size(); ++j) {
        d = std::max(d, std::fabs(signal[c * kPlaneStride + j] - original[c * kPlaneStride + j]));
      }
    }
    return d;
  }
  std::unique_ptr<ClipRig> rig;
  std::vector<float> signal, reference, original;
};

TEST_F(ClipPreprocess, RebuildsItsInputWhenNothingExceedsTheReference) {
  for (const int32_t order : {10, 12}) {
    for (const uint8_t single_stage : {1, 0}) {
      load(order, 8000.0f);
      rig->clip->preprocess(&rig->context, signal.data(), reference.data(), single_stage, 1.125f, 1.25f);
      EXPECT_LT(largest_change(), 0.02f) << "order " << order << " single " << int(single_stage);
    }
  }
}

TEST_F(ClipPreprocess, HoldsTheSignalUnderAQuieterReference) {
  load(12, 2000.0f, true);  // every bin 12 dB above the reference
  rig->clip->preprocess(&rig->context, signal.data(), reference.data(), 1, 1.0f, 1.0f);
  double ratio_sum = 0.0;
  int count = 0;
  for (int32_t j = 512; j < 3584; ++j) {
    if (std::fabs(original[j]) > 1000.0f) {
      ratio_sum += signal[j] / original[j];
      ++count;
    }
  }
  EXPECT_NEAR(ratio_sum / count, 0.25, 0.02);
}

TEST_F(ClipPreprocess, SilentReferenceSilencesTheSignal) {
  load(11, 0.0f);
  rig->clip->preprocess(&rig->context, signal.data(), reference.data(), 1, 1.0f, 1.0f);
  for (int32_t j = 0; j < rig->size(); ++j) ASSERT_LT(std::fabs(signal[j]), 1e-3f) << j;
}

TEST_F(ClipPreprocess, ShortBlocksAreLeftAlone) {
  load(9, 0.0f);
  rig->clip->preprocess(&rig->context, signal.data(), reference.data(), 0, 1.125f, 1.25f);
  EXPECT_EQ(signal, original);
}

TEST_F(ClipPreprocess, TwoStageFormLeavesTheReferenceAsItsSpectrum) {
  load(10, 8000.0f);
  const std::vector<float> before = reference;
  rig->clip->preprocess(&rig->context, signal.data(), reference.data(), 0, 1.125f, 1.25f);
  // The DC bin of the spectrum is the sum of the block.
  double sum = 0.0;
  for (int32_t j = 0; j < 1024; ++j) sum += before[j];
  EXPECT_NEAR(reference[0], sum, 1e-3 * 1024 * 8000.0);
  EXPECT_NE(reference[5], before[5]);
}

BlockMeasure run_tone(const PathCase& p, double hz, float amplitude) {
  ClipRig rig(p.order);
  const auto tone = [&](int t) { return amplitude * static_cast<float>(std::sin(kFullTurn * hz * t / 44100.0)); };
  rig.load(0, tone);
  rig.load(1, tone);
  rig.run(2, p.quick, p.oversample);
  return measure_channel(rig, 0);
}

// The time-domain clip holds a tone 6 dB over full scale at 32768 w (8192 w
// on the 4x upsampled copy, whose amplitude is a quarter); the spectral step
// after it gives back under 1 % on a pure tone. A full scale tone passes at
// its own peak.
TEST(ClipProcess, ToneOverFullScaleSitsAtTheClipLevel) {
  for (const PathCase& p : kPaths) {
    if (p.quick) continue;
    SCOPED_TRACE(testing::Message() << "order " << p.order << " oversample " << p.oversample);
    const BlockMeasure over = run_tone(p, 1000.0, 65534.0f);
    EXPECT_GT(over.middle_peak, 0.995f * 32768.0f);
    EXPECT_LT(over.middle_peak, 1.014f * 32768.0f);
    const BlockMeasure full = run_tone(p, 1000.0, 32767.0f);
    EXPECT_NEAR(full.middle_peak, 32767.0f, 0.001f * 32768.0f);
  }
}

// The quick pass starts with a two-band safety clip: the bass (fading out
// from 125 to 300 Hz) at 24000 w, the rest at 30000 w. Its two iterations after that clip
// at full scale and end spectrally, so a full-scale tone comes out above
// those levels but clearly under full scale, a 50 Hz tone the more so.
TEST(ClipProcess, QuickPassHoldsFullScaleTonesUnderFullScale) {
  const PathCase quick = kPaths[0];
  ASSERT_TRUE(quick.quick);
  EXPECT_LT(run_tone(quick, 50.0, 32767.0f).middle_peak, 0.90f * 32768.0f);
  EXPECT_LT(run_tone(quick, 1000.0, 32767.0f).middle_peak, 0.985f * 32768.0f);
}

}  // namespace
}  // namespace kalvora
