// Limiting a spectrum, and a framed signal, against a reference.

#include "dsp/common/bin_gain_limit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/stage_workspace.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(LimitBinGains, ScalesOnlyBinsAboveTheBoundKeepingPhase) {
  // Bins 0..4 of an 8-point spectrum: (re, im) pairs.
  std::vector<float> x = {3.0f, 0.0f, 3.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f, -6.0f, 0.0f};
  // The reference magnitudes are 1, 1, 2, 0 and 10, so with a factor of 2 the bounds are 2, 2, 4,
  // 0 and 20.
  const std::vector<float> y = {1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f};
  limit_bin_gains(x.data(), y.data(), 8, 2.0f);
  // |x0| 3 > 2 x 1: scaled to 2. |x1| 5 > 2: scaled to 2, same direction.
  EXPECT_FLOAT_EQ(x[0], 2.0f);
  EXPECT_FLOAT_EQ(x[2], 3.0f * 0.4f);
  EXPECT_FLOAT_EQ(x[3], 4.0f * 0.4f);
  // Silent bin stays silent; a silent reference silences; a bin under the bound is kept.
  EXPECT_EQ(x[4], 0.0f);
  EXPECT_EQ(x[5], 0.0f);
  EXPECT_EQ(x[6], 0.0f);
  EXPECT_EQ(x[7], 0.0f);
  EXPECT_FLOAT_EQ(x[8], -6.0f);

  // Each bin sits exactly on its bound here. Only a bin strictly above it may be scaled, so the
  // values must come back equal.
  std::vector<float> same = {1.0f, 0.0f, 2.0f, -3.0f, 0.0f, 0.0f};
  const std::vector<float> copy = same;
  limit_bin_gains(same.data(), copy.data(), 4, 1.0f);
  EXPECT_EQ(same, copy);
  limit_bin_gains(same.data(), copy.data(), 4, 0.0f);
  for (const float v : same) EXPECT_EQ(v, 0.0f);
}

// Holds what framed limiting needs: the FFT tables, a workspace that TearDown frees, a 256-sample
// window and scratch space.
class LimitFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    init_fft_tables();
    workspace = make_stage_workspace(false);
    // The squares of this half-sine at i and i + 128 add up to 1, so half-overlapping frames
    // windowed before and after the transform sum back to the signal.
    for (int32_t i = 0; i < 256; ++i) window[i] = static_cast<float>(std::sin(std::numbers::pi * (i + 0.5) / 256.0));
  }
  void TearDown() override { free_stage_workspace(workspace); }
  // Seeds a new generator on each call, so a given seed and length yield the same signal every
  // time, and different seeds give unrelated signals.
  std::vector<float> noise(int32_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    std::vector<float> out(n);
    for (float& v : out) v = dist(gen);
    return out;
  }
  StageWorkspace workspace;
  float window[256];
  std::vector<float> scratch = std::vector<float>(2304 + 258);
};

TEST_F(LimitFrames, UnlimitedFramesRebuildTheSignal) {
  for (const int32_t n : {256, 512, 1024}) {
    const std::vector<float> p = noise(n, 1);
    const std::vector<float> q = noise(n, 2);
    // The 99 marks samples that were never written; the first and last ones count too, although
    // the window is close to zero there.
    std::vector<float> r(n, 99.0f);
    limit_frames_to_reference(scratch.data(), n, p.data(), q.data(), r.data(), 1e9f, window, workspace.fft_work_buffer);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(r[i], p[i], 0.01f) << n << " " << i;
  }
}

TEST_F(LimitFrames, SilentReferenceSilencesAndShortSignalsAreLeftAlone) {
  const std::vector<float> p = noise(512, 3);
  const std::vector<float> q(512, 0.0f);
  std::vector<float> r(512, 99.0f);
  limit_frames_to_reference(scratch.data(), 512, p.data(), q.data(), r.data(), 4.0f, window, workspace.fft_work_buffer);
  for (int32_t i = 0; i < 512; ++i) ASSERT_NEAR(r[i], 0.0f, 1e-3f) << i;
  std::vector<float> short_out(128, 5.0f);
  // 128 samples are fewer than one 256-sample window, so the call must return without writing and
  // the fives stay.
  limit_frames_to_reference(scratch.data(), 128, p.data(), q.data(), short_out.data(), 4.0f, window,
                            workspace.fft_work_buffer);
  EXPECT_EQ(short_out, std::vector<float>(128, 5.0f));
}

