// Once the geometry is set up, running blocks allocates nothing on the
// processing thread or on the chain's workers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/audio_engine.h"
#include "support/allocation_counter.h"

namespace kalvora {
namespace {

class SteadyStateAllocation : public ::testing::TestWithParam<float> {};

TEST_P(SteadyStateAllocation, BlocksAllocateNothing) {
  const float rate = GetParam();
  auto engine = std::make_unique<AudioEngine>();
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = static_cast<float>(std::round(8000.0 * std::sin(0.01 * static_cast<double>(word))));
        engine->process_sample(v, rate, word % 2048 == 0, c);
      }
  };
  run(40000);  // geometry set up, DFT plans made where the rates need them
  // A direct call: a new-expression paired with its delete may be elided.
  ASSERT_EQ(test::allocations_during([] { ::operator delete(::operator new(4)); }), 1)
      << "the counter sees allocations";
  EXPECT_EQ(test::allocations_during([&] { run(40000); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyStateAllocation, ::testing::Values(44100.0f, 192000.0f));

TEST(SteadyStateAllocationInternalRate, BlocksAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.ignore_high_frequencies = 1;
  engine->configuration.ignore_high_frequencies_auto = 0;
  engine->configuration.ignore_high_frequencies_above = 16000.0f;
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = 1000.0f;
        engine->process_sample(v, 44100.0f, word % 2048 == 0, c);
      }
  };
  run(40000);
  ASSERT_GT(engine->input_block_size, engine->block_size) << "the chain runs below the input rate";
  EXPECT_EQ(test::allocations_during([&] { run(40000); }), 0);
}

// The FM multiplex written at 192 kHz, clipped as a composite that keeps one
// sideband through the encoder's sideband filter.
TEST(SteadyStateAllocationMultiplex, BlocksAllocateNothing) {
  auto engine = std::make_unique<AudioEngine>();
  FmTransmitterSettings& fm = engine->settings.fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.rds_encoder = 1;
  fm.composite_clipping = 1;
  fm.single_sideband = 1;
  fm.single_sideband_type = 2;
  engine->engine_settings.extra_loudness_enabled = 1;
  int64_t word = 0;
  auto run = [&](int frames) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = static_cast<float>(std::round(20000.0 * std::sin(0.01 * static_cast<double>(word) + c)));
        engine->process_sample(v, 192000.0f, word % 2048 == 0, c);
      }
  };
  run(40000);
  ASSERT_EQ(engine->composite_in_main_path, 1);
  ASSERT_EQ(engine->composite_clipper_active, 1);
  EXPECT_EQ(test::allocations_during([&] { run(40000); }), 0);
}

}  // namespace
}  // namespace kalvora
