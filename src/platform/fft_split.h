#pragma once
// A real transform of even length N through a complex one of N/2 points: the
// real samples are read as N/2 complex pairs, and one pass over the spectrum
// splits (forward) or joins (inverse) the even and odd halves. FFTW's complex
// transforms use its vector codelets throughout, its real ones do not, so this
// takes about half the time of its real plans at the lengths the chain uses.

#include <cstdint>
#include <vector>

namespace kalvora {

class SplitTwiddles {
 public:
  // `length` is N, even and at least 16.
  explicit SplitTwiddles(int length);

  // `source` holds the N/2-point forward transform of the pairs
  // (x[2n], x[2n + 1]) in N floats; `destination` receives the packed real
  // spectrum of x, N + 2 floats. The two may be the same array.
  void split(const float* source, float* destination) const;

  // Packed real spectrum (N + 2 floats) into the N/2 complex values whose
  // backward transform gives the pairs of x; `scale` (a power of two, so that
  // it rounds nowhere) is applied on the way. `source` and `destination` may be
  // the same array.
  void join(const float* source, float* destination, float scale) const;

  // join of a spectrum whose bins from `live_bins` on are zero (a shorter
  // spectrum padded out): those bins are not read, and the result has the
  // bits join gives the zero-filled spectrum. False, with nothing written,
  // unless 1 <= live_bins <= N/4 + 1.
  bool join_padded(const float* source, float* destination, float scale, int live_bins) const;

 private:
  int half_;  // N/2 complex points
  // e^(-2 pi i k / N) for k = 0 .. N/4
  std::vector<float> cos_;
  std::vector<float> sin_;
  // The same in the lane order of the eight-bin kernel
  std::vector<float> wide_cos_;
  std::vector<float> wide_sin_;
};

}  // namespace kalvora
