#pragma once
// How deeply a steady partial of a processed signal is amplitude-modulated at
// one rate (a block rate, say): from the partial and its two sidebands,
// measured under a four-term Blackman-Harris window, whose sidelobes (-92 dB)
// keep the partial and its neighbours out of the sidebands.

#include <vector>

namespace kalvora::test {

// Depth m of (1 + m cos(2 pi rate_hz t)) on the partial at `partial_hz` in
// `signal` (sampled at `sample_rate`): the part of the sidebands at
// partial_hz +- modulation_hz that moves the level, with the part that only
// moves the phase taken out.
double level_modulation(const std::vector<double>& signal, double sample_rate, double partial_hz,
                        double modulation_hz);

}  // namespace kalvora::test
