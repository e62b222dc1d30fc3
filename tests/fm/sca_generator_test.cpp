#include "fm/sca_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/fft_band_filter.h"
#include "fm/band_limit_filter.h"

namespace kalvora {
namespace {

struct Passthrough {
  float process_sample(float x) { return x; }
};

struct NoBand {
  float push_sample(float x) { return x; }
};
NoBand* const kNoBands[2] = {nullptr, nullptr};

constexpr float kScaRate = 192000.0f;

// Instantaneous frequency from the phase advance of one sample.
double frequency_of(const ScaGenerator& before, const ScaGenerator& after, int k) {
  double step = static_cast<double>(after.phase[k]) - before.phase[k];
  if (step < 0.0) step += ScaGenerator::kTwoPi;
  return step / ScaGenerator::kTwoPi * kScaRate;
}

TEST(ScaGenerator, SilenceGivesAPureCarrierAndAudioMovesIt) {
  std::vector<float> silence(64, 0.0f), loud(64, 32767.0f);
  const float* const planes[2] = {silence.data(), loud.data()};
  Passthrough filter_a, filter_b;
  Passthrough* const filters[2] = {&filter_a, &filter_b};
  ScaChannel channels[2];
  channels[0] = {1, 10.0f, 67000.0f};
  channels[1] = {1, 5.0f, 92000.0f};
  ScaGenerator generator;
  std::vector<float> out(192);
  ScaGenerator previous = generator;
  generator.generate(out.data(), 1, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters, kNoBands);
  EXPECT_NEAR(frequency_of(previous, generator, 0), 67000.0, 0.05);
  EXPECT_NEAR(frequency_of(previous, generator, 1), 92000.0 + 7000.0 * 32767.0 / 32768.0, 0.05);

  // Channel 1 alone on silence: 327.68 x volume, at the carrier frequency.
  channels[1].enabled = 0;
  ScaGenerator alone;
  alone.generate(out.data(), 192, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters, kNoBands);
  double peak = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double expected = 3276.8 * std::sin(ScaGenerator::kTwoPi * 67000.0 * static_cast<double>(i) / kScaRate);
    EXPECT_NEAR(out[i], expected, 0.05);
    peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
    EXPECT_GE(alone.phase[0], 0.0f);
    EXPECT_LE(alone.phase[0], static_cast<float>(ScaGenerator::kTwoPi));
  }
  EXPECT_GT(peak, 3270.0);
  EXPECT_EQ(alone.phase[1], 0.0f);  // a channel that is off stands still
}

TEST(ScaGenerator, OffOrUnusableSettingsGiveSilence) {
  std::vector<float> plane(64, 1000.0f);
  const float* const planes[2] = {plane.data(), plane.data()};
  Passthrough* const filters[2] = {nullptr, nullptr};
  ScaChannel channels[2];
  std::vector<float> out(256, 7.0f);
  ScaGenerator generator;
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters, kNoBands);
  for (float x : out) ASSERT_EQ(x, 0.0f);

  channels[0] = {1, NAN, 67000.0f};
  channels[1] = {1, 10.0f, INFINITY};
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters, kNoBands);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  channels[1].frequency = 67000.0f;
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, NAN, filters, kNoBands);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  // Reads past the plane take silence.
  generator.generate(out.data(), 256, planes, 64, nullptr, 60, channels, 7000.0f, kScaRate, filters, kNoBands);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
}


// Amplitude of the line at `hz` over x[start .. start + length - 1], under a
// four-term Blackman-Harris window (sidelobes below -92 dB).
double line_amplitude(const std::vector<float>& x, size_t start, size_t length, double hz, double rate) {
  const double pi = std::numbers::pi;
  double re = 0.0, im = 0.0, weight = 0.0;
  for (size_t n = 0; n < length; ++n) {
    const double u = 2.0 * pi * static_cast<double>(n) / static_cast<double>(length);
    const double w = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2.0 * u) - 0.01168 * std::cos(3.0 * u);
    const double phase = 2.0 * pi * hz * static_cast<double>(n) / rate;
    re += w * x[start + n] * std::cos(phase);
    im -= w * x[start + n] * std::sin(phase);
    weight += w;
  }
  return 2.0 * std::hypot(re, im) / weight;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Channel 1 at 67 kHz with 7 kHz audio bandwidth, modulated by a 5 kHz tone
