// Bass protection filter: per-bin limiting of input A against reference B.

#include "dsp/agc/bass_protection_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/fft.h"
#include "platform/last_error.h"
#include "stage/math_constants.h"
#include "stage/scratch_pool.h"
#include "support/chain_rig.h"

namespace kalvora {
namespace {

// gtest builds a fresh fixture for each test, so the pool starts with nothing claimed and filter
// settings never carry over into the next test.
class BassProtectionFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fft_tables();
    workspace = make_stage_workspace(true);
    filter = std::make_unique<BassProtectionFilter>(workspace);
    filter->sample_rate = 44100.0f;
  }
  void TearDown() override {
    // The filter goes first because it was built from the workspace that the next line frees.
    filter.reset();
    free_stage_workspace(workspace);
  }

  // Stereo pairs made of whole-bin sinusoids (no Nyquist content).
  std::vector<float> test_signal(int32_t n) const {
    // Bins 3 and 40 go left, 7 and 300 right. Each sinusoid completes whole periods in the frame,
    // so nothing leaks into other bins, and at 2048 points all lie below Nyquist bin 1024.
    std::vector<float> pairs(2 * n);
    for (int32_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      pairs[2 * i] = 1000.0f * std::sin(2 * kPi * 3 * t) + 300.0f * std::cos(2 * kPi * 40 * t);
      pairs[2 * i + 1] = 800.0f * std::cos(2 * kPi * 7 * t) - 200.0f * std::sin(2 * kPi * 300 * t);
    }
    return pairs;
  }

  StageWorkspace workspace;
  std::unique_ptr<BassProtectionFilter> filter;
  ScratchPool pool;
};

TEST_F(BassProtectionFilterTest, IdenticalReferenceInPlainModeChangesNothing) {
  const int32_t n = filter->fft_size();  // order 11 from construction
  ASSERT_EQ(n, 2048);
  filter->limit_on = 1;
  filter->strength = 0.0f;  // plain mode
  // Unequal weights must not matter when A and B are the same signal; a weight that reached the
  // output would scale a channel and break the 0.05 tolerance.
  filter->channel_weight[0] = 0.5f;
  filter->channel_weight[1] = 2.0f;
  const std::vector<float> input = test_signal(n);
  std::vector<float> bins(4 * (n / 2 + 1)), output(2 * n, 0.0f);
  filter->process_stereo_frame(&pool, bins.data(), input.data(), output.data(), input.data(), 2, 0);
  for (int32_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(output[i], input[i], 0.05f) << i;
  EXPECT_EQ(pool.claimed_count(), 0);
}

TEST_F(BassProtectionFilterTest, SpectrumOutputHasAnEmptyNyquistRecord) {
  const int32_t n = filter->fft_size();
  const std::vector<float> input = test_signal(n);
  // The output starts at 5, so the zeros expected in the last record prove that the filter writes
  // the Nyquist record instead of skipping it.
  std::vector<float> reference(4 * (n / 2 + 1)), bins(4 * (n / 2 + 1)), output(4 * (n / 2 + 1), 5.0f);
  filter->forward_fft_stereo(reference.data(), filter->fft_order(), input.data());
  filter->limit_on = 0;
  filter->process_stereo_frame(&pool, bins.data(), input.data(), output.data(), reference.data(),
                               BassProtectionFilter::kOutputSpectrum, 1);
  for (int32_t k = 0; k < n / 2; ++k) {
    for (int32_t j = 0; j < 4; ++j) ASSERT_EQ(output[4 * k + j], reference[4 * k + j]);
  }
  for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(output[4 * (n / 2) + j], 0.0f);
}

TEST_F(BassProtectionFilterTest, FadeTable) {
  filter->set_up({.fft_order = 13});
  std::vector<float> bins(4 * (filter->half_size() + 1), 0.0f);
  struct Case {
    const char* name;
    float start_hz, end_hz;
    int32_t start_bin, end_bin;
  };
  // Bins at 8192 points and 44.1 kHz: f x 8192 / 44100, truncated.
  const Case cases[] = {
      {"automatic width is 40 bins", -1.0f, 1000.0f, 145, 185},
      {"explicit start", 500.0f, 1000.0f, 92, 185},
  };
  // Both cases run on one filter with the same end, so a new start alone must make process_bins
  // rebuild the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filter->fade_start_hz = c.start_hz;
    filter->fade_end_hz = c.end_hz;
    filter->process_bins(bins.data());
    EXPECT_EQ(filter->fade_start_bin, c.start_bin);
    EXPECT_EQ(filter->fade_end_bin, c.end_bin);
    // The fade is linear from 1 at the start bin to 0 at the end bin. Over 40 bins the slope is
    // 0.025, so bin 146 holds 0.975 and bin 184 holds 0.025; over 93 bins it is about 0.0108.
    const float slope = 1.0f / (static_cast<float>(c.end_bin - c.start_bin) + 0.00001f);
    EXPECT_EQ(filter->fade_table[c.start_bin - 1], 1.0f);
    EXPECT_EQ(filter->fade_table[c.start_bin], 1.0f);
    EXPECT_NEAR(filter->fade_table[c.start_bin + 1], 1.0f - slope, 1e-6f);
    EXPECT_NEAR(filter->fade_table[c.end_bin - 1], slope, 1e-4f);
    EXPECT_EQ(filter->fade_table[c.end_bin], 0.0f);
    EXPECT_EQ(filter->fade_table[filter->half_size() - 1], 0.0f);
  }
}

