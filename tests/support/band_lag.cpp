/*
 * Measures how far one signal trails another within a frequency band, in two ways. One correlates
 * the whole signals through a single zero-padded transform and takes the highest peak; the other
 * sums cross and power spectra over windowed segments and fits a line to the phase. Both multiply
 * the conjugate input spectrum by the output spectrum, so a positive result means that the output
 * is late.
 */
#include "support/band_lag.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <complex>
#include <numbers>

#include "support/reference_fft.h"

namespace kalvora::test {

// The channels are added without halving, in double because the first is cast before the addition;
// an odd last word is dropped.
std::vector<double> mono_sum(const std::vector<float>& stereo) {
  std::vector<double> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<double>(stereo[2 * i]) + stereo[2 * i + 1];
  return mono;
}

double band_lag(const std::vector<double>& input, const std::vector<double>& output, double rate, double low_hz,
                double high_hz, int max_lag) {
  // The zeros after the longer signal keep its shifted end from wrapping round onto the start
  // within the searched lags.
  const size_t length = std::max(input.size(), output.size()) + static_cast<size_t>(max_lag);
  size_t n = 1;
  while (n < length) n <<= 1;
  std::vector<std::complex<double>> a(n), b(n);
  std::copy(input.begin(), input.end(), a.begin());
  std::copy(output.begin(), output.end(), b.begin());
  complex_fft(a, false);
  complex_fft(b, false);
  // Cross spectrum, band-passed with raised-cosine edges: its inverse is the
  // correlation of the band-passed signals.
  const double edge = 0.1 * (high_hz - low_hz);
  for (size_t k = 0; k < n; ++k) {
    // Bins above n / 2 are the negative frequencies; giving both mirror bins the same weight keeps
    // the correlation of real signals real.
    const double f = rate * static_cast<double>(std::min(k, n - k)) / static_cast<double>(n);
    double weight = 0.0;
    if (f >= low_hz && f <= high_hz) {
      const double inside = std::min(f - low_hz, high_hz - f);
      weight = inside >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * inside / edge);
    }
    a[k] = std::conj(a[k]) * b[k] * weight;
  }
  complex_fft(a, true);
  // Negative lags sit at the end of the circular result: lag -3 reads index n - 3.
  auto at = [&](int lag) { return a[(static_cast<size_t>(lag) + n) % n].real(); };
  int best = 0;
  for (int lag = -max_lag; lag <= max_lag; ++lag)
    if (at(lag) > at(best)) best = lag;
  const double left = at(best - 1), middle = at(best), right = at(best + 1);
  const double curvature = left - 2.0 * middle + right;
  // Vertex of the parabola through the three points: 2, 4, 3 give curvature -3 and offset 0.5 * (2
  // - 3) / -3 = 0.17. Without a downward curve there is no vertex to find, and the whole lag
  // stands.
  const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
  return best + std::clamp(offset, -0.5, 0.5);
}

BandGroupDelay band_group_delay(const std::vector<double>& input, const std::vector<double>& output, double rate,
                                double low_hz, double high_hz, const PhaseLag& intended, int segment) {
  const size_t length = std::min(input.size(), output.size());
  const size_t n = static_cast<size_t>(segment);
  const size_t hop = n / 2;
  std::vector<std::complex<double>> cross(n / 2 + 1);
  std::vector<double> input_power(n / 2 + 1), output_power(n / 2 + 1);
  std::vector<std::complex<double>> a(n), b(n);
  for (size_t start = 0; start + n <= length; start += hop) {
    for (size_t i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
      a[i] = input[start + i] * window;
      b[i] = output[start + i] * window;
    }
    complex_fft(a, false);
    complex_fft(b, false);
    for (size_t k = 0; k <= n / 2; ++k) {
      cross[k] += std::conj(a[k]) * b[k];
      input_power[k] += std::norm(a[k]);
      output_power[k] += std::norm(b[k]);
    }
  }
  // Weighted least-squares line through the unwrapped residual phase
  // against the angular frequency (radians per sample).
  const size_t first = static_cast<size_t>(std::ceil(low_hz * n / rate));
  // At 44100 Hz with 4096-sample segments, 1000 to 2000 Hz covers bins 93 to 185.
  const size_t last = std::min(static_cast<size_t>(std::floor(high_hz * n / rate)), n / 2);
  double sum_w = 0.0, sum_x = 0.0, sum_y = 0.0, sum_xx = 0.0, sum_xy = 0.0;
  double coherence_sum = 0.0, energy_sum = 0.0;
  bool started = false;
  double previous = 0.0, unwrapped = 0.0;
  for (size_t k = first; k <= last; ++k) {
    const double denominator = input_power[k] * output_power[k];
    const double coherence = denominator > 0.0 ? std::norm(cross[k]) / denominator : 0.0;
    // Summed before the skip below, so that incoherent bins pull the reported coherence down
    // though they take no part in the fit.
    coherence_sum += coherence * input_power[k];
    energy_sum += input_power[k];
    if (coherence < 0.1) continue;
    const double phase = std::arg(cross[k]) + intended(static_cast<double>(k) * rate / static_cast<double>(n));
    // Takes the step from the last kept bin the short way round: from 3.0 to -3.0 the raw step of
    // -6.0 becomes 0.28, so the line gets no jump of a whole turn.
    unwrapped = started ? unwrapped + std::remainder(phase - previous, 2.0 * std::numbers::pi) : phase;
    previous = phase;
    started = true;
    const double w = std::abs(cross[k]);
    const double x = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    sum_w += w;
    sum_x += w * x;
    sum_y += w * unwrapped;
    sum_xx += w * x * x;
    sum_xy += w * x * unwrapped;
  }
  BandGroupDelay result;
  result.coherence = energy_sum > 0.0 ? coherence_sum / energy_sum : 0.0;
  // A slope needs bins at two frequencies; with none kept this is zero and the lag is reported as
  // 0.
  const double spread = sum_w * sum_xx - sum_x * sum_x;
  // A lag of d samples turns the phase by -d radians per radian of frequency.
  result.samples = spread > 0.0 ? -(sum_w * sum_xy - sum_x * sum_y) / spread : 0.0;
  return result;
}

}  // namespace kalvora::test
