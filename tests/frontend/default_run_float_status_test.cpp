// The default run on loud music raises no invalid operation and no division
// by zero on the processing thread: range guards downstream would hide a NaN
// or an infinity that some stage makes, so the flags are the alarm.

#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "presets/preset_manager.h"
#include "support/signals.h"

namespace kalvora {
namespace {

// The built-in preset a run without a preset or settings file uses.
constexpr int32_t kDefaultRunCategory = 0;
constexpr int32_t kDefaultRunCommand = 4103;

TEST(DefaultRun, LoudMusicRaisesNoInvalidOperationOrDivisionByZero) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  ParameterRegistry registry(*engine);
  PresetManager presets;
  presets.apply_preset(registry, *engine, kDefaultRunCategory, kDefaultRunCommand);
  // Mastered hot: peaks driven into the 16-bit ceiling.
  const std::vector<float> input = test::to_float(test::to_pcm16(test::scaled(test::music_like(3.0, 44100), 1.5)));
  int raised = 0;
  std::thread processing([&] {
    enable_flush_to_zero();
    std::feclearexcept(FE_ALL_EXCEPT);
    for (size_t word = 0; word < input.size(); ++word) {
      float value = input[word];
      engine->process_sample(value, 44100.0f, word % 2048 == 0, static_cast<int32_t>(word % 2));
    }
    raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO);
  });
  processing.join();
  EXPECT_EQ(raised & FE_INVALID, 0) << "a stage made a NaN";
  EXPECT_EQ(raised & FE_DIVBYZERO, 0) << "a stage divided by zero";
}

}  // namespace
}  // namespace kalvora
