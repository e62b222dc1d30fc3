// The band limit stage of the multiband compressors (band processor B)
// limits a steady tone by the same amount in both blocks of an overlap.
// Before, each block judged the band's peaks from its own windowed samples
// with the window taken back out, which the band split's spread into the
// block ends misleads, and the two blocks limited the tone by different
// amounts: "Sorvik - Mirra (soft)" made the 880 Hz partial of a 220 Hz
// harmonic tone flutter at the block rate by 1.14 %. The stage now hears the
// band through the cross-fade and the head completes the last block's tail,
// which brings it to 0.74 %. The rest comes in with the band: the stage
// limits the cross-faded band as one continuous run would, but the band
// split's blocks leave the third band's 220 Hz and 440 Hz partials
// modulated at the block rate by 0.1-0.2 % (the bands' sum is steady), and
// limiting that band by up to 6 dB at its peaks turns this into a deeper
// modulation of the partials the limiting makes. The bound here holds what
// was mended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/steady_tones.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::multiband_limit_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr double kMaxModulation = 0.009;

TEST(MultibandLimitFlutter, LimitedHarmonicToneKeepsItsLevel) {
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row("GENERIC PRESETS/Sorvik - Mirra (soft)",
                           test::steady_tone_words(test::SteadyTone::kHarmonic220, kSeconds, kRate), kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  EXPECT_LT(test::steady_tone_modulation(written, kRate, test::SteadyTone::kHarmonic220, kRate / 2048.0),
            kMaxModulation);
}

}  // namespace
}  // namespace kalvora::multiband_limit_flutter_test
