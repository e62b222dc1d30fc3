#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "fm/composite_modem.h"
#include "fm/mpx_encoder.h"
#include "stage/block_part.h"
#include "stage/stage_workspace.h"

namespace kalvora {
namespace {

std::vector<float> cosine_at_bin(int32_t n, int32_t bin, float amplitude, float phase = 0.0f) {
  std::vector<float> x(n + 2, 0.0f);
  for (int32_t i = 0; i < n; ++i)
    x[i] = amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * i / n + phase));
  return x;
}

// Amplitude of one bin of n samples, by correlation.
double amplitude_at_bin(const float* x, int32_t n, int32_t bin) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    re += x[i] * std::cos(2.0 * M_PI * bin * i / n);
    im += x[i] * std::sin(2.0 * M_PI * bin * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

TEST(MpxHilbertPair, CosineBecomesSineAndAConstantVanishes) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  const int32_t n = 4096;
  const std::vector<float> cosine = cosine_at_bin(n, 10, 1000.0f);
  const std::vector<float> constant(n + 2, 500.0f);
  std::vector<float> h1(n + 2), h2(n + 2);
  for (int32_t mode : {1, 2, 3}) {
    encoder->hilbert_pair(mode, cosine.data(), h1.data(), constant.data(), h2.data(), 12, n);
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_NEAR(h1[i], 1000.0 * std::sin(2.0 * M_PI * 10 * i / n), 0.05) << i;
      ASSERT_NEAR(h2[i], 0.0f, 1e-3f) << i;
    }
  }
}

// Type 1 at 4 x 44100 Hz over 16384 samples (v = l / rate): the lower
// sideband doubled, the upper one removed, the carrier and everything below
// 20 kHz left alone.
TEST(MpxSidebandFilter, LowerSidebandDoubledUpperRemoved) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->sample_rate = 176400.0f;
  encoder->ssb_type = 1;
  const int32_t l = 16384;
  const double v = l / 176400.0;
  struct Case {
    double hz;
    double gain;
  };
  const Case cases[] = {{10000.0, 1.0}, {30000.0, 2.0}, {38000.0, 1.0}, {46000.0, 0.0}, {60000.0, 1.0}};
  for (const Case& c : cases) {
    const int32_t bin = static_cast<int32_t>(std::lround(c.hz * v));
    std::vector<float> data = cosine_at_bin(l, bin, 1000.0f, 0.4f);
    encoder->ssb_sideband_filter(3, data.data(), l);
    EXPECT_NEAR(amplitude_at_bin(data.data(), l, bin), 1000.0 * c.gain, 1.0) << c.hz;
  }
}

// Two halves on their own masks give what the mode-1 mask prescribes for
// half the length; a change of type alone rebuilds the mask.
TEST(MpxSidebandFilter, HalvesAndTypeChanges) {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->sample_rate = 176400.0f;
  encoder->ssb_type = 2;
  const int32_t l = 8192;
  // "Optimal" doubles the lower sideband from 20 kHz up to 12.67 kHz below
  // the carrier.
  const int32_t bin = static_cast<int32_t>(std::lround(22000.0 * l / 176400.0));
  std::vector<float> both(2 * l + 2, 0.0f);
  const std::vector<float> tone = cosine_at_bin(l, bin, 1000.0f);
  std::copy(tone.begin(), tone.begin() + l, both.begin());
  std::copy(tone.begin(), tone.begin() + l, both.begin() + l);
  encoder->ssb_sideband_filter(1, both.data(), 2 * l);
  encoder->ssb_sideband_filter(2, both.data(), 2 * l);
  EXPECT_NEAR(amplitude_at_bin(both.data(), l, bin), 2000.0, 2.0);
  EXPECT_NEAR(amplitude_at_bin(both.data() + l, l, bin), 2000.0, 2.0);

  // "Steep Optimal" keeps 10 kHz either side of the carrier: 30 kHz passes.
  const int32_t bin30 = static_cast<int32_t>(std::lround(30000.0 * l / 176400.0));
  encoder->ssb_type = 3;
  std::vector<float> again = cosine_at_bin(l, bin30, 1000.0f);
  encoder->ssb_sideband_filter(3, again.data(), l);
  EXPECT_NEAR(amplitude_at_bin(again.data(), l, bin30), 1000.0, 1.0);
}

