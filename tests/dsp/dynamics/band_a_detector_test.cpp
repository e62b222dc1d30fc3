#include "dsp/dynamics/band_a_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "dsp/dynamics/crossover_weights.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/window_masks.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

struct DetectorBuffers {
  explicit DetectorBuffers(int n)
      : work(kDetectorWorkSize),
        tail(kDetectorTailSize, 0.0f),
        peak(kDetectorBlocks),
        sum(kDetectorBlocks),
        abs_sum(kDetectorBlocks),
        raw(n, -1.0f),
        smooth(n, -1.0f) {}
  BandADetectorChannel channel() { return {work.data(), tail.data(), peak.data(), sum.data(), abs_sum.data()}; }
  std::vector<float> work, tail, peak, sum, abs_sum, raw, smooth;
  std::vector<float> energy = std::vector<float>(kDetectorBlocks, 0.0f);
};

TEST(BandADetectorTest, CrossfadeBlendsKeptTailAndWeightsTheEnd) {
  constexpr int kN = 16, kF = 4;
  std::vector<float> s(kN), d(kN), t(kDetectorTailSize, 0.0f), fade(kN), tail_w(kN);
  for (int i = 0; i < kN; ++i) {
    s[i] = static_cast<float>(i + 1);
    fade[i] = 0.5f;
    tail_w[i] = 0.25f;
  }
  t[0] = 100.0f;
  crossfade_detector_signal(s.data(), d.data(), t.data(), kN, kF, fade.data(), tail_w.data(), 2.0f);
  EXPECT_FLOAT_EQ(d[0], 2.0f * (1.0f * 0.5f + 100.0f));
  EXPECT_FLOAT_EQ(d[3], 2.0f * (4.0f * 0.5f));
  EXPECT_FLOAT_EQ(d[8], 2.0f * 9.0f);
  EXPECT_FLOAT_EQ(d[15], 2.0f * 16.0f * 0.25f);
  EXPECT_FLOAT_EQ(t[0], 13.0f * 0.5f);  // kept without the drive
  EXPECT_FLOAT_EQ(t[3], 16.0f * 0.5f);
}

