// The whole-file meter against the EBU reference cases and against libebur128
// on the same signals, and its 48 kHz rate converter.
//
// Differences the meter itself explains, all well inside 0.1 LU: its level
// constant (87.99615 against the 87.98970 that -0.691 LUFS and the averaged
// channel pair give) reads 0.0065 LU low; block amplitudes are counted in half-unit bins (dithered), which
// at -40 LUFS is below 0.005 LU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "frontend/loudness_prepass.h"
#include "frontend/rate_converter_48k.h"
#include "meter_fixture.h"
#include "platform/random.h"
#include "support/ebur128_reference.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

namespace kalvora {
namespace {

// The integrated loudness the meter implies: the gain it finds to -23 LUFS
// tells how far the material is from there.
double meter_loudness(const std::vector<float>& samples, int rate) {
  LoudnessPrepass meter;
  for (size_t i = 0; i < samples.size(); ++i) meter.feed(rate, samples[i], static_cast<int32_t>(i & 1), 2);
  const float gain = meter.integrated_gain(-23.0f, 8.0f, 24);
  return -23.0 - 20.0 * std::log10(gain);
}

struct ReferenceCase {
  const char* name;
  std::vector<test::ToneSegment> segments;
  double expected_lufs;
  int rate;
};

class EbuReferenceCases : public testing::TestWithParam<ReferenceCase> {};

TEST_P(EbuReferenceCases, AgreeWithTheNominalLevelAndLibebur128) {
  KALVORA_REQUIRE_EBUR128();
  const ReferenceCase& c = GetParam();
  const std::vector<float> signal = test::stereo_tone(1000.0, c.segments, c.rate);
  const double ours = meter_loudness(signal, c.rate);
  EXPECT_NEAR(ours, c.expected_lufs, 0.1) << c.name;
  EXPECT_NEAR(ours, test::reference_loudness(signal, static_cast<unsigned>(c.rate)), 0.1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EbuReferenceCases,
    testing::Values(ReferenceCase{"sine -23 dBFS", {{-23.0, 20.0}}, -23.0, 48000},
                    ReferenceCase{"sine -33 dBFS", {{-33.0, 20.0}}, -33.0, 48000},
                    ReferenceCase{"sine -23 dBFS at 44.1 kHz", {{-23.0, 20.0}}, -23.0, 44100},
                    ReferenceCase{"relative gate", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0, 48000},
                    ReferenceCase{"absolute and relative gate",
                                  {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}},
                                  -23.0,
                                  48000},
                    ReferenceCase{"level steps", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0, 48000},
                    // 11 blocks; the first alone is loud, the next three partly:
                    // their mean power, 10 log10((1 + 0.75 + 0.5 + 0.25) x
                    // 10^-1.3 + 1.5 x 10^-3.3) / 4) = -15.02 (-15.97 without
                    // the first block).
                    ReferenceCase{"loud first 400 ms", {{-13.0, 0.4}, {-33.0, 1.0}}, -15.02, 48000}),
    [](const testing::TestParamInfo<ReferenceCase>& info) {
      std::string name;
      for (const char* ch = info.param.name; *ch != '\0'; ++ch) name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
      return name;
    });

TEST(LoudnessPrepass, MusicLikeSignalAgreesWithLibebur128) {
  KALVORA_REQUIRE_EBUR128();
  for (int rate : {44100, 48000}) {
    for (double gain_db : {-10.0, -25.0}) {
      const std::vector<float> music = test::scaled(test::music_like(12.0, rate, 5), std::pow(10.0, gain_db / 20.0));
      EXPECT_NEAR(meter_loudness(music, rate), test::reference_loudness(music, static_cast<unsigned>(rate)), 0.1)
          << rate << " " << gain_db;
    }
  }
}

TEST(LoudnessPrepass, FullScaleSineReadsZeroLufs) {
  // 1 kHz at 32,767 on both channels: 0 LUFS, so -23 needs a gain of 0.0708.
  const std::vector<float> sine = test::scaled(test::stereo_tone(1000.0, {{0.0, 10.0}}, 48000), 32767.0 / 32768.0);
  LoudnessPrepass meter;
  for (size_t i = 0; i < sine.size(); ++i) meter.feed(48000, sine[i], static_cast<int32_t>(i & 1), 2);
  const float gain = meter.integrated_gain(-23.0f, 8.0f, 24);
  EXPECT_NEAR(gain, 0.0708, 0.0001);
  EXPECT_NEAR(20.0 * std::log10(gain), -23.0, 0.01);
}

TEST(LoudnessPrepass, NothingMeasuredClimbsToTheTopOfTheRange) {
  struct Case {
    const char* name;
    std::vector<float> signal;
  };
  const Case cases[] = {
      {"silence", std::vector<float>(2 * 48000 * 3, 0.0f)},
      {"shorter than the first block", test::stereo_tone(1000.0, {{-10.0, 0.39}}, 48000)},
  };
  for (const Case& c : cases) {
    // The second filter stage is shared by all meters of the program: a
    // second of silence lets what earlier tests left in it die away.
    LoudnessPrepass settle;
    for (int i = 0; i < 2 * 48000; ++i) settle.measure_sample(0.0f, i & 1, 2);
    LoudnessPrepass meter;
    for (size_t i = 0; i < c.signal.size(); ++i) meter.feed(48000, c.signal[i], static_cast<int32_t>(i & 1), 2);
    const float gain = meter.integrated_gain(-23.0f, 8.0f, 24);
    // 8 - 2^-22 in the search; as a float that is 8.
    EXPECT_GT(gain, 7.9999f) << c.name;
    EXPECT_LE(gain, 8.0f) << c.name;
    EXPECT_FALSE(meter.has_block_above_gate(8.0f)) << c.name;
  }
}

TEST(LoudnessPrepass, FirstBlockEndsAt19200SamplesThenEvery4800) {
  LoudnessPrepass meter;
  for (int i = 0; i < 2 * 19199; ++i) meter.measure_sample(1000.0f, i & 1, 2);
  EXPECT_EQ(meter.measured_blocks(), 0u);
  meter.measure_sample(1000.0f, 0, 2);
  meter.measure_sample(1000.0f, 1, 2);
  EXPECT_EQ(meter.measured_blocks(), 1u);
  for (int i = 0; i < 2 * 4800; ++i) meter.measure_sample(1000.0f, i & 1, 2);
  EXPECT_EQ(meter.measured_blocks(), 2u);
  meter.reset();
  EXPECT_EQ(meter.measured_blocks(), 0u);
}

TEST(LoudnessPrepass, LevelScale) {
  EXPECT_NEAR(level_to_amplitude(-70.0), 7.940, 0.0005);
  EXPECT_DOUBLE_EQ(amplitude_to_level(0.0), -207.99615);
  EXPECT_NEAR(amplitude_to_level(level_to_amplitude(-23.0)), -23.0, 1e-9);
}

TEST(RateConverter48k, TapsAndStepFollowTheRate) {
  struct Case {
    int32_t rate;
    int32_t half_width;
    float cutoff, step;
  };
  const Case cases[] = {
      {44100, 64, 1.0f, 0.91875f}, {96000, 128, 0.5f, 2.0f}, {192000, 256, 0.25f, 4.0f},
      {32000, 64, 1.0f, 32000.0f / 48000.0f}, {0, 64, 1.0f, 1.0f}, {2000000000, 511, 0.000024f, 41666.668f},
  };
  for (const Case& c : cases) {
    RateConverter48k converter;
    converter.set_rates(c.rate, 48000, 64);
    EXPECT_EQ(converter.half_width(), c.half_width) << c.rate;
    EXPECT_NEAR(converter.cutoff(), c.cutoff, 1e-6) << c.rate;
    EXPECT_FLOAT_EQ(converter.step(), c.step) << c.rate;
  }
}

TEST(RateConverter48k, ResamplesA44100SineTo48000) {
  RateConverter48k converter;
  converter.set_rates(44100, 48000, 64);
  const double frequency = 1000.0;
  const int inputs = 44100;
  std::vector<float> outputs;
  for (int i = 0; i < inputs; ++i) {
    converter.push(static_cast<float>(10000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / 44100.0)));
    while (converter.has_output()) outputs.push_back(converter.next_output());
  }
  // 48,000 outputs per 44,100 inputs, less the half width still waiting.
  EXPECT_NEAR(static_cast<double>(outputs.size()), (inputs - 64) * 48000.0 / 44100.0, 2.0);
  // Output j sits at input position j * 0.91875; away from the start, where
  // the taps reach into the empty history, it matches the sine.
  double worst = 0.0;
  for (size_t j = 200; j < outputs.size(); ++j) {
    const double expected = 10000.0 * std::sin(2.0 * std::numbers::pi * frequency * (j * 0.91875) / 44100.0);
    worst = std::max(worst, std::abs(outputs[j] - expected));
  }
  EXPECT_LT(worst, 10.0);  // -60 dB of the amplitude
}

TEST(RateConverter48k, ConstantComesOutUnchanged) {
  for (int32_t rate : {22050, 44100, 96000}) {
    RateConverter48k converter;
    converter.set_rates(rate, 48000, 64);
    int outputs = 0;
    for (int i = 0; i < 5000; ++i) {
      converter.push(123.0f);
      while (converter.has_output()) {
        const float value = converter.next_output();
        // The first outputs still reach into the empty history.
        if (++outputs > 1100) {
          ASSERT_NEAR(value, 123.0f, 0.001f) << rate;
        }
      }
    }
    EXPECT_GT(outputs, 1100) << rate;
  }
}

// The converter written out plainly in double precision: output k sits at
// input position k * step, its taps are sin(pi m) / (pi m) times the taper
// with m = (l - f) * cutoff, and the sum is divided by the sum of the taps.
// `exact_step` takes the step as the exact rate ratio, else as a float.
class PlainConverter {
 public:
  PlainConverter(int rate, bool exact_step) {
    cutoff_ = std::min(1.0f, 48000.0f / static_cast<float>(rate));
    step_ = exact_step ? rate / 48000.0 : static_cast<double>(static_cast<float>(rate) / 48000.0f);
    half_width_ = std::min(511, static_cast<int>(std::trunc(64.0 / cutoff_ + 0.5)));
    for (int l = -half_width_; l <= half_width_; ++l) {
      const double angle = std::numbers::pi * cutoff_ * l;
      tap_sin_.push_back(std::sin(angle));
      tap_cos_.push_back(std::cos(angle));
      taper_.push_back(std::sin(std::numbers::pi * std::min(0.5, 1.0 - std::abs(l) / double(half_width_))));
    }
  }

