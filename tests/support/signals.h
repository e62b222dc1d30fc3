#pragma once
// Synthetic test signals: interleaved stereo floats in 16-bit scale (full
// scale 32768), deterministic for a given seed.

#include <cstdint>
#include <vector>

namespace kalvora::test {

inline constexpr double kFullScale = 32768.0;

struct ToneSegment {
  double dbfs;  // peak level of the sine; -200 or below is silence
  double seconds;
};

// A sine of `frequency` on both channels, segment after segment, phase
// continuous (the EBU tone-burst cases).
std::vector<float> stereo_tone(double frequency, const std::vector<ToneSegment>& segments, int sample_rate);

// A few seconds of something music-like: a chord pad, bass, kick, snare,
// hi-hat noise bursts and a lead line, panned apart; peaks near -1 dBFS.
std::vector<float> music_like(double seconds, int sample_rate, uint32_t seed = 1);

// White noise of the given RMS level (dBFS of a full-scale sine's RMS).
std::vector<float> stereo_noise(double rms_dbfs, double seconds, int sample_rate, uint32_t seed = 1);

std::vector<float> scaled(std::vector<float> samples, double gain);

// Rounded to nearest and clamped to 16 bits.
std::vector<int16_t> to_pcm16(const std::vector<float>& samples);
std::vector<float> to_float(const std::vector<int16_t>& samples);

}  // namespace kalvora::test
