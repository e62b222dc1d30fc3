#include "dsp/output/output_peak_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/output/output_stage.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"
#include "support/sanitized_build.h"
#include "support/true_peak.h"

namespace kalvora {
namespace {

constexpr int kLimiterStride = OutputStage::kPlaneStride;
constexpr int kLimiterWide = OutputStage::kWidePlaneStride;
constexpr float kLimiterRate = 44100.0f;
constexpr double kTwoPi = 6.283185307179586;

// Samples at 0.92 of full scale, true peaks at 1.3: only a 4x measurement
// sees them.
float intersample_peaks(int t, int c) {
  const double quarter = 1.5707963267948966;
  return static_cast<float>(1.3 * 32767.0 * std::sin(quarter * t + 0.785398 + quarter * c));
}

// Bass, mid tones and decaying high bursts, peaking near 1.7 x full scale.
float music_like(int t, int c) {
  const double s = t / static_cast<double>(kLimiterRate);
  const double burst_phase = std::fmod(s * 3.1 + 0.2 * c, 1.0);
  const double burst = std::exp(-burst_phase * 9.0);
  return static_cast<float>(14000.0 * std::sin(kTwoPi * 62.0 * s + c) + 11000.0 * std::sin(kTwoPi * 441.0 * s) +
                            8000.0 * std::sin(kTwoPi * 2960.0 * s + 0.5 * c) +
                            22000.0 * burst * std::sin(kTwoPi * (9100.0 + 300.0 * c) * s));
}

// The chain's last stage and the main output path as the engine runs them:
// blocks windowed as the input ring delivers them, the limiter's gains handed
// to the path as its per-sample ceilings.
struct LimitedPath {
  LimitedPath(int32_t order, int32_t overlap)
      : masks(std::make_unique<WindowMasks>()),
        output_masks(std::make_unique<WindowMasks>()),
        context(masks.get(), nullptr),
        output_context(output_masks.get(), nullptr),
        limiter(std::make_unique<OutputPeakLimiter>(StageWorkspace{}, nullptr)),
        path(std::make_unique<OutputStage>(StageWorkspace{}, nullptr)),
        planes(8 * kLimiterStride, 0.0f) {
    n = 1 << order;
    hop = n - overlap;
    context.block_length = n;
    context.overlap = overlap;
    context.second_overlap = overlap;
    context.fft_order = order;
    context.sample_rate = kLimiterRate;
    context.quality = 1.0f;
    context.refresh(0);
    output_context.block_length = n;
    output_context.sample_rate = kLimiterRate;
  }

  // Interleaved output of `blocks` blocks.
  template <class Signal>
  std::vector<float> run(int blocks, Signal&& signal, bool limited) {
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block) {
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k) planes[c * kLimiterStride + k] = signal(block * hop + k, c) * masks->input_window[k];
      limiter->process(context, planes.data(), nullptr, 2, false, nullptr, &order_flag);
      path->ceiling_enabled = limited ? 1 : 0;
      path->process(context, output_context, planes.data(), limiter->gain[0], nullptr, 0, 0, nullptr, 1.0f, 0);
      for (int k = 0; k < hop; ++k)
        for (int c = 0; c < 2; ++c) out.push_back(path->gained[c * kLimiterWide + k]);
    }
    return out;
  }

  std::unique_ptr<WindowMasks> masks, output_masks;
  BlockContext context, output_context;
  std::unique_ptr<OutputPeakLimiter> limiter;
  std::unique_ptr<OutputStage> path;
  std::vector<float> planes;
  uint8_t order_flag = 0;
  int n = 0;
  int hop = 0;
};

double sample_peak(const std::vector<float>& out) {
  double peak = 0.0;
  for (float v : out) peak = std::max(peak, std::fabs(static_cast<double>(v)) / 32768.0);
  return peak;
}