  // Appends every output that the samples so far complete.
  void push(float value, std::vector<float>& out) {
    history_.push_back(value);
    for (;;) {
      const double position = static_cast<double>(outputs_) * step_;
      const auto base = static_cast<int64_t>(position);
      if (base + half_width_ >= static_cast<int64_t>(history_.size())) return;
      const double fraction = position - static_cast<double>(base);
      const double shift = std::numbers::pi * cutoff_ * fraction;
      const double shift_sin = std::sin(shift), shift_cos = std::cos(shift);
      double weights = 0.0, sum = 0.0;
      for (int l = -half_width_; l <= half_width_; ++l) {
        const size_t tap = static_cast<size_t>(l + half_width_);
        const double m = (l - fraction) * cutoff_;
        const double sinc = m == 0.0 ? 1.0
                                     : (tap_sin_[tap] * shift_cos - tap_cos_[tap] * shift_sin) /
                                           (std::numbers::pi * m);
        const double w = sinc * taper_[tap];
        const int64_t index = base + l;
        weights += w;
        sum += w * (index >= 0 ? history_[static_cast<size_t>(index)] : 0.0);
      }
      out.push_back(static_cast<float>(sum / weights));
      ++outputs_;
    }
  }

 private:
  float cutoff_;
  double step_;
  int half_width_;
  std::vector<double> tap_sin_, tap_cos_, taper_;
  std::vector<float> history_;  // whole run kept: the tests feed a few seconds
  int64_t outputs_ = 0;
};

// One channel of interleaved stereo.
std::vector<float> channel_of(const std::vector<float>& stereo, size_t channel) {
  std::vector<float> out;
  for (size_t i = channel; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

TEST(RateConverter48k, OutputsMatchThePlainFormulaToFloatRounding) {
  // 44,101 and 96,001 Hz have no short period of phases: they interpolate
  // between the rows of a fine table.
  for (int rate : {44100, 22050, 32000, 88200, 192000, 44101, 96001}) {
    SCOPED_TRACE(rate);
    const std::vector<float> signal = channel_of(test::music_like(1.0, rate, 3), 0);
    RateConverter48k converter;
    converter.set_rates(rate, 48000, 64);
    EXPECT_TRUE(converter.phase_count() > 0 || converter.fine_intervals() > 0);
    // The tabulated path steps by the exact ratio, the other by the float step.
    PlainConverter plain(rate, /*exact_step=*/converter.phase_count() > 0);
    std::vector<float> ours, expected;
    for (float x : signal) {
      converter.push(x);
      while (converter.has_output()) ours.push_back(converter.next_output());
      plain.push(x, expected);
    }
    ASSERT_GT(ours.size(), 40000u) << rate;
    // The first outputs read the converter's empty history, which the plain
    // form takes as zeros too.
    const size_t count = std::min(ours.size(), expected.size());
    EXPECT_LE(std::max(ours.size(), expected.size()) - count, 1u) << rate;
    double worst = 0.0;
    for (size_t j = 0; j < count; ++j) worst = std::max(worst, std::abs(double(ours[j]) - expected[j]));
    // Peaks near 29,000: 0.05 is about -115 dB.
    EXPECT_LT(worst, 0.05) << rate;
  }
}

// The meter's gain with its own converters against the same meter fed the
// plain converter's outputs (float step, as the position was kept before the
// taps were tabulated), in the same order and with the same dither.
TEST(RateConverter48k, IntegratedGainMatchesThePlainConverter) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    int rate;
  };
  const std::vector<Case> cases = {
      {"music 44.1 kHz", test::music_like(2.0, 44100, 7), 44100},
      {"quiet music 22.05 kHz", test::scaled(test::music_like(2.0, 22050, 8), 0.03), 22050},
      {"noise 32 kHz", test::stereo_noise(-20.0, 2.0, 32000, 9), 32000},
      {"music 88.2 kHz", test::music_like(2.0, 88200, 10), 88200},
      {"tone steps 192 kHz", test::stereo_tone(1000.0, {{-30.0, 1.0}, {-12.0, 1.0}}, 192000), 192000},
      {"music 44.101 kHz", test::music_like(2.0, 44101, 11), 44101},
  };
  // The meters share their second filter stage: one second of silence lets
  // what an earlier measurement left there die away first.
  const auto settle = [](LoudnessPrepass& m) {
    for (int i = 0; i < 2 * 48000; ++i) m.measure_sample(0.0f, i & 1, 2);
    m.reset();
  };
  for (const Case& c : test::sanitized_sample(cases, 2)) {
    random_seed(1);
    LoudnessPrepass meter;
    settle(meter);
    for (size_t i = 0; i < c.signal.size(); ++i) meter.feed(c.rate, c.signal[i], static_cast<int32_t>(i & 1), 2);
    const float gain = meter.integrated_gain(-23.0f, 8.0f, 24);

    random_seed(1);
    LoudnessPrepass plain_meter;
    settle(plain_meter);
    PlainConverter plain[2] = {{c.rate, false}, {c.rate, false}};
    std::vector<float> outputs;
    for (size_t i = 0; i < c.signal.size(); ++i) {
      const auto channel = static_cast<int32_t>(i & 1);
      outputs.clear();
      plain[channel].push(c.signal[i], outputs);
      for (float y : outputs) plain_meter.measure_sample(y, channel, 2);
    }
    const float plain_gain = plain_meter.integrated_gain(-23.0f, 8.0f, 24);
    EXPECT_NEAR(20.0 * std::log10(gain / plain_gain), 0.0, 0.001) << c.name;
  }
}


// A stereo pair converted together, eight outputs at a time in vector lanes,
// against each channel converted output by output; the pair path with the
// baseline build of its sums as well as with the one the machine picks.
TEST(RateConverter48k, PairGroupsMatchSingleOutputsBitForBit) {
  for (int rate : {44100, 22050, 32000, 96000, 192000, 1000}) {
    SCOPED_TRACE(rate);
    const std::vector<float> signal = test::music_like(0.5, rate, 31);
    const std::vector<float> left = channel_of(signal, 0);
    const std::vector<float> right = channel_of(signal, 1);

    std::vector<float> single[2];
    for (size_t c = 0; c < 2; ++c) {
      RateConverter48k converter;
      converter.set_rates(rate, 48000, 64);
      for (float x : c == 0 ? left : right) {
        converter.push(x);
        while (converter.has_output()) single[c].push_back(converter.next_output());
      }
    }
    // Whole stretches, and stretches whose outputs are computed in three
    // ranges split at odd places (as by two threads): the same bits.
    for (const auto& [baseline, split] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
      SCOPED_TRACE(baseline ? "baseline sums" : "chosen sums");
      SCOPED_TRACE(split ? "split" : "whole");
      RateConverter48k::use_baseline_kernels(baseline);
      RateConverter48k a, b;
      a.set_rates(rate, 48000, 64);
      b.set_rates(rate, 48000, 64);
      ASSERT_TRUE(a.in_step_with(b));
      std::vector<float> out[2];
      std::vector<float> a_out(8192), b_out(8192);
      // Stretches of odd lengths, so that groups straddle the calls.
      size_t done = 0;
      for (int32_t stretch = 777; done < left.size(); stretch = stretch == 777 ? 1301 : 777) {
        const auto count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(stretch), left.size() - done));
        int32_t consumed = 0;
        int32_t made = 0;
        if (split) {
          const RateConverter48k::PairStretch part =
              RateConverter48k::begin_pair(a, b, left.data() + done, right.data() + done, count, 8192);
          const int32_t cuts[4] = {0, part.outputs / 3, part.outputs / 3 + 13, part.outputs};
          for (int k = 2; k >= 0; --k) {
            RateConverter48k::pair_outputs(a, b, part, std::min(cuts[k], part.outputs),
                                           std::min(cuts[k + 1], part.outputs), a_out.data(), b_out.data());
          }
          RateConverter48k::end_pair(a, b, part);
          made = part.outputs;
          consumed = part.inputs;
        } else {
          made = RateConverter48k::convert_pair(a, b, left.data() + done, right.data() + done, count, a_out.data(),
                                                b_out.data(), 8192, &consumed);
        }
        ASSERT_GT(consumed, 0);
        ASSERT_LE(made, 8192);
        out[0].insert(out[0].end(), a_out.begin(), a_out.begin() + made);
        out[1].insert(out[1].end(), b_out.begin(), b_out.begin() + made);
        done += static_cast<size_t>(consumed);
      }
      RateConverter48k::use_baseline_kernels(false);
      for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(out[c].size(), single[c].size());
        EXPECT_EQ(std::memcmp(out[c].data(), single[c].data(), out[c].size() * sizeof(float)), 0) << c;
      }
    }
  }
}

