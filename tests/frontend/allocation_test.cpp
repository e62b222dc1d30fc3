// Nothing is allocated per sample: not by the meter, not by the passes.

#include <gtest/gtest.h>

#include "frontend/loudness_prepass.h"
#include "frontend/pass_runner.h"
#include "support/allocation_counter.h"
#include "support/fake_engine.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

TEST(Allocations, MeterFeedAllocatesNothing) {
  LoudnessPrepass meter;
  const std::vector<float> music = test::music_like(2.0, 44100);
  // Meter and samples are built before the counted call, so only feed can add to the count. The
  // low bit of the index alternates the channel argument between 0 and 1.
  const long count = test::allocations_during([&] {
    for (size_t i = 0; i < music.size(); ++i) meter.feed(44100, music[i], static_cast<int32_t>(i & 1), 2);
  });
  EXPECT_EQ(count, 0);
}

// A run over ten times the audio allocates exactly as often as a short one.
TEST(Allocations, PassesAllocateIndependentlyOfLength) {
  test::ScratchDirectory dir;
  for (bool r128 : {false, true}) {
    // Each mode compares its own two runs, since R128 and normal runs need not allocate equally
    // often.
    long counts[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string input = dir.file("in" + std::to_string(i) + ".wav");
      test::write_file(input, test::make_wav(test::to_pcm16(test::music_like(i == 0 ? 1.0 : 10.0, 44100))));
      RunOptions options;
      options.quiet = true;
      options.r128 = r128;
      options.input_name = input;
      options.output_name = dir.file("out.wav");
      // Keeps temporary files inside the scratch directory.
      test::ScopedEnvironment temporary_dir("TMPDIR", dir.path().c_str());
      test::FakeEngine engine(100);
      engine.record_updates = false;
      // Buffers, engine and options are made outside the counted call; the runner's construction
      // is inside it, so its set-up counts in both runs.
      auto buffers = std::make_unique<PassBuffers>();
      testing::internal::CaptureStderr();
      counts[i] = test::allocations_during([&] {
        PassRunner<test::FakeEngine> runner(engine, options, *buffers);
        EXPECT_EQ(runner.run_passes(), 0);
      });
      testing::internal::GetCapturedStderr();
    }
    // The counts must be equal, not zero: a fixed set-up cost is allowed, but one allocation per
    // block or sample would make the 10-second run exceed the 1-second one.
    EXPECT_EQ(counts[0], counts[1]) << (r128 ? "R128" : "normal");
  }
}

}  // namespace
}  // namespace kalvora