TEST_F(BassProtectionFilterTest, FadeEndingAboveTheSpectrumLeavesNoZeros) {
  filter->set_up({.fft_order = 13});
  std::vector<float> bins(4 * (filter->half_size() + 1), 0.0f);
  filter->fade_start_hz = 20000.0f;  // bin 3715
  filter->fade_end_hz = 30000.0f;    // bin 5572, beyond 4096
  filter->process_bins(bins.data());
  EXPECT_EQ(filter->fade_table[3714], 1.0f);
  // On a linear fade over 5572 - 3715 = 1857 bins, bin 4095 is just 380 steps down, near 0.8, so
  // no entry may be 0.
  for (int32_t k = 0; k < filter->half_size(); ++k) ASSERT_GT(filter->fade_table[k], 0.0f) << k;
}

TEST_F(BassProtectionFilterTest, ReducedRangeLimitsOnlyTheLowestBins) {
  filter->set_up({.fft_order = 13});
  const int32_t half = filter->half_size();
  std::vector<float> bins(4 * (half + 1), 0.0f);
  for (int32_t k = 0; k <= half; ++k) bins[4 * k] = 1.0f;  // A = 1, B = 0
  filter->limit_on = 1;
  filter->reduced_range = 1;
  filter->strength = 0.0f;
  filter->process_bins(bins.data());
  EXPECT_EQ(bins[0], 1.0f);  // DC is its own segment, off here
  // With B at 0 the limit allows nothing, so A drops to almost 0, but only below bin 256, about
  // 1.38 kHz at this order.
  for (int32_t k = 1; k < 256; ++k) ASSERT_LT(bins[4 * k], 1e-4f) << k;
  for (int32_t k = 256; k < half; ++k) ASSERT_EQ(bins[4 * k], 1.0f) << k;
}

TEST_F(BassProtectionFilterTest, RatioAboveOneAllowsThatMuchOverTheReference) {
  const int32_t half = filter->half_size();
  std::vector<float> bins(4 * (half + 1), 0.0f);
  // Bins 300..400 (above 6 kHz allowance, below 12.5 kHz): A = 4, B = 1.
  for (int32_t k = 0; k <= half; ++k) {
    bins[4 * k] = 4.0f;
    bins[4 * k + 2] = 1.0f;
  }
  filter->limit_on = 1;
  filter->ratio = 2.0f;
  filter->process_bins(bins.data());
  // |A| = 4 is below the level c = 15000 and below c/2: in the mid band the
  // gain is q = 1/4; outside it b x q = 1/2.
  const int32_t mid = filter->bin_of(8000.0f);
  const int32_t high = filter->bin_of(15000.0f);
  // The ratio has no say in the mid band: 4 x 1/4 = 1 puts A on the reference. At 15 kHz 4 x 1/2 =
  // 2 is left, twice the reference.
  EXPECT_NEAR(bins[4 * mid], 1.0f, 1e-4f);
  EXPECT_NEAR(bins[4 * high], 2.0f, 1e-4f);
}

TEST_F(BassProtectionFilterTest, ExhaustedPoolSkipsTheFrame) {
  const test::ScopedLogDirectory no_log("/nonexistent-kalvora-dir");
  clear_last_error();
  const int32_t n = filter->fft_size();
  const std::vector<float> input = test_signal(n);
  std::vector<float> bins(4 * (n / 2 + 1)), output(2 * n, 7.0f);
  // Claiming all but one of the slots leaves too few for a frame, which must then give up without
  // touching the 7s in the output.
  for (int32_t i = 0; i < kMaxScratchSlots - 1; ++i) claim_ss(&pool);
  filter->process_stereo_frame(&pool, bins.data(), input.data(), output.data(), input.data(), 2, 0);
  EXPECT_EQ(output, std::vector<float>(2 * n, 7.0f));
  // The count is the same as before the call: the abandoned frame keeps no slot and frees none of
  // the caller's.
  EXPECT_EQ(pool.claimed_count(), kMaxScratchSlots - 1);
}

}  // namespace
}  // namespace kalvora