// The pair gathered and weighed a stretch at a time against the same samples
// converted and measured one by one: the same blocks, bit for bit.
TEST(LoudnessPrepass, GatheredStretchesMatchSampleBySample) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    int rate;
    bool third_channel;  // a channel 2 interleaved, filtered but never measured
    size_t right_first_every;  // every so many frames the right sample comes first (0: never)
  };
  const Case cases[] = {
      {"music 48 kHz", test::music_like(1.5, 48000, 21), 48000, false, 0},
      {"music 44.1 kHz", test::music_like(1.5, 44100, 22), 44100, false, 0},
      {"noise 96 kHz with a third channel", test::stereo_noise(-20.0, 1.0, 96000, 23), 96000, true, 0},
      {"music 44.101 kHz", test::music_like(1.0, 44101, 24), 44101, false, 0},
      {"music 44.1 kHz, now and then out of turn", test::music_like(1.5, 44100, 25), 44100, false, 20011},
      {"music 48 kHz, now and then out of turn", test::music_like(1.5, 48000, 26), 48000, false, 30011},
  };
  // The index of the sample fed i-th: a frame chosen to come right first
  // swaps its two samples.
  const auto fed = [](const Case& c, size_t i) {
    const size_t frame = i / 2;
    const bool swapped = c.right_first_every != 0 && frame % c.right_first_every == c.right_first_every - 1;
    return swapped ? (i ^ 1) : i;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gathered = test::settled_meter(3);
    for (size_t k = 0; k < c.signal.size(); ++k) {
      const size_t i = fed(c, k);
      const auto channel = static_cast<int32_t>(i & 1);
      gathered->feed(c.rate, c.signal[i], channel, 2);
      if (c.third_channel && channel == 1) gathered->feed(c.rate, c.signal[i], 2, 2);
    }
    const uint64_t gathered_blocks = gathered->measured_blocks();
    const float gathered_gain = gathered->integrated_gain(-23.0f, 8.0f, 24);
    gathered.reset();

    auto single = test::settled_meter(3);
    RateConverter48k converters[2];
    for (RateConverter48k& converter : converters) converter.set_rates(c.rate, 48000, 64);
    for (size_t k = 0; k < c.signal.size(); ++k) {
      const size_t i = fed(c, k);
      const auto channel = static_cast<int32_t>(i & 1);
      if (c.rate == 48000) {
        single->measure_sample(c.signal[i], channel, 2);
        continue;
      }
      RateConverter48k& converter = converters[channel];
      converter.push(c.signal[i]);
      while (converter.has_output()) single->measure_sample(converter.next_output(), channel, 2);
    }
    EXPECT_GT(gathered_blocks, 5u);
    EXPECT_EQ(single->measured_blocks(), gathered_blocks);
    EXPECT_EQ(single->integrated_gain(-23.0f, 8.0f, 24), gathered_gain);
  }
}