// The cross-fade and the peak follower's magnitudes give the baseline
// build's bits at every vector width, with an overlap that starts the
// middle loop inside a vector.
TEST(BandADetectorTest, EveryWidthGivesTheBaselineBits) {
  constexpr int kN = 1024, kF = 37;
  std::mt19937 gen(31u);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> s(kN), fade(kN), tail_w(kN), kept(kDetectorTailSize);
  for (float& v : s) v = word(gen);
  for (float& v : fade) v = unit(gen);
  for (float& v : tail_w) v = unit(gen);
  for (float& v : kept) v = word(gen);
  BandADetectorSettings settings;
  settings.sample_rate = 44100.0f;
  BandADetectorGeometry g;
  g.fft_size = kN;
  g.block_length = kN;
  g.overlap = kF;
  g.fade_table = fade.data();
  g.tail_table = tail_w.data();
  std::vector<float> raws[2], smooths[2], tails[2];
  const int widths[2] = {128, 512};
  for (int w = 0; w < 2; ++w) {
    limit_vector_width(widths[w]);
    DetectorBuffers b(kN);
    std::copy(kept.begin(), kept.end(), b.tail.begin());
    BandADetectorChannel channel = b.channel();
    prepare_band_a_detector(settings, g, nullptr, s.data(), channel, b.raw.data(), b.smooth.data());
    raws[w] = b.raw;
    smooths[w] = b.smooth;
    tails[w] = b.tail;
  }
  limit_vector_width(512);
  EXPECT_EQ(std::memcmp(raws[1].data(), raws[0].data(), kN * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(smooths[1].data(), smooths[0].data(), kN * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(tails[1].data(), tails[0].data(), kF * sizeof(float)), 0);
  // The baseline cross-fade itself, a sample at a time.
  std::vector<float> d(kN), t(kept);
  crossfade_detector_signal(s.data(), d.data(), t.data(), kN, kF, fade.data(), tail_w.data(), 1.5f);
  for (int k = 0; k < kN; ++k) {
    const float expected = k < kF         ? 1.5f * (s[k] * fade[k] + kept[k])
                           : k < kN - kF ? 1.5f * s[k]
                                         : 1.5f * s[k] * tail_w[k];
    ASSERT_EQ(d[k], expected) << k;
  }
  for (int j = 0; j < kF; ++j) ASSERT_EQ(t[j], s[kN - kF + j] * fade[kN - kF + j]) << j;
}

// A constant level shows the window's divisors: one more square than the
// divisor at both ends, 2H - 1 squares over 2H in the middle.
TEST(BandADetectorTest, RmsDivisorsOnAConstantLevel) {
  constexpr int kN = 64, kH = 8;
  const float c = 3.0f;
  std::vector<float> d(kN, -c), raw(kN), smooth(kN);
  rms_detect(d.data(), raw.data(), smooth.data(), kN, kH);
  for (int j = 0; j < kH; ++j) EXPECT_FLOAT_EQ(raw[j], c * std::sqrt((kH + j + 1.0f) / (kH + j))) << j;
  for (int n = kH; n < kN - kH; ++n) EXPECT_FLOAT_EQ(raw[n], c * std::sqrt((2.0f * kH - 1.0f) / (2.0f * kH))) << n;
  for (int n = kN - kH; n < kN; ++n) {
    const float squares = static_cast<float>(kN - n + kH - 1);
    EXPECT_FLOAT_EQ(raw[n], c * std::sqrt(squares / (squares + 1.0f))) << n;
  }
  EXPECT_EQ(raw, smooth);
}

BandADetectorSettings peak_settings(int bass_power, bool block_detector) {
  BandADetectorSettings s;
  s.smoothing_bass_power = bass_power;
  s.block_detector = block_detector;
  return s;
}

BandADetectorGeometry detector_geometry(int n, const std::vector<float>& ones) {
  BandADetectorGeometry g;
  g.fft_size = n;
  g.block_length = n;
  g.overlap = 0;
  g.fade_table = ones.data();
  g.tail_table = ones.data();
  return g;
}

TEST(BandADetectorTest, PeakFollowerOnSteadyAndSpikySignals) {
  constexpr int kN = 256;
  const std::vector<float> ones(kN, 1.0f);
  std::vector<float> steady(kN, -500.0f);
  DetectorBuffers b(kN);
  BandADetectorChannel ch = b.channel();
  prepare_band_a_detector(peak_settings(0, false), detector_geometry(kN, ones), nullptr, steady.data(), ch,
                          b.raw.data(), b.smooth.data());
  for (int i = 0; i < kN; ++i) {
    ASSERT_FLOAT_EQ(b.raw[i], 500.0f) << i;
    ASSERT_FLOAT_EQ(b.smooth[i], 500.0f) << i;
  }
  // A spike in block 20: the follower runs backwards, so the level rises
  // ahead of it (decaying toward the start) and is the plain peak after it.
  std::vector<float> spike(kN, 0.0f);
  spike[163] = 1000.0f;
  DetectorBuffers s(kN);
  BandADetectorChannel sc = s.channel();
  prepare_band_a_detector(peak_settings(0, false), detector_geometry(kN, ones), nullptr, spike.data(), sc, s.raw.data(),
                          s.smooth.data());
  EXPECT_FLOAT_EQ(s.smooth[160], 1000.0f);
  EXPECT_EQ(s.smooth[176], 0.0f);
  for (int x = 1; x <= 20; ++x) EXPECT_LE(s.smooth[8 * (x - 1)], s.smooth[8 * x]) << x;
  EXPECT_GT(s.smooth[152], 0.0f);
  EXPECT_FLOAT_EQ(s.smooth[164], (4.0f * 1000.0f + 4.0f * s.smooth[168]) / 8.0f);  // interpolated
  EXPECT_EQ(s.peak[20], 1000.0f);
  EXPECT_EQ(s.sum[20], 1000.0f);
}

// A tone far below the bass detection frequency keeps its signed sum close
// to its sum of magnitudes, which closes the follower: the envelope holds
// the peaks much better than without the bass term (with a short smoothing
// time, so that the follower alone would let the level fall).
TEST(BandADetectorTest, BassPowerHoldsSlowTones) {
  constexpr int kN = 4096;
  const std::vector<float> ones(kN, 1.0f);
  std::vector<float> tone(kN);
  for (int i = 0; i < kN; ++i) tone[i] = 10000.0f * std::sin(2.0f * 3.1415927f * 20.0f * i / 44100.0f);
  const auto mean_level = [&](int power) {
    DetectorBuffers b(kN);
    BandADetectorChannel ch = b.channel();
    BandADetectorSettings settings = peak_settings(power, false);
    settings.peak_smoothing_ms = 0.05f;
    prepare_band_a_detector(settings, detector_geometry(kN, ones), nullptr, tone.data(), ch, b.raw.data(),
                            b.smooth.data());
    double sum = 0.0;
    for (float v : b.smooth) sum += v;
    return sum / kN;
  };
  const double held = mean_level(3), free_running = mean_level(0);
  EXPECT_GT(held, 1.2 * free_running) << held << " " << free_running;
  // A power outside 0 .. 5 writes nothing.
  DetectorBuffers none(kN);
  BandADetectorChannel ch = none.channel();
  prepare_band_a_detector(peak_settings(6, false), detector_geometry(kN, ones), nullptr, tone.data(), ch,
                          none.raw.data(), none.smooth.data());
  EXPECT_EQ(none.smooth[100], -1.0f);
}

TEST(BandADetectorTest, TwoPassWritesOneLevelPerBlockOnly) {
  constexpr int kN = 256;
  const std::vector<float> ones(kN, 1.0f);
  std::vector<float> signal(kN, 0.0f);
  signal[100] = -800.0f;
  DetectorBuffers b(kN);
  BandADetectorChannel ch = b.channel();
  prepare_band_a_detector(peak_settings(3, true), detector_geometry(kN, ones), nullptr, signal.data(), ch, b.raw.data(),
                          b.smooth.data());
  EXPECT_FLOAT_EQ(b.smooth[12], 800.0f);  // block 12 holds sample 100
  EXPECT_GT(b.smooth[11], 0.0f);          // backward pass: rises ahead of the peak
  EXPECT_GT(b.smooth[13], 0.0f);          // forward pass: decays after it
  EXPECT_LE(b.smooth[13], 800.0f);
  for (int i = kN / 8; i < kN; ++i) ASSERT_EQ(b.smooth[i], -1.0f) << i;
  for (float v : b.raw) ASSERT_EQ(v, -1.0f);
}

// Blocks of a steady 220 Hz harmonic tone as the engine frames them (the
// input window on each block, half of it overlapping the next): the block
// detector hears the head of each block as it heard the last block's tail
// at the same instant, with a fast RMS (a window shorter than the tone's
// period) and with peak detection. Before, the RMS levels were the first
// N/8 samples' (a level at sample j taken for block j), and the peak
// follower's forward pass started from nothing at every block, so the head
// heard the tone's troughs far below the tail and the boost differed from
// block to block.
TEST(BandADetectorTest, BlockDetectorHeadHearsWhatTheLastTailHeard) {
  constexpr int kOrder = 12, kN = 1 << kOrder, kOverlap = kN / 2, kHop = kN - kOverlap;
  constexpr int kBlocks = 6;
  auto masks = std::make_unique<WindowMasks>();
  masks->update(kN, kOverlap, 0, kOrder, 0);
  std::vector<float> tone(kHop * (kBlocks + 1) + kN);
  for (size_t t = 0; t < tone.size(); ++t) {
    double x = 0.0;
    for (int k = 1; k <= 20; ++k) x += std::sin(2.0 * 3.14159265358979 * 220.0 * k * t / 44100.0) / k;
    tone[t] = static_cast<float>(3000.0 * x);
  }
  BandADetectorGeometry g;
  g.fft_size = kN;
  g.block_length = kN;
  g.overlap = kOverlap;
  g.fade_table = masks->shape_ratio_a;
  g.tail_table = masks->guarded_inverse_window;
  for (const bool rms : {true, false}) {
    SCOPED_TRACE(rms ? "RMS" : "peak");
    BandADetectorSettings s = peak_settings(0, true);
    s.rms_detection = rms;
    s.rms_block_ms = 3.3f;
    DetectorBuffers b(kN);
    BandADetectorChannel ch = b.channel();
    ch.block_energy = b.energy.data();
    std::vector<float> last;
    double worst = 0.0;
    for (int k = 0; k < kBlocks; ++k) {
      std::vector<float> block(kN);
      for (int i = 0; i < kN; ++i) block[i] = tone[k * kHop + i] * masks->input_window[i];
      prepare_band_a_detector(s, g, nullptr, block.data(), ch, b.raw.data(), b.smooth.data());
      // The first half of the head: its instants lie in the last tail where
      // the window still leaves most of the tone and the block's end is
      // further than the detectors look ahead.
      for (int j = 0; k >= 2 && j < kOverlap / 16; ++j) {
        const double before = last[kHop / 8 + j];
        worst = std::max(worst, std::fabs(b.smooth[j] - before) / before);
      }
      last.assign(b.smooth.begin(), b.smooth.begin() + kN / 8);
    }
    EXPECT_LT(worst, 0.01);
  }
}

// The block detector's RMS levels keep the scale the punch path reads: a
// steady sine's RMS at every block once the window reaches back into the
// last block (at the block's end, where the window is cut, to 2 %).
TEST(BandADetectorTest, BlockDetectorRmsLevelIsTheToneRms) {
  constexpr int kN = 1024;
  const std::vector<float> ones(kN, 1.0f);
  BandADetectorSettings s = peak_settings(0, true);
  s.rms_detection = true;
  s.rms_block_ms = 10.0f;
  BandADetectorGeometry g = detector_geometry(kN, ones);
  DetectorBuffers b(kN);
  BandADetectorChannel ch = b.channel();
  ch.block_energy = b.energy.data();
  constexpr float kAmplitude = 10000.0f;
  std::vector<float> block(kN);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < kN; ++i) block[i] = kAmplitude * std::sin(2.0f * 3.14159265f * 1000.0f * (k * kN + i) / 44100.0f);
    prepare_band_a_detector(s, g, nullptr, block.data(), ch, b.raw.data(), b.smooth.data());
  }
  const int whole = (kN - 224) / 8;  // the half window at 10 ms is 224 samples
  for (int j = 0; j < kN / 8; ++j) {
    const float tolerance = (j <= whole ? 0.005f : 0.02f) * kAmplitude;
    EXPECT_NEAR(b.smooth[j], kAmplitude / std::sqrt(2.0f), tolerance) << j;
  }
}