// The declipper limits only the frames its output peak reads: those samples
// get the bits of the whole signal's limit, wherever the span's ends fall
// among the frames.
TEST_F(LimitFrames, ASpanGetsTheWholeSignalsBits) {
  const int32_t n = 1024;
  const std::vector<float> p = noise(n, 4);
  const std::vector<float> q = noise(n, 5);
  std::vector<float> whole(n, 99.0f);
  limit_frames_to_reference(scratch.data(), n, p.data(), q.data(), whole.data(), 0.8f, window,
                            workspace.fft_work_buffer);
  // The spans cover the whole signal, single samples at both ends, and limits that fall on, just
  // before and just after multiples of 128.
  const int32_t spans[][2] = {{0, n}, {0, 1}, {127, 129}, {128, 256}, {300, 700}, {383, 641}, {1023, 1024}, {5, 1000}};
  for (const auto& span : spans) {
    // Only samples inside the span are compared; what the call leaves outside it is not checked.
    std::vector<float> part(n, -7.0f);
    limit_frames_to_reference_within(scratch.data(), n, p.data(), q.data(), part.data(), 0.8f, window,
                                     workspace.fft_work_buffer, span[0], span[1]);
    for (int32_t i = span[0]; i < span[1]; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(part[i]), std::bit_cast<uint32_t>(whole[i])) << span[0] << " " << i;
    }
  }
}

TEST(LimitBinGains, ZeroFactorSilentReferenceAndSilentBins) {
  const int n = 8;
  std::vector<float> x = {1, 0, 3, 4, 0, 0, -2, 1, 5, 0};
  const std::vector<float> y = {2, 0, 0, 0, 1, 1, 0, 0, 9, 0};
  auto same = x;
  // The same array is both signal and reference, so the kernel must also cope with its two
  // pointers being equal.
  limit_bin_gains(same.data(), same.data(), n, 1.0f);
  EXPECT_EQ(same, x);
  limit_bin_gains(x.data(), y.data(), n, 1.0f);
  // Bins 0 and 4 are under their bounds (1 against 2, 5 against 9), bins 1 and 3 have a silent
  // reference, and bin 2 was silent already. The comparison is by value, so a -0 from scaling -2
  // by zero still counts as 0.
  const std::vector<float> expected = {1, 0, 0, 0, 0, 0, 0, 0, 5, 0};
  EXPECT_EQ(x, expected);
  limit_bin_gains(x.data(), y.data(), n, 0.0f);
  for (float v : x) EXPECT_EQ(v, 0.0f);
}

void expect_plain_formulas_bits();

// The repair stages' outputs depend on these bits: every bin, wherever it falls
// among the vector lanes and the tail, gets the plain float formula's result.
TEST(LimitBinGains, EveryBinGetsThePlainFormulasBits) {
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    SCOPED_TRACE(width);
    // This cap is process-wide, which is why it is raised to 512 again after the loop. A failed
    // ASSERT in the helper returns only from the helper, so that reset still runs.
    limit_vector_width(width);
    expect_plain_formulas_bits();
  }
  limit_vector_width(512);
}

// Seeds its generator afresh, so every vector width is tested on the same spectra.
void expect_plain_formulas_bits() {
  std::mt19937 generator(5);
  std::uniform_real_distribution<float> level(-30000.0f, 30000.0f);
  std::bernoulli_distribution silent(0.1);
  // The sizes give from 2 to 2049 bins; n / 2 + 1 is odd for most of them, which leaves bins over
  // after the full vectors.
  for (const int32_t n : {2, 4, 6, 8, 14, 16, 30, 32, 256, 4096}) {
    std::vector<float> x(n + 2);
    std::vector<float> y(n + 2);
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = silent(generator) ? 0.0f : level(generator);
      y[i] = silent(generator) ? 0.0f : 0.5f * level(generator);
    }
    for (const float factor : {0.0f, 0.7f, 1.0f, 3.0f}) {
      // Limits a copy, since x must stay unlimited for the expected values and for the next
      // factor.
      std::vector<float> limited = x;
      limit_bin_gains(limited.data(), y.data(), n, factor);
      for (int32_t k = 0; k <= n / 2; ++k) {
        const float mx = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
        const float bound = factor * std::sqrt(y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1]);
        // The strict comparison keeps a silent bin away from 0 / 0 and gives it a gain of 1. The
        // order of operations matters as well: multiplying by the bound before dividing could
        // round to a different last bit.
        const float gain = mx > bound ? bound / mx : 1.0f;
        // Comparing bits also tells -0 from 0: a negative part scaled by a zero gain must come out
        // as -0.
        ASSERT_EQ(std::bit_cast<uint32_t>(limited[2 * k]), std::bit_cast<uint32_t>(x[2 * k] * gain)) << n << " " << k;
        ASSERT_EQ(std::bit_cast<uint32_t>(limited[2 * k + 1]), std::bit_cast<uint32_t>(x[2 * k + 1] * gain))
            << n << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
