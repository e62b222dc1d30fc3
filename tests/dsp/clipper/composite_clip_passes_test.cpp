/*
 * Drives the composite clip passes with synthetic stereo tones and checks what comes back in the
 * planes, the modem and the mask cells. The fixture writes the subcarrier tables straight into the
 * modem, so no encoder is needed, and hands modem, geometry and window to the passes through the
 * port. A pass rewrites the left and right planes in place, so expected values and copies are
 * taken before it runs and loops refill or restore the planes. Results are judged by raising the
 * planes to 4x again with a separate resampler, by comparison with a slow double precision
 * reference, or by exact equality.
 */
#include "dsp/clipper/composite_clip_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

constexpr int kPassOrder = 9;
constexpr int kPassBlock = 1 << kPassOrder;  // 48 kHz: composite 2048 at 192 kHz
constexpr float kPassRate = 48000.0f;

// The product is reduced modulo the length in integers, so the angle stays below one turn and long
// blocks lose no precision. The tables, the test tones and the direct transforms share this phase,
// which keeps them aligned bin for bin.
double pass_phase(int bin, int m, int length) { return 2.0 * M_PI * static_cast<double>((bin * m) % length) / length; }

class CompositeClipPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    passes->set_geometry(kPassOrder, kPassRate);
    passes->set_mask_filter(mask_filter.get());
    port.modem = modem.get();
    // Two more orders make four times the points: 2048 samples at 192 kHz for a block of 512 at 48
    // kHz.
    port.geometry = CompositeGeometry{4 * kPassBlock, kPassOrder + 2, 4 * kPassRate};
    port.quadrature_window = quadrature_window.data();
    // Both table sets get the same carrier, so whole and split blocks would see the same signal.
    // Bin 406 is even: it completes whole periods in the block and 203 in each half, so the
    // carrier has no jump where a block wraps.
    for (const CompositeTables& t : {modem->whole_tables(), modem->split_tables()}) {
      for (int m = 0; m < 4 * kPassBlock; ++m) {
        t.subcarrier[m] = static_cast<float>(std::cos(pass_phase(406, m, 4 * kPassBlock)));  // 38.06 kHz
        t.quadrature[m] = static_cast<float>(-std::sin(pass_phase(406, m, 4 * kPassBlock)));
        t.added[m] = 0.0f;
      }
    }
    // The composite (L + R) + (L - R) S with |S| <= 1 cannot exceed twice the larger channel: 2 x
    // 8000 = 16000, or 4000 at 4x, far below the full ceiling of 16384.
    fill(8000.0, 2000.0);
  }
  // Bins 12 and 40 are 1125 and 3750 Hz, well below the fade that starts at 17.5 kHz, so the
  // return to the block rate leaves the tones alone.
  void fill(double a_left, double a_right) {
    for (int i = 0; i < kPassBlock; ++i) {
      left[i] = static_cast<float>(a_left * std::sin(pass_phase(12, i, kPassBlock)));
      right[i] = static_cast<float>(a_right * std::sin(pass_phase(40, i, kPassBlock)));
    }
  }
  // Peak of the composite that the planes make now (4x units).
  float composite_peak() {
    // Copies and a resampler of its own keep the measurement from disturbing the planes under
    // test.
    std::vector<float> l = left, r = right;
    auto probe = std::make_unique<CompositeResampler>();
    probe->set_geometry(kPassOrder, kPassRate);
    probe->upsample_stereo_4x(BlockPart::whole, l.data(), r.data());
    // Modulation works in place: pair(0) goes in as the left channel and comes out as the
    // composite.
    modem->modulate(BlockPart::whole, probe->pair(0), probe->pair(1), port.geometry, false, CompositeSideband::both,
                    nullptr, nullptr);
    float peak = 0.0f;
    for (int m = 0; m < 4 * kPassBlock; ++m) peak = std::max(peak, std::fabs(probe->pair(0)[m]));
    return peak;
  }

  // Peak of a block plane raised to 4x (4x units: a quarter of the amplitude).
  static float peak_4x(const std::vector<float>& plane) {
    // The other channel is silent and nothing is modulated, so pair(0) is still the plane itself.
    // At 4x, peaks between the block samples are seen too.
    std::vector<float> l = plane, r(plane.size(), 0.0f);
    auto probe = std::make_unique<CompositeResampler>();
    probe->set_geometry(kPassOrder, kPassRate);
    probe->upsample_stereo_4x(BlockPart::whole, l.data(), r.data());
    float peak = 0.0f;
    for (int m = 0; m < 4 * kPassBlock; ++m) peak = std::max(peak, std::fabs(probe->pair(0)[m]));
    return peak;
  }

  std::unique_ptr<Sm1268MaskFilter> mask_filter = std::make_unique<Sm1268MaskFilter>(StageWorkspace{}, StageWorkspace{});
  std::unique_ptr<CompositeClipPasses> passes = std::make_unique<CompositeClipPasses>();
  std::unique_ptr<CompositeModem> modem = std::make_unique<CompositeModem>();
  CompositePort port;
  std::vector<float> quadrature_window = std::vector<float>(4 * kPassBlock, 1.0f);
  // Ones keep the limit constant over the block; the direct 4x test replaces them with a moving
  // envelope.
  std::vector<float> envelope = std::vector<float>(kPassBlock, 1.0f);
  std::vector<float> left = std::vector<float>(kPassBlock + 2);
  std::vector<float> right = std::vector<float>(kPassBlock + 2);
};

