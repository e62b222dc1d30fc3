#pragma once
// The independent EBU R128 meter (libebur128) that tests compare loudness
// with. Header only: it is used where test programs link the library
// (KALVORA_HAVE_EBUR128).

#include <cstdint>
#include <vector>

#ifdef KALVORA_HAVE_EBUR128
#include <ebur128.h>

namespace kalvora::test {

// Integrated loudness in LUFS of interleaved stereo samples in 16-bit scale.
inline double reference_loudness(const std::vector<float>& samples, unsigned sample_rate) {
  ebur128_state* state = ebur128_init(2, sample_rate, EBUR128_MODE_I);
  std::vector<float> frames(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) frames[i] = samples[i] / 32768.0f;
  ebur128_add_frames_float(state, frames.data(), frames.size() / 2);
  double loudness = 0.0;
  ebur128_loudness_global(state, &loudness);
  ebur128_destroy(&state);
  return loudness;
}

inline double reference_loudness(const std::vector<int16_t>& samples, unsigned sample_rate) {
  return reference_loudness(std::vector<float>(samples.begin(), samples.end()), sample_rate);
}

// The larger true peak of the two channels of interleaved stereo samples in
// 16-bit scale, as a fraction of full scale (32768). Its 4x interpolation
// reads a steady sine near 15 kHz 1.3 % high, and limited outputs from 0.4 %
// low to 1.5 % high; support/true_peak.h reads within 0.15 %.
inline double reference_true_peak(const std::vector<float>& samples, unsigned sample_rate) {
  ebur128_state* state = ebur128_init(2, sample_rate, EBUR128_MODE_TRUE_PEAK);
  std::vector<float> frames(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) frames[i] = samples[i] / 32768.0f;
  ebur128_add_frames_float(state, frames.data(), frames.size() / 2);
  double peak = 0.0;
  for (unsigned c = 0; c < 2; ++c) {
    double channel_peak = 0.0;
    ebur128_true_peak(state, c, &channel_peak);
    peak = channel_peak > peak ? channel_peak : peak;
  }
  ebur128_destroy(&state);
  return peak;
}

}  // namespace kalvora::test

#define KALVORA_REQUIRE_EBUR128()
#else
#include <limits>

namespace kalvora::test {
// Without the library the tests that need it skip (KALVORA_REQUIRE_EBUR128).
inline double reference_loudness(const std::vector<float>&, unsigned) {
  return std::numeric_limits<double>::quiet_NaN();
}
inline double reference_loudness(const std::vector<int16_t>&, unsigned) {
  return std::numeric_limits<double>::quiet_NaN();
}
inline double reference_true_peak(const std::vector<float>&, unsigned) {
  return std::numeric_limits<double>::quiet_NaN();
}
}  // namespace kalvora::test

#define KALVORA_REQUIRE_EBUR128() GTEST_SKIP() << "libebur128 is not available"
#endif
