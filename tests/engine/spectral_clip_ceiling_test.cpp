// The clipper's spectral clip keeps the block's DC as the window carries it;
// driven deep on loud music, a catalogue row still holds its output ceiling
// and gives its loudness. Read from the 16-bit words the program writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "support/signals.h"
#include "support/steady_tones.h"

namespace kalvora::spectral_clip_ceiling_test {
namespace {

constexpr int kRate = 44100;

// Loud music: the music-like signal with its peaks at -1 dBFS.
std::vector<float> loud_music_words(double seconds) {
  std::vector<float> x = test::music_like(seconds, kRate);
  float peak = 0.0f;
  for (const float v : x) peak = std::max(peak, std::fabs(v));
  const float scale = peak > 0.0f ? 32767.0f * 0.891f / peak : 0.0f;
  for (float& v : x) v = std::round(v * scale);
  return x;
}

double dbfs(double level) { return 20.0 * std::log10(std::max(level, 1e-9) / 32768.0); }

TEST(SpectralClipCeiling, AmRowHoldsItsCeilingAndLoudnessOnLoudMusic) {
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row("AM RADIO STATIONS/AM Transmitter - North America", loud_music_words(4.0), kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  // Past the first second, where the row's gain settles.
  const size_t first = 2 * static_cast<size_t>(kRate);
  double peak = 0.0;
  double energy = 0.0;
  for (size_t i = first; i < written.size(); ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(written[i])));
    energy += static_cast<double>(written[i]) * written[i];
  }
  const double rms = std::sqrt(energy / static_cast<double>(written.size() - first));
  // The row writes its peaks at -6.05 dBFS and an RMS of -11.9 dBFS here,
  // as it did when the step kept the DC bin alone.
  EXPECT_LT(dbfs(peak), -5.9) << "peak " << dbfs(peak) << " dBFS";
  EXPECT_GT(dbfs(rms), -12.4) << "RMS " << dbfs(rms) << " dBFS";
}

}  // namespace
}  // namespace kalvora::spectral_clip_ceiling_test