// Over the held tail, where the window leaves too little of a split band and
// taking it out lifts what the split spread there (here the tone's last 256
// samples come ten times louder), both forms of the block detector keep the
// tone's level: the peak form holds its levels, the RMS form the energies
// it sums, whose window reaches the tail from its half length before. Before,
// the RMS levels rose toward the block's end, to several times the tone's.
TEST(BandADetectorTest, BlockDetectorKeepsTheLevelOverTheHeldTail) {
  constexpr int kN = 2048, kHeld = 256;
  constexpr float kAmplitude = 10000.0f;
  const std::vector<float> ones(kN, 1.0f);
  for (const bool rms : {true, false}) {
    SCOPED_TRACE(rms ? "RMS" : "peak");
    BandADetectorSettings s = peak_settings(0, true);
    s.rms_detection = rms;
    s.rms_block_ms = 10.0f;  // a half window of 224 samples
    BandADetectorGeometry g = detector_geometry(kN, ones);
    g.held_tail = kHeld;
    DetectorBuffers b(kN);
    BandADetectorChannel ch = b.channel();
    ch.block_energy = b.energy.data();
    std::vector<float> block(kN);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < kN; ++i) {
        const float lift = i >= kN - kHeld ? 10.0f : 1.0f;
        block[i] = lift * kAmplitude * std::sin(2.0f * 3.14159265f * 1000.0f * (k * kN + i) / 44100.0f);
      }
      prepare_band_a_detector(s, g, nullptr, block.data(), ch, b.raw.data(), b.smooth.data());
    }
    const float level = rms ? kAmplitude / std::sqrt(2.0f) : kAmplitude;
    for (int j = kN / 16; j < kN / 8; ++j) EXPECT_NEAR(b.smooth[j], level, 0.02f * level) << j;
  }
}

