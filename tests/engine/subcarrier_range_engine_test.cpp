// Subcarrier levels beyond the range their settings offer act as the end of
// that range everywhere the engine reads them: the power the BS.412 stages
// leave the programme, the programme's share of the multiplex and the
// composite's headroom. A run with the level beyond its range writes the
// words a run at the end of the range writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/audio_engine.h"
#include "fm/rds_clock.h"
#include "fm/rds_encoder.h"
#include "support/default_settings_run.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::subcarrier_range_test {
namespace {

using Configure = std::function<void(AudioEngine&)>;

// A second of 16-bit music at `rate` (peaks near full scale) through the
// default settings with `configure` on top; the words the engine hands back.
// The RDS clock is held mid-minute, so that both runs send the same groups.
std::vector<float> run_music(float rate, const Configure& configure) {
  const std::vector<float> input = test::to_float(test::to_pcm16(test::music_like(1.0, static_cast<int>(rate), 7)));
  return test::run_default_settings(input, rate, [&](AudioEngine& e) {
    configure(e);
    e.rds_encoder->set_clock(RdsClock::fixed(1466431530, 0));
  });
}

// RMS of the second half, where the chain has settled.
double second_half_rms(const std::vector<float>& words) {
  double sum = 0.0;
  for (size_t i = words.size() / 2; i < words.size(); ++i) sum += double(words[i]) * words[i];
  return std::sqrt(sum / static_cast<double>(words.size() - words.size() / 2));
}

void bs412_at_44k(AudioEngine& e) {
  e.settings.fm_transmitter.enabled = 1;
  e.settings.fm_transmitter.bs412_enabled = 1;
  e.settings.fm_transmitter.rds_encoder = 1;
}

// The multiplex is written at 192 kHz: stereo encoder and RDS in it.
void multiplex_at_192k(AudioEngine& e) {
  e.settings.fm_transmitter.enabled = 1;
  e.settings.fm_transmitter.stereo_encoder = 1;
  e.settings.fm_transmitter.rds_encoder = 1;
}

// The composite clipper clips the channels' bass under the headroom the
// pilot and RDS leave.
void composite_clipper_at_192k(AudioEngine& e) {
  multiplex_at_192k(e);
  e.settings.fm_transmitter.composite_clipping = 1;
  e.engine_settings.extra_loudness_enabled = 1;
}

struct LevelCase {
  const char* name;
  float rate;
  Configure configure;
  float FmTransmitterSettings::*level;
  float beyond;  // a value the file may hold, beyond the range
  float end;     // the end of the range it acts as
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class SubcarrierLevelBeyondRange : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SubcarrierLevelBeyondRange, WritesTheWordsOfTheRangesEnd) {
  const LevelCase& c = GetParam();
  const auto at = [&](float level) {
    return run_music(c.rate, [&](AudioEngine& e) {
      c.configure(e);
      e.settings.fm_transmitter.*c.level = level;
    });
  };
  const std::vector<float> end = at(c.end);
  const std::vector<float> beyond = at(c.beyond);
  // The music plays at the range's end (some thousands RMS), so that equal
  // words say something.
  EXPECT_GT(second_half_rms(end), 1000.0);
  ASSERT_EQ(beyond.size(), end.size());
  size_t differing = 0;
  double largest = 0.0;
  for (size_t i = 0; i < end.size(); ++i) {
    const double d = std::fabs(double(beyond[i]) - end[i]);
    differing += d == 0.0 ? 0 : 1;
    largest = std::max(largest, d);
  }
  EXPECT_EQ(differing, 0u) << "of " << end.size() << " words; largest difference " << largest << "; RMS "
                           << second_half_rms(beyond) << " against " << second_half_rms(end);
}

// RDS is held to 0 to 9 % and the pilot to 0 to 18 %. Read as the file
// gives it, RDS at 50 % claims more power than BS.412's target leaves and
// the programme falls to some -86 dBFS; held to the pilot's maximum
// instead of its own, it takes 0.5 dB more of the multiplex from the
// programme.
const std::vector<LevelCase> kLevelCases = {
    {"RdsAboveRangeWithBs412", 44100.0f, bs412_at_44k, &FmTransmitterSettings::rds_volume, 50.0f, 9.0f},
    {"RdsBelowRangeWithBs412", 44100.0f, bs412_at_44k, &FmTransmitterSettings::rds_volume, -50.0f, 0.0f},
    {"RdsAboveRangeInTheMultiplex", 192000.0f, multiplex_at_192k, &FmTransmitterSettings::rds_volume, 50.0f, 9.0f},
    {"RdsAboveRangeWithCompositeClipper", 192000.0f, composite_clipper_at_192k, &FmTransmitterSettings::rds_volume,
     50.0f, 9.0f},
    {"PilotAboveRangeInTheMultiplex", 192000.0f, multiplex_at_192k, &FmTransmitterSettings::pilot_volume, 50.0f,
     18.0f},
};

INSTANTIATE_TEST_SUITE_P(Levels, SubcarrierLevelBeyondRange, ::testing::ValuesIn(test::sanitized_sample(kLevelCases, 2)),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::subcarrier_range_test