// Whole frames fed a stretch at a time against the same samples fed one by
// one: the same blocks and exactly the same gain. Stretch lengths are odd and
// cross the gathering stretch at different places.
TEST(LoudnessPrepass, FramesFedInStretchesMatchSampleBySample) {
  const test::MeterCase cases[] = {
      {"44.1 kHz, 1 frame", test::music_like(1.2, 44100, 31), 44100, 1},
      {"44.1 kHz, 777 frames", test::music_like(1.2, 44100, 32), 44100, 777},
      {"44.1 kHz, 4097 frames", test::music_like(1.2, 44100, 33), 44100, 4097},
      {"48 kHz, 3 frames", test::music_like(1.2, 48000, 34), 48000, 3},
      {"48 kHz, 2049 frames", test::stereo_noise(-20.0, 1.2, 48000, 35), 48000, 2049},
      {"96 kHz, 1001 frames", test::music_like(1.2, 96000, 36), 96000, 1001},
      {"96 kHz, 9999 frames", test::stereo_noise(-30.0, 1.2, 96000, 37), 96000, 9999},
  };
  const auto measure = [](const test::MeterCase& c, bool in_stretches, uint64_t* blocks) {
    auto meter = test::settled_meter(3);
    if (in_stretches) {
      test::feed_in_stretches(*meter, c);
    } else {
      for (size_t i = 0; i < c.signal.size(); ++i) meter->feed(c.rate, c.signal[i], static_cast<int32_t>(i & 1), 2);
    }
    *blocks = meter->measured_blocks();
    return meter->integrated_gain(-23.0f, 8.0f, 24);
  };
  for (const test::MeterCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t stretch_blocks = 0;
    uint64_t single_blocks = 0;
    const float stretch_gain = measure(c, true, &stretch_blocks);
    const float single_gain = measure(c, false, &single_blocks);
    EXPECT_GT(single_blocks, 5u);
    EXPECT_EQ(stretch_blocks, single_blocks);
    EXPECT_EQ(stretch_gain, single_gain);
  }
}

