#include "dsp/clipper/sm1268_mask_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsp/clipper/sm1268_mask_steps.h"
#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

class MaskFilterTest : public ::testing::Test {
 protected:
  static constexpr int kOrder = 9;
  static constexpr int kBlock = 1 << kOrder;  // 48 kHz blocks: carrier R = 192 kHz
  static constexpr float kCarrier = 192000.0f;
  void SetUp() override { filter->configure(kOrder, kCarrier); }
  // A tone of the composite at the deviation `peak` / 4096 x 75 kHz.
  void tone(double hz, float peak) {
    for (int q = 0; q < 16 * kBlock; ++q) {
      composite[q] = peak * static_cast<float>(std::sin(2.0 * M_PI * hz * q / (4.0 * kCarrier)));
    }
  }
  std::unique_ptr<Sm1268MaskFilter> filter = std::make_unique<Sm1268MaskFilter>(StageWorkspace{}, StageWorkspace{});
  std::vector<float> composite = std::vector<float>(16 * kBlock, 0.0f);
  std::vector<float> inverse_window = std::vector<float>(kBlock, 1.0f);
  std::vector<float> cells = std::vector<float>(16 * kBlock / 32, -1.0f);
};

TEST_F(MaskFilterTest, ConstructionAndGeometry) {
  auto fresh = std::make_unique<Sm1268MaskFilter>(StageWorkspace{}, StageWorkspace{});
  EXPECT_EQ(fresh->order(), 12);
  EXPECT_EQ(fresh->reset_flag(), 1);
  EXPECT_EQ(fresh->recorded_block(BlockPart::whole), -1);
  EXPECT_EQ(filter->block(), kBlock);
  EXPECT_EQ(filter->composite_rate(), 4.0f * kCarrier);
  fresh->set_fft_order(20);
  EXPECT_EQ(fresh->order(), 12) << "the signal buffers hold 16 x 4096 samples";
  fresh->set_fft_order(-3);
  EXPECT_GE(fresh->block(), 16);
}

TEST_F(MaskFilterTest, MeasurementWeightsFollowTheCarrierRate) {
  filter->build_measurement_weights();
  const MaskBand lower = filter->weights().lower_band();
  const MaskBand upper = filter->weights().upper_band();
  // Frames of 128 points at 768 kHz: 6 kHz per bin, the carrier at bin 32;
  // the bands reach 107.5 .. 152.5 kHz either side of it.
  EXPECT_GT(lower.end, lower.start);
  EXPECT_GT(upper.end, upper.start);
  EXPECT_LE(lower.end, 32 - 107500 / 6000 + 8);
  EXPECT_GE(upper.start, 32 + 107500 / 6000 - 8);
  // The Gaussian has a fixed width in time: 2.03125e-6 x R relative to its half-length.
  Sm1268MaskWeights direct;
  direct.build(1, 2.03125e-6f * kCarrier, kCarrier, kBlock);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(filter->weights().kernel()[i], direct.kernel()[i]) << i;
  for (int u = 0; u < 64; ++u) ASSERT_EQ(filter->weights().weights()[u], direct.weights()[u]) << u;
}

TEST_F(MaskFilterTest, AnUnmodulatedCarrierStaysInsideTheMask) {
  for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
    std::fill(cells.begin(), cells.end(), -1.0f);
    if (part == BlockPart::second_half) filter->build_measurement_weights();
    filter->measure_excess(part, composite.data(), inverse_window.data(), cells.data(), false, false, 1.0f);
    const SampleRange r = mask_run_range(part, kBlock, 1.0f);
    for (int i = r.begin / 32; i < r.end / 32; ++i) EXPECT_FLOAT_EQ(cells[i], 0.04f) << i;
    EXPECT_EQ(filter->recorded_block(part), kBlock);
  }
}

TEST_F(MaskFilterTest, WideDeviationByAHighToneExceedsIt) {
  // 4096 x the inverse window is 75 kHz of deviation; a 60 kHz tone at that
  // level puts strong Bessel lines 120 kHz off the carrier, where the mask
  // asks for about 26 dB.
  tone(60000.0, 4096.0f);
  filter->measure_excess(BlockPart::whole, composite.data(), inverse_window.data(), cells.data(), false, true, 1.0f);
  float largest = 0.0f;
  for (float c : cells) {
    ASSERT_TRUE(std::isfinite(c));
    largest = std::max(largest, c);
  }
  EXPECT_GT(largest, 1.0f);
  // A 1 kHz tone at the same deviation stays inside.
  tone(1000.0, 4096.0f);
  filter->measure_excess(BlockPart::whole, composite.data(), inverse_window.data(), cells.data(), false, true, 1.0f);
  for (float c : cells) EXPECT_FLOAT_EQ(c, 0.04f);
}

TEST_F(MaskFilterTest, HalvesCoverTheBlockAsTheWholeDoes) {
  tone(60000.0, 4096.0f);
  std::vector<float> whole(cells.size(), -1.0f);
  filter->measure_excess(BlockPart::whole, composite.data(), inverse_window.data(), whole.data(), false, true, 1.0f);
  std::vector<float> split(cells.size(), -1.0f);
  filter->measure_excess(BlockPart::first_half, composite.data(), inverse_window.data(), split.data(), false, true,
                         1.0f);
  filter->measure_excess(BlockPart::second_half, composite.data(), inverse_window.data(), split.data(), false, true,
                         1.0f);
  // A steady tone exceeds the mask alike everywhere: every cell of both
  // halves is written and marks the excess.
  for (size_t i = 0; i < split.size(); ++i) {
    EXPECT_GT(split[i], 1.0f) << i;
    EXPECT_GT(whole[i], 1.0f) << i;
  }
}

TEST_F(MaskFilterTest, CellsHaveTheSameBitsAtEveryVectorWidth) {
  // Two tones whose excess changes along the block, a window that changes
  // every group and a used area below 1, on every part and frame grid: the
  // carrier, the frames and the band powers give each cell's bits alike at
  // every width.
  for (int q = 0; q < 16 * kBlock; ++q) {
    const double t = q / (4.0 * kCarrier);
    composite[q] = static_cast<float>((3000.0 + 2.0 * q) * std::sin(2.0 * M_PI * 60000.0 * t) +
                                      900.0 * std::sin(2.0 * M_PI * 23000.0 * t));
  }
  for (int n = 0; n < kBlock; ++n) inverse_window[n] = 0.6f + 0.0011f * static_cast<float>(n % 300);
  struct Grid {
    bool odd;
    bool last;
  };
  for (BlockPart part : {BlockPart::whole, BlockPart::first_half, BlockPart::second_half}) {
    for (const Grid g : {Grid{false, false}, Grid{true, false}, Grid{false, true}}) {
      for (const float area : {1.0f, 0.8f}) {
        std::vector<float> plain;
        for (int width : test::vector_widths_run_here({128, 256, 512})) {
          limit_vector_width(width);
          std::vector<float> c(cells.size(), -1.0f);
          filter->build_measurement_weights();
          filter->measure_excess(part, composite.data(), inverse_window.data(), c.data(), g.odd, g.last, area);
          limit_vector_width(512);
          if (width == 128) {
            plain = c;
            continue;
          }
          EXPECT_EQ(std::memcmp(c.data(), plain.data(), sizeof(float) * c.size()), 0)
              << static_cast<int>(part) << " " << g.odd << g.last << " " << area << " " << width;
        }
        float largest = 0.0f;
        for (const float c : plain) largest = std::max(largest, c);
        EXPECT_GT(largest, 1.0f) << "the case should exceed the mask somewhere";
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
