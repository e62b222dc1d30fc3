/*
 * Turns left and right into an FM composite and back, with the quadrature signal as shared state
 * between the steps. modulate() writes the composite over the left channel; demodulate() reverses
 * it and can derive the quadrature signal, which modulate() adds again in an asymmetric
 * double-sideband run. clear_block() starts a block, and finish_block_output() ends it by framing
 * the quadrature signal and saving its tail for the next block. Split runs use separate scratch
 * per half and write separate ranges of the shared signal.
 */
#include "fm/composite_modem.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/fft.h"
#include "platform/vector_width.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kalvora {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Eight samples a step of the plain loops below, each lane with the plain
// loop's float steps in its order; they return where the plain loop goes on.
[[gnu::target("avx")]] int modulate_both_avx(float* u, const float* v, const float* q, const CompositeTables& t,
                                             int begin, int end) {
  // Starts at the part's begin, not at an aligned address, hence the unaligned loads and stores.
  // Up to seven samples remain for the caller's plain loop.
  int m = begin;
  for (; m + 8 <= end; m += 8) {
    const __m256 l = _mm256_loadu_ps(u + m);
    const __m256 r = _mm256_loadu_ps(v + m);
    __m256 c = _mm256_add_ps(_mm256_add_ps(l, r), _mm256_mul_ps(_mm256_sub_ps(l, r), _mm256_loadu_ps(t.subcarrier + m)));
    if (q) c = _mm256_add_ps(c, _mm256_mul_ps(_mm256_loadu_ps(q + m), _mm256_loadu_ps(t.quadrature + m)));
    _mm256_storeu_ps(u + m, _mm256_add_ps(c, _mm256_loadu_ps(t.added + m)));
  }
  return m;
}

[[gnu::target("avx")]] int demodulate_avx(float* u, float* v, float* q, const CompositeTables& t, int begin,
                                          int end) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 two = _mm256_set1_ps(2.0f);
  int m = begin;
  for (; m + 8 <= end; m += 8) {
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(u + m), _mm256_loadu_ps(t.added + m));
    const __m256 a = _mm256_mul_ps(d, half);
    const __m256 b = _mm256_mul_ps(_mm256_loadu_ps(t.subcarrier + m), d);
    _mm256_storeu_ps(u + m, _mm256_add_ps(a, b));
    _mm256_storeu_ps(v + m, _mm256_sub_ps(a, b));
    if (q) _mm256_storeu_ps(q + m, _mm256_mul_ps(_mm256_mul_ps(two, d), _mm256_loadu_ps(t.quadrature + m)));
  }
  return m;
}
#endif

// u := (l + r) + (l - r) S (+ q Q with a quadrature signal) + P.
void modulate_both(float* u, const float* v, const float* q, const CompositeTables& t, int begin, int end) {
  // The vector loop returns the first index it did not handle, and the plain loop carries on from
  // there; without AVX that is the whole range.
  int m = begin;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) m = modulate_both_avx(u, v, q, t, begin, end);
#endif
  if (q) {
    for (; m < end; ++m) {
      const float l = u[m];
      const float r = v[m];
      u[m] = ((l + r) + (l - r) * t.subcarrier[m]) + q[m] * t.quadrature[m] + t.added[m];
    }
  } else {
    for (; m < end; ++m) {
      const float l = u[m];
      const float r = v[m];
      u[m] = ((l + r) + (l - r) * t.subcarrier[m]) + t.added[m];
    }
  }
}

// Left into u and right into v from the composite in u, and with q the
// quadrature signal.
void demodulate_both(float* u, float* v, float* q, const CompositeTables& t, int begin, int end) {
  int m = begin;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 256) m = demodulate_avx(u, v, q, t, begin, end);
#endif
  // The products recover the channels only on average, and the high-frequency rest stays in. With
  // left 3, right 1, nothing added and S running 0, 1, 0, -1, the composite is 4, 6, 4, 2; the
  // left results 2, 9, 2, -1 average 3 and the right results 2, -3, 2, 3 average 1.
  for (; m < end; ++m) {
    const float d = u[m] - t.added[m];
    u[m] = d * 0.5f + t.subcarrier[m] * d;
    v[m] = d * 0.5f - t.subcarrier[m] * d;
    if (q) q[m] = 2.0f * d * t.quadrature[m];
  }
}

// A part's transform: its length and FFT order.
struct PartTransform {
  int offset;
  int length;
  int order;
};

// A half has half the samples, so its order is one less: a block of order 14 gives halves of 8192
// samples at order 13. The offset applies to block-long arrays; scratch buffers start at 0.
PartTransform part_transform(BlockPart part, const CompositeGeometry& g) {
  const int order = std::clamp(g.order, 2, CompositeModem::kMaxOrder);
  const int n = 1 << order;
  const SampleRange r = part_range(part, n);
  return {r.begin, r.end - r.begin, part == BlockPart::whole ? order : order - 1};
}

