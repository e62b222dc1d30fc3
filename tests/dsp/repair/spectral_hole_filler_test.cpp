// Spectral hole filler: the cut-off of brick-wall low-passed noise, the fill
// above it, full-band input left alone, the noise-shape collection and its
// seeded noise.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/repair/spectral_hole_filler.h"
#include "platform/fft.h"
#include "platform/random.h"
#include "platform/vector_width.h"
#include "repair_rig.h"
#include "settings/highs_fill_settings.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

using test::RepairRig;

constexpr int32_t kFillerNoiseOrder = 16;
constexpr int32_t kFillerNoiseLength = 1 << kFillerNoiseOrder;

// Stereo white noise, optionally with every bin above `cutoff_hz` removed
// (exactly: the signal is periodic over its own FFT length).
std::vector<float> filler_noise(float cutoff_hz, uint32_t seed) {
  init_fft_tables();
  std::vector<float> out(2 * static_cast<size_t>(kFillerNoiseLength));
  std::vector<float> work(kFillerNoiseLength + 2);
  std::vector<uint8_t> fft_work(static_cast<size_t>(fft_largest_work_size()) + 64);
  for (int32_t c = 0; c < 2; ++c) {
    uint32_t state = seed + 977u * static_cast<uint32_t>(c);
    for (int32_t i = 0; i < kFillerNoiseLength; ++i) {
      state = state * 1664525u + 1013904223u;
      work[i] = static_cast<float>(static_cast<int32_t>(state >> 16) - 32768) * 0.15f;
    }
    if (cutoff_hz > 0.0f) {
      fft_forward_in_place(work.data(), fft_spec(kFillerNoiseOrder), fft_work.data());
      const int32_t first_cut = static_cast<int32_t>(cutoff_hz * kFillerNoiseLength / 44100.0f);
      for (int32_t k = first_cut; k <= kFillerNoiseLength / 2; ++k) work[2 * k] = work[2 * k + 1] = 0.0f;
      fft_inverse_in_place(work.data(), fft_spec(kFillerNoiseOrder), fft_work.data());
    }
    for (int32_t i = 0; i < kFillerNoiseLength; ++i) out[2 * i + c] = work[i];
  }
  return out;
}

struct FillerRig {
  FillerRig(HighsFillSettings* s, int32_t order, int32_t overlap) : rig(order, overlap) {
    for (StageWorkspace& w : threads) w = make_stage_workspace(false);
    filler = std::make_unique<SpectralHoleFiller>(threads, s, nullptr, 71);
  }
  ~FillerRig() {
    for (StageWorkspace& w : threads) free_stage_workspace(w);
  }
  void run(int32_t channels = 2) {
    filler->process(&rig.context, nullptr, rig.planes.data(), rig.planes.data(), 0, channels, &order);
  }
  // Mean power per bin of channel 0's block between two frequencies.
  double band_power(const std::vector<float>& planes, float from_hz, float to_hz) const {
    const int32_t n = rig.size();
    std::vector<float> spectrum(n + 2);
    std::vector<uint8_t> work(static_cast<size_t>(fft_largest_work_size()) + 64);
    fft_forward(planes.data(), spectrum.data(), fft_spec(rig.context.fft_order), work.data());
    const int32_t a = static_cast<int32_t>(from_hz * n / 44100.0f);
    const int32_t b = static_cast<int32_t>(to_hz * n / 44100.0f);
    double sum = 0.0;
    for (int32_t k = a; k < b; ++k) sum += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    return sum / (b - a);
  }
  RepairRig rig;
  StageWorkspace threads[kStageThreadBuffers];
  std::unique_ptr<SpectralHoleFiller> filler;
  uint8_t order = 0;
};

constexpr int32_t kFillerBlocks = 24;

