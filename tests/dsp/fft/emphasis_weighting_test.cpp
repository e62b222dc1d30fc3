// The weighted measuring copy and its allowance for voice-like spectra.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/fft/emphasis_filter.h"
#include "platform/fft.h"
#include "settings/eq_curve.h"

namespace kalvora {
namespace {

constexpr int32_t kWeightOrder = 11;
constexpr int32_t kWeightN = 1 << kWeightOrder;
constexpr float kWeightRate = 44100.0f;

struct WeightingRig {
  WeightingRig() {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    slot.mode = 2;  // no emphasis: a flat gain table
    filter = std::make_unique<EmphasisFilter>(workspace, 0, nullptr, &slot);
    filter->sample_rate = kWeightRate;
    filter->set_fft_order(kWeightOrder);
  }
  ~WeightingRig() {
    filter.reset();
    free_stage_workspace(workspace);
  }
  EqCurveSlot slot;
  StageWorkspace workspace{};
  std::unique_ptr<EmphasisFilter> filter;
  std::vector<float> spectrum = std::vector<float>(2 * kWeightN + 8);
};

double channel_rms(const std::vector<float>& pairs, int32_t channel) {
  double sum = 0.0;
  for (int32_t i = 0; i < kWeightN; ++i) sum += double(pairs[2 * i + channel]) * pairs[2 * i + channel];
  return std::sqrt(sum / kWeightN);
}

// Left: one partial on bin 28 (about 603 Hz); right: white-ish noise.
std::vector<float> voice_left_noise_right() {
  std::vector<float> pairs(2 * kWeightN);
  uint32_t state = 12345u;
  for (int32_t i = 0; i < kWeightN; ++i) {
    pairs[2 * i] = 8000.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 28.0 * i / kWeightN));
    state = state * 1664525u + 1013904223u;
    pairs[2 * i + 1] = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 4000.0f;
  }
  return pairs;
}

TEST(EmphasisWeighting, PreEmphasisCopyMatchesTheFilterOnPlanes) {
  WeightingRig rig;
  rig.filter->is_pre_emphasis = 1;
  rig.slot.mode = 0;  // 50 us
  std::vector<float> pairs = voice_left_noise_right();
  std::vector<float> copy(2 * kWeightN);
  rig.filter->weighted_copy(rig.spectrum.data(), pairs.data(), copy.data());
  // The same response through the plane path.
  std::vector<float> planes(2 * 6144);
  for (int32_t i = 0; i < kWeightN; ++i) {
    planes[i] = pairs[2 * i];
    planes[6144 + i] = pairs[2 * i + 1];
  }
  rig.filter->apply(planes.data(), planes.data(), 2, nullptr);
  for (int32_t i = 0; i < kWeightN; i += 97) {
    EXPECT_NEAR(copy[2 * i], planes[i], 0.05f);
    EXPECT_NEAR(copy[2 * i + 1], planes[6144 + i], 0.05f);
  }
  // In place gives the same result.
  rig.filter->weighted_copy(rig.spectrum.data(), pairs.data(), pairs.data());
  for (int32_t i = 0; i < 2 * kWeightN; ++i) ASSERT_EQ(pairs[i], copy[i]);
}

TEST(EmphasisWeighting, DominantPartialLowersOnlyItsChannelByAtMostTheFactor) {
  struct Case {
    float factor;
    double expected_left;  // measured share of the input level
  };
  // A lone partial is capped at a quarter of itself: ratio ~ 1/4, ratio^2 ~
  // 1/16, so the floor 1 - F decides.
  const Case cases[] = {{0.0f, 1.0}, {0.15f, 0.85}, {0.5f, 0.5}, {1.0f, 0.0625}};
  for (const Case& c : cases) {
    WeightingRig rig;
    rig.filter->female_voice_factor = c.factor;
    const std::vector<float> pairs = voice_left_noise_right();
    std::vector<float> copy(2 * kWeightN);
    rig.filter->weighted_copy(rig.spectrum.data(), pairs.data(), copy.data());
    SCOPED_TRACE(c.factor);
    EXPECT_NEAR(channel_rms(copy, 0) / channel_rms(pairs, 0), c.expected_left, 0.01);
    EXPECT_GE(channel_rms(copy, 0) / channel_rms(pairs, 0), 1.0 - c.factor - 1e-4);
    // Noise has no dominant partial: the right channel is measured as it is.
    EXPECT_NEAR(channel_rms(copy, 1) / channel_rms(pairs, 1), 1.0, 1e-4);
  }
}

TEST(EmphasisWeighting, SilenceStaysSilentAndFinite) {
  WeightingRig rig;
  rig.filter->female_voice_factor = 0.3f;
  std::vector<float> pairs(2 * kWeightN, 0.0f);
  rig.filter->weighted_copy(rig.spectrum.data(), pairs.data(), pairs.data());
  for (float v : pairs) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace kalvora