// The block detector's RMS form over a block of 2048 whose second half
// cross-fades into the next block (a plain complementary ramp): a 1 kHz sine
// whose amplitude `amplitude` gives at each sample of the run, cut into
// blocks a half block apart, heard at the block's end through `lift` (as the
// window taken out lifts what the split spread there). The last block's
// levels; the RMS window is 10 ms, 224 samples each side.
constexpr int kTailN = 2048, kTailOverlap = kTailN / 2, kTailHop = kTailN - kTailOverlap, kTailBlocks = 3;

template <class Amplitude>
std::vector<float> last_block_rms_levels(int held_tail, int outweighed_tail, const std::vector<float>& lift,
                                         Amplitude&& amplitude) {
  std::vector<float> fade(kTailN, 1.0f), ones(kTailN, 1.0f);
  for (int i = 0; i < kTailOverlap; ++i) {
    fade[i] = (i + 0.5f) / kTailOverlap;
    fade[kTailN - kTailOverlap + i] = 1.0f - fade[i];
  }
  BandADetectorSettings s = peak_settings(0, true);
  s.rms_detection = true;
  s.rms_block_ms = 10.0f;
  BandADetectorGeometry g = detector_geometry(kTailN, ones);
  g.overlap = kTailOverlap;
  g.fade_table = fade.data();
  g.tail_table = lift.data();
  g.held_tail = held_tail;
  g.outweighed_tail = outweighed_tail;
  DetectorBuffers b(kTailN);
  BandADetectorChannel ch = b.channel();
  ch.block_energy = b.energy.data();
  std::vector<float> block(kTailN);
  for (int k = 0; k < kTailBlocks; ++k) {
    for (int i = 0; i < kTailN; ++i) {
      const int t = k * kTailHop + i;
      block[i] = amplitude(k, i) * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(t) / 44100.0f);
    }
    prepare_band_a_detector(s, g, nullptr, block.data(), ch, b.raw.data(), b.smooth.data());
  }
  return std::vector<float>(b.smooth.begin(), b.smooth.begin() + kTailN / 8);
}