TEST(SpectralHoleFiller, ReportsTheCutOffOfBrickWallNoise) {
  random_seed(3);
  HighsFillSettings s(true);
  s.slow_rise = 0;  // follow the detected top at once
  FillerRig f(&s, 12, 3072);
  const std::vector<float> input = filler_noise(11025.0f, 11);
  for (int32_t b = 0; b < kFillerBlocks; ++b) {
    f.rig.load(input, b);
    f.run();
  }
  // The cut-off lies at bin 256 of the 1024-point sub-frames (43.07 Hz each).
  EXPECT_NEAR(f.filler->result, 11025.0f, 4 * 44100.0f / 1024.0f);
  EXPECT_NEAR(f.filler->tracked_top_bin(0), 256.0f, 4.0f);
  EXPECT_NEAR(f.filler->tracked_top_bin(1), 256.0f, 4.0f);
}

TEST(SpectralHoleFiller, FillsEnergyAboveTheCutOff) {
  random_seed(3);
  HighsFillSettings s(true);
  s.top_part_if_likely = 0;  // keep what is generated above the input's top
  s.top_part = 1;
  FillerRig f(&s, 12, 3072);
  const std::vector<float> input = filler_noise(11025.0f, 11);
  double before_high = 0.0, after_high = 0.0, pass_band = 0.0;
  for (int32_t b = 0; b < kFillerBlocks; ++b) {
    f.rig.load(input, b);
    if (b == kFillerBlocks - 1) {
      before_high = f.band_power(f.rig.planes, 12000.0f, 16000.0f);
      pass_band = f.band_power(f.rig.planes, 3000.0f, 10000.0f);
    }
    f.run();
  }
  after_high = f.band_power(f.rig.planes, 12000.0f, 16000.0f);
  EXPECT_LT(before_high, 1e-4 * pass_band);  // the block window's leakage only
  EXPECT_GT(after_high, 1e-2 * pass_band);
  EXPECT_LT(after_high, pass_band);
}

// No codec knee in full-band noise: the detector keeps the generator shut.
TEST(SpectralHoleFiller, FullBandSignalPassesUnchanged) {
  random_seed(3);
  HighsFillSettings s(true);
  FillerRig f(&s, 12, 3072);
  const std::vector<float> input = filler_noise(0.0f, 5);
  double change = 0.0, energy = 0.0;
  for (int32_t b = 0; b < kFillerBlocks; ++b) {
    f.rig.load(input, b);
    const std::vector<float> before = f.rig.planes;
    f.run();
    for (int32_t i = 0; i < 4096; ++i) {
      change += (f.rig.planes[i] - before[i]) * (f.rig.planes[i] - before[i]);
      energy += before[i] * before[i];
    }
  }
  EXPECT_LT(change, 1e-4 * energy);
}

// Without a codec knee the fill is scaled to nothing: full-band noise comes
// back bit for bit, while the cut-off tracking and the histories go on.
TEST(SpectralHoleFiller, UnfilledBlocksComeBackExactlyAndStillTrackTheTop) {
  random_seed(3);
  HighsFillSettings s(true);
  s.slow_rise = 0;
  FillerRig f(&s, 12, 3072);
  const std::vector<float> input = filler_noise(0.0f, 5);
  for (int32_t b = 0; b < 8; ++b) {
    f.rig.load(input, b);
    const std::vector<float> before = f.rig.planes;
    f.run();
    ASSERT_EQ(0, std::memcmp(before.data(), f.rig.planes.data(), before.size() * sizeof(float))) << b;
  }
  // The strong input reaches the sub-frames' top bins: the cut-off sits near
  // the top of the band.
  EXPECT_GT(f.filler->result, 20000.0f);
  EXPECT_GT(f.filler->tracked_top_bin(0), 460.0f);
  EXPECT_EQ(f.filler->history_row_index(), 8 * 10);
  for (int32_t r = 0; r < 8 * 10; ++r) {
    EXPECT_GT(f.filler->history_row_peak(0, r), 0.0f) << r;
    EXPECT_EQ(f.filler->sum_history_row(0, r)[100], f.filler->input_history_row(0, r)[100]) << r;
  }
}

