#pragma once
// Steady test tones for the block-rate flutter tests: a 1 kHz and a 2 kHz
// sine and a 220 Hz harmonic tone, at -10 dBFS peak on both channels, and a
// 220 Hz tone of equal partials at the rms of that sine, as 16-bit words;
// and the check that the written words keep their level.

#include <string>
#include <vector>

namespace kalvora::test {

enum class SteadyTone { k1kHz, k2kHz, kHarmonic220, kEqualPartials220 };

const char* steady_tone_name(SteadyTone tone);

// `seconds` of the tone at `rate`, interleaved stereo, rounded to 16 bits;
// the harmonic tone's twenty partials fall as 1/k, the equal-partials tone's
// twenty have Schroeder phases (pi k (k - 1) / 20), which keep its crest low.
std::vector<float> steady_tone_words(SteadyTone tone, double seconds, int rate);

// The partials whose level the tests read: the sine itself, the harmonic
// tone's partials from 660 Hz to 2.2 kHz, or the equal-partials tone's first
// ten (220 Hz to 2.2 kHz).
std::vector<double> steady_tone_partials(SteadyTone tone);

// The largest level modulation at `modulation_hz` over the tone's partials,
// in the mono sum of `words` (interleaved stereo, as written) once the chain
// has settled: the first `from_seconds` (half a second) and the last tenth
// are left out.
double steady_tone_modulation(const std::vector<float>& words, int rate, SteadyTone tone, double modulation_hz,
                              double from_seconds = 0.5);
// The same for one partial at `partial_hz` (the harmonic tone's lowest
// partials, which steady_tone_modulation leaves out, included).
double steady_tone_partial_modulation(const std::vector<float>& words, int rate, double partial_hz,
                                      double modulation_hz, double from_seconds = 0.5);

// Runs the program on `words` (as a WAV file at `rate`) with the catalogue
// row `preset` (-p; empty: the default preset) and `options` after it, and
// returns the words it wrote; empty, with the reason in `failure`, when the
// run failed, warned or wrote another length. `messages`, where given, gets
// what the run wrote to standard error.
std::vector<float> run_preset_row(const std::string& preset, const std::vector<float>& words, int rate,
                                  std::string& failure, const std::vector<std::string>& options = {},
                                  std::string* messages = nullptr);

}  // namespace kalvora::test