// The true peak that an independent meter reads stays under the ceiling.
// The ceiling scales each true peak twice (presets were tuned with it), so a
// ceiling of 0.9 holds the peaks near 0.81: the 4x points are held at
// ceiling^2 x 32767 / 1.0013. A peak between two 4x points passes by up to
// 1 - cos(pi f / 4 fs) of a component at f: 1.4 % of the 9.4 kHz bursts,
// 0.4 of the music's peak, so 0.6 %; with the meter's 0.15 %, ceiling^2 x
// 1.006. Short windows let the gain fall within a few dozen samples and
// change this by less than 0.05 %.
TEST(OutputPeakLimiter, TruePeakStaysUnderTheCeiling) {
  struct Case {
    const char* name;
    float (*signal)(int, int);
    float ceiling;
    int32_t order, overlap;
    uint8_t short_windows = 0;
  };
  const std::vector<Case> cases = {{"intersample", intersample_peaks, 1.0f, 12, 1024},
                                   {"music", music_like, 1.0f, 12, 1024},
                                   {"music, ceiling 0.9", music_like, 0.9f, 12, 1024},
                                   {"intersample, ceiling 0.9", intersample_peaks, 0.9f, 11, 512},
                                   {"music, order 10", music_like, 1.0f, 10, 256},
                                   {"music, short windows", music_like, 1.0f, 12, 2048, 1},
                                   {"intersample, short windows", intersample_peaks, 1.0f, 12, 2048, 1}};
  for (const Case& c : test::sanitized_sample(cases, 2)) {
    SCOPED_TRACE(c.name);
    LimitedPath rig(c.order, c.overlap);
    const int blocks = 70000 / rig.hop;
    rig.limiter->true_peak_mode = 1;
    rig.limiter->short_windows = c.short_windows;
    rig.limiter->output_scale = 1.0013123f;
    rig.limiter->ceiling_positive = rig.limiter->ceiling_negative = c.ceiling;
    const double unlimited = test::interpolated_true_peak(LimitedPath(c.order, c.overlap).run(blocks, c.signal, false));
    ASSERT_GT(unlimited, 1.25);
    const double peak = test::interpolated_true_peak(rig.run(blocks, c.signal, true));
    EXPECT_LE(peak, c.ceiling * c.ceiling * 1.006);
    EXPECT_GT(peak, 0.9 * c.ceiling * c.ceiling) << "limited, not muted";
    EXPECT_LT(rig.limiter->min_gain_meter, 0.9f);
    EXPECT_GT(rig.limiter->peak_meter, 32768.0f);
  }
}

// Without the 4x measurement the limiter holds the samples themselves.
TEST(OutputPeakLimiter, PlainWayHoldsSamplePeaks) {
  LimitedPath rig(12, 1024);
  rig.limiter->output_scale = 1.0007019f;
  const std::vector<float> out = rig.run(20, music_like, true);
  EXPECT_LE(sample_peak(out), 1.0);
  EXPECT_GT(sample_peak(out), 0.9);
  // Intersample peaks pass: the samples of this signal are under full scale.
  LimitedPath second(12, 1024);
  EXPECT_LT(sample_peak(second.run(20, intersample_peaks, true)), 1.0);
}

// Only channel 0 takes the ceilings when asked: channel 1 is held at full
// scale, channel 0 at the ceiling (applied once: the plain way measures the
// samples unscaled).
TEST(OutputPeakLimiter, CeilingsOfTheFirstChannelOnly) {
  LimitedPath rig(12, 1024);
  rig.limiter->ceiling_positive = rig.limiter->ceiling_negative = 0.8f;
  rig.limiter->ceilings_first_channel_only = 1;
  const std::vector<float> out = rig.run(20, music_like, true);
  double peaks[2] = {};
  for (size_t i = 0; i < out.size(); ++i) peaks[i % 2] = std::max(peaks[i % 2], std::fabs(out[i]) / 32768.0);
  EXPECT_LE(peaks[0], 0.8 + 1e-3);
  EXPECT_GT(peaks[0], 0.75);
  EXPECT_LE(peaks[1], 1.0);
  EXPECT_GT(peaks[1], 0.9);
}

// A tone and its second harmonic whose crests stand twice as high on one side
// as on the other (0.75 and 1.5 of `amplitude`): negative-heavy for the first
// 35000 samples, then turned over, positive-heavy.
float lopsided(int t, int c, double amplitude) {
  const double theta = kTwoPi * 290.0 * t / kLimiterRate + 0.4 * c;
  const double x = amplitude * 32767.0 * (std::sin(theta) + 0.5 * std::cos(2.0 * theta));
  return static_cast<float>(t < 35000 ? x : -x);
}

