// The repair hole filler's channels spread over the chain's workers give the
// same bits, and the same reported cut-off, as on the calling thread alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "chain_fixture.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "platform/fft.h"
#include "platform/random.h"
#include "settings/settings_block.h"
#include "stage/window_masks.h"

namespace kalvora::testing {
namespace {

// Compares the repair hole filler's output with and without workers on noise that has an empty top
// end. make_sources builds one long noise signal per channel, and run_blocks cuts it into
// overlapping windowed blocks and sends them through the input half. The filler keeps history
// between blocks, so both runs start from a reset filler, the same random seed and the same
// sources; otherwise the bits could differ without any threading fault.
class HoleFillerThreadsTest : public MaskedChainFixture {
 protected:
  // Blocks of noise with nothing above 10 kHz, different in every channel so
  // that a mix-up would show. Returns every block and the cut-off.
  std::vector<float> run_blocks(uint8_t use_workers, int32_t channels, float* cutoff) {
    make_sources(channels);
    random_seed(5);
    chain->repair.dl_hole_filler->reset();
    HighsFillSettings& s = settings->spectral_hole_filler;
    s.enabled = 1;
    s.top_part_if_likely = 0;
    s.top_part = 1;
    settings->delossifier.pre_ringing_killer = 0;
    chain->repair.dl_on = 1;
    std::vector<float> all;
    for (int32_t block = 0; block < 4; ++block) {
      for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < kLength; ++i) {
          // Blocks start 1024 samples apart and are 2048 long, so the last of the four ends at
          // 3072 + 2048 = 5120, inside the 8192 source samples.
          planes[c * kPlaneStride + i] = source_[c][block * 1024 + i] * masks->input_window[i];
        }
      }
      chain->begin_block(context.get(), channels);
      chain->use_workers = use_workers;
      const char* status = nullptr;
      const std::vector<float> before = planes;
      chain->run_input_stages(planes.data(), &status);
      // Sums how far channel 0 moved from its input, which later proves that the filler did not
      // simply pass the blocks through.
      for (int32_t i = 0; i < kLength; ++i) change_ += std::fabs(planes[i] - before[i]);
      all.insert(all.end(), planes.begin(), planes.end());
    }
    *cutoff = chain->repair.dl_hole_filler_result;
    return all;
  }
  void make_sources(int32_t channels) {
    constexpr int32_t kOrder13 = 13;
    std::vector<uint8_t> work(static_cast<size_t>(fft_largest_work_size()) + 64);
    uint32_t state = 99;
    for (int32_t c = 0; c < channels; ++c) {
      std::vector<float>& x = source_[c];
      // The two extra floats make room for the in-place spectrum: 4097 complex bins take 8194
      // floats.
      x.assign((1 << kOrder13) + 2, 0.0f);
      for (int32_t i = 0; i < (1 << kOrder13); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 16 bits of the state give -32768 to 32767, scaled to about +-3277. The state
        // runs on from channel to channel, so their noise differs.
        x[i] = static_cast<float>(static_cast<int32_t>(state >> 16) - 32768) * 0.1f;
      }
      fft_forward_in_place(x.data(), fft_spec(kOrder13), work.data());
      // The first cleared bin is 10000 x 8192 / 44100 = 1857 after integer division, about 9997
      // Hz; the last is bin 4096, half the sample rate.
      for (int32_t k = 10000 * (1 << kOrder13) / 44100; k <= (1 << kOrder13) / 2; ++k) x[2 * k] = x[2 * k + 1] = 0.0f;
      fft_inverse_in_place(x.data(), fft_spec(kOrder13), work.data());
    }
  }
  std::vector<float> source_[kMaxChannels];
  double change_ = 0.0;
};

TEST_F(HoleFillerThreadsTest, WorkersOnAndOffGiveIdenticalBits) {
  for (const int32_t channels : {1, 2, 5}) {
    SCOPED_TRACE(channels);
    float serial_cutoff = 0.0f, threaded_cutoff = 0.0f;
    const std::vector<float> serial = run_blocks(0, channels, &serial_cutoff);
    const std::vector<float> threaded = run_blocks(1, channels, &threaded_cutoff);
    ASSERT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
    EXPECT_EQ(serial_cutoff, threaded_cutoff);
    EXPECT_GT(change_, 0.0);  // the filler added something
  }
}

}  // namespace
}  // namespace kalvora::testing
