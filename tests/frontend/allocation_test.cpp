// Nothing is allocated per sample: not by the meter, not by the passes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "frontend/loudness_prepass.h"
#include "frontend/pass_runner.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace kalvora {
namespace {

template <class Work>
long allocations_during(Work&& work) {
  g_allocations = 0;
  g_counting = true;
  work();
  g_counting = false;
  return g_allocations.load();
}

// An engine that allocates nothing and keeps every sample.
struct QuietEngine {
  void process_sample(float&, float, bool, int32_t) {}
  float& meter_input_peak(int channel) { return peaks[channel & 1]; }
  float& meter_output_peak(int channel) { return peaks[2 + (channel & 1)]; }
  float spectral_multiband_gain(int, int) const { return 0.0f; }
  int32_t reported_delay = 100;
  int32_t run_mode = 3;
  float r128_pass_gain = 1.0f;
  float progress_accumulator = 0.0f;
  float screen_refresh_speed = 1.0f;
  float peaks[4] = {};
};

TEST(Allocations, MeterFeedAllocatesNothing) {
  LoudnessPrepass meter;
  const std::vector<float> music = test::music_like(2.0, 44100);
  const long count = allocations_during([&] {
    for (size_t i = 0; i < music.size(); ++i) meter.feed(44100, music[i], static_cast<int32_t>(i & 1), 2);
  });
  EXPECT_EQ(count, 0);
}

// A run over ten times the audio allocates exactly as often as a short one.
TEST(Allocations, PassesAllocateIndependentlyOfLength) {
  test::ScratchDirectory dir;
  for (bool r128 : {false, true}) {
    long counts[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::string input = dir.file("in" + std::to_string(i) + ".wav");
      test::write_file(input, test::make_wav(test::to_pcm16(test::music_like(i == 0 ? 1.0 : 10.0, 44100))));
      RunOptions options;
      options.quiet = true;
      options.r128 = r128;
      options.input_name = input;
      options.output_name = dir.file("out.wav");
      ::setenv("TMPDIR", dir.path().c_str(), 1);
      QuietEngine engine;
      auto buffers = std::make_unique<PassBuffers>();
      testing::internal::CaptureStderr();
      counts[i] = allocations_during([&] {
        PassRunner<QuietEngine> runner(engine, options, *buffers);
        EXPECT_EQ(runner.run_passes(), 0);
      });
      testing::internal::GetCapturedStderr();
      ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(counts[0], counts[1]) << (r128 ? "R128" : "normal");
  }
}

}  // namespace
}  // namespace kalvora