// Positive and negative ceilings set apart hold each polarity at its own
// ceiling. Measured at the samples the window holds each sample's positive
// part under the positive ceiling and its negative part under the negative
// one. Measured 4x, each true peak is scaled once by its own polarity's
// inverse ceiling and once more by the positive one (the window's own scale
// on the non-negative peak values), so positive true peaks are held at
// positive^2 and negative ones at negative x positive. The lopsided signal
// drives one polarity far over its ceiling in each half, so each held level
// is reached; the other polarity's crests are then half as high.
TEST(OutputPeakLimiter, AsymmetricCeilingsHoldEachPolarityAtItsOwn) {
  struct Case {
    const char* name;
    uint8_t true_peak;
    float positive, negative;
  };
  const Case cases[] = {{"samples, negative lower", 0, 1.0f, 0.6f},
                        {"samples, positive lower", 0, 0.6f, 1.0f},
                        {"true peaks, negative lower", 1, 1.0f, 0.7f},
                        {"true peaks, positive lower", 1, 0.8f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedPath rig(12, 1024);
    rig.limiter->output_scale = 1.0f;
    rig.limiter->true_peak_mode = c.true_peak;
    rig.limiter->ceiling_positive = c.positive;
    rig.limiter->ceiling_negative = c.negative;
    const std::vector<float> out = rig.run(70000 / rig.hop, [](int t, int ch) { return lopsided(t, ch, 1.4); }, true);
    // Each half, clear of the turn-over and of the first blocks.
    const size_t turn = 2 * 35000;
    const std::vector<float> negative_heavy(out.begin() + 2 * 8000, out.begin() + turn - 2 * 4000);
    const std::vector<float> positive_heavy(out.begin() + turn + 2 * 8000, out.end());
    // Per channel: the negative crests of the first half, the positive ones
    // of the second, where each polarity is driven over its ceiling.
    double negative[2] = {}, positive[2] = {}, held_negative = c.negative, held_positive = c.positive;
    double margin = 1e-3;
    if (c.true_peak) {
      held_positive = c.positive * c.positive;
      held_negative = c.negative * c.positive;
      // A peak between two 4x points passes by up to 1 - cos(pi f / 4 fs) of
      // a component at f: under 0.1 % here; the meter reads within 0.15 %.
      margin = 3e-3 * held_positive;
      const test::SignedTruePeaks first = test::interpolated_signed_peaks(negative_heavy);
      const test::SignedTruePeaks second = test::interpolated_signed_peaks(positive_heavy);
      for (int ch = 0; ch < 2; ++ch) {
        negative[ch] = first.negative[ch];
        positive[ch] = second.positive[ch];
      }
    } else {
      for (size_t i = 0; i < negative_heavy.size(); ++i)
        negative[i % 2] = std::max(negative[i % 2], -negative_heavy[i] / 32768.0);
      for (size_t i = 0; i < positive_heavy.size(); ++i)
        positive[i % 2] = std::max(positive[i % 2], positive_heavy[i] / 32768.0);
    }
    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(::testing::Message() << "channel " << ch);
      EXPECT_LE(negative[ch], held_negative + margin);
      EXPECT_GT(negative[ch], 0.98 * held_negative) << "held at the ceiling, not under it";
      EXPECT_LE(positive[ch], held_positive + margin);
      EXPECT_GT(positive[ch], 0.98 * held_positive) << "held at the ceiling, not under it";
    }
  }
}

// The limiter's peak meter against a known inter-sample peak: a sine at a
// quarter of the sample rate with a 45 degree phase has every sample at
// +-0.7071 of its amplitude and its crests halfway between two samples. The
// true-peak way upsamples by zero-padding the spectrum, which reproduces a
// sine at bin N/4 exactly, and its 4x points fall on the crests, so it reads
// the amplitude itself, times the larger inverse ceiling of the two
// polarities (the sine's crests are alike). The plain way reads the largest
// sample as it is, 0.7071 of it, whatever the ceilings (the window applies
// them after the meter). The sine stays under both ceilings, so nothing is
// limited: the gain stays at the window's reciprocal estimate of 1.
TEST(OutputPeakLimiter, PeakMeterReadsTheInterSamplePeak) {
  struct Case {
    uint8_t true_peak;
    float positive, negative;
    double reading;  // of the amplitude
  };
  const double sample = std::sin(M_PI / 4.0);
  const Case cases[] = {{1, 1.0f, 1.0f, 1.0}, {1, 0.8f, 1.0f, 1.0 / 0.8}, {1, 1.0f, 0.8f, 1.0 / 0.8},
                        {0, 1.0f, 1.0f, sample}, {0, 1.0f, 0.8f, sample}};
  constexpr double kAmplitude = 0.5 * 32767.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.true_peak ? "true peak" : "plain") << ", ceilings " << c.positive
                                      << " and " << c.negative);
    LimitedPath rig(12, 1024);
    rig.limiter->output_scale = 1.0f;
    rig.limiter->true_peak_mode = c.true_peak;
    rig.limiter->ceiling_positive = c.positive;
    rig.limiter->ceiling_negative = c.negative;
    auto quarter_rate = [](int t, int ch) {
      return static_cast<float>(kAmplitude * std::sin(M_PI / 2.0 * t + M_PI / 4.0 + M_PI / 2.0 * ch));
    };
    rig.run(4, quarter_rate, true);
    // The first block joined silence; the meter covers the next ones.
    rig.limiter->peak_meter = 0.0f;
    rig.run(3, quarter_rate, true);
    EXPECT_NEAR(rig.limiter->peak_meter / kAmplitude, c.reading, 2e-4 * c.reading);
    EXPECT_GT(rig.limiter->min_gain_meter, 0.9995f) << "nothing to limit";
  }
}

