/*
 * Recovers left and right from a stereo multiplex and measures the amplitude of single tones. The
 * pilot is measured first, because its phase sets the carrier that brings the difference signal
 * down to audio. Sum and difference then pass the same low-pass and are added and subtracted to
 * give the channels. Nothing is kept between calls.
 */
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
  // The gain is 1 up to 15000 Hz, 0.5 at 15500 and 0 from 16000, so the 19 kHz pilot is removed as
  // well.
  return fft_filter(x, rate, [](double f) { return std::clamp((kAudioTop + kTaper - f) / kTaper, 0.0, 1.0); });
}

}  // namespace

double tone_amplitude(const std::vector<double>& x, double rate, double hz, size_t begin, size_t end) {
  // An `end` past the data is cut to its length, and an empty range gives 0.
  end = std::min(end, x.size());
  if (end <= begin) return 0.0;
  // A sine of amplitude A correlates to A/2 per sample, hence the factor 2.
  return 2.0 * std::abs(tone_correlation(x, rate, hz, begin, end)) / static_cast<double>(end - begin);
}

StereoDecoded decode_stereo(const std::vector<double>& multiplex, double rate, size_t skip) {
  StereoDecoded d;
  const double w = 2.0 * std::numbers::pi * kPilotHz / rate;
  const std::complex<double> pilot = tone_correlation(multiplex, rate, kPilotHz, skip, multiplex.size());
  // At least 1, so that skipping the whole signal does not divide by zero.
  const size_t count = multiplex.size() > skip ? multiplex.size() - skip : 1;
  d.pilot = 2.0 * std::abs(pilot) / static_cast<double>(count);
  d.pilot_phase = std::arg(pilot);
  // Multiplying by 2 sin(2 phi) turns the difference term into (L - R) / 2 plus a copy around 76
  // kHz, which the low-pass removes.
  std::vector<double> difference(multiplex.size());
  for (size_t n = 0; n < multiplex.size(); ++n)
    difference[n] = 2.0 * multiplex[n] * std::sin(2.0 * (w * static_cast<double>(n) + d.pilot_phase));
  const std::vector<double> sum = lowpass(multiplex, rate);
  difference = lowpass(difference, rate);
  d.left.resize(multiplex.size());
  d.right.resize(multiplex.size());
  for (size_t n = 0; n < multiplex.size(); ++n) {
    // With L = 1 and R = 0 both signals are 0.5, which gives 1 on the left and 0 on the right.
    d.left[n] = sum[n] + difference[n];
    d.right[n] = sum[n] - difference[n];
  }
  return d;
}

std::vector<double> channel_of(const std::vector<float>& interleaved, int channel) {
  // `channel` must be 0 or 1; an unpaired last word is dropped.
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