// True when every value is 0 (of either sign): their magnitude bits OR to 0.
bool all_zero(const float* x, int n) {
  constexpr int kChunk = 256;
  for (int begin = 0; begin < n; begin += kChunk) {
    const int end = std::min(begin + kChunk, n);
    uint32_t bits = 0;
    // Masking the sign bit makes -0.0 count as zero, while NaN keeps bits set and counts as
    // signal. The test for an early exit comes once per chunk, which keeps the inner loop free of
    // branches.
    for (int m = begin; m < end; ++m) bits |= std::bit_cast<uint32_t>(x[m]) & 0x7fffffffu;
    if (bits != 0) return false;
  }
  return true;
}

}  // namespace

// Transform buffers have two floats more than the block because a real FFT of n samples yields n /
// 2 + 1 complex bins.
CompositeModem::CompositeModem()
    : table_storage_(3 * static_cast<size_t>(kMaxLength)),
      quadrature_(kMaxLength),
      spectrum_{ZeroedFloats(kMaxLength + 2), ZeroedFloats(kMaxLength + 2)},
      hilbert_left_{ZeroedFloats(kMaxLength + 2), ZeroedFloats(kMaxLength + 2)},
      hilbert_right_{ZeroedFloats(kMaxLength + 2), ZeroedFloats(kMaxLength + 2)},
      carry_(kMaxLength),
      output_(kMaxLength) {}

CompositeTables CompositeModem::whole_tables() {
  float* base = table_storage_.data();
  return {base, base + kMaxLength, base + 2 * kMaxLength};
}

CompositeTables CompositeModem::split_tables() { return whole_tables(); }

CompositeTables CompositeModem::tables_for(BlockPart part) {
  return part == BlockPart::whole ? whole_tables() : split_tables();
}

// The halves of a split block run on two threads; the first half always runs
// with the second, so only it sets the shared mark.
void CompositeModem::mark_quadrature(BlockPart part) {
  if (part != BlockPart::second_half) quadrature_mark_ = true;
}

// The carry is left alone: it holds the previous block's tail, which finish_block_output() still
// needs.
void CompositeModem::clear_block() {
  std::fill(quadrature_.begin(), quadrature_.end(), 0.0f);
  quadrature_mark_ = false;
}

// Reads src at the part's offset but writes dst from index 0, so callers index the result with m -
// begin. Without a transform for the order, dst stays as it was.
void CompositeModem::hilbert(BlockPart part, const float* src, float* dst, const CompositeGeometry& geometry) {
  const PartTransform t = part_transform(part, geometry);
  const FftSpec* spec = fft_spec(t.order);
  if (!spec) return;
  fft_forward(src + t.offset, dst, spec, nullptr);
  // Every bin below Nyquist turned by -90 degrees: (re, im) -> (im, -re).
  for (int k = 0; k < t.length / 2; ++k) {
    const float re = dst[2 * k];
    dst[2 * k] = dst[2 * k + 1];
    dst[2 * k + 1] = -re;
  }
  fft_inverse_in_place(dst, spec, nullptr);
}

// Composes in place, so left is lost afterwards while right is only read. The quadrature signal
// takes part in the double-sideband case alone; the other two ignore the asymmetry flag.
void CompositeModem::modulate(BlockPart part, float* u, const float* v, const CompositeGeometry& geometry,
                              bool asymmetry, CompositeSideband sideband, SidebandFilter filter,
                              void* filter_owner) {
  const PartTransform t = part_transform(part, geometry);
  const CompositeTables tab = tables_for(part);
  const int begin = t.offset;
  const int end = t.offset + t.length;
  switch (sideband) {
    case CompositeSideband::both:
      if (asymmetry) mark_quadrature(part);
      modulate_both(u, v, asymmetry ? quadrature_.data() : nullptr, tab, begin, end);
      break;
    case CompositeSideband::hilbert: {
      // The halves run at the same time, each with buffers of its own.
      float* hl = hilbert_left_[slot(part)].data();
      float* hr = hilbert_right_[slot(part)].data();
      // Both transforms must finish before the loop below overwrites u, which is still the left
      // channel here.
      hilbert(part, u, hl, geometry);
      hilbert(part, v, hr, geometry);
      for (int m = begin; m < end; ++m) {
        const float l = u[m];
        const float r = v[m];
        // Subtracting the product of the turned difference and Q cancels one sideband. With a
        // difference of cos a, S = sin b and Q = cos b, the two products leave sin(b - a) only.
        u[m] = ((l + r) + (l - r) * tab.subcarrier[m]) - (hl[m - begin] - hr[m - begin]) * tab.quadrature[m] +
               tab.added[m];
      }
      break;
    }
    case CompositeSideband::filtered:
      for (int m = begin; m < end; ++m) {
        const float l = u[m];
        const float r = v[m];
        u[m] = (l + r) + (l - r) * tab.subcarrier[m];
      }
      // The filter receives the whole block's pointer and length and finds its half from the part.
      if (filter) filter(filter_owner, part, u, 1 << std::clamp(geometry.order, 2, kMaxOrder));
      // Added after the filter so that the pilot and its companions keep their level and phase.
      for (int m = begin; m < end; ++m) u[m] += tab.added[m];
      break;
  }
}

