// Dynamics stages whose framing made steady tones flutter at the block rate:
// the catalogue rows where it was deepest, played through the program as a
// user runs them, keep the level of a steady 1 kHz or 2 kHz tone. The
// modulation is read from the 16-bit words written, at each row's own block
// rate (the step between blocks: half its latency).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/sanitized_build.h"
#include "support/steady_tones.h"

namespace kalvora {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr double kMaxModulation = 0.003;

using test::SteadyTone;

struct RowCase {
  const char* name;
  const char* preset;
  int block_step;
  SteadyTone tone;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class StageFlutterRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(StageFlutterRow, SteadyToneKeepsItsLevel) {
  const RowCase& c = GetParam();
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row(c.preset, test::steady_tone_words(c.tone, kSeconds, kRate), kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  const double block_rate = static_cast<double>(kRate) / c.block_step;
  EXPECT_LT(test::steady_tone_modulation(written, kRate, c.tone, block_rate), kMaxModulation)
      << test::steady_tone_name(c.tone) << " at " << block_rate << " Hz";
}

// Before: 2.6 % (natural dynamics: its detector lifted the windowed band
// signal at each block's end by the bare reciprocal of the window and
// boosted there); 1.3 % and 1.2 % (the second multiband compressor: its
// detector heard the frame's windowed tail against a threshold scaled by the
// frame weight and released where the next frame's head compressed).
const std::vector<RowCase> kRowCases = {
    {"natural_dynamics_low_latency_1k", "FM RADIO STATIONS - US (75 µs)/Velsmar - Vozodav FM (75", 512,
     SteadyTone::k1kHz},
    {"natural_dynamics_low_latency_50us_1k", "FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav FM (50", 512,
     SteadyTone::k1kHz},
    {"spectral_multiband_am_europe_1k", "AM RADIO STATIONS/AM Transmitter - Europe", 2048, SteadyTone::k1kHz},
    {"spectral_multiband_am_europe_2k", "AM RADIO STATIONS/AM Transmitter - Europe", 2048, SteadyTone::k2kHz},
    {"spectral_multiband_am_north_america_1k", "AM RADIO STATIONS/AM Transmitter - North America", 2048,
     SteadyTone::k1kHz},
};

INSTANTIATE_TEST_SUITE_P(Rows, StageFlutterRow, ::testing::ValuesIn(test::sanitized_sample(kRowCases, 2)),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