// A rate change between stretches and a channel past the pair take the
// sample path and still agree with feeding one by one.
TEST(LoudnessPrepass, FramesFedInStretchesFollowRateChangesAndWideFrames) {
  const std::vector<float> stereo = test::music_like(1.0, 44100, 41);
  std::vector<float> wide;
  for (size_t i = 0; i < stereo.size(); i += 2) wide.insert(wide.end(), {stereo[i], stereo[i + 1], stereo[i]});
  const auto run = [&](bool in_stretches) {
    auto meter = test::settled_meter(3);
    const int64_t half = static_cast<int64_t>(stereo.size() / 4);
    if (in_stretches) {
      meter->feed_frames(44100, stereo.data(), half, 2);
      meter->feed_frames(48000, stereo.data() + 2 * half, half, 2);
      meter->feed_frames(44100, wide.data(), static_cast<int64_t>(wide.size() / 3), 3);
    } else {
      for (int64_t i = 0; i < 2 * half; ++i) {
        meter->feed(44100, stereo[static_cast<size_t>(i)], static_cast<int32_t>(i & 1), 2);
      }
      for (int64_t i = 2 * half; i < 4 * half; ++i) {
        meter->feed(48000, stereo[static_cast<size_t>(i)], static_cast<int32_t>(i & 1), 2);
      }
      for (size_t i = 0; i < wide.size(); ++i) meter->feed(44100, wide[i], static_cast<int32_t>(i % 3), 3);
    }
    return std::make_pair(meter->measured_blocks(), meter->integrated_gain(-23.0f, 8.0f, 24));
  };
  const auto stretches = run(true);
  const auto single = run(false);
  EXPECT_GT(single.first, 5u);
  EXPECT_EQ(stretches.first, single.first);
  EXPECT_EQ(stretches.second, single.second);
}
}  // namespace
}  // namespace kalvora
