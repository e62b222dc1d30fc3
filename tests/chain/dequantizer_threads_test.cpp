// The dequantizer's channels spread over the chain's workers give the same
// bits as on the calling thread alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "chain_fixture.h"
#include "settings/repair_group_settings.h"
#include "stage/window_masks.h"

namespace kalvora::testing {
namespace {

// Checks that spreading the dequantizer's channels over workers changes no bit of its output.
// run_block fills the planes with coarsely rounded sines, a different pitch per channel, and sends
// them through the input half. The test runs it without and then with workers and compares the two
// copies.
class DequantizerThreadsTest : public MaskedChainFixture {
 protected:
  std::vector<float> run_block(uint8_t use_workers, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < kLength; ++i) {
        const float x = 4000.0f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(c + 1));
        // Rounds to steps of 256: channel 0 at i = 10 has x = 399.3, and 1.56 steps round to 2,
        // giving 512.
        planes[c * kPlaneStride + i] = std::round(x / 256.0f) * 256.0f;
      }
    }
    settings->dequantizer.enabled = 1;
    settings->dequantizer.input_bits = 8.0f;
    chain->repair.dq_on = 1;
    chain->begin_block(context.get(), channels);
    chain->use_workers = use_workers;
    const char* status = nullptr;
    chain->run_input_stages(planes.data(), &status);
    // Copies the whole buffer, so the comparison also covers planes beyond the channel count.
    return planes;
  }
};

TEST_F(DequantizerThreadsTest, WorkersOnAndOffGiveIdenticalBits) {
  for (const int32_t channels : {1, 2, 5}) {
    SCOPED_TRACE(channels);
    const std::vector<float> serial = run_block(0, channels);
    const std::vector<float> threaded = run_block(1, channels);
    ASSERT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
    // The block was worked on, not passed through.
    float change = 0.0f;
    for (int32_t i = 0; i < kLength; ++i) {
      // The planes now hold the output, so channel 0's rounded input is computed again here.
      change = std::max(change, std::fabs(serial[i] - std::round(4000.0f * std::sin(0.01f * i) / 256.0f) * 256.0f));
    }
    EXPECT_GT(change, 1.0f);
  }
}

}  // namespace
}  // namespace kalvora::testing
