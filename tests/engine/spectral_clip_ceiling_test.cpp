// The clipper's spectral clip keeps the block's DC as the window carries it;
// driven deep on loud music, a catalogue row still holds its output ceiling
// and gives its loudness. Read from the 16-bit words the program writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "support/reference_fft.h"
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

struct WrittenLevels {
  double peak_dbfs = 0.0;
  double rms_dbfs = 0.0;
  double low_bass_dbfs = 0.0;  // the mono sum's 63 Hz octave (44 to 88 Hz)
};

// Past the first second, where the row's gain settles.
WrittenLevels loud_music_levels(const char* row, double seconds) {
  std::string failure;
  const std::vector<float> written = test::run_preset_row(row, loud_music_words(seconds), kRate, failure);
  EXPECT_FALSE(written.empty()) << failure;
  const size_t first = std::min(written.size(), 2 * static_cast<size_t>(kRate));
  double peak = 0.0;
  double energy = 0.0;
  for (size_t i = first; i < written.size(); ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(written[i])));
    energy += static_cast<double>(written[i]) * written[i];
  }
  const double count = static_cast<double>(std::max<size_t>(written.size() - first, 1));
  std::vector<double> mono(written.size() / 2);
  for (size_t t = 0; t < mono.size(); ++t) mono[t] = 0.5 * (static_cast<double>(written[2 * t]) + written[2 * t + 1]);
  const std::vector<double> octave =
      test::fft_filter(mono, kRate, [](double hz) { return hz >= 44.19 && hz < 88.39 ? 1.0 : 0.0; });
  double low_energy = 0.0;
  for (size_t t = first / 2; t < mono.size(); ++t) low_energy += octave[t] * octave[t];
  const double low_count = static_cast<double>(std::max<size_t>(mono.size() - first / 2, 1));
  return {dbfs(peak), dbfs(std::sqrt(energy / count)), dbfs(std::sqrt(low_energy / low_count))};
}

TEST(SpectralClipCeiling, AmRowHoldsItsCeilingAndLoudnessOnLoudMusic) {
  const WrittenLevels l = loud_music_levels("AM RADIO STATIONS/AM Transmitter - North America", 4.0);
  // The row writes its peaks at -6.05 dBFS and an RMS of -11.9 dBFS here,
  // as it did when the step kept the DC bin alone.
  EXPECT_LT(l.peak_dbfs, -5.9) << "peak " << l.peak_dbfs << " dBFS";
  EXPECT_GT(l.rms_dbfs, -12.4) << "RMS " << l.rms_dbfs << " dBFS";
}

// A loud FM row driven deep by the extra loudness, whose short frames take
// their limits held over the neighbouring frames: still no word past its
// ceiling, and its loudness as when each frame kept its own limits.
TEST(SpectralClipCeiling, LoudFmRowHoldsItsCeilingAndLoudnessOnLoudMusic) {
  const WrittenLevels l =
      loud_music_levels("FM RADIO STATIONS - EUROPE (50 µs)/Garvish - Loud 'n Clear FM (50 µs)", 5.0);
  EXPECT_LT(l.peak_dbfs, -0.01) << "peak " << l.peak_dbfs << " dBFS";
  EXPECT_NEAR(l.rms_dbfs, -8.96, 0.1) << "RMS " << l.rms_dbfs << " dBFS";
}

// The two loud rows at the 1024-sample latency, whose bass protection clips
// the low bass against an envelope floored higher toward the block's ends:
// no word past the ceiling, and the loudness and low bass they gave before
// two block-framing changes took up to 1.3 dB of that bass at this latency
// (read here on the code before them). A 1024 block's mean is its bass, not
// an offset, so the clipper's whole-block step may not keep it as the window
// times that mean; and the bass enhancer's added bass carries no window, so
// its high-pass may not divide one out over the overlap. Each took 0.2 to
// 0.6 dB of the 63 Hz octave here.
TEST(SpectralClipCeiling, LowLatencyFmRowsHoldTheirCeilingLoudnessAndLowBassOnLoudMusic) {
  const struct {
    const char* row;
    double rms_dbfs;
    double low_bass_dbfs;
  } rows[] = {
      {"FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav FM (50 µs)", -9.45, -15.09},
      {"FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav 2 FM (50 µs)", -14.99, -19.83},
  };
  for (const auto& r : rows) {
    const WrittenLevels l = loud_music_levels(r.row, 5.0);
    EXPECT_LT(l.peak_dbfs, -0.01) << r.row << ": peak " << l.peak_dbfs << " dBFS";
    EXPECT_NEAR(l.rms_dbfs, r.rms_dbfs, 0.25) << r.row << ": RMS " << l.rms_dbfs << " dBFS";
    EXPECT_GT(l.low_bass_dbfs, r.low_bass_dbfs - 0.3) << r.row << ": 63 Hz octave " << l.low_bass_dbfs << " dBFS";
  }
}

}  // namespace
}  // namespace kalvora::spectral_clip_ceiling_test
