#include "dsp/fft/stereo_fft_core.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

constexpr int32_t kCorePlaneStride = 6144;

// One fade length from an overlap length: a tenth of it, 1 to 128 samples.
int32_t core_fade_length(int32_t basis) { return std::clamp(basis / 10, 1, 128); }

}  // namespace

StereoFftCore::StereoFftCore(const StageWorkspace& workspace) {
  set_up({.workspace = &workspace, .fft_order = kOrder, .overlap_shift = 0});
  reset();
}

void StereoFftCore::reset() {
  ProcessingStage::reset();
  limit_enabled = 0;
  strong_limit = 0;
}

void StereoFftCore::build_windows() {
  windows_pending = 0;
  constexpr double kHalfPi = 1.5707963705062866;  // pi/2 as a float
  constexpr double kPiFloat = 3.1415927410125732;
  for (int32_t o = 1; o < kWindowTables; ++o) {
    const int32_t length = 1 << o;
    const float step = 1.0f / static_cast<float>(length / 2);
    float x = 0.0f;
    for (int32_t i = 0; i < length; ++i, x += step)
      sine_window[o][i] = static_cast<float>(std::sqrt(0.5 + 0.5 * std::sin(kPiFloat * x - kHalfPi)));
  }
}

void StereoFftCore::limit_block(ScratchPool* pool, float* block, const float* reference, int32_t order,
                                int32_t fade_in_basis, int32_t fade_out_basis) {
  if (order < kOrder || order > kLargestBlockOrder || pool == nullptr || block == nullptr || reference == nullptr)
    return;
  float* result = claim_scratch_a(pool, "in_between_result (6)");
  if (result == nullptr) return;
  limit_frames(pool, block, reference, order, result, fade_in_basis, fade_out_basis);
  const int32_t n = 1 << order;
  for (int32_t c = 0; c < 2; ++c)
    std::copy_n(result + c * kCorePlaneStride, n, block + c * kCorePlaneStride);
  release_scratch_a(pool, result);
}

void StereoFftCore::limit_frames(ScratchPool* pool, const float* block, const float* reference, int32_t order,
                                 float* result, int32_t fade_in_basis, int32_t fade_out_basis) {
  if (windows_pending) build_windows();
  float* frame = claim_scratch_b(pool, "process_block_clipped_1ch");
  float* reference_frame = claim_scratch_b(pool, "process_block_org_1ch");
  const int32_t n = 1 << order;
  if (frame == nullptr || reference_frame == nullptr) {
    // Without work buffers the block passes unlimited.
    for (int32_t c = 0; c < 2; ++c) std::copy_n(block + c * kCorePlaneStride, n, result + c * kCorePlaneStride);
  } else {
    const float* w = sine_window[kOrder];
    const int32_t last = (n - kFrameLength) / kFrameHop;
    for (int32_t j = 0; j <= last; ++j) {
      const int32_t p = j * kFrameHop;
      for (int32_t c = 0; c < 2; ++c) {
        const float* b = block + c * kCorePlaneStride + p;
        const float* s = reference + c * kCorePlaneStride + p;
        float* pf = frame + c * kCorePlaneStride;
        float* of = reference_frame + c * kCorePlaneStride;
        for (int32_t i = 0; i < kFrameLength; ++i) {
          const bool plain = (j == 0 && i < kFrameHop) || (j == last && i >= kFrameHop);
          pf[i] = plain ? b[i] : b[i] * w[i];
          of[i] = plain ? s[i] : s[i] * w[i];
        }
      }
      limit_frame(frame, frame, reference_frame);
      for (int32_t c = 0; c < 2; ++c) {
        const float* pf = frame + c * kCorePlaneStride;
        float* r = result + c * kCorePlaneStride + p;
        for (int32_t i = 0; i < kFrameHop; ++i) {
          if (j == 0)
            r[i] = pf[i];
          else
            r[i] += pf[i] * w[i];
        }
        for (int32_t i = kFrameHop; i < kFrameLength; ++i) r[i] = j == last ? pf[i] : pf[i] * w[i];
      }
    }
  }
  const int32_t fade_in = core_fade_length(fade_in_basis);
  const int32_t fade_out = core_fade_length(fade_out_basis);
  for (int32_t c = 0; c < 2; ++c) {
    const float* b = block + c * kCorePlaneStride;
    float* r = result + c * kCorePlaneStride;
    float a = 0.0f;
    for (int32_t i = 0; i < fade_in; ++i, a += 1.0f / static_cast<float>(fade_in)) r[i] = (1.0f - a) * b[i] + a * r[i];
    a = 0.0f;
    for (int32_t i = 0; i < fade_out; ++i, a += 1.0f / static_cast<float>(fade_out)) {
      const int32_t k = n - 1 - i;
      r[k] = (1.0f - a) * b[k] + a * r[k];
    }
  }
  release_scratch_b(pool, frame);
  release_scratch_b(pool, reference_frame);
}

