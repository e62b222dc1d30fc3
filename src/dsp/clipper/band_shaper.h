#pragma once
// Every band split of the clipper: a trapezoid of FFT-bin weights with linear
// flanks, applied to one channel's N-point frames (N = 2^order). Owns its
// scratch spectra, sized for the largest frame at construction.

#include <cstdint>
#include <vector>

#include "platform/fft.h"

namespace kalvora {

class BandShaper {
 public:
  static constexpr int kMaxOrder = 12;

  BandShaper();

  // Order is clamped to 2 .. kMaxOrder; fs is the channel's sample rate.
  void set_geometry(int order, float fs, uint8_t* fft_work);
  int size() const { return n_; }

  // trunc(hz x N / fs) capped at N/2; a negative frequency means N/2.
  int bin_of_frequency(float hz) const;

  // Weights the CCS spectrum x by a trapezoid rising from f1 to f2 and falling
  // from f3 to f4 (f3 = f4 = -1: no falling flank, only Nyquist is cleared).
  // True when nothing but DC can pass.
  bool band_pass_bins(float* x, float f1, float f2, float f3, float f4) const;
  // The same on a time frame of N + 2 floats, in place.
  void band_pass_in_place(float* x, float f1, float f2, float f3, float f4) const;
  // dst (N + 2 floats) := src low-passed with a falling flank from f_pass to f_stop.
  bool low_pass_to(const float* src, float* dst, float f_pass, float f_stop) const;
  // Moves everything above a rising flank from f_lo to f_hi from lows into
  // highs (added); lows + highs is kept.
  void move_highs(float* lows, float* highs, float f_lo, float f_hi);

  // out (N + 2 floats) := the time signal of the band of the read-only
  // spectrum between the flanks f1..f2 and f3..f4.
  void extract_band(const float* spectrum, float* out, float f1, float f2, float f3, float f4) const;
  // The mids (400-600 to 5000-6000 Hz) with the highs kept at highs_weight.
  void extract_mids_scaled_highs(const float* spectrum, float* out, float highs_weight) const;

  // Weights the spectrum in place with a rising edge from f1 to 1 kHz; below
  // f1 and the Nyquist bin are cleared. No inverse transform.
  void weight_band(float* spectrum, float f1) const;

  // Clips the bass below 125-300 Hz at 24000 x w and the rest at 30000 x w
  // separately and adds them; x is N samples, w the clip envelope.
  void two_band_safety_clip(float* x, const float* w);

 private:
  // Bins below l are zero, l..m rise, m..o pass, o..t fall from 1 towards
  // tail_weight, and from t up the tail weight holds; then back to samples.
  void extract_trapezoid(const float* spectrum, float* out, int l, int m, int o, int t, float tail_weight) const;
  const FftSpec* spec() const { return fft_spec(order_); }

  int order_ = 0;
  int n_ = 0;
  float fs_ = 44100.0f;
  uint8_t* fft_work_ = nullptr;
  std::vector<float> scratch_;       // move_highs
  std::vector<float> spectrum_;      // safety clip spectrum
  std::vector<float> bass_;          // safety clip bass band
};

}  // namespace kalvora