TEST_F(CompositeClipPassesTest, AQuietBlockPassesEveryRateUnchanged) {
  const auto l0 = left, r0 = right;
  for (int pass = 0; pass < 4; ++pass) {
    left = l0;
    right = r0;
    ShapedPassInputs shaped;
    // Full level halves as the rate doubles: 32768 at 4x, 16384 at 8x, 8192 at 16x, because the
    // composite itself is carried at 1/4, 1/8 and 1/16 of its block-rate level.
    shaped.level = 32768.0f;
    switch (pass) {
      case 0: passes->clip_pass_4x(BlockPart::whole, left.data(), right.data(), envelope.data(), 32768.0f, port); break;
      case 1: passes->clip_pass_16x(BlockPart::whole, left.data(), right.data(), envelope.data(), port); break;
      case 2:
        shaped.level = 16384.0f;
        passes->clip_pass_shaped(8, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port, nullptr);
        break;
      default:
        shaped.level = 8192.0f;
        passes->clip_pass_shaped(16, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port,
                                 nullptr);
        break;
    }
    for (int i = 0; i < kPassBlock; ++i) {
      ASSERT_NEAR(left[i], l0[i], 2.0f) << pass << " " << i;
      ASSERT_NEAR(right[i], r0[i], 2.0f) << pass << " " << i;
    }
  }
}

TEST_F(CompositeClipPassesTest, LoudBlocksAreHeldNearTheCeilingOfEachPass) {
  struct Case {
    int pass;
    float ceiling;  // composite ceiling at 4x after the pass
  };
  // The 16x pass always clips at the full ceiling: 65536 in block-rate units, 16384 at 4x.
  for (const Case c : {Case{0, 0.6f * 16384.0f}, Case{1, 16384.0f}, Case{2, 0.6f * 16384.0f}}) {
    // The 16x pass needs a block beyond full modulation to clip at all.
    if (c.pass == 1) {
      // Peaks can reach 2 x 60000 / 4 = 30000 at 4x, against the 1.5 x 16384 = 24576 required
      // below.
      fill(60000.0, 50000.0);
    } else {
      // Peaks can reach at most 2 x 30000 / 4 = 15000 at 4x, barely above the required 1.5 x
      // 9830.4 = 14745.6, so a smaller left amplitude would fail the precondition.
      fill(30000.0, 28000.0);
    }
    const float before = composite_peak();
    ASSERT_GT(before, 1.5f * c.ceiling);
    ShapedPassInputs shaped;
    shaped.level = 0.6f * 16384.0f;  // 8x pass: x = 16384 A
    switch (c.pass) {
      case 0:
        passes->clip_pass_4x(BlockPart::whole, left.data(), right.data(), envelope.data(), 0.6f * 32768.0f, port);
        break;
      case 1: passes->clip_pass_16x(BlockPart::whole, left.data(), right.data(), envelope.data(), port); break;
      default:
        passes->clip_pass_shaped(8, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port,
                                 nullptr);
        break;
    }
    const float after = composite_peak();
    // The composite is rebuilt from band-limited planes, so peaks may pass the ceiling somewhat.
    // The lower bound catches a pass that takes away far too much.
    EXPECT_LT(after, 1.3f * c.ceiling) << c.pass;
    EXPECT_GT(after, 0.8f * c.ceiling) << c.pass;
  }
}