// The peak meter covers the hop the block hands on, each sample's true peak
// taken from the previous sample's position to its own: a crest between the
// last sample before the hop and its first counts in the block, one a sample
// earlier does not (it belonged to the block before, whose hop ends there).
// The fixture is a short sinc pulse at half full scale, its crest halfway
// between two samples; beside the crest, the nearest 4x points read
// sin(pi / 2) / (pi / 2) of it. The detector's weight undoes the block window
// to within a few per cent this near the block's ends.
TEST(OutputPeakLimiter, PeakMeterCoversTheHopFromTheSampleBeforeIt) {
  constexpr double kAmplitude = 0.5 * 32767.0;
  const double beside = 2.0 / M_PI;
  struct Case {
    const char* name;
    int32_t before_hop;  // crest this many samples before the hop's first level
    double reading;      // of the amplitude, in the block whose hop follows
  };
  const Case cases[] = {{"just before the hop", 1, 1.0}, {"a sample earlier", 2, beside}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedPath rig(12, 1024);
    rig.limiter->output_scale = 1.0f;
    rig.limiter->true_peak_mode = 1;
    double crest_at = 1.0e9;
    auto pulse = [&](int t, int) {
      const double x = t - crest_at;
      if (x == 0.0) return static_cast<float>(kAmplitude);
      return static_cast<float>(kAmplitude * std::sin(M_PI * x) / (M_PI * x) * std::exp(-x * x / 200.0));
    };
    float readings[4] = {};
    for (int block = 0; block < 4; ++block) {
      for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < rig.n; ++k)
          rig.planes[ch * kLimiterStride + k] = pulse(block * rig.hop + k, ch) * rig.masks->input_window[k];
      rig.limiter->peak_meter = 0.0f;
      rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, false, nullptr, &rig.order_flag);
      readings[block] = rig.limiter->peak_meter;
      // The window's delay is known once it has run: the crest goes in front
      // of block 3's hop, which block 2's hop reaches.
      if (block == 0) crest_at = 3 * rig.hop + rig.limiter->window_b(0).delay() - c.before_hop + 0.5;
    }
    EXPECT_LT(readings[1], 0.01 * kAmplitude) << "the pulse is far from block 1";
    EXPECT_NEAR(readings[2] / kAmplitude, 1.0, 0.06) << "block 2's hop reaches the crest";
    EXPECT_NEAR(readings[3] / kAmplitude, c.reading, 0.06);
  }
}

