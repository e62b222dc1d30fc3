// The declipper's channels spread over the chain's workers give the same
// bits as on the calling thread alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "chain_fixture.h"
#include "dsp/repair/declipper.h"
#include "settings/settings_block.h"
#include "stage/window_masks.h"

namespace kalvora::testing {
namespace {

class DeclipperThreadsTest : public MaskedChainFixture {
 protected:
  // Three blocks of clipped partials from a restarted history; the channels
  // differ so that a mix-up would show.
  std::vector<float> run_blocks(uint8_t use_workers, int32_t channels) {
    for (DeclipperSubStage& sub : chain->repair.declipper->sub_stages) sub.set_fft_order(kOrder);
    std::vector<float> all;
    for (int32_t block = 0; block < 3; ++block) {
      for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < kLength; ++i) {
          const float t = static_cast<float>(block * 1536 + i);
          const float x = 9000.0f * std::sin(0.013f * t * static_cast<float>(c + 1)) +
                          6000.0f * std::sin(0.041f * t + static_cast<float>(c)) + 3000.0f * std::sin(0.11f * t);
          planes[c * kPlaneStride + i] = std::clamp(x, -10000.0f, 10000.0f) * masks->input_window[i];
        }
      }
      settings->declipper.enabled = 1;
      settings->declipper.resemblance_threshold = 0.0f;  // every repair is taken
      chain->repair.dc_on = 1;
      chain->begin_block(context.get(), channels);
      chain->use_workers = use_workers;
      const char* status = nullptr;
      chain->run_input_stages(planes.data(), &status);
      all.insert(all.end(), planes.begin(), planes.end());
    }
    return all;
  }
};

TEST_F(DeclipperThreadsTest, WorkersOnAndOffGiveIdenticalBits) {
  for (const int32_t channels : {1, 2, 5}) {
    SCOPED_TRACE(channels);
    const std::vector<float> serial = run_blocks(0, channels);
    const std::vector<float> threaded = run_blocks(1, channels);
    ASSERT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
    EXPECT_EQ(chain->repair.declipper->sub_stages[0].repaired, 1);
  }
}

}  // namespace
}  // namespace kalvora::testing