void StereoFftCore::limit_frame(float* frame, float* out, float* reference_frame) {
  const FftSpec* spec = fft_spec(kOrder);
  float* spectra[4] = {frame, frame + kCorePlaneStride, reference_frame, reference_frame + kCorePlaneStride};
  for (float* s : spectra) {
    fft_forward_in_place(s, spec, fft_work_buffer());
    s[kFrameLength] = 0.0f;
    s[kFrameLength + 1] = 0.0f;
  }
  if (limit_enabled) limit_spectrum(reference_frame, frame);
  for (int32_t c = 0; c < 2; ++c) {
    float* source = frame + c * kCorePlaneStride;
    float* destination = out + c * kCorePlaneStride;
    if (source == destination)
      fft_inverse_in_place(source, spec, fft_work_buffer());
    else
      fft_inverse(source, destination, spec, fft_work_buffer());
  }
}

void StereoFftCore::limit_spectrum(const float* reference, float* spectrum) {
  const float g = strong_limit ? 1.2f : 1.0f;
  const float d = strong_limit ? 0.75f : 0.5f;
  const float c = strong_limit ? 1.0f : 0.0f;
  const float* x0 = reference;
  const float* x1 = reference + kCorePlaneStride;
  float upward[kBins];
  float e = 0.0f, q = 0.0f;
  for (int32_t k = 0; k < kBins; ++k) {
    const float m = std::sqrt(x0[2 * k] * x0[2 * k] + x0[2 * k + 1] * x0[2 * k + 1] + x1[2 * k] * x1[2 * k] +
                              x1[2 * k + 1] * x1[2 * k + 1]) +
                    1e-9f;
    e = std::max({d * e, q, m});
    upward[k] = e;
    q = c * m;
  }
  envelope[kBins - 1] = upward[kBins - 1];
  for (int32_t k = kBins - 2; k >= 0; --k)
    envelope[k] = std::max({d * envelope[k + 1], upward[k], c * upward[k + 1]});
  float* y0 = spectrum;
  float* y1 = spectrum + kCorePlaneStride;
  for (int32_t k = 0; k < kBins; ++k) {
    const float m = std::sqrt(y0[2 * k] * y0[2 * k] + y0[2 * k + 1] * y0[2 * k + 1] + y1[2 * k] * y1[2 * k] +
                              y1[2 * k + 1] * y1[2 * k + 1]) +
                    1e-9f;
    float gain = g * envelope[k] * (1.0f / m);
    // The lowest bins keep most of their level whatever the envelope says.
    gain = std::min(std::max(gain, 1.0f - 0.05f * static_cast<float>(k)), 1.0f);
    y0[2 * k] *= gain;
    y0[2 * k + 1] *= gain;
    y1[2 * k] *= gain;
    y1[2 * k + 1] *= gain;
  }
}

}  // namespace kalvora