// Inverse real transform of the bins 0 .. kept - 1 of a spectrum, n points,
// divided by n as the platform's inverse is (bin n/2, when kept, counted once).
std::vector<double> direct_inverse(const std::vector<std::complex<double>>& bins, int kept, int n) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) {
    double sum = bins[0].real();
    // Each bin above zero also stands for its mirror image, hence the factor 2.
    for (int k = 1; k < kept; ++k) {
      const std::complex<double> turn = std::polar(1.0, pass_phase(k, t, n));
      sum += (2 * k == n ? 1.0 : 2.0) * (bins[static_cast<size_t>(k)] * turn).real();
    }
    x[static_cast<size_t>(t)] = sum / n;
  }
  return x;
}

// Unscaled, and it works out just the first bins asked for. Taking 257 bins of a 2048-point signal
// therefore already drops what lies above the block rate's band.
std::vector<std::complex<double>> direct_forward(const std::vector<double>& x, int bins) {
  const int n = static_cast<int>(x.size());
  std::vector<std::complex<double>> s(static_cast<size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    for (int t = 0; t < n; ++t) s[static_cast<size_t>(k)] += x[static_cast<size_t>(t)] * std::polar(1.0, -pass_phase(k, t, n));
  }
  return s;
}

// The 4x pass worked through step by step in double precision with direct
// transforms: raise both channels to 4x by zero padding, build the composite
// with the pilot, clip it against the held envelope, demodulate, fade the
// channels from 17.5 to 18.7 kHz, cut above and return to the block rate.
TEST_F(CompositeClipPassesTest, TheFourTimesPassEqualsItsStepsWorkedDirectly) {
  constexpr int n = kPassBlock;
  constexpr int n4 = 4 * kPassBlock;
  for (const CompositeTables& t : {modem->whole_tables(), modem->split_tables()}) {
    // Bin 203 is half the subcarrier's 406, about 19.03 kHz, and the amplitude is 9 percent of the
    // full 4x ceiling.
    for (int m = 0; m < n4; ++m) t.added[m] = static_cast<float>(0.09 * 16384.0 * std::sin(pass_phase(203, m, n4)));
  }
  for (int i = 0; i < n; ++i) {
    left[i] = static_cast<float>(26000.0 * std::sin(pass_phase(12, i, n)) + 6000.0 * std::sin(pass_phase(97, i, n)));
    right[i] = static_cast<float>(18000.0 * std::sin(pass_phase(40, i, n) + 0.3));
    // The envelope runs from 0.2 to 1.0, so the limit moves between about 2294 and 11469 at 4x.
    envelope[i] = static_cast<float>(0.6 + 0.4 * std::cos(pass_phase(1, i, n)));
  }
  const float level = 0.7f * 32768.0f;
  const CompositeTables tables = modem->whole_tables();

  std::vector<double> up[2];
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& plane = c == 0 ? left : right;
    // The 257 bins of a 512-point transform are inverted over 2048 points. Dividing by 2048
    // instead of 512 leaves the channel at a quarter of its level, the 4x unit.
    up[c] = direct_inverse(direct_forward(std::vector<double>(plane.begin(), plane.begin() + n), n / 2 + 1), n / 2 + 1,
                           n4);
  }
  std::vector<double> demodulated[2] = {std::vector<double>(n4), std::vector<double>(n4)};
  int clipped = 0;
  for (int m = 0; m < n4; ++m) {
    const double s = tables.subcarrier[m];
    const double p = tables.added[m];
    // Each envelope value is held for four composite samples, without interpolation.
    const double limit = 0.5 * level * envelope[static_cast<size_t>(m / 4)];
    const double composite = (up[0][m] + up[1][m]) + (up[0][m] - up[1][m]) * s + p;
    const double c = std::clamp(composite, -limit, limit);
    clipped += c != composite ? 1 : 0;
    // With the pilot taken off, S times the composite gives (L - R) / 2 in the audio band, since S
    // squared averages one half. Adding it to half the sum yields L and subtracting it yields R;
    // the products around 38 and 76 kHz go with the band cut.
    demodulated[0][static_cast<size_t>(m)] = 0.5 * (c - p) + s * (c - p);
    demodulated[1][static_cast<size_t>(m)] = 0.5 * (c - p) - s * (c - p);
  }
  // Fade over bins 2 floor(a/2) .. 2 floor(b/2) - 1, a and b the bins of 17.5 and 18.7 kHz.
  const int lo = 2 * (static_cast<int>(n * 17500.0 / kPassRate) / 2);
  const int hi = 2 * (static_cast<int>(n * 18700.0 / kPassRate) / 2);
  std::vector<double> expected[2];
  for (int c = 0; c < 2; ++c) {
    std::vector<std::complex<double>> bins = direct_forward(demodulated[c], n / 2 + 1);
    for (int k = lo; k < hi; ++k) bins[static_cast<size_t>(k)] *= (2.0 * (hi - k)) / (2.0 * (hi - lo) + 1.0);
    // Keeping hi bins removes everything from bin 198 up. The forward sum ran over 2048 points and
    // this divides by 512, which restores the block-rate level.
    expected[c] = direct_inverse(bins, hi, n);
  }
  ASSERT_GT(clipped, n4 / 10) << "the block must clip";
  ASSERT_GT(clipped, n4 / 10) << "the block must clip";

  passes->clip_pass_4x(BlockPart::whole, left.data(), right.data(), envelope.data(), level, port);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    worst = std::max(worst, std::fabs(left[i] - expected[0][static_cast<size_t>(i)]));
    worst = std::max(worst, std::fabs(right[i] - expected[1][static_cast<size_t>(i)]));
  }
  EXPECT_LT(worst, 0.05) << "of a full scale of 32768";
}