// Lifted by `flank` from sample `flank_from` and tenfold from `held_from`.
std::vector<float> tail_lift(int flank_from, float flank, int held_from) {
  std::vector<float> lift(kTailN, 1.0f);
  for (int i = flank_from; i < kTailN; ++i) lift[i] = i >= held_from ? 10.0f : flank;
  return lift;
}

// The held tail keeps the band's RMS over the window's whole length before
// it, as every other level of the band reads it: with the last block's sine
// at 10000 up to 224 samples before the held tail and at 4000 from there,
// the levels whose window lies in the held tail read
// sqrt((10000^2 + 4000^2) / 4) = 5385; the half window before the tail alone
// would give 4000 / sqrt(2).
TEST(BandADetectorTest, BlockDetectorRmsHoldsTheWholeWindowBeforeTheTail) {
  constexpr int kHeld = 256, kHalfWindow = 224;
  constexpr int kStep = kTailN - kHeld - kHalfWindow;
  const std::vector<float> levels =
      last_block_rms_levels(kHeld, 0, tail_lift(kTailN - kHeld, 10.0f, kTailN - kHeld),
                            [](int k, int i) { return k < kTailBlocks - 1 || i < kStep ? 10000.0f : 4000.0f; });
  const float held = std::sqrt((10000.0f * 10000.0f + 4000.0f * 4000.0f) / 4.0f);
  for (int j = (kTailN - kHeld + kHalfWindow) / 8; j < kTailN / 8; ++j) EXPECT_NEAR(levels[j], held, 0.02f * held) << j;
}

