#pragma once
// The phase that the chain's all-pass stages are meant to turn, built from
// their settings alone, so that an alignment test can take it out of what it
// measures: the phase rotator (its block form and its shortened low-latency
// form) and the phase equaliser's delay curve.

#include <vector>

#include "support/band_lag.h"

namespace kalvora {
struct EqCurve;
struct PhaseRotatorSettings;
}  // namespace kalvora

namespace kalvora::test {

class IntendedPhase {
 public:
  // The rotator as one transform of a block of 2^`order` samples at `rate`:
  // pi x M_k on bin k, M_k rising from 0 at the start frequency towards twice
  // the number of rotations, with the bin-wise wobble from order 11 up.
  void add_rotator(const PhaseRotatorSettings& rotator, int order, double rate);
  // The low-latency rotator: the order-12 rotator's impulse response at
  // `rate`, kept from `look_ahead` samples before its centre to `look_back`
  // after it and played with its centre `look_ahead` samples late, a delay the
  // engine counts. Its magnitude correction is real and turns no phase.
  void add_short_rotator(const PhaseRotatorSettings& rotator, double rate, int look_ahead, int look_back);
  // The phase equaliser: each unit of its curve delays by 237.34177 x 8192 /
  // 44100^2 s (about 1 ms) at any rate, counted from the frequencies where the
  // curve is 0, whose delay the engine counts.
  void add_phase_equalizer(const EqCurve& curve);

  // Phase lag in radians at `hz` (up to a constant), of every stage added.
  double lag_at(double hz) const;
  PhaseLag as_function() const {
    return [this](double hz) { return lag_at(hz); };
  }

 private:
  // Phase lag sampled every `step_hz` from 0 Hz, interpolated between.
  struct Table {
    double step_hz = 1.0;
    std::vector<double> lag;
    double at(double hz) const;
  };
  std::vector<Table> tables_;
};

}  // namespace kalvora::test
