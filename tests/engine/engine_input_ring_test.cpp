#include "engine/engine_input_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/fft/fft_band_filter.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

constexpr int kStride = EngineInputRing::kPlaneStride;

// A ring set up as the refresh does: the file-rate context with block length
// L and overlap F, then decimation, rate and size.
struct RingFixture {
  RingFixture(int32_t order, int32_t length, int32_t overlap, int32_t decimation, float rate, int32_t channels = 2)
      : masks(std::make_unique<WindowMasks>()),
        context(masks.get(), nullptr),
        ring(std::make_unique<EngineInputRing>()),
        filter_buffer(65536, 0.0f),
        band_filter(std::make_unique<FftBandFilter>(StageWorkspace{}, -14, filter_buffer.data(), nullptr)) {
    context.block_length = length;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = rate / decimation;
    context.refresh(0);
    ring->channel_count = channels;
    ring->decimation = decimation;
    ring->input_rate = rate;
    ring->set_context(context);
    ring->update_size();
  }

  // Pushes frames of f(frame, channel); returns how many calls signalled.
  template <class F>
  int push_frames(int frames, F&& value) {
    int signals = 0;
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < ring->channel_count; ++c) signals += ring->push_sample(value(t, c), c) ? 1 : 0;
    return signals;
  }

  std::vector<float> fetch() {
    std::vector<float> planes(8 * kStride, -777.0f);
    ring->fetch_block(planes.data(), *band_filter);
    return planes;
  }

  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
  std::unique_ptr<EngineInputRing> ring;
  std::vector<float> filter_buffer;
  std::unique_ptr<FftBandFilter> band_filter;
};

