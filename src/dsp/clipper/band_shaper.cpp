/*
 * Filters run here by weighting FFT bins: corner frequencies become bin numbers, the bins are
 * scaled or zeroed along linear flanks, and an inverse transform mostly brings the frame back to
 * samples. The in-place routines share band_pass_bins, while the extracting ones leave their
 * source spectrum intact and go through extract_trapezoid. All of them depend on the length, rate
 * and work buffer last given to set_geometry. move_highs and two_band_safety_clip also write
 * member scratch, so one instance cannot run them concurrently.
 */
#include "dsp/clipper/band_shaper.h"

#include <algorithm>

#include "stage/float_index.h"

namespace kalvora {
namespace {

void scale_bin(float* x, int k, float g) {
  x[2 * k] *= g;
  x[2 * k + 1] *= g;
}

// An end below the start is a no-op, which callers rely on when they pass l - 1 with l = 0.
void zero_bins(float* x, int from, int to_inclusive) {
  for (int k = from; k <= to_inclusive; ++k) {
    x[2 * k] = 0.0f;
    x[2 * k + 1] = 0.0f;
  }
}

}  // namespace

BandShaper::BandShaper()
    : scratch_((1 << kMaxOrder) + 2, 0.0f),
      spectrum_((1 << kMaxOrder) + 2, 0.0f),
      bass_((1 << kMaxOrder) + 2, 0.0f) {
  set_geometry(kMaxOrder, 44100.0f, nullptr);
}

void BandShaper::set_geometry(int order, float fs, uint8_t* fft_work) {
  // Clamping before the shift keeps N at 4096 or less, so the scratch allocated in the constructor
  // always fits.
  order_ = std::clamp(order, 2, kMaxOrder);
  n_ = 1 << order_;
  fs_ = fs;
  fft_work_ = fft_work;
}

int BandShaper::bin_of_frequency(float hz) const {
  const int nyquist = n_ / 2;
  // Callers pass -1 to mean "no falling flank", so this must map to the top of the spectrum, not
  // to DC.
  if (hz < 0.0f) return nyquist;
  // Not-a-number and out-of-range products land on the Nyquist bin.
  return float_index(hz * static_cast<float>(n_) / fs_, 0, nyquist, nyquist);
}

bool BandShaper::band_pass_bins(float* x, float f1, float f2, float f3, float f4) const {
  const int nyquist = n_ / 2;
  const int k1 = bin_of_frequency(f1);
  int k2 = bin_of_frequency(f2);
  const int k3 = bin_of_frequency(f3);
  const int k4 = bin_of_frequency(f4);
  // A flank from bin 0 to bin 1 would give DC the weight 0; collapsing it lets DC pass whole.
  if (k1 == 0 && k2 == 1) k2 = 0;
  const bool dc_only = k2 == 0 && k4 == 1;
  if (k1 > 0) zero_bins(x, 0, k1 - 1);
  if (k1 < k2) {
    // With k1 = 4 and k2 = 8 the step is 1/5: bins 4 to 7 get 0, 0.2, 0.4 and 0.6, and bin 8
    // passes at 1.
    const float step = 1.0f / static_cast<float>(k2 - k1 + 1);
    for (int i = 0; i < k2 - k1; ++i) scale_bin(x, k1 + i, static_cast<float>(i) * step);
  }
  if (k3 < k4) {
    const float step = 1.0f / static_cast<float>(k4 - k3 + 1);
    for (int i = 0; i < k4 - k3; ++i) scale_bin(x, k3 + i, 1.0f - static_cast<float>(i) * step);
  }
  if (k4 <= nyquist) zero_bins(x, k4, nyquist);
  return dc_only;
}

void BandShaper::band_pass_in_place(float* x, float f1, float f2, float f3, float f4) const {
  fft_forward_in_place(x, spec(), fft_work_);
  band_pass_bins(x, f1, f2, f3, f4);
  fft_inverse_in_place(x, spec(), fft_work_);
}

bool BandShaper::low_pass_to(const float* src, float* dst, float f_pass, float f_stop) const {
  fft_forward(src, dst, spec(), fft_work_);
  const bool dc_only = band_pass_bins(dst, 0.0f, 0.0f, f_pass, f_stop);
  fft_inverse_in_place(dst, spec(), fft_work_);
  return dc_only;
}

void BandShaper::move_highs(float* lows, float* highs, float f_lo, float f_hi) {
  float* h = scratch_.data();
  fft_forward(lows, h, spec(), fft_work_);
  // A flank ending at bin 0 or 1 has no room to rise, so everything below Nyquist, DC included, is
  // moved instead.
  if (bin_of_frequency(f_hi) >= 2) {
    band_pass_bins(h, f_lo, f_hi, -1.0f, -1.0f);
  } else {
    band_pass_bins(h, 0.0f, 0.0f, -1.0f, -1.0f);
  }
  fft_inverse_in_place(h, spec(), fft_work_);
  for (int i = 0; i < n_; ++i) {
    lows[i] -= h[i];
    highs[i] += h[i];
  }
}

void BandShaper::extract_trapezoid(const float* spectrum, float* out, int l, int m, int o, int t,
                                   float tail_weight) const {
  const int nyquist = n_ / 2;
  auto put = [&](int k, float w) {
    out[2 * k] = spectrum[2 * k] * w;
    out[2 * k + 1] = spectrum[2 * k + 1] * w;
  };
  // The five ranges join end to end, so every bin of out is written and it needs no clearing
  // beforehand.
  zero_bins(out, 0, l - 1);
  if (l < m) {
    const float step = 1.0f / static_cast<float>(m - l + 1);
    for (int k = l; k < m; ++k) put(k, static_cast<float>(k - l) * step);
  }
  for (int k = m; k < o; ++k) put(k, 1.0f);
  if (o < t) {
    // With o = 10, t = 14 and a tail of 0.5 the step is 0.1: weights 1, 0.9, 0.8, 0.7, then 0.5
    // from bin 14.
    const float step = (1.0f - tail_weight) / static_cast<float>(t - o + 1);
    for (int k = o; k < t; ++k) put(k, 1.0f - static_cast<float>(k - o) * step);
  }
  // A tail of 0 is written as zeros, not as products that keep a NaN.
  if (tail_weight == 0.0f) {
    zero_bins(out, t, nyquist);
  } else {
    for (int k = t; k <= nyquist; ++k) put(k, tail_weight);
  }
  fft_inverse_in_place(out, spec(), fft_work_);
}

void BandShaper::extract_band(const float* spectrum, float* out, float f1, float f2, float f3, float f4) const {
  extract_trapezoid(spectrum, out, bin_of_frequency(f1), bin_of_frequency(f2), bin_of_frequency(f3),
                    bin_of_frequency(f4), 0.0f);
}

void BandShaper::extract_mids_scaled_highs(const float* spectrum, float* out, float highs_weight) const {
  extract_trapezoid(spectrum, out, bin_of_frequency(400.0f), bin_of_frequency(600.0f), bin_of_frequency(5000.0f),
                    bin_of_frequency(6000.0f), highs_weight);
}

void BandShaper::weight_band(float* spectrum, float f1) const {
  const int l = bin_of_frequency(f1);
  const int m = bin_of_frequency(1000.0f);
  zero_bins(spectrum, 0, l - 1);
  if (l < m) {
    const float step = 1.0f / static_cast<float>(m - l + 1);
    for (int k = l; k < m; ++k) scale_bin(spectrum, k, static_cast<float>(k - l) * step);
  }
  zero_bins(spectrum, n_ / 2, n_ / 2);
}

void BandShaper::two_band_safety_clip(float* x, const float* w) {
  float* work = spectrum_.data();
  float* b = bass_.data();
  fft_forward(x, work, spec(), fft_work_);
  extract_band(work, b, 0.0f, 0.0f, 125.0f, 300.0f);
  for (int j = 0; j < n_; ++j) {
    // The rest is the input minus the bass, so the bands add back to x where neither clips. With w
    // = 1, x = 50000 and a bass of 30000, the rest stays 20000, the bass becomes 24000 and the sum
    // is 44000.
    const float rest = std::max(-30000.0f * w[j], std::min(30000.0f * w[j], x[j] - b[j]));
    const float bass = std::max(-24000.0f * w[j], std::min(24000.0f * w[j], b[j]));
    x[j] = rest + bass;
  }
}

}  // namespace kalvora
