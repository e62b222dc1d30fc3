// Engine tests that start, use and join threads.
#include <gtest/gtest.h>

#include <memory>

#include "engine/audio_engine.h"
#include "support/engine_driver.h"

namespace kalvora {
namespace {

TEST(AudioEngineThreads, TeardownJoinsEveryThreadItStarted) {
  // A sanitizer may start a helper thread of its own with the first thread we
  // create; let it do so before counting.
  std::make_unique<AudioEngine>().reset();
  const int before = test::thread_count();
  {
    auto engine = std::make_unique<AudioEngine>();
    EXPECT_EQ(test::thread_count(), before + 8) << "seven chain workers and the analysis thread";
    test::run_frames(*engine, 44100.0f, 0, 5000, [](int t, int c) { return test::test_tone(t, c, 44100.0f); });
  }
  EXPECT_EQ(test::thread_count(), before);
  // Construction and destruction without a sample in between.
  std::make_unique<AudioEngine>().reset();
  EXPECT_EQ(test::thread_count(), before);
}

}  // namespace
}  // namespace kalvora
