// The composite built by the encoder alone, decoded by the tests' RDS
// receiver (support/rds_decoder), and its pilot and stereo separation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fm/mpx_encoder.h"
#include "fm/rds_clock.h"
#include "fm/rds_encoder.h"
#include "support/rds_decoder.h"

namespace kalvora {
namespace {

constexpr double kRate = 192000.0;
constexpr double kPilotHz = 19000.0;
constexpr int32_t kOrder = 12;
constexpr int32_t kOverlap = 2048;
constexpr int32_t kNewPerFrame = (1 << kOrder) - kOverlap;

// Runs the encoder frame by frame and forms the composite the way the
// composite stages do: sum + difference x subcarrier + additive part.
void build_composite(MpxEncoder& mpx, RdsEncoder& rds, int32_t frames,
                     const std::function<void(int64_t, double*, double*)>& stereo_audio,
                     std::vector<double>& composite) {
  MpxEncoder::FrameGeometry geometry;
  geometry.fft_order = kOrder;
  geometry.sample_rate = static_cast<float>(kRate);
  geometry.overlap = kOverlap;
  std::vector<float> sca(kNewPerFrame, 0.0f);
  for (int32_t f = 0; f < frames; ++f) {
    mpx.encode_frame(geometry, &rds, sca.data());
    for (int32_t j = kOverlap; j < (1 << kOrder); ++j) {
      double sum = 0.0;
      double difference = 0.0;
      if (stereo_audio) stereo_audio(static_cast<int64_t>(composite.size()), &sum, &difference);
      composite.push_back(sum + difference * mpx.subcarrier[j] + mpx.additive[j]);
    }
  }
}

// Amplitude and phase of a tone A sin(w n + phase), over the whole signal.
struct Tone {
  double amplitude;
  double phase;
};

Tone measure_tone(const std::vector<double>& x, double hz, size_t begin = 0) {
  double in_phase = 0.0;
  double quadrature = 0.0;
  const double w = 2.0 * M_PI * hz / kRate;
  for (size_t n = begin; n < x.size(); ++n) {
    in_phase += x[n] * std::sin(w * static_cast<double>(n));
    quadrature += x[n] * std::cos(w * static_cast<double>(n));
  }
  const double count = static_cast<double>(x.size() - begin);
  return {2.0 * std::hypot(in_phase, quadrature) / count, std::atan2(quadrature, in_phase)};
}

struct Fixture {
  Fixture() {
    rds = std::make_unique<RdsEncoder>();
    mpx = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
    rds->set_clock(RdsClock::fixed(1466431499, 3600));  // 2016-06-20 14:04:59 UTC, one hour east
    rds->set_sample_rate(static_cast<float>(kRate));
    rds->set_rds_output_enabled(1);
    rds->set_stereo_flag(1, 0);
    mpx->pilot_level = 9.0f;
    mpx->rds_level = 4.0f;
    mpx->stereo_on = 1;
    mpx->rds_on = 1;
  }
  std::unique_ptr<RdsEncoder> rds;
  std::unique_ptr<MpxEncoder> mpx;
};

TEST(MpxRdsDecode, PiPsRadiotextTagsAndClockComeBackWithoutBlockErrors) {
  Fixture f;
  f.rds->set_radiotext_enabled(1, 0);
  f.rds->set_pi_code(0xC0DE, 0);
  f.rds->set_alternative_frequency(0, 12, 0);
  f.rds->set_ps_text("KALVORA1", 0, 0);
  f.rds->set_radiotext("\\+tiBlue Harbour\\- by \\+arAna Vey\\-", 0, 0);
  // Six seconds: the 64-character RadioText needs 18 groups, interleaved
  // with the PS.
  const int32_t frames = static_cast<int32_t>(3.0 * kRate / kNewPerFrame);
  std::vector<double> composite;
  build_composite(*f.mpx, *f.rds, frames, nullptr, composite);
  // The minute turns: the next group is clock time, once.
  f.rds->set_clock(RdsClock::fixed(1466431500, 3600));
  build_composite(*f.mpx, *f.rds, frames, nullptr, composite);
  // The symbol filter holds the first 8192 samples back.
  const test::RdsDecoded d = test::decode_rds(composite, kRate, 8192);

  EXPECT_GT(d.groups, 50);
  EXPECT_EQ(d.block_errors, 0);
  EXPECT_LT(d.quadrature_ratio, 0.01);  // the carrier sits in phase with the pilot's third harmonic
  EXPECT_EQ(d.pi, 0xC0DEu);
  EXPECT_EQ(d.ps, "KALVORA1");
  EXPECT_EQ(d.radiotext, "Blue Harbour by Ana Vey" + std::string(64 - 23, ' '));
  EXPECT_TRUE(d.rtplus_announced);
  ASSERT_EQ(d.rtplus.size(), 2u);
  EXPECT_EQ(d.rtplus[0].type, 1);  // item title
  EXPECT_EQ(d.rtplus[0].start, 0);
  EXPECT_EQ(d.rtplus[0].length_marker, 11);
  EXPECT_EQ(d.rtplus[1].type, 4);  // item artist
  EXPECT_EQ(d.rtplus[1].start, 16);
  EXPECT_EQ(d.rtplus[1].length_marker, 6);
  // One clock-time group in the minute.
  EXPECT_EQ(d.groups_of(4, 'A'), 1);
  EXPECT_EQ(d.mjd, 57559u);
  EXPECT_EQ(d.hour, 14u);
  EXPECT_EQ(d.minute, 5u);
  EXPECT_EQ(d.offset_sign, 0u);
  EXPECT_EQ(d.offset, 2u);
  // One alternative frequency: 224 + 1, then the code; the filler never shows.
  ASSERT_FALSE(d.af_pairs.empty());
  EXPECT_EQ(d.af_pairs.front(), (225u << 8) | 12u);
}

TEST(MpxRdsDecode, StereoSeparationAndPilotLevel) {
  Fixture f;
  f.rds->set_rds_output_enabled(0);
  f.mpx->rds_on = 0;
  const double tone_hz = 1000.0;
  const double amplitude = 10000.0;
  // Left only: sum and difference are each half the left channel.
  auto left_only = [&](int64_t n, double* sum, double* difference) {
    const double left = amplitude * std::sin(2.0 * M_PI * tone_hz * static_cast<double>(n) / kRate);
    *sum = 0.5 * left;
    *difference = 0.5 * left;
  };
  const int32_t frames = static_cast<int32_t>(1.0 * kRate / kNewPerFrame);
  std::vector<double> composite;
  build_composite(*f.mpx, *f.rds, frames, left_only, composite);
  // Whole periods of every tone involved: 0.96 s.
  composite.resize(184320);

  const Tone pilot = measure_tone(composite, kPilotHz);
  EXPECT_NEAR(pilot.amplitude, 9.0 * 327.66998, 9.0 * 327.66998 * 1e-3);

  // Receiver: the 38 kHz reference is the doubled pilot phase.
  std::vector<double> difference(composite.size());
  const double w = 2.0 * M_PI * kPilotHz / kRate;
  for (size_t n = 0; n < composite.size(); ++n)
    difference[n] = 2.0 * composite[n] * std::sin(2.0 * (w * static_cast<double>(n) + pilot.phase));
  const Tone sum_tone = measure_tone(composite, tone_hz);
  const Tone difference_tone = measure_tone(difference, tone_hz);
  // Rebuild the channels from the complex tones (phases matter for right = sum - difference).
  const double sum_re = sum_tone.amplitude * std::cos(sum_tone.phase);
  const double sum_im = sum_tone.amplitude * std::sin(sum_tone.phase);
  const double diff_re = difference_tone.amplitude * std::cos(difference_tone.phase);
  const double diff_im = difference_tone.amplitude * std::sin(difference_tone.phase);
  const double left = std::hypot(sum_re + diff_re, sum_im + diff_im);
  const double right = std::hypot(sum_re - diff_re, sum_im - diff_im);
  EXPECT_NEAR(left, amplitude, amplitude * 1e-3);
  EXPECT_GT(20.0 * std::log10(left / std::max(right, 1e-9)), 40.0);
}

}  // namespace
}  // namespace kalvora