// Blocks of 4096 keep the collected noise and work the shape out when a block
// first fills something. The shape only depends on the band layout and the
// seeded noise, so the exciter form, which works it out as it collects, gives
// the reference: a repair filler that meets unfilled blocks first, and one
// that fills from the start, end with its shape.
TEST(SpectralHoleFiller, ShapeWorkedOutLateEqualsTheShapeWorkedOutAtOnce) {
  const std::vector<float> low_passed = filler_noise(11025.0f, 11);
  const std::vector<float> full_band = filler_noise(0.0f, 5);
  std::vector<float> shapes[3];
  for (int32_t run = 0; run < 3; ++run) {
    random_seed(21);
    const bool exciter = run == 0;
    HighsFillSettings s(!exciter);
    if (exciter) {
      const HighsFillSettings repair(true);
      s.band_width = repair.band_width;
      s.band_distance = repair.band_distance;
      s.lower_freq = repair.lower_freq;
      s.upper_freq = repair.upper_freq;
      s.single_band = repair.single_band;
      s.oversample_x4 = repair.oversample_x4;
      s.block_while_collecting = 1;
    }
    FillerRig f(&s, 12, 3072);
    const int32_t unfilled_blocks = run == 2 ? 5 : 0;
    for (int32_t b = 0; b < unfilled_blocks + 3; ++b) {
      f.rig.load(b < unfilled_blocks ? full_band : low_passed, b);
      f.run();
    }
    for (int32_t k = 0; k <= 2048; ++k) shapes[run].push_back(f.filler->shape_gain(k));
  }
  int32_t shaped = 0;
  for (const float g : shapes[0]) {
    ASSERT_TRUE(std::isfinite(g));
    shaped += g != 1.0f ? 1 : 0;
  }
  EXPECT_GT(shaped, 1000);
  for (int32_t run = 1; run < 3; ++run) {
    EXPECT_EQ(0, std::memcmp(shapes[0].data(), shapes[run].data(), shapes[0].size() * sizeof(float))) << run;
  }
}

// Stereo collection: 64 blocks pass unchanged, the 65th completes it. The
// shape comes from the seeded per-thread generator, so the same seed gives
// the same bits and another seed another shape.
TEST(SpectralHoleFiller, NoiseShapeCollectionIsSeededAndCountsChannelBlocks) {
  const std::vector<float> input = filler_noise(5000.0f, 9);
  std::vector<float> shapes[3];
  const uint32_t seeds[3] = {21, 21, 22};
  for (int32_t run = 0; run < 3; ++run) {
    random_seed(seeds[run]);
    HighsFillSettings s(true);
    s.block_while_collecting = 0;
    FillerRig f(&s, 10, 512);
    for (int32_t b = 0; b < 64; ++b) {
      f.rig.load(input, b);
      const std::vector<float> before = f.rig.planes;
      f.run();
      ASSERT_EQ(0, std::memcmp(before.data(), f.rig.planes.data(), before.size() * sizeof(float))) << b;
      ASSERT_EQ(f.filler->collection_count(), 2 * (b + 1));
    }
    f.rig.load(input, 64);
    f.run();
    EXPECT_EQ(f.filler->collection_count(), -1);
    for (int32_t k = 0; k <= 512; ++k) {
      shapes[run].push_back(f.filler->shape_gain(k));
      ASSERT_TRUE(std::isfinite(f.filler->shape_gain(k)));
    }
  }
  EXPECT_EQ(shapes[0], shapes[1]);
  EXPECT_NE(shapes[0], shapes[2]);
}

