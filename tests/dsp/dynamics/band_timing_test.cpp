#include "dsp/dynamics/band_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/band_b_setup.h"

namespace kalvora {
namespace {

// Samples until a gain that rises by a constant factor per sample, capped at
// 1, reaches 1.0 from `start`.
int samples_to_unity(float start, float factor) {
  float g = start;
  int n = 0;
  while (g < 1.0f && n < 10000000) {
    g = std::min(1.0f, g * factor);
    ++n;
  }
  return n;
}

struct ReleaseCase {
  const char* what;
  float time_ms;
  float rate;
  float share;   // continuous share f; 1 for the plain release step
  float factor;  // 1 + f x step in single precision
  int samples_from_minus_10_db;
  int samples_from_half;
};

// Worked numbers: at 44.1 kHz a 1000 ms release step is 2.6106749e-5; the
// continuous shares 0.25 and 0.5 rise by 1 + f x step per sample.
TEST(BandTimingTest, ReleaseStepMatchesWorkedNumbers) {
  EXPECT_FLOAT_EQ(release_step_for(1000.0f, 44100.0f), 2.6106749e-5f);
  const ReleaseCase cases[] = {
      {"plain release", 1000.0f, 44100.0f, 1.0f, 1.0000261f, 44100, 26551},
      {"continuous share 0.25", 1000.0f, 44100.0f, 0.25f, 1.0000066f, 175598, 105723},
      {"continuous share 0.5", 1000.0f, 44100.0f, 0.5f, 0.0f, 88605, 53346},
  };
  for (const ReleaseCase& c : cases) {
    const float step = release_step_for(c.time_ms, c.rate);
    const float factor = 1.0f + c.share * step;
    if (c.factor != 0.0f) {
      EXPECT_EQ(factor, c.factor) << c.what;
    }
    EXPECT_EQ(samples_to_unity(std::pow(10.0f, -0.5f), factor), c.samples_from_minus_10_db) << c.what;
    EXPECT_EQ(samples_to_unity(0.5f, factor), c.samples_from_half) << c.what;
  }
}

struct KernelTimingCase {
  const char* what;
  BandKernelTimingSettings settings;
  // Expected values from first principles; NAN skips a field.
  float main_release_step, fast_release_step, main_continuous_step, main_attack_coeff, hold_step, gate_scale,
      limiter_release_factor;
};

BandKernelTimingSettings timing_with(float release_ms, float attack_ms, float gass, float soft_ms, float gate,
                                     float aggressiveness = 1.0f) {
  BandKernelTimingSettings s;
  s.release_ms = release_ms;
  s.attack_ms = attack_ms;
  s.continuous_release = gass;
  s.soft_release_start_ms = soft_ms;
  s.gate_level = gate;
  s.aggressiveness = aggressiveness;
  s.fast_release_speedup = 2.0f;
  s.sample_rate = 44100.0f;
  return s;
}

TEST(BandTimingTest, KernelArgumentsFollowTheTimes) {
  const float nan = NAN;
  const KernelTimingCase cases[] = {
      // 1000 ms at 44.1 kHz: the worked release step; the fast path halves
      // the time (speedup 2), so its step is about twice as large.
      {"release 1000 ms", timing_with(1000.0f, 30.0f, 0.0f, 25.0f, 512.0f), 2.6106749e-5f, 5.2214e-5f, 0.0f, nan,
       40.0f / 44100.0f, 1.0f / 512.0f, nan},
      // Continuous share 0.25: the gated share is 1.9580062e-5, the
      // continuous one 6.5266872e-6.
      {"continuous release 0.25", timing_with(1000.0f, 30.0f, 0.25f, 25.0f, 512.0f), 1.9580062e-5f, nan, 6.5266872e-6f,
       nan, nan, nan, nan},
      // "Gass mode" 1: the release runs on the continuous steps alone.
      {"continuous release 1", timing_with(1000.0f, 30.0f, 1.0f, 25.0f, 512.0f), 0.0f, 0.0f, 2.6106749e-5f, nan, nan,
       nan, nan},
      // Zero times: the release step is capped at 1, the attack takes 0.001
      // samples (0.17^1000 is below the smallest double: coefficient 1).
      {"zero times", timing_with(0.0f, 0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1e12f, nan},
      // Aggressiveness 2 halves release and hold times: 500 ms ~ twice the
      // step of 1000 ms; 25 ms hold / 2 = 12.5 ms.
      {"aggressiveness 2", timing_with(1000.0f, 30.0f, 0.0f, 25.0f, -1.0f, 2.0f), 5.2214e-5f, nan, nan, nan,
       80.0f / 44100.0f, 1e12f, nan},
      // Default limiter release 70 ms: the limiter gain rises 10 dB in 70 ms.
      {"limiter release 70 ms", timing_with(75.0f, 30.0f, 0.0f, 25.0f, 512.0f), nan, nan, nan, nan, nan, nan,
       static_cast<float>(std::pow(std::sqrt(10.0), 1.0 / (0.070 * 44100.0)))},
  };
  for (const KernelTimingCase& c : cases) {
    const BandKernelTiming t = compute_band_kernel_timing(c.settings);
    const auto check = [&](float got, float want, const char* field) {
      if (std::isnan(want)) return;
      EXPECT_NEAR(got, want, 1e-4f * std::fabs(want) + 1e-12f) << c.what << ": " << field;
    };
    check(t.main_release_step, c.main_release_step, "main release step");
    check(t.fast_release_step, c.fast_release_step, "fast release step");
    check(t.main_continuous_step, c.main_continuous_step, "continuous step");
    check(t.main_attack_coeff, c.main_attack_coeff, "attack coefficient");
    check(t.hold_step, c.hold_step, "hold step");
    check(t.gate_scale, c.gate_scale, "gate scale");
    check(t.limiter_release_factor, c.limiter_release_factor, "limiter release factor");
  }
}

// An attack time of T ms drops the distance to the target to 17 % after T
// ms' worth of samples; a release step lifts a gain by 10 dB in T ms.
TEST(BandTimingTest, AttackAndReleaseReachTheirLevelsInTheirTimes) {
  const struct {
    float time_ms, rate;
  } cases[] = {{1.5f, 44100.0f}, {30.0f, 48000.0f}, {250.0f, 32000.0f}, {4000.0f, 44100.0f}};
  for (const auto& c : cases) {
    const double samples = 0.001 * c.time_ms * c.rate;
    const double coeff = attack_coefficient_for(static_cast<float>(samples));
    EXPECT_NEAR(std::pow(1.0 - coeff, samples), 0.17, 1e-4) << c.time_ms;
    const double step = release_step_for(c.time_ms, c.rate);
    EXPECT_NEAR(20.0 * std::log10(std::pow(1.0 + step, samples)), 10.0, 2e-3) << c.time_ms;
  }
}

TEST(BandTimingTest, LimiterEnvelopeFactorMatchesWorkedNumber) {
  EXPECT_FLOAT_EQ(limiter_envelope_factor(0.01f, 48000.0f), 0.9908088f);
  EXPECT_FLOAT_EQ(limiter_envelope_factor(0.03f, 44100.0f), 0.97f);
  EXPECT_FLOAT_EQ(limiter_envelope_factor(0.01f, 0.0f), std::pow(0.99f, 44100.0f));  // rate floored at 1 Hz
}

// The peak follower's coefficient rises by 0.04 x l per 8-sample block and
// stops at l after 25 blocks; "Peak smoothing" is the time to the
// half-power point.
TEST(BandTimingTest, PeakDetectorCoefficients) {
  const PeakDetectorTiming t = peak_detector_timing(1.5678f, 160.0f, 44100.0f);
  EXPECT_NEAR(std::pow(static_cast<double>(t.smoothing), 0.0015678 * 44100.0), 0.70710677, 1e-5);
  EXPECT_FLOAT_EQ(t.coefficient_cap, 1.0f - t.smoothing);
  float a = 0.0f;
  int blocks = 0;
  while (a < t.coefficient_cap) {
    a = std::min(a + 8.0f * t.coefficient_step, t.coefficient_cap);
    ++blocks;
  }
  EXPECT_NEAR(8.0f * t.coefficient_step, 0.04f * t.coefficient_cap, 1e-9f);
  EXPECT_EQ(blocks, 25);
  EXPECT_NEAR(std::pow(static_cast<double>(t.bass), 44100.0 / (4.0 * 160.0)), 0.70710677, 1e-5);
}

struct RmsCase {
  float block_ms, rate;
  int block_length, half_window;
};

TEST(BandTimingTest, RmsHalfWindowIsAMultipleOfEightWithinHalfTheBlock) {
  const RmsCase cases[] = {
      {10.0f, 44100.0f, 4096, 224},     // h = 220.5 -> 227 -> 224
      {0.001f, 44100.0f, 4096, 8},      // below one sample: 8
      {1000.0f, 44100.0f, 4096, 2048},  // capped at N/2
      {10.0f, 48000.0f, 4096, 240},     // h = 240 -> 247 -> 240
      {NAN, 44100.0f, 4096, 8},        {1e30f, 44100.0f, 1024, 512},
  };
  for (const RmsCase& c : cases) {
    EXPECT_EQ(rms_half_window(c.block_ms, c.rate, c.block_length), c.half_window) << c.block_ms;
  }
}

// Band processor B's speed limits: 49 dB is 10^2.45 - 1 per sample; a zero
// attack or release time gives the largest step, 0.999.
TEST(BandTimingTest, BandBStepsAndSpeedLimits) {
  BandBSetupSettings s;
  s.max_attack_speed_db = 49.0f;
  s.max_release_speed_db = 49.0f;
  BandBSetup setup = compute_band_b_setup(s);
  EXPECT_NEAR(setup.coefficients.max_attack_step, 280.84f, 0.01f);
  EXPECT_NEAR(setup.coefficients.max_release_step, 280.84f, 0.01f);
  s.attack_ms = 0.0f;
  s.release_ms = 0.0f;
  setup = compute_band_b_setup(s);
  EXPECT_EQ(setup.coefficients.attack_step, 0.999f);
  EXPECT_EQ(setup.coefficients.release_step, 0.999f);
}

struct CorrectionCase {
  const char* what;
  float density, ratio, feedback;
  double exponent;  // e of Density^-e
};

TEST(BandTimingTest, LevelCorrectionIsDensityToMinusE) {
  const CorrectionCase cases[] = {
      {"ratio 1: e = 1", 4.0f, 1.0f, 1.0f, 1.0},
      {"ratio 3, no feedback: 1/3", 4.0f, 3.0f, 0.0f, 1.0 / 3.0},
      {"ratio 3, feedback: 1/3 + 1/4", 4.0f, 3.0f, 1.0f, 1.0 / 3.0 + 0.25},
      {"ratio 6, half feedback: 1/6 + 0.3833 / 4", 2.0f, 6.0f, 0.5f, 1.0 / 6.0 + (2.0 * 0.025 + 1.0 / 3.0) / 4.0},
      {"ratio 8: 1/8 + 0.4375", 2.0f, 8.0f, 1.0f, 0.125 + 0.4375},
      {"just below 8: the pieces do not meet", 2.0f, 7.999f, 1.0f, 1.0 / 7.999 + 3.999 * 0.025 + 1.0 / 3.0},
      {"density floored at 0.01", 0.0f, 1.0f, 0.0f, 1.0},
  };
  for (const CorrectionCase& c : cases) {
    const double d = std::max(0.01, static_cast<double>(c.density));
    EXPECT_NEAR(compressor_level_correction(c.density, c.ratio, c.feedback), std::pow(d, -c.exponent),
                2e-5 * std::pow(d, -c.exponent))
        << c.what;
  }
}

}  // namespace
}  // namespace kalvora
