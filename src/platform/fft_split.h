#pragma once
// A real transform of even length N through a complex one of N/2 points: the
// real samples are read as N/2 complex pairs, and one pass over the spectrum
// splits (forward) or joins (inverse) the even and odd halves. FFTW's complex
// transforms use its vector codelets throughout, its real ones do not, so this
// takes about half the time of its real plans at the lengths the chain uses.

#include <cstdint>
#include <vector>

#include "platform/fft_split_kernels.h"
#include "platform/vector_width.h"

namespace kalvora {

class SplitTwiddles {
 public:
  // `length` is N, even and at least 16.
  explicit SplitTwiddles(int length);

  // `source` holds the N/2-point forward transform of the pairs
  // (x[2n], x[2n + 1]) in N floats; `destination` receives the packed real
  // spectrum of x, N + 2 floats. The two may be the same array.
  void split(const float* source, float* destination) const;
  // split's bins 0 .. bins - 1 (floats 0 .. 2 bins - 1), bit for bit, for a
  // caller that reads no further; the floats past them hold nothing defined.
  // Counts up to N/4 + 1 take that share of the pass, more the whole pass;
  // below 1 nothing is written.
  void split_low(const float* source, float* destination, int bins) const;

  // Packed real spectrum (N + 2 floats) into the N/2 complex values whose
  // backward transform gives the pairs of x; `scale` (a power of two, so that
  // it rounds nowhere) is applied on the way. `source` and `destination` may be
  // the same array.
  void join(const float* source, float* destination, float scale) const;

  // join of a spectrum whose bins from `live_bins` on are zero (a shorter
  // spectrum padded out): those bins are not read, and the result has the
  // bits join gives the zero-filled spectrum. False, with nothing written,
  // unless 1 <= live_bins <= N/2 + 1.
  bool join_padded(const float* source, float* destination, float scale, int live_bins) const;

  // split, `change` on every bin of the packed spectrum, then join with
  // `scale`, in one pass: the bits of the three passes run apart, without the
  // packed spectrum ever stored. `change(re, im)` changes each bin on its own,
  // alike whichever bins share its lanes, for re and im of type float,
  // __m128 and (under the attributes [[gnu::target("avx")]] and
  // [[gnu::target("avx512f")]]) __m256 and __m512. A change with a member
  // `bool change_clearing(__m256& re, __m256& im)`, which changes the lanes
  // as `change` does and tells whether it left every one +0, has the eight-bin
  // steps whose both sides it cleared stored as +0 without the join (the
  // bits the join gives them). `source` (N floats) and `destination`
  // (N floats) may be the same array.
  template <class BinChange>
  void split_change_join(const float* source, float* destination, float scale, const BinChange& change) const;

  // The same for a change that reads a table laid out as the packed spectrum
  // (N + 2 floats), one value per float of a bin: `change(re, im, table_re,
  // table_im)`. A change with a member `dc(re, im, table_re, table_im)` has
  // the DC bin changed by that instead.
  template <class BinChange>
  void split_change_join(const float* source, float* destination, float scale, const BinChange& change,
                         const float* table) const;

  int length() const { return 2 * half_; }

 private:
  template <bool kTable, class BinChange>
  void change_pass(const float* source, float* destination, float scale, const BinChange& change,
                   const float* table) const;

  int half_;  // N/2 complex points
  // e^(-2 pi i k / N) for k = 0 .. N/4
  std::vector<float> cos_;
  std::vector<float> sin_;
  // The same in the lane order of the eight-bin kernel
  std::vector<float> wide_cos_;
  std::vector<float> wide_sin_;
};

template <bool kTable, class BinChange>
void SplitTwiddles::change_pass(const float* x, float* z, float scale, const BinChange& change,
                                const float* table) const {
  const int h = half_;
  // Bins 0, N/4 and N/2, which the pairs' kernels leave alone, as split
  // makes them.
  float dc_re = x[0] + x[1];
  float dc_im = 0.0f;
  float nyquist_re = x[0] - x[1];
  float nyquist_im = 0.0f;
  float middle_re = x[h];
  float middle_im = -x[h + 1];
  int k = 1;
#if defined(__x86_64__) || defined(__i386__)
  const int width = vector_width();
  if (width >= 512) {
    k = fft_split_kernels::change_avx512<kTable>(x, z, h, cos_.data(), sin_.data(), scale, change, table);
    k = fft_split_kernels::change_tail_avx512<kTable>(x, z, h, k, cos_.data(), sin_.data(), scale, change, table);
  }
  if (width >= 256) {
    k = fft_split_kernels::change_avx<kTable>(x, z, h, k, wide_cos_.data(), wide_sin_.data(), scale, change, table);
    k = fft_split_kernels::change_tail_avx<kTable>(x, z, h, k, cos_.data(), sin_.data(), scale, change, table);
  }
#endif
  fft_split_kernels::change_baseline<kTable>(x, z, h, k, cos_.data(), sin_.data(), scale, change, table);
  if constexpr (kTable) {
    if constexpr (requires { change.dc(dc_re, dc_im, table[0], table[1]); }) {
      change.dc(dc_re, dc_im, table[0], table[1]);
    } else {
      change(dc_re, dc_im, table[0], table[1]);
    }
    change(nyquist_re, nyquist_im, table[2 * h], table[2 * h + 1]);
    change(middle_re, middle_im, table[h], table[h + 1]);
  } else {
    change(dc_re, dc_im);
    change(nyquist_re, nyquist_im);
    change(middle_re, middle_im);
  }
  z[0] = (dc_re + nyquist_re) * scale;
  z[1] = (dc_re - nyquist_re) * scale;
  z[h] = (middle_re + middle_re) * scale;
  z[h + 1] = -(middle_im + middle_im) * scale;
}

template <class BinChange>
void SplitTwiddles::split_change_join(const float* source, float* destination, float scale,
                                      const BinChange& change) const {
  change_pass<false>(source, destination, scale, change, nullptr);
}

template <class BinChange>
void SplitTwiddles::split_change_join(const float* source, float* destination, float scale, const BinChange& change,
                                      const float* table) const {
  change_pass<true>(source, destination, scale, change, table);
}

}  // namespace kalvora
