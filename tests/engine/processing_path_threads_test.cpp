// Once audio runs, the processing path neither allocates (by new or the C
// library's malloc) nor makes FFT plans, on the processing thread or on the
// chain's workers, with the heavy stages on and the workers in use.
//
// The RDS clock is a fixed one, not the system's: a clock-time group is made
// when the clock reaches a minute's first second, and on the system clock
// whether that fell into the counted run was chance (about one run in
// twenty). Its C library conversion back from local time also re-reads the
// zone setting, and with TZ unset that copies the zone's name on every call,
// so the chance decided the count. The fixed clock turns the minute inside
// the counted run, so that every run makes that group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "chain/processing_chain.h"
#include "engine/audio_engine.h"
#include "fm/rds_clock.h"
#include "fm/rds_encoder.h"
#include "platform/fft.h"
#include "support/malloc_counter.h"

namespace kalvora {
namespace {

void switch_heavy_stages_on(AudioEngine& engine) {
  SettingsBlock& s = engine.settings;
  s.declipper.enabled = 1;
  s.noise_gates[0].enabled = 1;
  s.pre_compressor.enabled = 1;
  s.pre_compressor.number_of_agc_bands = 3;
  s.multiband_compressor.enabled = 1;
  s.multiband5.enabled = 1;
  s.equalizer.enabled = 1;
  s.phase_rotator.enabled = 1;
  s.spectral_stereo[0].image_enabled = 1;
  s.final_limiter.enabled = 1;
  s.fm_transmitter.enabled = 1;
  s.fm_transmitter.stereo_encoder = 1;
  s.fm_transmitter.rds_encoder = 1;
  s.fm_transmitter.bs412_enabled = 1;
}

TEST(ProcessingPath, RunsWithoutAllocatingOrPlanning) {
  constexpr float kRate = 44100.0f;
  auto engine = std::make_unique<AudioEngine>();
  switch_heavy_stages_on(*engine);
  // 2016-06-20 14:05:30 UTC: mid-minute while the stages set up.
  constexpr int64_t kMidMinute = 1466431530;
  engine->rds_encoder->set_clock(RdsClock::fixed(kMidMinute, 0));
  int64_t word = 0;
  // Chords near full scale with flat-topped peaks, so that the declipper
  // repairs as well.
  auto run = [&](double seconds) {
    const int64_t frames = static_cast<int64_t>(seconds * kRate);
    for (int64_t t = 0; t < frames; ++t) {
      const double time = static_cast<double>(word / 2) / kRate;
      for (int c = 0; c < 2; ++c, ++word) {
        const double x = 0.6 * std::sin(2.0 * 3.14159265 * 220.0 * time + c) +
                         0.5 * std::sin(2.0 * 3.14159265 * 331.0 * time) +
                         0.3 * std::sin(2.0 * 3.14159265 * 1250.0 * time);
        float v = static_cast<float>(std::round(32767.0 * std::clamp(x, -0.9, 0.9)));
        engine->process_sample(v, kRate, word % 2048 == 0, c);
      }
    }
  };
  run(1.0);  // geometry and the stages set up
  // 14:06:00: the counted run makes a clock-time group.
  engine->rds_encoder->set_clock(RdsClock::fixed(kMidMinute + 30, 0));
  const int64_t plans_before = fft_plans_made();
  const bool count_mallocs = test::malloc_counting_supported();
  if (count_mallocs) test::begin_counting_mallocs();
  run(3.0);
  const test::MallocCounts mallocs = count_mallocs ? test::end_counting_mallocs() : test::MallocCounts{};
  EXPECT_EQ(fft_plans_made(), plans_before);
  EXPECT_EQ(mallocs.plain, 0);
  // FFTW's in-place and real plans take a work buffer of their own on every
  // run; the chain's transforms use neither.
  EXPECT_EQ(mallocs.aligned, 0);
  EXPECT_TRUE(engine->chain->repair.dc_on) << "the declipper ran";
}

}  // namespace
}  // namespace kalvora