TEST(EngineInputRing, SignalsEveryDecimatedFrameOnEachOfItsChannels) {
  RingFixture one(9, 512, 256, 1, 44100.0f);
  std::vector<int> signalled;
  for (int t = 0; t < 3; ++t)
    for (int c = 0; c < 2; ++c) signalled.push_back(one.ring->push_sample(1.0f, c) ? 1 : 0);
  EXPECT_EQ(signalled, (std::vector<int>{1, 1, 1, 1, 1, 1}));

  RingFixture four(9, 512, 256, 4, 192000.0f);
  signalled.clear();
  for (int t = 0; t < 8; ++t)
    for (int c = 0; c < 2; ++c) signalled.push_back(four.ring->push_sample(1.0f, c) ? 1 : 0);
  EXPECT_EQ(signalled, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(EngineInputRing, WithoutRateChangeTheFetchIsTheWindowedLastBlockOldestFirst) {
  RingFixture f(9, 512, 256, 1, 44100.0f);
  const int frames = 1300;  // wraps the 512-frame ring twice and then some
  f.push_frames(frames, [](int t, int c) { return static_cast<float>(t * 2 + c); });
  const std::vector<float> planes = f.fetch();
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 512; ++j) {
      const int t = frames - 512 + j;
      ASSERT_FLOAT_EQ(planes[c * kStride + j], static_cast<float>(t * 2 + c) * f.masks->input_window[j]) << j;
    }
  EXPECT_EQ(planes[512], -777.0f);
  EXPECT_EQ(planes[2 * kStride], -777.0f) << "only the ring's channels are written";
}

struct RateChangeCase {
  int32_t order;
  int32_t length;
  int32_t overlap;
  int32_t decimation;
  float rate;
};

class EngineInputRingRateChange : public ::testing::TestWithParam<RateChangeCase> {};

// DC through the decimation and the DFT rate change keeps its level: the
// fetched block is the window times the DC value, over exactly 2^order samples.
TEST_P(EngineInputRingRateChange, DcGainIsOneOverTheProcessingBlock) {
  const RateChangeCase p = GetParam();
  RingFixture f(p.order, p.length, p.overlap, p.decimation, p.rate);
  const int n = 1 << p.order;
  f.push_frames(p.length * p.decimation + 37, [](int, int c) { return c == 0 ? 1000.0f : -250.0f; });
  const std::vector<float> planes = f.fetch();
  // The window's flanks span the overlap; the middle is flat.
  const int flank = p.overlap * n / p.length;
  ASSERT_LT(2 * flank + 16, n);
  for (int c = 0; c < 2; ++c) {
    const float level = c == 0 ? 1000.0f : -250.0f;
    for (int j = flank + 8; j < n - flank - 8; ++j)
      ASSERT_NEAR(planes[c * kStride + j], level, std::fabs(level) * 2e-3f) << "channel " << c << " j " << j;
  }
  if (p.length == n) {
    // Over the whole block the fetch is the DC value times the window.
    for (int j = 0; j < n; ++j) ASSERT_NEAR(planes[j], 1000.0f * f.masks->input_window[j], 5.0f) << j;
    EXPECT_EQ(planes[n], -777.0f) << "nothing past the block";
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, EngineInputRingRateChange,
                         ::testing::Values(RateChangeCase{12, 4096, 1024, 2, 96000.0f},
                                           RateChangeCase{12, 4096, 1024, 4, 192000.0f},
                                           RateChangeCase{10, 1024, 256, 4, 176400.0f},
                                           RateChangeCase{12, 6144, 1536, 1, 44100.0f},
                                           RateChangeCase{11, 3072, 768, 2, 88200.0f},
                                           RateChangeCase{12, 4160, 1040, 1, 44100.0f}));

// At 88.2 kHz the processing rate is 44.1 kHz; the steep flag at order 12
// moves the band edge from 0.98 x 22.05 kHz to 21 kHz.
TEST(EngineInputRing, SteepBandLimitMovesTheEdgeTo21kHz) {
  auto tone_level = [](bool steep, double hz) {
    RingFixture f(12, 4096, 1024, 2, 88200.0f);
    f.ring->steep_band_limit = steep;
    f.push_frames(8192, [hz](int t, int) { return static_cast<float>(1000.0 * std::sin(2 * M_PI * hz * t / 88200.0)); });
    const std::vector<float> planes = f.fetch();
    double energy = 0.0;
    for (int j = 1536; j < 2560; ++j) energy += planes[j] * planes[j];
    return std::sqrt(energy / 1024.0);
  };
  const double kept = 1000.0 / std::sqrt(2.0);
  EXPECT_NEAR(tone_level(true, 20500.0), kept, kept * 0.02);
  EXPECT_LT(tone_level(true, 21500.0), kept * 0.02);
  EXPECT_NEAR(tone_level(false, 21500.0), kept, kept * 0.02);
}

TEST(EngineInputRing, TwoFetchesWithoutAPushAreIdentical) {
  RingFixture f(10, 1536, 768, 2, 96000.0f);
  f.push_frames(5000, [](int t, int c) { return std::sin(0.001f * t * t) * 3000.0f + c; });
  EXPECT_EQ(f.fetch(), f.fetch());
}

TEST(EngineInputRing, AChannelCountChangeClearsTheRing) {
  RingFixture f(9, 512, 256, 1, 44100.0f);
  f.push_frames(300, [](int, int) { return 5.0f; });
  f.ring->channel_count = 1;
  f.ring->update_size();
  EXPECT_EQ(f.ring->write_position, 0);
  for (int j = 0; j < 512; ++j) ASSERT_EQ(f.ring->ring_plane(0)[j], 0.0f);
  // The same geometry again leaves the ring alone.
  f.push_frames(10, [](int, int) { return 5.0f; });
  f.ring->update_size();
  EXPECT_EQ(f.ring->write_position, 10);
  f.ring->invalidate_size();
  f.ring->update_size();
  EXPECT_EQ(f.ring->write_position, 0);
}

// A clear covers only the frames written since the last one: after any
// sequence of sizes (with the refresh's invalidation between some), no
// sample from an earlier size is left anywhere in the ring, on any of the
// eight channels a word may be stored to.
TEST(EngineInputRing, SizeChangesLeaveNothingFromEarlierSizes) {
  RingFixture f(9, 512, 256, 4, 176400.0f, 8);
  const auto fill = [&] {
    f.push_frames(EngineInputRing::kRingFrames, [](int t, int c) { return 1.0f + static_cast<float>(t + c); });
  };
  const auto expect_clear = [&](const char* step) {
    for (int c = 0; c < EngineInputRing::kMaxChannels; ++c) {
      const float* plane = f.ring->ring_plane(c);
      for (int j = 0; j < EngineInputRing::kRingFrames; ++j)
        ASSERT_EQ(plane[j], 0.0f) << step << " channel " << c << " frame " << j;
    }
  };
  fill();  // 2048 frames in use
  const struct {
    const char* step;
    int32_t decimation;
    bool invalidate;
  } steps[] = {{"smaller", 1, false}, {"larger again", 4, false}, {"smaller, invalidated", 2, true},
               {"same size, invalidated", 2, true}, {"larger, invalidated", 4, true}};
  for (const auto& step : steps) {
    f.ring->decimation = step.decimation;
    if (step.invalidate) f.ring->invalidate_size();
    f.ring->update_size();
    expect_clear(step.step);
    fill();
  }
}

TEST(EngineInputRing, HighChannelsAndMissingGeometryAreHarmless) {
  RingFixture f(9, 512, 256, 1, 44100.0f);
  auto ring = std::make_unique<EngineInputRing>();
  EXPECT_FALSE(ring->push_sample(1.0f, 0)) << "no geometry yet";
  std::vector<float> planes(8 * kStride, -1.0f);
  ring->fetch_block(planes.data(), *f.band_filter);
  EXPECT_EQ(planes[0], 0.0f);

  EXPECT_FALSE(f.ring->push_sample(1.0f, 8));
  EXPECT_FALSE(f.ring->push_sample(1.0f, -1));
}

}  // namespace
}  // namespace kalvora