// From the window's half point to the held tail (samples 1536 to 1792) the
// next block's head outweighs the tail. A band read there ten times louder
// than between the block's split and that point (what the split spread
// there, lifted with the window taken out) is held from the half point on,
// at its level before; a band 1.5 times louder there is heard: the level at
// sample 1664 takes 32 of its 56 eight-sample energies from the louder
// stretch and none below the sine's, so it reads at least
// sqrt((24 + 32 * 2.25) / 56) = 1.31 times the sine's RMS. Before, the
// tenfold flank reached every level within the window's half length of it.
struct FlankCase {
  const char* name;
  float flank_lift;   // heard through the lift
  float flank_level;  // the band itself
  bool held_from_half;
};

void PrintTo(const FlankCase& c, std::ostream* out) { *out << c.name; }

class BlockDetectorRmsFlank : public ::testing::TestWithParam<FlankCase> {};

TEST_P(BlockDetectorRmsFlank, SpreadIsHeldAndALouderBandHeard) {
  const FlankCase& c = GetParam();
  constexpr int kHeld = 256, kOutweighed = 512;
  constexpr float kAmplitude = 10000.0f;
  const std::vector<float> levels =
      last_block_rms_levels(kHeld, kOutweighed, tail_lift(kTailN - kOutweighed, c.flank_lift, kTailN - kHeld),
                            [&](int k, int i) {
                              return k == kTailBlocks - 1 && i >= kTailN - kOutweighed ? c.flank_level * kAmplitude
                                                                                       : kAmplitude;
                            });
  const float rms = kAmplitude / std::sqrt(2.0f);
  if (c.held_from_half) {
    for (int j = kTailHop / 8; j < kTailN / 8; ++j) EXPECT_NEAR(levels[j], rms, 0.02f * rms) << j;
  } else {
    EXPECT_GT(levels[(2 * kTailN - kOutweighed - kHeld) / 16], 1.3f * rms);
  }
}

INSTANTIATE_TEST_SUITE_P(Lifts, BlockDetectorRmsFlank,
                         ::testing::Values(FlankCase{"spread_tenfold", 10.0f, 1.0f, true},
                                           FlankCase{"louder_band", 1.0f, 1.5f, false}),
                         [](const ::testing::TestParamInfo<FlankCase>& info) { return info.param.name; });

// All-ones sidechain weights: the weighted path gives the unweighted
// detector signal to FFT rounding.
TEST(BandADetectorTest, UnitWeightsLeaveTheSignal) {
  constexpr int kOrder = 9, kN = 1 << kOrder;
  const std::vector<float> ones(kN + 1, 1.0f);
  std::vector<float> signal(kN);
  for (int i = 0; i < kN; ++i) signal[i] = 1000.0f * std::sin(0.05f * i) + 300.0f * std::cos(0.31f * i);
  BandADetectorGeometry g = detector_geometry(kN, ones);
  g.fft = fft_spec(kOrder);
  ASSERT_NE(g.fft, nullptr);
  BandADetectorSettings s = peak_settings(0, false);
  DetectorBuffers plain(kN), weighted(kN);
  BandADetectorChannel pc = plain.channel(), wc = weighted.channel();
  prepare_band_a_detector(s, g, ones.data(), signal.data(), pc, plain.raw.data(), plain.smooth.data());
  s.weighting = true;
  prepare_band_a_detector(s, g, ones.data(), signal.data(), wc, weighted.raw.data(), weighted.smooth.data());
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(weighted.raw[i], plain.raw[i], 0.01f) << i;
}