// With N = 4096 and a hop of 1024 the recorded sub-frames are those at
// offsets 512 to 2816: 10 fine rows or 5 coarse rows per block.
TEST(SpectralHoleFiller, HistoriesRecordTheMiddleSubFrames) {
  const std::vector<float> input = filler_noise(11025.0f, 2);
  for (const bool fine : {true, false}) {
    SCOPED_TRACE(fine);
    random_seed(3);
    HighsFillSettings s(fine);
    FillerRig f(&s, 12, 3072);
    for (int32_t b = 0; b < 3; ++b) {
      f.rig.load(input, b);
      f.run();
    }
    const int32_t rows = fine ? 30 : 15;
    EXPECT_EQ(f.filler->history_row_index(), rows);
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t r = 0; r < rows; ++r) {
        EXPECT_GT(f.filler->history_row_peak(c, r), 0.0f) << c << " " << r;
        ASSERT_TRUE(std::isfinite(f.filler->sum_history_row(c, r)[100]));
      }
      EXPECT_EQ(f.filler->history_row_peak(c, rows), 0.0f);
    }
  }
}

// The lane kernels give the bits of the baseline build at every vector width,
// in the repair form (here holding the fill to the strongest input above each
// bin) and in the exciter form, and the filler does change the blocks.
TEST(SpectralHoleFiller, SameBitsAtEveryVectorWidth) {
  const std::vector<float> low_passed = filler_noise(11025.0f, 7);
  const std::vector<float> band_limited = filler_noise(6000.0f, 7);
  for (const bool fine : {true, false}) {
    SCOPED_TRACE(fine ? "repair" : "exciter");
    std::vector<float> outputs[3];
    const std::vector<int> widths = test::vector_widths_run_here({128, 256, 512});
    double change = 0.0;
    for (int32_t w = 0; w < static_cast<int32_t>(widths.size()); ++w) {
      limit_vector_width(widths[w]);
      random_seed(3);
      HighsFillSettings s(fine);
      s.top_part_if_likely = 0;
      s.top_part = 0;
      if (!fine) {
        s.lower_freq = 3000.0f;
        s.upper_freq = 4000.0f;
      }
      FillerRig f(&s, 12, 3072);
      const std::vector<float>& input = fine ? low_passed : band_limited;
      for (int32_t b = 0; b < 6; ++b) {
        f.rig.load(input, b);
        const std::vector<float> before = f.rig.planes;
        f.run();
        for (size_t i = 0; i < before.size(); ++i) change += std::fabs(f.rig.planes[i] - before[i]);
        outputs[w].insert(outputs[w].end(), f.rig.planes.begin(), f.rig.planes.end());
      }
    }
    limit_vector_width(512);
    EXPECT_GT(change, 0.0);
    for (int32_t w = 1; w < static_cast<int32_t>(widths.size()); ++w) {
      EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[w].data(), outputs[0].size() * sizeof(float))) << widths[w];
    }
  }
}

TEST(SpectralHoleFiller, OutOfRangeSettingsStayFinite) {
  random_seed(3);
  HighsFillSettings s(false);
  s.band_width = -5;
  s.band_distance = std::nanf("");
  s.lower_freq = 1e30f;
  s.peak_distance_multiplier = std::nanf("");
  s.peak_distance_max = -1e30f;
  FillerRig f(&s, 11, 1024);
  f.filler->ramp_frequency_limit = std::nanf("");
  const std::vector<float> input = filler_noise(0.0f, 4);
  for (int32_t b = 0; b < 3; ++b) {
    f.rig.load(input, b);
    f.run();
    for (int32_t i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(f.rig.planes[i])) << i;
  }
  HighsFillSettings exciter(false);
  exciter.lower_freq = 3000.0f;
  exciter.upper_freq = 4000.0f;
  FillerRig e(&exciter, 11, 1024);
  const std::vector<float> band_limited = filler_noise(6000.0f, 4);
  for (int32_t b = 0; b < 3; ++b) {
    e.rig.load(band_limited, b);
    e.run();
    for (int32_t i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(e.rig.planes[i])) << i;
  }
}

}  // namespace
}  // namespace kalvora
