// Which path's result becomes the output words of a block.

#include <gtest/gtest.h>

#include <memory>

#include "engine/audio_engine.h"

namespace kalvora {
namespace {

// The second path feeds the output with the lossy optimisation and its copy,
// and whenever the main path runs at a computed FM signal's rate.
TEST(EngineOutputSource, TapOneWithTheLossyOptimisationOrAComputedFmSignal) {
  struct Case {
    uint8_t from_processing;
    uint8_t lossy;
    uint8_t copy1_made;
    float expected_left;  // 1000 marks main_result, 2000 tap1_result
  };
  const Case cases[] = {{1, 1, 1, 2000.0f}, {1, 1, 0, 1000.0f}, {1, 0, 1, 1000.0f}, {1, 0, 0, 1000.0f},
                        {0, 0, 0, 2000.0f}, {0, 1, 0, 2000.0f}, {0, 0, 1, 2000.0f}};
  auto engine = std::make_unique<AudioEngine>();
  constexpr int32_t kWide = AudioEngine::kWideStride;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "main path " << int{c.from_processing} << ", lossy " << int{c.lossy}
                                      << ", copy " << int{c.copy1_made});
    for (int32_t k = 0; k < 4; ++k) {
      engine->main_result[k] = 1000.0f + k;
      engine->main_result[kWide + k] = -1000.0f - k;
      engine->tap1_result[k] = 2000.0f + k;
      engine->tap1_result[kWide + k] = -2000.0f - k;
    }
    engine->channel_count = 2;
    engine->output_from_processing = c.from_processing;
    engine->run_mode = RunMode::kNormal;
    engine->switches.lossy_output_optimisation_active = c.lossy;
    engine->output_write_pos = 0;
    engine->write_output_words(4, c.copy1_made);
    EXPECT_EQ(engine->output_write_pos, 8);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(engine->output_buffer[2 * k], c.expected_left + k) << k;
      EXPECT_EQ(engine->output_buffer[2 * k + 1], -c.expected_left - k) << k;
    }
  }
}

}  // namespace
}  // namespace kalvora