// A band from the crossover split, weighted from the split's own spectrum,
// gives the levels that transforming the band signal again gives, to
// rounding; the weights shape what the detector sees.
TEST(BandADetectorTest, KnownSplitSpectrumMatchesTheTransformedBand) {
  constexpr int kOrder = 10, kN = 1 << kOrder;
  const FftSpec* spec = fft_spec(kOrder);
  ASSERT_NE(spec, nullptr);
  std::vector<float> signal(kN), spectrum(kN + 2), scratch(kN + 2), band(kN + 2);
  std::vector<float> split(kN / 2 + 1), weights(kN / 2 + 1);
  for (int i = 0; i < kN; ++i) signal[i] = 20000.0f * std::sin(0.02f * i) + 9000.0f * std::sin(1.1f * i);
  for (int k = 0; k <= kN / 2; ++k) {
    split[k] = 1.0f - 0.95f * static_cast<float>(k) / (kN / 2);
    weights[k] = k < 40 ? 0.2f : 1.5f;
  }
  fft_forward(signal.data(), spectrum.data(), spec, nullptr);
  split_band(spectrum.data(), split.data(), kN, spec, nullptr, scratch.data(), band.data());
  const std::vector<float> ones(kN, 1.0f);
  BandADetectorGeometry g = detector_geometry(kN, ones);
  g.fft = spec;
  BandADetectorSettings s = peak_settings(0, false);
  s.weighting = true;
  DetectorBuffers transformed(kN), known(kN), unweighted(kN);
  BandADetectorChannel tc = transformed.channel(), kc = known.channel(), uc = unweighted.channel();
  prepare_band_a_detector(s, g, weights.data(), band.data(), tc, transformed.raw.data(), transformed.smooth.data());
  g.split = SplitSpectrum{spectrum.data(), split.data()};
  prepare_band_a_detector(s, g, weights.data(), band.data(), kc, known.raw.data(), known.smooth.data());
  s.weighting = false;
  prepare_band_a_detector(s, g, weights.data(), band.data(), uc, unweighted.raw.data(), unweighted.smooth.data());
  float largest = 0.0f, weighted_peak = 0.0f, plain_peak = 0.0f;
  for (int i = 0; i < kN; ++i) {
    largest = std::max(largest, std::fabs(known.raw[i] - transformed.raw[i]));
    weighted_peak = std::max(weighted_peak, known.raw[i]);
    plain_peak = std::max(plain_peak, unweighted.raw[i]);
  }
  EXPECT_LT(largest, 1e-5f * weighted_peak);
  EXPECT_GT(std::fabs(weighted_peak - plain_peak), 0.05f * plain_peak);
  for (int i = 0; i < kN; ++i) ASSERT_NEAR(known.smooth[i], transformed.smooth[i], 1e-5f * weighted_peak) << i;
}

struct SidechainWeightA {
  const char* what;
  bool head, bass;
  float hz;
  float weight;
};

TEST(BandADetectorTest, SidechainWeightCurves) {
  // n = 44100 puts bin i at i Hz.
  constexpr int kN = 44100;
  std::vector<float> w(kN / 2 + 1);
  const SidechainWeightA cases[] = {
      {"bass below 10 Hz", false, true, 5.0f, 0.0415f},
      {"bass at 10 Hz", false, true, 10.0f, 0.063f},
      {"bass at 50 Hz", false, true, 50.0f, 0.631f},
      {"bass at 250 Hz", false, true, 250.0f, 0.966f + 50.0f * 0.00033999979f},
      {"bass from 300 Hz", false, true, 300.0f, 1.0f},
      {"head below 400 Hz keeps the bass weight", true, true, 100.0f, 0.861f},
      {"head at 1000 Hz", true, false, 1000.0f, 1.23f},
      {"head at 3500 Hz", true, false, 3500.0f, 1.51f + 500.0f * 0.000060000002f},
      {"head from 4 kHz", true, false, 4000.0f, 1.57f},
      {"none", false, false, 123.0f, 1.0f},
  };
  for (const SidechainWeightA& c : cases) {
    build_band_a_detector_weights(c.head, c.bass, nullptr, 44100.0f, kN, w.data());
    EXPECT_NEAR(w[static_cast<int>(c.hz)], c.weight, 1e-5f) << c.what;
  }
  std::vector<float> peq(kN / 2 + 1, 6.0f);
  build_band_a_detector_weights(false, false, peq.data(), 44100.0f, kN, w.data());
  EXPECT_NEAR(w[kN / 2], 1.9952623f, 1e-6f);  // the top bin too
}

