// The composite built by the encoder, decoded by a receiver written here from
// the RDS standard: the pilot phase from a 19 kHz correlation, the RDS carrier
// as the pilot's third harmonic, biphase symbols at 1187.5 bit/s matched and
// differentially decoded, blocks found by their syndromes with the offset
// words A, B, C, C' and D.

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

// Remainder of a 26-bit word modulo x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
uint32_t syndrome(uint32_t word) {
  for (int bit = 25; bit >= 10; --bit)
    if (word & (1u << bit)) word ^= 0x5B9u << (bit - 10);
  return word & 0x3FFu;
}

constexpr uint32_t kOffsetA = 0x0FC, kOffsetB = 0x198, kOffsetC = 0x168, kOffsetCPrime = 0x350, kOffsetD = 0x1B4;

struct RtPlusTag {
  int type;
  int start;
  int length_marker;
};

struct Decoded {
  int groups = 0;
  int block_errors = 0;
  uint32_t pi = 0;
  std::string ps = std::string(8, '?');
  std::string radiotext = std::string(64, '?');
  int radiotext_segments = 0;
  bool rtplus_announced = false;
  std::vector<RtPlusTag> rtplus;
  int clock_groups = 0;
  uint32_t mjd = 0, hour = 0, minute = 0, offset = 0, offset_sign = 0;
  std::vector<uint32_t> af_pairs;
  double quadrature_ratio = 0.0;  // energy off the third harmonic's phase
};

Decoded decode(const std::vector<double>& x, size_t skip) {
  Decoded result;
  const Tone pilot = measure_tone(x, kPilotHz, skip);
  const double w = 2.0 * M_PI * kPilotHz / kRate;
  std::vector<double> in_phase(x.size()), quadrature(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    const double theta = 3.0 * (w * static_cast<double>(n) + pilot.phase);
    in_phase[n] = x[n] * std::sin(theta);
    quadrature[n] = x[n] * std::cos(theta);
  }
  const double bit_length = kRate / 1187.5;
  const int32_t span = static_cast<int32_t>(bit_length);
  auto correlate = [&](const std::vector<double>& b, double start) {
    double sum = 0.0;
    const size_t first = static_cast<size_t>(start);
    for (int32_t m = 0; m < span && first + static_cast<size_t>(m) < b.size(); ++m)
      sum += b[first + static_cast<size_t>(m)] * std::sin(2.0 * M_PI * m / bit_length);
    return sum;
  };
  // Bit timing: the symbol phase with the strongest matched output.
  double best_start = 0.0;
  double best_energy = -1.0;
  for (int32_t offset = 0; offset < span; ++offset) {
    double energy = 0.0;
    for (int k = 0; k < 300; ++k) energy += std::fabs(correlate(in_phase, skip + offset + k * bit_length));
    if (energy > best_energy) {
      best_energy = energy;
      best_start = static_cast<double>(skip + offset);
    }
  }
  std::vector<int> bits;
  double i_energy = 0.0;
  double q_energy = 0.0;
  int previous_level = -1;
  for (double start = best_start; start + bit_length < static_cast<double>(x.size()); start += bit_length) {
    const double c = correlate(in_phase, start);
    i_energy += c * c;
    const double q = correlate(quadrature, start);
    q_energy += q * q;
    const int level = c > 0.0 ? 1 : 0;
    if (previous_level >= 0) bits.push_back(level ^ previous_level);
    previous_level = level;
  }
  result.quadrature_ratio = q_energy / std::max(i_energy, 1e-30);

  auto word_at = [&](size_t p) {
    uint32_t word = 0;
    for (size_t i = 0; i < 26; ++i) word = (word << 1) | static_cast<uint32_t>(bits[p + i]);
    return word;
  };
  size_t sync = bits.size();
  for (size_t p = 0; p + 104 <= bits.size(); ++p) {
    if (syndrome(word_at(p)) == kOffsetA && syndrome(word_at(p + 26)) == kOffsetB &&
        syndrome(word_at(p + 78)) == kOffsetD) {
      sync = p;
      break;
    }
  }
  for (size_t p = sync; p + 104 <= bits.size(); p += 104) {
    const uint32_t words[4] = {word_at(p), word_at(p + 26), word_at(p + 52), word_at(p + 78)};
    const uint32_t expected[4] = {kOffsetA, kOffsetB, kOffsetC, kOffsetD};
    bool good = true;
    for (int b = 0; b < 4; ++b) {
      const uint32_t s = syndrome(words[b]);
      if (s != expected[b] && !(b == 2 && s == kOffsetCPrime)) {
        ++result.block_errors;
        good = false;
      }
    }
    ++result.groups;
    if (!good) continue;
    const uint32_t a = words[0] >> 10, b = words[1] >> 10, c = words[2] >> 10, d = words[3] >> 10;
    result.pi = a;
    const uint32_t type = b >> 11;  // four type bits and the version bit
    if (type == 0x00) {
      const uint32_t address = b & 3u;
      result.ps[2 * address] = static_cast<char>(d >> 8);
      result.ps[2 * address + 1] = static_cast<char>(d & 0xFF);
      result.af_pairs.push_back(c);
    } else if (type == 0x04) {
      const uint32_t address = b & 15u;
      const char chars[4] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF), static_cast<char>(d >> 8),
                             static_cast<char>(d & 0xFF)};
      for (uint32_t i = 0; i < 4; ++i) result.radiotext[4 * address + i] = chars[i];
      ++result.radiotext_segments;
    } else if (type == 0x06) {
      if ((b & 31u) == 0x18 && d == 0x4BD7) result.rtplus_announced = true;
    } else if (type == 0x18) {
      result.rtplus.clear();
      const int type1 = static_cast<int>(((b & 7u) << 3) | (c >> 13));
      result.rtplus.push_back({type1, static_cast<int>((c >> 7) & 63u), static_cast<int>((c >> 1) & 63u)});
      const int type2 = static_cast<int>(((c & 1u) << 5) | (d >> 11));
      result.rtplus.push_back({type2, static_cast<int>((d >> 5) & 63u), static_cast<int>(d & 31u)});
    } else if (type == 0x08) {
      ++result.clock_groups;
      result.mjd = ((b & 3u) << 15) | (c >> 1);
      result.hour = ((c & 1u) << 4) | (d >> 12);
      result.minute = (d >> 6) & 63u;
      result.offset_sign = (d >> 5) & 1u;
      result.offset = d & 31u;
    }
  }
  return result;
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
  const Decoded d = decode(composite, 8192);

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
  EXPECT_EQ(d.clock_groups, 1);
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
