// The engine's chain uses its workers on a machine with several processors,
// whatever NUMBER_OF_PROCESSORS says, and the output, and what the output
// monitor's taps hold, do not depend on whether it does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "chain/worker_slot.h"
#include "dsp/output/audio_tap_set.h"
#include "dsp/repair/declipper.h"
#include "engine/audio_engine.h"
#include "platform/random.h"
#include "platform/threads.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

// Interleaved stereo words through the engine, update flag every 2048 words.
std::vector<float> run_engine_words(AudioEngine& engine, float rate, int frames) {
  std::vector<float> out;
  out.reserve(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t)
    for (int c = 0; c < 2; ++c) {
      float v = std::round(9000.0f * std::sin(0.031f * static_cast<float>(t) + static_cast<float>(c)));
      engine.process_sample(v, rate, (2 * t + c) % 2048 == 0, c);
      out.push_back(v);
    }
  return out;
}

std::unique_ptr<AudioEngine> engine_with_declipper(uint8_t allow_multicore) {
  auto engine = std::make_unique<AudioEngine>();
  engine->configuration.allow_multicore = allow_multicore;
  engine->settings.declipper.enabled = 1;
  return engine;
}

struct ChannelThreads {
  std::thread::id thread[2];
  void run(int32_t channel) { thread[channel] = std::this_thread::get_id(); }
};

TEST(EngineDispatch, SeveralProcessorsMeanWorkersWhateverTheEnvironmentSays) {
  test::ScopedEnvironment one("NUMBER_OF_PROCESSORS", "1");
  const bool several = processor_count() > 1;
  auto engine = engine_with_declipper(1);
  run_engine_words(*engine, 44100.0f, 3 * 4096);
  EXPECT_EQ(engine->more_than_one_processor, several ? 1 : 0);
  EXPECT_EQ(engine->multicore_active, several ? 1 : 0);
  EXPECT_EQ(engine->chain->use_workers, several ? 1 : 0);
  // The flag a splitting stage got with the last block.
  const uint8_t stage_flag = engine->chain->repair.declipper_wrapper->use_workers;
  EXPECT_EQ(stage_flag, several ? 1 : 0);

  // A split job with that flag: channel 1 runs on the chain's worker 1.
  ChannelThreads probe;
  engine->chain->route_job<&ChannelThreads::run>(kJobDeclip, &probe);
  // Channel 0 waits until the worker has claimed its job, so that it is not
  // taken back and run here.
  WorkerSlot& slot = engine->chain->worker_slots[1];
  run_split_job(engine->chain->worker_slots, kJobDeclip, 2, stage_flag, [&](int32_t c) {
    for (int spin = 0; c == 0 && spin < 5000000 && slot.job_state.load() == WorkerSlot::kJobPosted; ++spin)
      std::this_thread::yield();
    probe.run(c);
  });
  EXPECT_EQ(probe.thread[0], std::this_thread::get_id());
  if (several) {
    EXPECT_NE(probe.thread[1], std::this_thread::get_id());
    EXPECT_EQ(probe.thread[1], engine->chain->worker_slots[1].thread.get_id());
  }
}

TEST(EngineDispatch, OutputIsTheSameWithAndWithoutWorkers) {
  auto serial = engine_with_declipper(0);
  auto threaded = engine_with_declipper(1);
  // Both runs draw the same anti-denormal noise.
  random_seed(5);
  const std::vector<float> a = run_engine_words(*serial, 48000.0f, 5 * 4096);
  random_seed(5);
  const std::vector<float> b = run_engine_words(*threaded, 48000.0f, 5 * 4096);
  EXPECT_EQ(serial->multicore_active, 0);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

// The two tap paths run on a worker beside the main output path, and the
// output monitor feeds channel 1's taps and the composite monitor tap there:
// every tap it feeds (taps 10 to 13 hold the tap paths' results) holds the
// same samples with and without one.
TEST(EngineDispatch, OutputMonitorTapsAreTheSameWithAndWithoutWorkers) {
  auto serial = engine_with_declipper(0);
  auto threaded = engine_with_declipper(1);
  random_seed(5);
  run_engine_words(*serial, 44100.0f, 6 * 4096);
  random_seed(5);
  run_engine_words(*threaded, 44100.0f, 6 * 4096);
  for (const int index : {10, 11, 12, 13, AudioTapSet::kMainOutput, AudioTapSet::kMainOutput + 1, 14,
                          AudioTapSet::kOutputTap}) {
    SCOPED_TRACE(index);
    const AudioTap& a = serial->taps->tap(index);
    const AudioTap& b = threaded->taps->tap(index);
    ASSERT_EQ(a.capacity, b.capacity);
    EXPECT_EQ(a.write_pos, b.write_pos);
    EXPECT_EQ(a.wrap_count, b.wrap_count);
    int32_t loud = 0;
    for (int32_t k = 0; k < a.capacity; ++k) {
      ASSERT_EQ(a.sample(k), b.sample(k)) << k;
      loud += std::abs(a.sample(k)) > 1000 ? 1 : 0;
    }
    EXPECT_GT(loud, 1000) << "the tap holds the output";
  }
}

// The phase equaliser and the output low-pass run channel 1 on a worker.
TEST(EngineDispatch, PhaseEqualizerAndLowpassGiveTheSameOutputWithAndWithoutWorkers) {
  auto make = [](uint8_t allow_multicore) {
    auto engine = std::make_unique<AudioEngine>();
    engine->configuration.allow_multicore = allow_multicore;
    PhaseEqualizerSettings& pe = engine->settings.phase_equalizer;
    pe.enabled = 1;
    for (int32_t i = 0; i < kEqCurvePoints; ++i) pe.curve.points[i] = 2.0f * i / (kEqCurvePoints - 1);
    ++pe.curve.change_counter;
    engine->engine_settings.output_filter_enabled = 1;
    engine->settings.output_filter.filters[0].lowpass_frequency = 9000.0f;
    return engine;
  };
  // Words near full scale with a strong tone above the 9 kHz cut-off.
  auto run = [](AudioEngine& engine) {
    std::vector<float> out;
    for (int t = 0; t < 6 * 4096; ++t)
      for (int c = 0; c < 2; ++c) {
        const float x = static_cast<float>(t);
        float v = std::round(18000.0f * std::sin(0.031f * x + static_cast<float>(c)) +
                             12000.0f * std::sin(2.2f * x + 0.5f * static_cast<float>(c)));
        engine.process_sample(v, 44100.0f, (2 * t + c) % 2048 == 0, c);
        out.push_back(v);
      }
    return out;
  };
  auto serial = make(0);
  auto threaded = make(1);
  random_seed(5);
  const std::vector<float> a = run(*serial);
  random_seed(5);
  const std::vector<float> b = run(*threaded);
  EXPECT_EQ(serial->chain->use_workers, 0);
  if (processor_count() > 1) {
    EXPECT_EQ(threaded->chain->use_workers, 1);
  }
  EXPECT_EQ(threaded->chain->filters.pe_on, 1);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
  // Right channel after the pipeline filled: the 15.4 kHz tone is gone, so
  // the peak stays near the 18000 of the low tone.
  float peak = 0.0f;
  for (size_t i = b.size() / 2 + 1; i < b.size(); i += 2) peak = std::max(peak, std::fabs(b[i]));
  EXPECT_GT(peak, 5000.0f);
  EXPECT_LT(peak, 22000.0f);
}

}  // namespace
}  // namespace kalvora