TEST(BandADetectorTest, ChannelLinkMovesTowardTheLoudestOrTheMean) {
  constexpr int kStride = 4;
  const std::vector<float> levels = {3.0f, 1.0f, 0.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0.0f};
  std::vector<float> peak(levels);
  link_detector_levels(peak.data(), kStride, 2, 2, 0.0f, true);
  EXPECT_EQ(peak[0], 4.0f);
  EXPECT_EQ(peak[kStride], 4.0f);
  std::vector<float> rms(levels);
  link_detector_levels(rms.data(), kStride, 2, 2, 0.0f, false);
  EXPECT_FLOAT_EQ(rms[0], std::sqrt(12.5f));
  EXPECT_FLOAT_EQ(rms[kStride], std::sqrt(12.5f));
  std::vector<float> half(levels);
  link_detector_levels(half.data(), kStride, 2, 2, 0.5f, true);
  EXPECT_EQ(half[0], 3.5f);
  EXPECT_EQ(half[kStride], 4.0f);  // never lowered
  for (float sep : {1.0f, NAN}) {
    std::vector<float> same(levels);
    link_detector_levels(same.data(), kStride, 2, 2, sep, true);
    EXPECT_EQ(same, levels);
  }
}

// Over several hundred samples (the link works through stretches of them)
// and three channels, every sample moves by its own channels' levels alone,
// and samples past the length stay.
TEST(BandADetectorTest, ChannelLinkOfLongPlanesMatchesSampleBySample) {
  constexpr int kStride = 1100;
  constexpr int kLength = 1037;
  constexpr int kChannels = 3;
  std::mt19937 gen(41u);
  std::uniform_real_distribution<float> level(0.0f, 20000.0f);
  std::vector<float> levels(kStride * kChannels);
  for (float& v : levels) v = level(gen);
  for (const int width : test::vector_widths_run_here({512, 256, 128}))
  for (bool peak_detection : {true, false}) {
    SCOPED_TRACE(width);
    limit_vector_width(width);
    std::vector<float> linked(levels);
    link_detector_levels(linked.data(), kStride, kChannels, kLength, 0.3f, peak_detection);
    for (int i = 0; i < kStride; ++i) {
      float expected[kChannels];
      for (int c = 0; c < kChannels; ++c) expected[c] = levels[c * kStride + i];
      if (i < kLength) {
        // The link of one sample, in float, channels in order.
        float common = 0.0f;
        if (peak_detection) {
          common = expected[0];
          for (int c = 1; c < kChannels; ++c) common = std::max(common, expected[c]);
        } else {
          for (int c = 0; c < kChannels; ++c) common += expected[c] * expected[c];
          common = std::sqrt(common / static_cast<float>(kChannels));
        }
        for (float& b : expected) {
          const float moved = 0.3f * b + (1.0f - 0.3f) * common;
          b = peak_detection ? std::max(b, moved) : moved;
        }
      }
      for (int c = 0; c < kChannels; ++c) {
        ASSERT_EQ(linked[c * kStride + i], expected[c]) << peak_detection << " sample " << i << " channel " << c;
      }
    }
  }
  limit_vector_width(512);
}

}  // namespace
}  // namespace kalvora
