// The output filter's minimum-phase high-pass keeps the level of a steady
// harmonic tone on the catalogue rows that run it at the start of the chain:
// played through the program as a user runs them, the 16-bit words written
// are read for the tone's level modulation at the block rate.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/sanitized_build.h"
#include "support/steady_tones.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::output_filter_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr double kMaxModulation = 0.003;
constexpr int kBlockStep = 2048;  // half the rows' latency of 4096

using test::SteadyTone;

struct RowCase {
  const char* name;
  const char* preset;
  SteadyTone tone;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class OutputFilterFlutterRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(OutputFilterFlutterRow, SteadyToneKeepsItsLevel) {
  const RowCase& c = GetParam();
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row(c.preset, test::steady_tone_words(c.tone, kSeconds, kRate), kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  EXPECT_LT(test::steady_tone_modulation(written, kRate, c.tone, static_cast<double>(kRate) / kBlockStep),
            kMaxModulation)
      << test::steady_tone_name(c.tone);
}

// Before: 0.50 % on the 1.5 to 2.2 kHz partials. The high-pass filtered the
// cross-fade of both blocks over the overlap, which the output stage then
// cross-faded again: where the declipper left the blocks slightly apart,
// the doubled fade turned that into a level change at every block.
const std::vector<RowCase> kRowCases = {
    {"fat_bastard_soft_harmonic", "GENERIC PRESETS/Fennick 54 - Fat Bastard (soft)", SteadyTone::kHarmonic220},
    {"fat_bastard_soft_2k", "GENERIC PRESETS/Fennick 54 - Fat Bastard (soft)", SteadyTone::k2kHz},
};

INSTANTIATE_TEST_SUITE_P(Rows, OutputFilterFlutterRow, ::testing::ValuesIn(test::sanitized_sample(kRowCases, 2)),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::output_filter_flutter_test
