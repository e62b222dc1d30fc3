#include "fm/composite_modem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft.h"

namespace kalvora {
namespace {

// A part's transform: its length and FFT order.
struct PartTransform {
  int offset;
  int length;
  int order;
};

PartTransform part_transform(BlockPart part, const CompositeGeometry& g) {
  const int order = std::clamp(g.order, 2, CompositeModem::kMaxOrder);
  const int n = 1 << order;
  const SampleRange r = part_range(part, n);
  return {r.begin, r.end - r.begin, part == BlockPart::whole ? order : order - 1};
}

}  // namespace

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

void CompositeModem::clear_block() {
  std::fill(quadrature_.begin(), quadrature_.end(), 0.0f);
  quadrature_mark_ = false;
}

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

void CompositeModem::modulate(BlockPart part, float* u, const float* v, const CompositeGeometry& geometry,
                              bool asymmetry, CompositeSideband sideband, SidebandFilter filter,
                              void* filter_owner) {
  const PartTransform t = part_transform(part, geometry);
  const CompositeTables tab = tables_for(part);
  const int begin = t.offset;
  const int end = t.offset + t.length;
  switch (sideband) {
    case CompositeSideband::both:
      if (asymmetry) {
        mark_quadrature(part);
        for (int m = begin; m < end; ++m) {
          const float l = u[m];
          const float r = v[m];
          u[m] = ((l + r) + (l - r) * tab.subcarrier[m]) + quadrature_[m] * tab.quadrature[m] + tab.added[m];
        }
      } else {
        for (int m = begin; m < end; ++m) {
          const float l = u[m];
          const float r = v[m];
          u[m] = ((l + r) + (l - r) * tab.subcarrier[m]) + tab.added[m];
        }
      }
      break;
    case CompositeSideband::hilbert: {
      // The halves run at the same time, each with buffers of its own.
      float* hl = hilbert_left_[slot(part)].data();
      float* hr = hilbert_right_[slot(part)].data();
      hilbert(part, u, hl, geometry);
      hilbert(part, v, hr, geometry);
      for (int m = begin; m < end; ++m) {
        const float l = u[m];
        const float r = v[m];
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
      if (filter) filter(filter_owner, part, u, 1 << std::clamp(geometry.order, 2, kMaxOrder));
      for (int m = begin; m < end; ++m) u[m] += tab.added[m];
      break;
  }
}

void CompositeModem::demodulate(BlockPart part, float* u, float* v, const CompositeGeometry& geometry,
                                bool asymmetry, float level, bool quadrature_only, const float* window,
                                float cutoff_hz) {
  const PartTransform t = part_transform(part, geometry);
  const CompositeTables tab = tables_for(part);
  const int begin = t.offset;
  const int end = t.offset + t.length;
  if (!asymmetry || !quadrature_only) {
    for (int m = begin; m < end; ++m) {
      const float d = u[m] - tab.added[m];
      u[m] = d * 0.5f + tab.subcarrier[m] * d;
      v[m] = d * 0.5f - tab.subcarrier[m] * d;
      if (asymmetry) quadrature_[m] = 2.0f * d * tab.quadrature[m];
    }
  } else {
    for (int m = begin; m < end; ++m) quadrature_[m] = 2.0f * (u[m] - tab.added[m]) * tab.quadrature[m];
  }
  if (!asymmetry) return;
  mark_quadrature(part);
  lowpass_quadrature(part, geometry, cutoff_hz);
  if (level < 0.707f && window) {
    for (int m = begin; m < end; ++m) {
      const float limit = level * 11585.237f * window[m];
      quadrature_[m] = std::max(-limit, std::min(limit, quadrature_[m]));
    }
    lowpass_quadrature(part, geometry, cutoff_hz);
  }
}

void CompositeModem::lowpass_quadrature(BlockPart part, const CompositeGeometry& geometry, float cutoff_hz) {
  const PartTransform t = part_transform(part, geometry);
  const FftSpec* spec = fft_spec(t.order);
  if (!spec || !(geometry.rate > 0.0f)) return;
  float* s = spectrum_[slot(part)].data();
  fft_forward(quadrature_.data() + t.offset, s, spec, nullptr);
  const int half = t.length / 2;
  // The cut bin, capped at Nyquist before the conversion.
  const float cut_bin = std::trunc(static_cast<float>(t.length) * cutoff_hz / geometry.rate);
  const int cut_raw = cut_bin > 0.0f ? static_cast<int>(std::min(cut_bin, static_cast<float>(half))) : 0;
  const int cut = (cut_raw + 4) & ~7;
  const int w = std::min(t.length / 128, 10);
  const int start = std::max(cut - w, 0);
  const float g = 1.0f / static_cast<float>(cut - start + 1);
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

void CompositeModem::finish_block_output(const CompositeGeometry& geometry, int overlap, const float* head_window,
                                         const float* tail_window, float cutoff_hz) {
  lowpass_quadrature(BlockPart::whole, geometry, cutoff_hz);
  const int b = 1 << std::clamp(geometry.order, 2, kMaxOrder);
  const int o = std::clamp(overlap, 0, b / 2);
  const float* f = quadrature_.data();
  float* y = output_.data();
  for (int i = 0; i < o; ++i) {
    y[i] = f[i] * head_window[i] + carry_[b - o + i] * head_window[b - o + i];
    carry_[b - o + i] = f[b - o + i];
  }
  std::memcpy(y + o, f + o, sizeof(float) * static_cast<size_t>(b - 2 * o));
  for (int i = b - o; i < b; ++i) y[i] = f[i] * tail_window[i];
}

}  // namespace kalvora
