/*
 * Overlap-add limiter: limit_block works through 256-sample frames of the block and its reference,
 * and limit_frames joins the results in a scratch buffer, so the unlimited block stays readable
 * for the edge fades until the final copy back. The details of one call sit in frames_, which
 * limit_frames fills before either lane starts and both lanes then only read. Each lane windows
 * its run of frames, limit_frame transforms them, and limit_spectrum derives one gain per bin for
 * both channels. With a second lane, the output where the two runs meet goes through a separate
 * seam buffer.
 */
#include "dsp/fft/stereo_fft_core.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/fft.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"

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

// x runs from 0 towards 2, so each entry equals sin(pi * i / length). Frames are windowed before
// and after the transform, and the squares of two entries half a length apart sum to 1: for 256
// samples, entry 32 gives about 0.146 and entry 160 about 0.854. Overlapping frames that were not
// limited therefore add back to the input level. Table o has 2^o entries; table 0 is not filled.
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
  // Order 8 is one whole frame; order 12 gives 4096 samples, which still fit the 6144-float plane
  // spacing.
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

void StereoFftCore::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs = jobs;
  job = job_code;
  // Without thread workspaces lane_workspace_ keeps its value, so a stage that never received any
  // runs all its frames in lane 0.
  if (thread_workspaces != nullptr) {
    set_up({.thread_workspaces = thread_workspaces});
    lane_workspace_ = true;
  }
}

void StereoFftCore::run_frames_job(int32_t lane) {
  // A result pointer is set only while limit_frames is running its lanes, so a job arriving at
  // another time does nothing.
  if (lane == 1 && frames_.result != nullptr) limit_lane(1);
}

