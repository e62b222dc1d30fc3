#include "support/stereo_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "support/reference_fft.h"

namespace kalvora::test {

namespace {

constexpr double kPilotHz = 19000.0;
// The audio band, passed flat up to 15 kHz and tapered to zero over 1 kHz.
constexpr double kAudioTop = 15000.0;
constexpr double kTaper = 1000.0;

std::vector<double> lowpass(const std::vector<double>& x, double rate) {
  size_t n = 1;
  while (n < x.size()) n <<= 1;
  std::vector<std::complex<double>> spectrum(n);
  std::copy(x.begin(), x.end(), spectrum.begin());
  complex_fft(spectrum, false);
  for (size_t k = 0; k < n; ++k) {
    const double f = rate * static_cast<double>(std::min(k, n - k)) / static_cast<double>(n);
    const double weight = std::clamp((kAudioTop + kTaper - f) / kTaper, 0.0, 1.0);
    spectrum[k] *= weight / static_cast<double>(n);
  }
  complex_fft(spectrum, true);
  std::vector<double> y(x.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = spectrum[i].real();
  return y;
}

}  // namespace

double tone_amplitude(const std::vector<double>& x, double rate, double hz, size_t begin, size_t end) {
  end = std::min(end, x.size());
  if (end <= begin) return 0.0;
  double in_phase = 0.0;
  double quadrature = 0.0;
  const double w = 2.0 * std::numbers::pi * hz / rate;
  for (size_t n = begin; n < end; ++n) {
    in_phase += x[n] * std::sin(w * static_cast<double>(n));
    quadrature += x[n] * std::cos(w * static_cast<double>(n));
  }
  return 2.0 * std::hypot(in_phase, quadrature) / static_cast<double>(end - begin);
}

StereoDecoded decode_stereo(const std::vector<double>& multiplex, double rate, size_t skip) {
  StereoDecoded d;
  double in_phase = 0.0;
  double quadrature = 0.0;
  const double w = 2.0 * std::numbers::pi * kPilotHz / rate;
  for (size_t n = skip; n < multiplex.size(); ++n) {
    in_phase += multiplex[n] * std::sin(w * static_cast<double>(n));
    quadrature += multiplex[n] * std::cos(w * static_cast<double>(n));
  }
  const size_t count = multiplex.size() > skip ? multiplex.size() - skip : 1;
  d.pilot = 2.0 * std::hypot(in_phase, quadrature) / static_cast<double>(count);
  d.pilot_phase = std::atan2(quadrature, in_phase);
  std::vector<double> difference(multiplex.size());
  for (size_t n = 0; n < multiplex.size(); ++n)
    difference[n] = 2.0 * multiplex[n] * std::sin(2.0 * (w * static_cast<double>(n) + d.pilot_phase));
  const std::vector<double> sum = lowpass(multiplex, rate);
  difference = lowpass(difference, rate);
  d.left.resize(multiplex.size());
  d.right.resize(multiplex.size());
  for (size_t n = 0; n < multiplex.size(); ++n) {
    d.left[n] = sum[n] + difference[n];
    d.right[n] = sum[n] - difference[n];
  }
  return d;
}

std::vector<double> channel_of(const std::vector<float>& interleaved, int channel) {
  std::vector<double> x(interleaved.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = interleaved[2 * i + static_cast<size_t>(channel)];
  return x;
}

std::vector<double> channel_of(const std::vector<int16_t>& interleaved, int channel) {
  std::vector<double> x(interleaved.size() / 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = interleaved[2 * i + static_cast<size_t>(channel)];
  return x;
}

}  // namespace kalvora::test
