#pragma once
// An FM stereo receiver for tests, written from the pilot-tone system: the
// pilot's amplitude and phase from a 19 kHz correlation, the sum signal
// low-passed, the difference signal demodulated against the pilot-locked
// 38 kHz reference (twice the pilot's phase) and low-passed the same way.
// The multiplex is (L + R) / 2 + (L - R) / 2 x sin(2 phi) + A sin(phi).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvora::test {

struct StereoDecoded {
  double pilot = 0.0;        // peak amplitude of the 19 kHz pilot
  double pilot_phase = 0.0;  // phi at sample 0, radians (pilot = A sin(phi))
  // Left and right at the multiplex's rate, low-passed at 15 kHz.
  std::vector<double> left;
  std::vector<double> right;
};

// Decodes a multiplex sampled at `rate`; the pilot is measured from sample
// `skip` on.
StereoDecoded decode_stereo(const std::vector<double>& multiplex, double rate, size_t skip);

// Peak amplitude of the sine of `hz` in x[begin, end), by correlation (exact
// for a tone with a whole number of periods in the range).
double tone_amplitude(const std::vector<double>& x, double rate, double hz, size_t begin, size_t end);

// One channel of interleaved stereo words.
std::vector<double> channel_of(const std::vector<float>& interleaved, int channel);
std::vector<double> channel_of(const std::vector<int16_t>& interleaved, int channel);

}  // namespace kalvora::test