// With quadrature_only u and v stay unchanged, so a caller can refresh the quadrature signal
// without losing the composite. The order matters: derive, low-pass, limit, low-pass again.
void CompositeModem::demodulate(BlockPart part, float* u, float* v, const CompositeGeometry& geometry,
                                bool asymmetry, float level, bool quadrature_only, const float* window,
                                float cutoff_hz) {
  const PartTransform t = part_transform(part, geometry);
  const CompositeTables tab = tables_for(part);
  const int begin = t.offset;
  const int end = t.offset + t.length;
  if (!asymmetry || !quadrature_only) {
    demodulate_both(u, v, asymmetry ? quadrature_.data() : nullptr, tab, begin, end);
  } else {
    for (int m = begin; m < end; ++m) quadrature_[m] = 2.0f * (u[m] - tab.added[m]) * tab.quadrature[m];
  }
  if (!asymmetry) return;
  mark_quadrature(part);
  lowpass_quadrature(part, geometry, cutoff_hz);
  if (level < 0.707f && window) {
    for (int m = begin; m < end; ++m) {
      // The limit follows the block window: level 0.5 gives about 5793 where the window is 1, and
      // 0 where the window is 0.
      const float limit = level * 11585.237f * window[m];
      quadrature_[m] = std::max(-limit, std::min(limit, quadrature_[m]));
    }
    // Limiting bends the waveform and creates content above the cut-off again, so a second pass
    // removes it. The peaks may then pass the limit slightly.
    lowpass_quadrature(part, geometry, cutoff_hz);
  }
}

void CompositeModem::lowpass_quadrature(BlockPart part, const CompositeGeometry& geometry, float cutoff_hz) {
  const PartTransform t = part_transform(part, geometry);
  const FftSpec* spec = fft_spec(t.order);
  // Without a transform or a positive rate the signal stays unfiltered.
  if (!spec || !(geometry.rate > 0.0f)) return;
  float* s = spectrum_[slot(part)].data();
  fft_forward(quadrature_.data() + t.offset, s, spec, nullptr);
  const int half = t.length / 2;
  // The cut bin, capped at Nyquist before the conversion.
  const float cut_bin = std::trunc(static_cast<float>(t.length) * cutoff_hz / geometry.rate);
  // A zero, negative or NaN cut-off becomes bin 0, which clears the whole spectrum. The cap keeps
  // an oversized quotient out of the integer conversion.
  const int cut_raw = cut_bin > 0.0f ? static_cast<int>(std::min(cut_bin, static_cast<float>(half))) : 0;
  // Rounds to the nearest multiple of 8. A part of 16384 samples at 192000 Hz with a cut-off of
  // 16000 Hz gives bin 1365 and so a cut at 1368.
  const int cut = (cut_raw + 4) & ~7;
  const int w = std::min(t.length / 128, 10);
  const int start = std::max(cut - w, 0);
  const float g = 1.0f / static_cast<float>(cut - start + 1);
  // A linear ramp of at most ten bins softens the edge and reduces ringing. With the cut at 1368
  // it starts at 1358, g is 1/11, and the weights fall from 10/11 to 1/11. For very short parts
  // the rounded cut can lie past Nyquist, which the loop bound catches.
  for (int k = start; k < std::min(cut, half + 1); ++k) {
    const float weight = (1.0f - g) - static_cast<float>(k - start) * g;
    s[2 * k] *= weight;
    s[2 * k + 1] *= weight;
  }
  for (int k = cut; k <= half; ++k) {
    s[2 * k] = 0.0f;
    s[2 * k + 1] = 0.0f;
  }
  fft_inverse(s, quadrature_.data() + t.offset, spec, nullptr);
}

// Expects windows that cover the whole block. With b = 16 and an overlap of 4, outputs 0 to 3 are
// cross-faded, 4 to 11 copied and 12 to 15 tapered by the tail window.
void CompositeModem::finish_block_output(const CompositeGeometry& geometry, int overlap, const float* head_window,
                                         const float* tail_window, float cutoff_hz) {
  // Without an asymmetry run in the block the signal is still all zeros,
  // which the low-pass would only transform into zeros again.
  const PartTransform t = part_transform(BlockPart::whole, geometry);
  if (!all_zero(quadrature_.data() + t.offset, t.length)) lowpass_quadrature(BlockPart::whole, geometry, cutoff_hz);
  const int b = 1 << std::clamp(geometry.order, 2, kMaxOrder);
  // Capping the overlap at half a block keeps the copied middle part from getting a negative
  // length.
  const int o = std::clamp(overlap, 0, b / 2);
  const float* f = quadrature_.data();
  float* y = output_.data();
  for (int i = 0; i < o; ++i) {
    // The saved tail is weighted by the end of the current head window, so it must be stored
    // unweighted. It is read before the next line replaces it, and that replacement happens for a
    // silent block too, or an old tail would return later.
    y[i] = f[i] * head_window[i] + carry_[b - o + i] * head_window[b - o + i];
    carry_[b - o + i] = f[b - o + i];
  }
  std::memcpy(y + o, f + o, sizeof(float) * static_cast<size_t>(b - 2 * o));
  for (int i = b - o; i < b; ++i) y[i] = f[i] * tail_window[i];
}

}  // namespace kalvora
