// The hole filler's neighbourhood gains against the plain loop they were
// first written as: window by window, the reference's maximum and sum folded
// in bin order while the loop lowers the gains at the windows' centres. The
// grouped and vector forms must give the same bits, also where a lowered
// centre falls inside a group and where an input magnitude is NaN.
#include "dsp/repair/neighbourhood_gains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

void plain_neighbourhood_gains(const float* a, const float* b, const float* c, float* g, int32_t n, int32_t width,
                               float cap, const float* halves, float* factors) {
  float carried = 1.0f;
  const int32_t centre = width / 2;
  for (int32_t u = 0; u < n; ++u) {
    const int32_t j0 = std::max(0, u - width);
    float max_in = 1.0f, max_ref = 1.0f, sum_in = 1.0f, sum_ref = 1.0f;
    for (int32_t j = j0; j < u; ++j) {
      const float ref = c[j] * g[j];
      max_in = std::max(max_in, a[j]);
      max_ref = std::max(max_ref, ref);
      sum_in += a[j];
      sum_ref += ref;
    }
    if (factors != nullptr) {
      float sum_half = 1.0f;
      for (int32_t j = j0 / 2; j < u / 2; ++j) sum_half += halves[j];
      const float rho = std::min(1.0f, 2.0f * sum_ref / sum_half);
      factors[u] = 2.0f - std::min(1.0f, 4.0f * (1.0f - rho));
    }
    const float m = std::min(cap, std::max({max_ref, max_in, 2.0f * a[u]}));
    g[u] = std::min(1.0f, (m + 1.0f) / (b[u] + 1.0f));
    carried = std::max(std::min(carried, sum_ref), sum_in);
    if (u - centre >= 0) g[u - centre] *= std::min(1.0f, carried / sum_ref);
  }
  const int32_t tail = std::max(0, n - centre - 1);
  for (int32_t k = n - centre; k <= n; ++k) {
    if (k >= 0) g[k] = g[tail];
  }
}

struct GainsCase {
  const char* name;
  int32_t n;
  int32_t width;
  float cap;
  bool exciter;    // with the factors from the spectrum at half the frequency
  bool nan_input;  // one input magnitude NaN
};

constexpr int32_t kPad = 16;

// Magnitudes of a 16-bit frame (up to a few million), with a stretch where
// the reference outweighs the input, so that centres are lowered.
struct GainsInput {
  explicit GainsInput(const GainsCase& tc) : a(tc.n + kPad), b(tc.n + kPad), c(tc.n + kPad) {
    std::mt19937 generator(static_cast<uint32_t>(tc.n * 131 + tc.width));
    std::uniform_real_distribution<float> exponent(-1.0f, 6.5f);
    for (int32_t k = 0; k < tc.n + kPad; ++k) {
      a[k] = std::pow(10.0f, exponent(generator));
      b[k] = std::pow(10.0f, exponent(generator));
      c[k] = (k > tc.n / 3 && k < tc.n / 2) ? 50.0f * a[k] + 1000.0f : a[k];
    }
    if (tc.nan_input) a[tc.n / 2 + 3] = std::numeric_limits<float>::quiet_NaN();
  }
  std::vector<float> a, b, c;
};

std::vector<uint32_t> gain_bits(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (const float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

class NeighbourhoodGains : public ::testing::TestWithParam<GainsCase> {};

TEST_P(NeighbourhoodGains, GiveThePlainLoopsBits) {
  const GainsCase& tc = GetParam();
  const GainsInput in(tc);
  std::vector<float> expected_g(tc.n + kPad, 0.0f), expected_f(tc.n + kPad, 0.0f);
  const float* halves = tc.exciter ? in.c.data() : nullptr;
  plain_neighbourhood_gains(in.a.data(), in.b.data(), in.c.data(), expected_g.data(), tc.n, tc.width, tc.cap, halves,
                            tc.exciter ? expected_f.data() : nullptr);
  expected_g.resize(tc.n + 1);
  expected_f.resize(tc.n);
  // Each width runs its own copy of the input windows' lanes.
  for (const int bits : test::vector_widths_run_here({128, 256, 512})) {
    SCOPED_TRACE(bits);
    limit_vector_width(bits);
    std::vector<float> g(tc.n + kPad, 0.0f), f(tc.n + kPad, 0.0f);
    std::vector<float> max_in(tc.n + kPad), sum_in(tc.n + kPad);
    filler_input_windows(in.a.data(), tc.n, tc.width, max_in.data(), sum_in.data());
    filler_neighbourhood_gains(in.a.data(), in.b.data(), in.c.data(), g.data(), tc.n, tc.width, tc.cap, halves,
                               tc.exciter ? f.data() : nullptr, max_in.data(), sum_in.data());
    g.resize(tc.n + 1);
    EXPECT_EQ(gain_bits(g), gain_bits(expected_g));
    f.resize(tc.n);
    EXPECT_EQ(gain_bits(f), gain_bits(expected_f));
  }
  limit_vector_width(512);
  // The case lowers some gains below what their own bin allows.
  int32_t lowered = 0;
  for (int32_t k = 0; k < tc.n; ++k) lowered += expected_g[k] < 1.0f ? 1 : 0;
  EXPECT_GT(lowered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NeighbourhoodGains,
    ::testing::Values(GainsCase{"RepairFrame", 512, 23, 1e12f, false, false},
                      GainsCase{"RepairFrameCapped", 512, 24, 2000.0f, false, false},
                      GainsCase{"RepairNaNInput", 512, 23, 1e12f, false, true},
                      GainsCase{"NarrowWindow", 512, 4, 1e12f, false, false},
                      GainsCase{"WindowTooNarrowForLanes", 512, 3, 1e12f, false, false},
                      GainsCase{"OddLength", 37, 5, 1e12f, false, false},
                      GainsCase{"ExciterWideWindow", 512, 100, 1e12f, true, false},
                      GainsCase{"ExciterWindowPastTheEnd", 64, 64, 1e12f, true, false}),
    [](const ::testing::TestParamInfo<GainsCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
