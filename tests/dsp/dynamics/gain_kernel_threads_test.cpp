// Channels of one band processor run on their own threads, as the multiband
// engine runs them: after the once-per-block refresh they only read what they
// share, so the result is the one-thread result bit for bit, histogram
// dither included.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/dynamics/gain_kernel_rig.h"

namespace kalvora::gain_kernel_threads_test {

using test::GainKernelRig;

constexpr int32_t kChannels = 8;
constexpr int32_t kBlock = 1024;
constexpr int32_t kOverlap = 256;

void fill_block(GainKernelRig& rig, int32_t block) {
  for (int32_t c = 0; c < kChannels; ++c) {
    for (int32_t i = 0; i < kBlock; ++i) {
      const float level = ((i + 97 * c + 331 * block) / 200) % 3 == 0 ? 25000.0f : 1500.0f + 300.0f * c;
      const float peak = level * (0.7f + 0.3f * std::sin(0.11f * static_cast<float>(i + c)));
      rig.raw_plane(c)[i] = peak;
      rig.smooth_plane(c)[i] = 0.5f * level;
      rig.audio_plane(c)[i] = (i % 2 == 0 ? 1.0f : -1.0f) * peak;
    }
  }
}

void configure(GainKernelRig& rig) {
  rig.settings.feedback = 0.4f;
  rig.settings.gass_mode = 0.3f;
  rig.settings.fast_attack_enabled = 1;
  rig.settings.dynamic_release_speed = 0.6f;
  rig.settings.look_ahead_time = 1.0f;
  rig.settings.threshold = 3000.0f;
  rig.settings.limit_level = 20000.0f;
}

// Four blocks, the channel loop's direction alternating as in the stage. The
// attack gamma changes every block, so the shared curves are rebuilt between
// the blocks' channel runs.
void run_blocks(GainKernelRig& rig, bool threaded) {
  for (int32_t block = 0; block < 4; ++block) {
    rig.settings.attack_gamma = 1.0f + 0.25f * static_cast<float>(block);
    fill_block(rig, block);
    const bool descending = block % 2 != 0;
    rig.begin_block(kBlock, kOverlap, kChannels, descending);
    if (threaded) {
      std::vector<std::thread> workers;
      for (int32_t c = 1; c < kChannels; ++c) workers.emplace_back([&rig, c] { rig.run_channel(c, c % 2 == 0); });
      rig.run_channel(0, true);
      for (std::thread& worker : workers) worker.join();
    } else {
      for (int32_t k = 0; k < kChannels; ++k) {
        const int32_t c = descending ? kChannels - 1 - k : k;
        rig.run_channel(c, c % 2 == 0);
      }
    }
  }
}

TEST(GainKernelThreads, ChannelsOnThreadsMatchTheOneThreadRun) {
  GainKernelRig serial;
  GainKernelRig threaded;
  configure(serial);
  configure(threaded);
  run_blocks(serial, false);
  run_blocks(threaded, true);
  EXPECT_EQ(serial.audio, threaded.audio);
  EXPECT_EQ(serial.smooth, threaded.smooth);
  EXPECT_EQ(serial.shared.histogram_seed, threaded.shared.histogram_seed);
  for (int32_t c = 0; c < kChannels; ++c) {
    const GainKernelChannel& a = serial.channels[c];
    const GainKernelChannel& b = threaded.channels[c];
    EXPECT_EQ(a.gain_track, b.gain_track) << c;
    EXPECT_EQ(a.gain_histogram, b.gain_histogram) << c;
    EXPECT_EQ(a.gain_histogram_total, 4u) << c;
    EXPECT_EQ(a.state.main_gain, b.state.main_gain) << c;
    EXPECT_EQ(a.state.fast_gain, b.state.fast_gain) << c;
    EXPECT_EQ(a.state.limiter_gain, b.state.limiter_gain) << c;
    EXPECT_EQ(a.state.limiter_gain_min, b.state.limiter_gain_min) << c;
  }
}

}  // namespace kalvora::gain_kernel_threads_test