// at index beta = 1.367: the carrier and the first sidebands lie inside the
// channel's band (67 kHz +- 7.25 kHz), the second and third outside it.
class ScaBandFilterPass : public ::testing::Test {
 protected:
  static constexpr double kToneHz = 5000.0;
  static constexpr float kToneLevel = 32000.0f;
  static constexpr float kLowpass = 7000.0f;
  static constexpr int32_t kPlaneLength = 9216;
  static constexpr int32_t kCount = 4 * kPlaneLength;

  void SetUp() override { workspace = make_stage_workspace(true); }
  void TearDown() override { free_stage_workspace(workspace); }

  // The composite share of channel 1, with or without its band filter.
  std::vector<float> run(bool with_band) {
    std::vector<float> plane(kPlaneLength);
    for (int32_t t = 0; t < kPlaneLength; ++t)
      plane[t] = kToneLevel * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * t / (kScaRate / 4)));
    const float* const planes[2] = {plane.data(), plane.data()};
    BandLimitFilter audio(workspace);
    audio.upper_cutoff = kLowpass;
    audio.rate = kScaRate;
    BandLimitFilter* const audio_filters[2] = {&audio, nullptr};
    std::vector<float> shared(65536);
    FftBandFilter band(workspace, 14, shared.data(), nullptr);
    band.sample_rate = kScaRate;
    ScaChannel channels[2];
    channels[0] = {1, 10.0f, 67000.0f};
    ScaGenerator::configure_band(*band.settings, channels[0].frequency, kLowpass);
    FftBandFilter* const bands[2] = {with_band ? &band : nullptr, nullptr};
    ScaGenerator generator;
    std::vector<float> out(kCount);
    generator.generate(out.data(), kCount, planes, kPlaneLength, nullptr, 0, channels, kLowpass, kScaRate,
                       audio_filters, bands);
    return out;
  }

  StageWorkspace workspace{};
};

TEST_F(ScaBandFilterPass, SidebandsOutsideTheChannelAreRemovedAndTheChannelKept) {
  const std::vector<float> plain = run(false);
  const std::vector<float> banded = run(true);
  // Past both filters' delays (8192 and 2048 composite samples) and the
  // band filter's discarded first frame; 80 ms puts every line on a bin.
  const size_t start = 16384, length = 15360;
  // Each input sample is held for four composite samples: at the tone's
  // frequency that hold scales the deviation by sin(4 w / 2) / (4 sin(w / 2)).
  const double w = 2.0 * std::numbers::pi * kToneHz / kScaRate;
  const double hold = std::sin(2.0 * w) / (4.0 * std::sin(0.5 * w));
  const double beta = hold * kToneLevel * (kLowpass / 32768.0) / kToneHz;
  const double carrier = 327.68 * 10.0;
  struct Line {
    double hz;
    int order;  // Bessel order of the sideband
    bool inside;
  };
  const Line lines[] = {{67000.0, 0, true},  {62000.0, 1, true},  {72000.0, 1, true},  {57000.0, 2, false},
                        {77000.0, 2, false}, {52000.0, 3, false}, {82000.0, 3, false}};
  for (const Line& line : lines) {
    SCOPED_TRACE(line.hz);
    const double expected = carrier * std::fabs(std::cyl_bessel_j(static_cast<double>(line.order), beta));
    const double before = line_amplitude(plain, start, length, line.hz, kScaRate);
    const double after = line_amplitude(banded, start, length, line.hz, kScaRate);
    // Without the band filter the spectrum is the FM one.
    EXPECT_NEAR(db(before / expected), 0.0, 0.05);
    if (line.inside) {
      EXPECT_NEAR(db(after / before), 0.0, 0.01);
    } else {
      // Those bins are cleared in every frame: only rounding is left.
      EXPECT_LT(db(after / before), -100.0);
    }
  }
}

TEST_F(ScaBandFilterPass, NothingOutsideTheChannelBandReachesTheComposite) {
  const std::vector<float> banded = run(true);
  const size_t start = 16384, length = 15360;
  const double carrier = line_amplitude(banded, start, length, 67000.0, kScaRate);
  // The stereo multiplex below 53 kHz, the RDS at 57 kHz, channel 2 at 92 kHz.
  for (double hz : {1000.0, 19000.0, 38000.0, 45000.0, 57000.0, 85000.0, 92000.0}) {
    SCOPED_TRACE(hz);
    EXPECT_LT(db(line_amplitude(banded, start, length, hz, kScaRate) / carrier), -100.0);
  }
}
}  // namespace
}  // namespace kalvora
