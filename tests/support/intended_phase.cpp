/*
 * Builds tables of phase lag over frequency from the settings of a phase rotator or a phase
 * equaliser, and reads them back as one sum. An add_ method appends one Table to tables_, and
 * lag_at interpolates in the tables and adds the results, so the order of adding does not matter.
 * Both rotator forms start from the bin lags of rotator_bins; the short form goes on to cut an
 * impulse response from them and measures the phase of what is left.
 */
#include "support/intended_phase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "support/reference_fft.h"

namespace kalvora::test {

namespace {

constexpr double kPi = std::numbers::pi;

// pi x M_k for k = 0 .. N/2 (the last bin repeats its neighbour), computed in
// double precision from the rotator's settings.
std::vector<double> rotator_bins(const PhaseRotatorSettings& rotator, int order, double rate) {
  const size_t n = size_t{1} << order;
  const double a = std::max(1.0, static_cast<double>(rotator.start_frequency));
  // With b at least 1, a bin where smoothed still equals a gives b / b = 1 below, a lag of 0
  // before wobble, and not 0 / 0.
  const double b = std::max(1.0, static_cast<double>(rotator.start_speed));
  const double smoothness = rotator.smoothness;
  const double rotations = rotator.rotations;
  const double fs = rate == 0.0 ? 44100.0 : rate;
  const double bin_hz = fs / static_cast<double>(n);
  std::vector<double> lag(n / 2 + 1);
  double smoothed = a, wobble_phase = 0.0;
  for (size_t k = 0; k < n / 2; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    // A one-pole smoother running over the bins, so the loop must go upward from bin 0. With a =
    // 20, b = 100 and smoothed = 120 the term below is 1 - 100 / 200 = 0.5, a lag of pi for one
    // rotation.
    smoothed = smoothed * smoothness + std::max(a, f) * (1.0 - smoothness);
    double wobble = 0.0;
    if (order >= 11) {
      const double above = std::max(f - 200.0, 0.0);
      // Counted in turns and carried from bin to bin. Up to 200 Hz it moves 40.96 / (2048 x 0.2) =
      // 0.1 turn a bin at order 11, though the wobble's depth is still 0 there.
      wobble_phase += 40.96 / (static_cast<double>(n) * (0.0005 * above + 0.2));
      wobble = std::min(0.0000875 * above, 1.0) * std::sin(2.0 * kPi * wobble_phase);
    }
    lag[k] = kPi * (wobble + 2.0 * rotations * (1.0 - b / (b + smoothed - a)));
  }
  lag[n / 2] = lag[n / 2 - 1];
  return lag;
}

// A curve point's frequency: 10 Hz x e^(7.7832236 i / 256).
double curve_value_at(const EqCurve& curve, double hz) {
  // The inverse of the formula above; the floor of 1e-3 Hz keeps the logarithm finite at 0 Hz.
  const double position = std::log(std::max(hz, 1e-3) / 10.0) / 7.7832236 * kEqCurvePoints;
  if (position <= 0.0) return curve.points[0];
  // Holding the last point also keeps points[i + 1] below inside the array.
  if (position >= kEqCurvePoints - 1) return curve.points[kEqCurvePoints - 1];
  const int i = static_cast<int>(position);
  const double t = position - i;
  return curve.points[i] * (1.0 - t) + curve.points[i + 1] * t;
}

}  // namespace

// With a step of 2 Hz, 5 Hz gives position 2.5, halfway between entries 2 and 3. Past the end t
// stops at 1, which holds the last entry. The table needs two entries or more, as lag.size() - 2
// is unsigned.
double IntendedPhase::Table::at(double hz) const {
  const double position = std::max(hz, 0.0) / step_hz;
  const size_t i = std::min(static_cast<size_t>(position), lag.size() - 2);
  const double t = std::min(position - static_cast<double>(i), 1.0);
  return lag[i] * (1.0 - t) + lag[i + 1] * t;
}

void IntendedPhase::add_rotator(const PhaseRotatorSettings& rotator, int order, double rate) {
  const double fs = rate == 0.0 ? 44100.0 : rate;
  tables_.push_back({fs / static_cast<double>(size_t{1} << order), rotator_bins(rotator, order, rate)});
}

void IntendedPhase::add_short_rotator(const PhaseRotatorSettings& rotator, double rate, int look_ahead,
                                      int look_back) {
  constexpr int kOrder = 12;
  constexpr size_t kN = size_t{1} << kOrder;
  constexpr size_t kCentre = kN / 2;
  const std::vector<double> lag = rotator_bins(rotator, kOrder, rate);
  // The rotator applied to a unit impulse at the centre of the response.
  std::vector<std::complex<double>> response(kN);
  for (size_t k = 0; k <= kN / 2; ++k) {
    // The middle bin is its own mirror image and must be real for a real response, so the lag
    // copied into it is not used.
    const double turn = k == kN / 2 ? 0.0 : lag[k];
    // The second term delays by kCentre samples, which puts the impulse at index 2048 with room on
    // both sides for the window.
    const std::complex<double> bin = std::polar(1.0, -turn - 2.0 * kPi * static_cast<double>(k * kCentre) / kN);
    response[k] = bin;
    // Conjugate mirror bins make the inverse transform real, so taking real() below loses nothing
    // but rounding.
    if (k > 0 && k < kN / 2) response[kN - k] = std::conj(bin);
  }
  complex_fft(response, true);
  // The window stays inside the response, as the stage keeps it.
  look_ahead = std::clamp(look_ahead, 0, static_cast<int>(kCentre));
  // One less than on the other side: the last index is then 2048 + 2047 = 4095.
  look_back = std::clamp(look_back, 0, static_cast<int>(kCentre) - 1);
  std::vector<double> taps;
  for (int j = -look_ahead; j <= look_back; ++j)
    taps.push_back(response[static_cast<size_t>(static_cast<int>(kCentre) + j)].real() / static_cast<double>(kN));
  // The FIR's phase, its centre taken as time 0, on a fine grid.
  const double fs = rate == 0.0 ? 44100.0 : rate;
  Table table;
  table.step_hz = 2.0;
  // The two extra points carry the table past half the rate: at 44100 Hz the last of 11027 entries
  // is at 22052 Hz.
  const size_t points = static_cast<size_t>(fs / 2.0 / table.step_hz) + 2;
  double previous = 0.0, unwrapped = 0.0;
  for (size_t p = 0; p < points; ++p) {
    const double w = 2.0 * kPi * static_cast<double>(p) * table.step_hz / fs;
    std::complex<double> sum;
    for (size_t m = 0; m < taps.size(); ++m)
      sum += taps[m] * std::polar(1.0, -w * (static_cast<double>(m) - look_ahead));
    const double turn = -std::arg(sum);
    // arg jumps by 2 pi where the lag passes pi, so the nearest equivalent step is added: from 3.1
    // to -3.1 counts as +0.083, not -6.2. This holds while the true lag moves by less than pi per
    // grid step.
    unwrapped = p == 0 ? turn : unwrapped + std::remainder(turn - previous, 2.0 * kPi);
    previous = turn;
    table.lag.push_back(unwrapped);
  }
  tables_.push_back(std::move(table));
}

void IntendedPhase::add_phase_equalizer(const EqCurve& curve) {
  constexpr double kSecondsPerUnit = 237.34177 * 8192.0 / (44100.0 * 44100.0);
  Table table;
  table.step_hz = 1.0;
  constexpr double kTopHz = 100000.0;
  double lag = 0.0;
  for (double hz = 0.0; hz <= kTopHz + 1.0; hz += table.step_hz) {
    // Stored before the step is added, so entry k is the lag at k Hz and entry 0 is 0.
    table.lag.push_back(lag);
    // Lag is the integral of 2 pi x delay over frequency, taken with the curve's value at the
    // middle of the step. A curve of 1 throughout gives about one full turn at 1000 Hz.
    lag += 2.0 * kPi * kSecondsPerUnit * curve_value_at(curve, hz + 0.5 * table.step_hz) * table.step_hz;
  }
  tables_.push_back(std::move(table));
}

double IntendedPhase::lag_at(double hz) const {
  double lag = 0.0;
  for (const Table& table : tables_) lag += table.at(hz);
  return lag;
}

}  // namespace kalvora::test