void StereoFftCore::limit_frames(ScratchPool* pool, const float* block, const float* reference, int32_t order,
                                 float* result, int32_t fade_in_basis, int32_t fade_out_basis) {
  // Built before the lanes start, since both read the table without any locking.
  if (windows_pending) build_windows();
  float* frame = claim_scratch_b(pool, "process_block_clipped_1ch");
  float* reference_frame = claim_scratch_b(pool, "process_block_org_1ch");
  const int32_t n = 1 << order;
  if (frame == nullptr || reference_frame == nullptr) {
    // Without work buffers the block passes unlimited.
    for (int32_t c = 0; c < 2; ++c) std::copy_n(block + c * kCorePlaneStride, n, result + c * kCorePlaneStride);
  } else {
    Frames& f = frames_;
    f.block = block;
    f.reference = reference;
    f.last = (n - kFrameLength) / kFrameHop;
    // A second lane only with an FFT buffer of its own.
    const bool split = lane_workspace_ && f.last > 0;
    // Lane 0 takes the extra frame when the count is odd. A block of 4096 samples has last = 30,
    // so 31 frames: middle is 16, lane 0 runs frames 0 to 15 and lane 1 frames 16 to 30.
    f.middle = split ? (f.last + 2) / 2 : f.last + 1;
    f.lanes[0] = Frame{{frame, frame + kCorePlaneStride, reference_frame, reference_frame + kCorePlaneStride},
                       fft_work_buffer()};
    LaneBuffers& b = lane_buffers_;
    f.lanes[1] = Frame{{b.planes[0], b.planes[1], b.planes[2], b.planes[3]}, split ? thread_fft_buffer(1) : nullptr};
    f.result = result;
    if (split) {
      run_split_channels(split_jobs, job, kLanes, use_workers, [this](int32_t lane) { limit_lane(lane); });
      // Lane 1's first frame overlaps lane 0's last: its share is added as the
      // single thread adds it, onto the tail lane 0 wrote.
      for (int32_t c = 0; c < 2; ++c) {
        float* r = result + c * kCorePlaneStride + f.middle * kFrameHop;
        for (int32_t i = 0; i < kFrameHop; ++i) r[i] += b.seam[c][i];
      }
    } else {
      limit_lane(0);
    }
    f.result = nullptr;
  }
  // A tenth of the overlap, so 1000 gives 100 samples and anything below 20 gives 1. Both fades
  // start at the block's outermost sample with a = 0, which makes that sample exactly the
  // unlimited one.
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

void StereoFftCore::limit_lane(int32_t lane) {
  const Frames& f = frames_;
  const Frame& frame = f.lanes[lane];
  const int32_t first = lane == 0 ? 0 : f.middle;
  const int32_t end = lane == 0 ? f.middle : f.last + 1;
  const int32_t last = f.last;
  const float* w = sine_window[kOrder];
  // Frames must run in ascending order: the second half of a frame is stored and the first half of
  // the next is added onto it. The stores also overwrite whatever the scratch buffer held, so it
  // needs no clearing.
  for (int32_t j = first; j < end; ++j) {
    const int32_t p = j * kFrameHop;
    for (int32_t c = 0; c < 2; ++c) {
      const float* b = f.block + c * kCorePlaneStride + p;
      const float* s = f.reference + c * kCorePlaneStride + p;
      float* pf = frame.planes[c];
      float* of = frame.planes[2 + c];
      // The block's first and last half frames go in unwindowed.
      if (j == 0) {
        std::copy_n(b, kFrameHop, pf);
        std::copy_n(s, kFrameHop, of);
      } else {
        for (int32_t i = 0; i < kFrameHop; ++i) {
          pf[i] = b[i] * w[i];
          of[i] = s[i] * w[i];
        }
      }
      if (j == last) {
        std::copy(b + kFrameHop, b + kFrameLength, pf + kFrameHop);
        std::copy(s + kFrameHop, s + kFrameLength, of + kFrameHop);
      } else {
        for (int32_t i = kFrameHop; i < kFrameLength; ++i) {
          pf[i] = b[i] * w[i];
          of[i] = s[i] * w[i];
        }
      }
    }
    limit_frame(frame);
    for (int32_t c = 0; c < 2; ++c) {
      const float* pf = frame.planes[c];
      float* r = f.result + c * kCorePlaneStride + p;
      if (j == 0) {
        // No earlier frame overlaps this half, and it went in without a window, so it is copied
        // out unscaled; the last frame's second half is treated likewise.
        std::copy_n(pf, kFrameHop, r);
      } else if (lane == 1 && j == first) {
        // Lane 0 may still be writing these samples as the tail of its last frame. With middle =
        // 16, lane 0 writes up to sample 2175 and lane 1 writes directly only from 2176.
        float* seam = lane_buffers_.seam[c];
        for (int32_t i = 0; i < kFrameHop; ++i) seam[i] = pf[i] * w[i];
      } else {
        for (int32_t i = 0; i < kFrameHop; ++i) r[i] += pf[i] * w[i];
      }
      if (j == last) {
        std::copy(pf + kFrameHop, pf + kFrameLength, r + kFrameHop);
      } else {
        for (int32_t i = kFrameHop; i < kFrameLength; ++i) r[i] = pf[i] * w[i];
      }
    }
  }
}

void StereoFftCore::limit_frame(const Frame& frame) {
  const FftSpec* spec = fft_spec(kOrder);
  for (float* s : frame.planes) {
    fft_forward_in_place(s, spec, frame.fft_buffer);
    // The bin at Nyquist lies beyond the kBins the limiter handles, so it is cleared, even with
    // limiting switched off.
    s[kFrameLength] = 0.0f;
    s[kFrameLength + 1] = 0.0f;
  }
  if (limit_enabled) limit_spectrum(frame);
  for (int32_t c = 0; c < 2; ++c) fft_inverse_in_place(frame.planes[c], spec, frame.fft_buffer);
}

void StereoFftCore::limit_spectrum(const Frame& frame) {
  const float g = strong_limit ? 1.2f : 1.0f;
  const float d = strong_limit ? 0.75f : 0.5f;
  const float c = strong_limit ? 1.0f : 0.0f;
  const float* x0 = frame.planes[2];
  const float* x1 = frame.planes[3];
  float upward[kBins];
  float envelope[kBins];
  float e = 0.0f, q = 0.0f;
  // Magnitude is taken over both channels together. The peak decays by d per bin towards higher
  // bins, and q carries the previous bin at full height in strong mode. A lone peak of 8 at bin 10
  // leaves 4 and 2 at bins 11 and 12 normally, 8 and 6 in strong mode.
  for (int32_t k = 0; k < kBins; ++k) {
    const float m = std::sqrt(x0[2 * k] * x0[2 * k] + x0[2 * k + 1] * x0[2 * k + 1] + x1[2 * k] * x1[2 * k] +
                              x1[2 * k + 1] * x1[2 * k + 1]) +
                    1e-9f;
    e = std::max({d * e, q, m});
    upward[k] = e;
    q = c * m;
  }
  envelope[kBins - 1] = upward[kBins - 1];
  // The same spread towards lower bins, run over the upward result, so the envelope falls off on
  // both sides of a peak and is never below the reference's own magnitude.
  for (int32_t k = kBins - 2; k >= 0; --k)
    envelope[k] = std::max({d * envelope[k + 1], upward[k], c * upward[k + 1]});
  float* y0 = frame.planes[0];
  float* y1 = frame.planes[1];
#if defined(__SSE2__)
  // Four bins at a time, each with the float steps of the plain loop below.
  static_assert(kBins % 4 == 0);
  const __m128 four = _mm_set1_ps(4.0f);
  __m128 bin = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  for (int32_t k = 0; k < kBins; k += 4, bin = _mm_add_ps(bin, four)) {
    const __m128 a_lo = _mm_loadu_ps(y0 + 2 * k), a_hi = _mm_loadu_ps(y0 + 2 * k + 4);
    const __m128 b_lo = _mm_loadu_ps(y1 + 2 * k), b_hi = _mm_loadu_ps(y1 + 2 * k + 4);
    const __m128 a_re = _mm_shuffle_ps(a_lo, a_hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 a_im = _mm_shuffle_ps(a_lo, a_hi, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 b_re = _mm_shuffle_ps(b_lo, b_hi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b_im = _mm_shuffle_ps(b_lo, b_hi, _MM_SHUFFLE(3, 1, 3, 1));
    // Summed in the same order as the scalar loop, so that rounding agrees.
    const __m128 power = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(a_re, a_re), _mm_mul_ps(a_im, a_im)), _mm_mul_ps(b_re, b_re)),
        _mm_mul_ps(b_im, b_im));
    const __m128 m = _mm_add_ps(_mm_sqrt_ps(power), _mm_set1_ps(1e-9f));
    // The 1e-9 in both magnitudes avoids a division by zero: where block and reference are both
    // silent, the ratio is about g and is capped at 1. The floor below is 1 for bin 0, which is
    // thus never lowered, 0.5 for bin 10, and has no effect above bin 20.
    __m128 gain = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(g), _mm_loadu_ps(envelope + k)), _mm_div_ps(_mm_set1_ps(1.0f), m));
    // The lowest bins keep most of their level whatever the envelope says.
    const __m128 kept = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(0.05f), bin));
    // std::max(a, b) is _mm_max_ps(b, a) and std::min(a, b) _mm_min_ps(b, a), NaNs included.
    gain = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(kept, gain));
    // Each gain is doubled up to cover a bin's real and imaginary parts. Both channels get the
    // same gain, which keeps their level ratio and phases.
    const __m128 gain_lo = _mm_unpacklo_ps(gain, gain), gain_hi = _mm_unpackhi_ps(gain, gain);
    _mm_storeu_ps(y0 + 2 * k, _mm_mul_ps(a_lo, gain_lo));
    _mm_storeu_ps(y0 + 2 * k + 4, _mm_mul_ps(a_hi, gain_hi));
    _mm_storeu_ps(y1 + 2 * k, _mm_mul_ps(b_lo, gain_lo));
    _mm_storeu_ps(y1 + 2 * k + 4, _mm_mul_ps(b_hi, gain_hi));
  }
#else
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
#endif
}

}  // namespace kalvora