TEST_F(CompositeClipPassesTest, QuadratureOnlyLeavesThePlanesAndRenewsTheQuadratureSignal) {
  fill(30000.0, -30000.0);
  const auto l0 = left, r0 = right;
  ShapedPassInputs shaped;
  shaped.level = 0.5f * 16384.0f;
  shaped.asymmetry = true;
  shaped.quadrature_only = true;
  modem->clear_block();
  passes->clip_pass_shaped(8, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port, nullptr);
  // Exact equality, spare floats included: a pass that wrote back even a rounded copy would fail.
  EXPECT_EQ(left, l0);
  EXPECT_EQ(right, r0);
  EXPECT_TRUE(modem->quadrature_marked());
  float largest = 0.0f;
  for (int m = 0; m < 4 * kPassBlock; ++m) largest = std::max(largest, std::fabs(modem->quadrature_signal()[m]));
  EXPECT_GT(largest, 0.0f);
}

TEST_F(CompositeClipPassesTest, MaskedSixteenTimesPassStaysFiniteAndMeasures) {
  fill(30000.0, 20000.0);
  std::vector<float> inverse(kPassBlock, 1.0f);
  std::vector<float> residue_left(4 * kPassBlock, 0.0f), residue_right(4 * kPassBlock, 0.0f);
  MaskPassInputs mask;
  mask.mask_on = true;
  mask.strictness = 0;
  mask.first_iteration = 1;
  mask.iterations = 4;
  mask.inverse_window = inverse.data();
  mask.clip_demodulated_peaks = true;
  mask.demodulated_peaks_at = 1.0f;
  mask.channels[0].residue = residue_left.data();
  mask.channels[1].residue = residue_right.data();
  ShapedPassInputs shaped;
  // The ceiling is 0.8 x 65536, about 52429 in block-rate units, while this block's composite can
  // approach 60000, so the clip has work to do.
  shaped.level = 0.8f * 8192.0f;
  shaped.count = 1;  // measures at d = 0
  shaped.spectrum_out = false;
  passes->clip_pass_shaped(16, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port, &mask);
  for (int i = 0; i < kPassBlock; ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
  // A cell holds 0.04 where no frame exceeds the mask, else the ratio (> 1) by which one does.
  for (int i = 0; i < 16 * kPassBlock / 32; ++i) {
    const float cell = passes->mask_cells()[i];
    // A cell that is not a number fails both comparisons, so this also rejects invalid
    // measurements.
    EXPECT_TRUE(cell == 0.04f || cell > 1.0f) << i << " " << cell;
  }
}

TEST_F(CompositeClipPassesTest, DemodulatedPeaksClipHoldsTheDecodedChannelsWithTheMaskOff) {
  // Left alone at 30000: the composite L (1 + S) reaches about 60000 and is
  // clipped at 0.8 x 65536; the decoded left still peaks near 26000, above
  // the demodulated limit of 0.8 x 0.7 x full scale (18350, 4587.5 at 4x).
  constexpr float kLevelFactor = 0.8f;
  constexpr float kAt = 0.7f;
  const float limit_4x = kLevelFactor * 8192.0f * kAt;
  std::vector<float> inverse(kPassBlock, 1.0f);
  // The run without the clip shows that the decoded left really exceeds the limit; otherwise the
  // bounds of the other run would prove nothing.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    fill(30000.0, 0.0);
    std::vector<float> residue_left(4 * kPassBlock + 8, 0.0f), residue_right(4 * kPassBlock + 8, 0.0f);
    MaskPassInputs mask;
    mask.inverse_window = inverse.data();
    mask.clip_demodulated_peaks = on;
    mask.demodulated_peaks_at = kAt;
    mask.channels[0] = ChannelPeakClip{residue_left.data(), ClipFactors{}, false};
    mask.channels[1] = ChannelPeakClip{residue_right.data(), ClipFactors{}, false};
    ShapedPassInputs shaped;
    shaped.level = kLevelFactor * 8192.0f;
    shaped.count = 1;
    passes->clip_pass_shaped(16, BlockPart::whole, left.data(), right.data(), envelope.data(), shaped, port, &mask);
    const float peak_left = peak_4x(left);
    const float peak_right = peak_4x(right);
    if (on) {
      // Held at the limit; the return to the block rate fades the band edge
      // and lets the peaks wander a little.
      EXPECT_LT(peak_left, 1.03f * limit_4x);
      EXPECT_GT(peak_left, 0.9f * limit_4x);
      // The right input is silent, so what appears here comes from clipping the composite.
      EXPECT_LT(peak_right, 1.03f * limit_4x);
      float removed = 0.0f;
      // The maximum starts at zero and takes no absolute value, so the check needs at least one
      // positive residue.
      for (int m = 0; m < 4 * kPassBlock; ++m) removed = std::max(removed, residue_left[static_cast<size_t>(m)]);
      EXPECT_GT(removed, 0.0f) << "the first count records what it clipped off";
    } else {
      EXPECT_GT(peak_left, 1.2f * limit_4x);
    }
  }
}

}  // namespace
}  // namespace kalvora
