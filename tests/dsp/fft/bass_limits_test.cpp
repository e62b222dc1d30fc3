// The bass enhancer's limits: at every vector width each sample's limit has
// the bits of the one-sample formula, through silent, NaN and huge envelopes
// and over runs that leave tails for the narrower loops.

#include "dsp/fft/bass_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

float plain_limit(float e, float voice, float rumble, float level) {
  float r = 1.0f;
  if (e > 0.0f) r = std::min(rumble * voice / e, 1.0f);
  return e * r * r * level;
}

TEST(BassLimits, EveryWidthGivesTheOneSampleBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {0.0f, -0.0f, nan, inf, 1e-40f, -2.0f, 3e38f, 1.0f};
  constexpr int32_t kLength = 61;
  std::vector<float> envelope(kLength), voice(kLength), weight(kLength);
  for (int32_t i = 0; i < kLength; ++i) {
    envelope[i] = i % 5 == 0 ? specials[(i / 5) % 8] : 0.37f * static_cast<float>(i) + 0.01f;
    voice[i] = i % 7 == 3 ? specials[(i / 7) % 8] : 4.0f - 0.11f * static_cast<float>(i);
    weight[i] = 0.5f + 0.013f * static_cast<float>(i);
  }
  for (const int width : test::vector_widths_run_here({128, 256, 512})) {
    limit_vector_width(width);
    for (const bool weighted : {false, true}) {
      // Starts and ends off the eight-sample grid, and a run shorter than four.
      for (const auto& [first, end] : {std::pair{0, kLength}, std::pair{3, 58}, std::pair{9, 11}}) {
        std::vector<float> limit = envelope;
        write_bass_limits(limit.data(), voice.data(), weighted ? weight.data() : nullptr, first, end, 0.8f, 1.7f);
        for (int32_t i = 0; i < kLength; ++i) {
          float expected = envelope[i];
          if (i >= first && i < end) {
            expected = plain_limit(envelope[i], voice[i], 0.8f, 1.7f);
            if (weighted) expected *= weight[i];
          }
          ASSERT_EQ(std::bit_cast<uint32_t>(limit[i]), std::bit_cast<uint32_t>(expected))
              << "width " << width << ", sample " << i << ", weighted " << weighted;
        }
      }
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