// A composite frame at 4 x 44100 Hz over 16384 samples with the encoder's
// carrier phases (subcarrier sin 2a, quadrature cos 2a) on an exact bin.
constexpr int32_t kCompositeLength = 16384;
constexpr float kCompositeRate = 176400.0f;
constexpr int32_t kCarrierBin = 3530;  // 38004 Hz

std::unique_ptr<MpxEncoder> composite_encoder() {
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->set_fft_order(14);
  encoder->sample_rate = kCompositeRate;
  encoder->stereo_on = 1;
  for (int32_t i = 0; i < kCompositeLength; ++i) {
    const double a = 2.0 * M_PI * kCarrierBin * i / kCompositeLength;
    encoder->subcarrier[i] = static_cast<float>(std::sin(a));
    encoder->quadrature[i] = static_cast<float>(std::cos(a));
  }
  return encoder;
}

// A difference tone D (right silent) on the subcarrier: the stereo mode
// carries both sidebands at D/2; the single-sideband modes drop the upper
// one. The filter types double the lower sideband, the phasing type keeps it
// at full level; the sum signal stays as it was.
TEST(MpxOversampledComposite, SingleSidebandModesDropTheUpperSideband) {
  struct Case {
    int32_t ssb_mode;
    int32_t type;
    int32_t tone_bin;
    double lower, upper;
  };
  const Case cases[] = {{0, 1, 464, 0.5, 0.5},
                        {1, 1, 464, 1.0, 0.0},     // 5 kHz: sidebands at 33 and 43 kHz
                        {1, 2, 1393, 1.0, 0.0},    // 15 kHz: 23 and 53 kHz
                        {1, 4, 1393, 1.0, 0.0}};
  for (const Case& c : cases) {
    auto encoder = composite_encoder();
    encoder->ssb_mode = static_cast<uint8_t>(c.ssb_mode);
    encoder->composite_clip_on = 1;
    encoder->ssb_type = c.type;
    const double amplitude = 1000.0;
    std::vector<float> left = cosine_at_bin(kCompositeLength, c.tone_bin, static_cast<float>(amplitude));
    std::vector<float> right(kCompositeLength + 2, 0.0f);
    encoder->build_oversampled_composite(left.data(), right.data(), 4096, 0, 4, false, false);
    const float* y = left.data();
    EXPECT_NEAR(amplitude_at_bin(y, kCompositeLength, c.tone_bin), amplitude, 0.01 * amplitude) << c.type;
    EXPECT_NEAR(amplitude_at_bin(y, kCompositeLength, kCarrierBin - c.tone_bin), c.lower * amplitude,
                0.01 * amplitude)
        << c.type;
    EXPECT_NEAR(amplitude_at_bin(y, kCompositeLength, kCarrierBin + c.tone_bin), c.upper * amplitude,
                0.01 * amplitude)
        << c.type;
  }
}

// The plain flag falls back to the stereo mode: both sidebands.
TEST(MpxOversampledComposite, PlainFlagKeepsBothSidebands) {
  auto encoder = composite_encoder();
  encoder->ssb_mode = 1;
  encoder->composite_clip_on = 1;
  encoder->ssb_type = 4;
  std::vector<float> left = cosine_at_bin(kCompositeLength, 1393, 1000.0f);
  std::vector<float> right(kCompositeLength + 2, 0.0f);
  encoder->build_oversampled_composite(left.data(), right.data(), 4096, 0, 4, true, false);
  EXPECT_NEAR(amplitude_at_bin(left.data(), kCompositeLength, kCarrierBin + 1393), 500.0, 5.0);
  EXPECT_NEAR(amplitude_at_bin(left.data(), kCompositeLength, kCarrierBin - 1393), 500.0, 5.0);
}

