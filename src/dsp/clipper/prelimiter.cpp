#include "dsp/clipper/prelimiter.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

float bin_magnitude_of(const float* s, int k) {
  const float m = std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]) + 1e-8f;
  return k == 0 ? 0.5f * m : m;
}

float squared_magnitude(const float* s, int k) { return s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]; }

void copy_bin(float* dst, const float* src, int k) {
  dst[2 * k] = src[2 * k];
  dst[2 * k + 1] = src[2 * k + 1];
}

struct PrelimitGate {
  float a;
  float threshold;
  float d;
  float floor;
  float smothering;
};

// Bins whose magnitudes blend_band keeps between its two loops: a frame of
// up to 4096 points.
constexpr int kStoredBins = 2049;

// Measures the band's excess over its strongest clipped bin and blends the
// reference toward the input where the input does not stick out. x_magnitude
// holds bin_magnitude_of(x, k) at k (x is not written here); the reference's
// are kept from the first loop for the second, whose bin k is read before
// it is written.
void blend_band(float* reference, const float* x, const float* x_magnitude, int from, int to,
                const PrelimitGate& gate) {
  float reference_magnitude[kStoredBins];
  float largest = 1.0f;
  float total = 1.0f;
  float strongest = 1.0f;
  for (int k = from; k < to; ++k) {
    const float mr = bin_magnitude_of(reference, k);
    reference_magnitude[k] = mr;
    const float e = x_magnitude[k] - mr;
    largest = std::max(largest, e);
    total += std::max(e, 0.0f);
    strongest = std::max(strongest, mr);
  }
  const float q = std::clamp((largest / total - gate.a * gate.threshold) / gate.d, 0.0f, 1.0f);
  strongest = std::max(strongest, gate.floor);
  for (int k = from; k < to; ++k) {
    const float mi = x_magnitude[k];
    const float mr = reference_magnitude[k];
    const float ex = std::max(0.0f, mi - std::max(mr, strongest));
    const float g = q * std::max(0.0f, ex * (1.0f + gate.smothering) / largest - gate.smothering);
    reference[2 * k] = (1.0f - g) * x[2 * k] + g * reference[2 * k];
    reference[2 * k + 1] = (1.0f - g) * x[2 * k + 1] + g * reference[2 * k + 1];
  }
}

}  // namespace

void prelimit_spectrum(float* full, float* low, float* mid, float* x, int length, float floor,
                       const PrelimitShape& shape) {
  const int h = length / 2;
  if (h <= 0 || h >= kStoredBins || !(shape.fs > 0.0f)) return;
  const float l = static_cast<float>(length);
  const float inv_fs = 1.0f / shape.fs;
  auto capped = [h](float v) { return v < static_cast<float>(h) ? static_cast<int>(v) : h; };
  const int b45 = capped(l * 4500.0f * inv_fs);
  int b8 = capped(l * 800.0f * inv_fs + 2.0f);
  if (h < 64) b8 = b45;
  b8 = std::min(b8, b45);

  const float a = shape.tones / 2.0f;
  const PrelimitGate gate{a, shape.threshold, std::max(1e-9f, a * std::max(0.01f, 1.0f - shape.threshold)),
                          floor * static_cast<float>(h), shape.smothering};
  float x_magnitude[kStoredBins];
  for (int k = 0; k <= h; ++k) x_magnitude[k] = bin_magnitude_of(x, k);
  blend_band(low, x, x_magnitude, 0, b45, gate);
  blend_band(mid, x, x_magnitude, b8, b45, gate);
  blend_band(full, x, x_magnitude, 0, h + 1, gate);

  for (int k = 0; k < b8; ++k) copy_bin(x, low, k);
  for (int k = b8; k < b45; ++k) copy_bin(x, squared_magnitude(mid, k) <= squared_magnitude(low, k) ? mid : low, k);
  for (int k = b45; k <= h; ++k) copy_bin(x, full, k);
}

void prelimit_framed(const PrelimitFrameBuffers& frames, const PrelimitFraming& framing, const float* full,
                     const float* low, const float* mid, const float* input, float* output,
                     const PrelimitShape& shape) {
  const int order = std::clamp(framing.order, 2, 11);
  const int f = 1 << order;
  const int n = framing.block_size;
  const int flank = f / 2;
  const FftSpec* spec = fft_spec(order);
  if (!spec) return;
  for (int pos = 0; pos <= n - f; pos += f - flank) {
    const bool has_previous = pos != 0;
    const bool has_next = pos != n - f;
    copy_windowed(frames.full, framing.envelope + pos, f, flank, has_previous, has_next, framing.window);
    float sum = 0.0f;
    for (int i = 0; i < f; ++i) sum += frames.full[i];
    const float floor = 32768.0f * framing.floor_factor * (1.0f / static_cast<float>(f)) * framing.level * sum;

    copy_windowed(frames.full, full + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.low, low + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.mid, mid + pos, f, flank, has_previous, has_next, framing.window);
    copy_windowed(frames.input, input + pos, f, flank, has_previous, has_next, framing.window);
    for (float* frame : {frames.full, frames.low, frames.mid, frames.input}) {
      fft_forward_in_place(frame, spec, framing.fft_work);
    }
    prelimit_spectrum(frames.full, frames.low, frames.mid, frames.input, f, floor, shape);
    fft_inverse_in_place(frames.input, spec, framing.fft_work);
    overlap_add_windowed(frames.input, output + pos, f, flank, has_previous, has_next, framing.window);
  }
}

}  // namespace kalvora
