// The AG step's matrix mode: the chain turns the block into mid/side around
// the AGC and back, with the side of the AGC's output scaled by the stereo
// reduction k (L = M + k S, R = M - k S).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "chain_fixture.h"

namespace kalvora::testing {
namespace {

class AgcMatrixModeTest : public ChainFixture {
 protected:
  // The clean copy (the clipper's view of the programme before the AGC) is
  // left out so that the planes hold the AG step's output.
  void switch_matrix_agc_on(float k) {
    chain->clean_copy_off = 1;
    chain->dynamics.ag_on = 1;
    settings->pre_compressor.enabled = 1;
    settings->pre_compressor.matrix_mode = 1;
    settings->pre_compressor.matrix_stereo_reduction = k;
  }

  // A wide stereo signal: a shared tone plus one tone on each side only, at
  // peak `amplitude`, continuous across the overlapping blocks.
  static float sample(int64_t t, int c, float amplitude) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(t) / 44100.0;
    const double common = 0.5 * std::sin(440.0 * x);
    const double own = c == 0 ? 0.4 * std::sin(1250.0 * x) : -0.4 * std::sin(300.0 * x + 1.0);
    return static_cast<float>(amplitude * (common + own));
  }

  // Runs `blocks` blocks through the main half; `input` and `output` hold the
  // last block's planes (left then right, kLength each).
  void run_blocks(float amplitude, int blocks) {
    const int32_t step = kLength - kLength / 4;
    input.assign(2 * kLength, 0.0f);
    for (int b = 0; b < blocks; ++b) {
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kLength; ++i) {
          const float v = sample(static_cast<int64_t>(b) * step + i, c, amplitude);
          plane(planes.data(), c)[i] = v;
          input[c * kLength + i] = v;
        }
      run_main();
      ASSERT_EQ(pool->claimed_count(), 0);
    }
    output.assign(planes.begin(), planes.begin() + kLength);
    output.insert(output.end(), planes.begin() + kPlaneStride, planes.begin() + kPlaneStride + kLength);
  }

  std::vector<float> input, output;
};

// A quiet programme leaves the AGC at unity gain, so the output is the input's
// mid plus k times its side: k = 1 gives back the input, k = 0 the mono sum.
TEST_F(AgcMatrixModeTest, AtUnityGainTheSideIsScaledByTheStereoReduction) {
  const float amplitude = 2000.0f;
  for (const float k : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(k);
    SetUp();
    switch_matrix_agc_on(k);
    run_blocks(amplitude, 12);
    double side_energy = 0.0;
    for (int32_t i = 0; i < kLength; ++i) {
      const float l = input[i], r = input[kLength + i];
      const float mid = 0.5f * (l + r), side = 0.5f * (l - r);
      side_energy += double(side) * side;
      ASSERT_NEAR(output[i], mid + k * side, 1e-3f * amplitude) << i;
      ASSERT_NEAR(output[kLength + i], mid - k * side, 1e-3f * amplitude) << i;
    }
    EXPECT_GT(side_energy / kLength, 1e4);  // the input is really wide
    TearDown();
  }
}

// With k = 0 both channels carry the same samples, also while the AGC is
// pulling a loud programme down.
TEST_F(AgcMatrixModeTest, NoSideGivesIdenticalChannelsUnderGainReduction) {
  const float amplitude = 30000.0f;
  switch_matrix_agc_on(0.0f);
  settings->pre_compressor.maximum_volume = 5000.0f;
  run_blocks(amplitude, 12);
  double in_energy = 0.0, out_energy = 0.0;
  for (int32_t i = 0; i < kLength; ++i) {
    ASSERT_EQ(output[i], output[kLength + i]) << i;
    const float mid = 0.5f * (input[i] + input[kLength + i]);
    in_energy += double(mid) * mid;
    out_energy += double(output[i]) * output[i];
  }
  EXPECT_GT(out_energy, 0.0);
  EXPECT_LT(out_energy, 0.5 * in_energy);  // the AGC did reduce the gain
}

}  // namespace
}  // namespace kalvora::testing