// Each sample's true peak is taken from the previous sample's position to
// its own, so a crest between the last sample of one of the window's blocks
// and the first sample of the next counts in both blocks: the gain that
// holds the crest holds through the whole block after it, and only then
// releases (over the window's two ramp blocks). Without the previous
// sample's part the gain would start to rise right after the crest. The
// fixture is a short pulse, sinc-shaped so that its crest lies halfway
// between two samples, twice full scale. At order 12 with a 1024-sample
// overlap the true-peak window takes blocks of d = 256 samples (delay 512);
// a fresh window starts counting at the first sample, and the hop (3072) is
// a multiple of d, so its blocks begin at the multiples of 256 of the
// stream.
TEST(OutputPeakLimiter, TruePeakBetweenTwoBlocksHoldsTheGainThroughTheNextBlock) {
  LimitedPath rig(12, 1024);
  rig.limiter->output_scale = 1.0f;
  rig.limiter->true_peak_mode = 1;
  constexpr int32_t kD = 256;
  const int32_t boundary = 3 * rig.hop + 5 * kD;  // in the body of block 3
  const double crest_at = boundary - 0.5;
  auto pulse = [&](int t, int) {
    const double x = t - crest_at;
    return static_cast<float>(2.0 * 32767.0 * std::sin(M_PI * x) / (M_PI * x) * std::exp(-x * x / 200.0));
  };
  for (int block = 0; block <= 3; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < rig.n; ++k)
        rig.planes[c * kLimiterStride + k] = pulse(block * rig.hop + k, c) * rig.masks->input_window[k];
    rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, false, nullptr, &rig.order_flag);
  }
  ASSERT_EQ(rig.limiter->window_b(0).decimation, kD);
  const float* gain = rig.limiter->gain[0];
  const int32_t at = boundary - 3 * rig.hop;  // the first sample after the crest, in block 3
  const float held = std::min(gain[at - 1], gain[at]);
  EXPECT_LT(held, 0.55f) << "the crest, twice full scale, is held";
  EXPECT_LE(*std::max_element(gain + at, gain + at + kD), held * 1.001f) << "held through the next block";
  EXPECT_GT(*std::min_element(gain + at + 2 * kD + 16, gain + at + 3 * kD), 0.99f) << "released two blocks on";
}

TEST(OutputPeakLimiter, WindowGeometryByOrderQualityAndMode) {
  struct Case {
    int32_t order;
    float quality;
    uint8_t true_peak, short_windows;
    bool composite;
    int32_t a_length, a_decimation, b_length, b_decimation;
  };
  const Case cases[] = {
      {12, 1.0f, 0, 0, false, 1024, 256, 512, 128},  {12, 1.0f, 1, 0, false, 1024, 256, 1024, 256},
      {12, 1.0f, 1, 0, true, 1024, 256, 2048, 512},  {11, 0.3f, 0, 0, false, 256, 32, 64, 16},
      {12, 1.0f, 0, 1, false, 512, 128, 32, 8},      {9, 1.0f, 1, 0, false, 256, 16, 128, 32},
  };
  for (const Case& c : cases) {
    LimitedPath rig(c.order, 1 << (c.order - 2));
    rig.context.quality = c.quality;
    rig.limiter->true_peak_mode = c.true_peak;
    rig.limiter->short_windows = c.short_windows;
    uint8_t order_flag = 0;
    rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, c.composite, nullptr, &order_flag);
    SCOPED_TRACE(::testing::Message() << "order " << c.order << " quality " << c.quality);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(rig.limiter->window_a(ch).length, c.a_length);
      EXPECT_EQ(rig.limiter->window_a(ch).decimation, c.a_decimation);
      EXPECT_EQ(rig.limiter->window_b(ch).length, c.b_length);
      EXPECT_EQ(rig.limiter->window_b(ch).decimation, c.b_decimation);
    }
    EXPECT_EQ(order_flag, 1) << "the channel order toggles";
  }
}

// The composite way gives both channels one gain from the peaks of the
// composite (L + R, measured at half: a mono programme reads its own level).
TEST(OutputPeakLimiter, CompositeWayGivesBothChannelsOneGain) {
  LimitedPath rig(12, 1024);
  rig.limiter->true_peak_mode = 1;
  auto mono = [](int t, int) { return music_like(t, 0); };
  uint8_t order_flag = 0;
  float lowest = 1.0f;
  float loudest = 0.0f;
  for (int block = 0; block < 12; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < rig.n; ++k)
        rig.planes[c * kLimiterStride + k] = mono(block * rig.hop + k, c) * rig.masks->input_window[k];
    rig.limiter->process(rig.context, rig.planes.data(), nullptr, 2, true, nullptr, &order_flag);
    const float* g0 = rig.limiter->gain[0];
    const float* g1 = rig.limiter->gain[1];
    EXPECT_TRUE(std::equal(g0, g0 + rig.n, g1)) << block;
    // The first block's overlap joins silence; it is not what the gains hold.
    for (int k = block == 0 ? rig.n - rig.hop : 0; k < rig.hop; ++k) {
      lowest = std::min(lowest, g0[k]);
      loudest = std::max(loudest, std::fabs(mono(block * rig.hop + k, 0)) * g0[k]);
    }
  }
  // The programme peaks near 1.6 x full scale and is held at full scale.
  EXPECT_LT(lowest, 0.7f);
  EXPECT_LE(loudest, 32768.0f);
  EXPECT_GT(loudest, 30000.0f);
}

}  // namespace
}  // namespace kalvora
