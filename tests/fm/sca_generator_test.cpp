#include "fm/sca_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kalvora {
namespace {

struct Passthrough {
  float process_sample(float x) { return x; }
};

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
  generator.generate(out.data(), 1, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters);
  EXPECT_NEAR(frequency_of(previous, generator, 0), 67000.0, 0.05);
  EXPECT_NEAR(frequency_of(previous, generator, 1), 92000.0 + 7000.0 * 32767.0 / 32768.0, 0.05);

  // Channel 1 alone on silence: 327.68 x volume, at the carrier frequency.
  channels[1].enabled = 0;
  ScaGenerator alone;
  alone.generate(out.data(), 192, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters);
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
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters);
  for (float x : out) ASSERT_EQ(x, 0.0f);

  channels[0] = {1, NAN, 67000.0f};
  channels[1] = {1, 10.0f, INFINITY};
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, kScaRate, filters);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  channels[1].frequency = 67000.0f;
  generator.generate(out.data(), 256, planes, 64, nullptr, 0, channels, 7000.0f, NAN, filters);
  for (float x : out) ASSERT_EQ(x, 0.0f);
  // Reads past the plane take silence.
  generator.generate(out.data(), 256, planes, 64, nullptr, 60, channels, 7000.0f, kScaRate, filters);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace kalvora