// The difference shelf is (1 + jy) / (5 + jy) with y = 6.4 x f in kHz: 0.2
// at DC rising to 1. With the difference multiplier at 1 and right silent
// the composite is L + shelf(L).
TEST(MpxOversampledComposite, DifferenceShelfFollowsItsResponse) {
  auto encoder = composite_encoder();
  encoder->difference_shelf_on = 1;
  std::fill(encoder->subcarrier, encoder->subcarrier + kCompositeLength, 1.0f);
  for (int32_t bin : {2, 10, 30, 100, 1000}) {
    std::vector<float> left = cosine_at_bin(kCompositeLength, bin, 1000.0f);
    std::vector<float> right(kCompositeLength + 2, 0.0f);
    encoder->build_oversampled_composite(left.data(), right.data(), 4096, 0, 4, false, false);
    const double y = 6.4 * bin * kCompositeRate / kCompositeLength / 1000.0;
    const std::complex<double> shelf = std::complex<double>(1.0, y) / std::complex<double>(5.0, y);
    EXPECT_NEAR(amplitude_at_bin(left.data(), kCompositeLength, bin), 1000.0 * std::abs(1.0 + shelf), 2.0) << bin;
  }
}

// Separate channels: each channel times 4 plus the additive term; over the
// end cross-fade the block-end term fades into the next block's additive
// term.
TEST(MpxOversampledComposite, SeparateChannelsAddTheAdditiveTerm) {
  auto encoder = composite_encoder();
  encoder->stereo_on = 0;
  const int32_t n = 4096, f = 1024, k = 4, m = n * k;
  std::fill(encoder->additive, encoder->additive + m, 10.0f);
  std::fill(encoder->additive_windowed, encoder->additive_windowed + m, 3.0f);
  std::vector<float> left(m + 2, 1.0f), right(m + 2, 2.0f);
  encoder->build_oversampled_composite(left.data(), right.data(), n, f, k, false, false);
  const int32_t head = (n - f) * k;
  EXPECT_FLOAT_EQ(left[0], 14.0f);
  EXPECT_FLOAT_EQ(right[head - 1], 18.0f);
  EXPECT_FLOAT_EQ(left[head], 4.0f + 6.0f);   // t = 0: 2 x B
  EXPECT_FLOAT_EQ(right[m - 1], 8.0f + 10.0f);  // t = 1: the next block's P
}

// The composite clipper's filtered sideband goes through the encoder's
// sideband filter: on the whole block, or on its halves as two threads run
// them (first half, then second half, each on its own). Even bins keep both
// halves periodic, so each half sees the same tones as the whole block.
TEST(MpxSidebandFilter, CompositeModemHalvesAndWholeDropTheUpperSideband) {
  constexpr int32_t kOrder = 14;
  constexpr int32_t kLength = 1 << kOrder;
  constexpr float kRate = 192000.0f;
  constexpr int32_t kCarrier = 3242;  // 37.99 kHz
  constexpr int32_t kTone = 86;       // 1.01 kHz
  auto encoder = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  encoder->sample_rate = kRate;
  encoder->ssb_type = 1;
  encoder->prepare_sideband_masks(kLength);
  CompositeModem& modem = encoder->composite;
  for (const CompositeTables& t : {modem.whole_tables(), modem.split_tables()})
    for (int32_t m = 0; m < kLength; ++m) {
      t.subcarrier[m] = static_cast<float>(std::sin(2.0 * M_PI * kCarrier * m / kLength));
      t.quadrature[m] = 0.0f;
      t.added[m] = 0.0f;
    }
  const CompositeGeometry geometry{kLength, kOrder, kRate};
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "halves" : "whole");
    std::vector<float> left = cosine_at_bin(kLength, kTone, 1000.0f);
    std::vector<float> right = cosine_at_bin(kLength, kTone, -1000.0f);
    for (const BlockPart part : split ? std::vector<BlockPart>{BlockPart::first_half, BlockPart::second_half}
                                      : std::vector<BlockPart>{BlockPart::whole})
      modem.modulate(part, left.data(), right.data(), geometry, false, CompositeSideband::filtered,
                     &MpxEncoder::filter_sideband_part, encoder.get());
    // (L - R) S = 2000 cos x sin y: 1000 on each sideband as both pass; the
    // lower one doubled, the upper one gone.
    for (int32_t half = 0; half < 2; ++half) {
      const float* y = left.data() + half * kLength / 2;
      EXPECT_NEAR(amplitude_at_bin(y, kLength / 2, (kCarrier - kTone) / 2), 2000.0, 20.0) << half;
      EXPECT_LT(amplitude_at_bin(y, kLength / 2, (kCarrier + kTone) / 2), 20.0) << half;
    }
  }
}

}  // namespace
}  // namespace kalvora
