#include "dsp/output/audio_tap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/fft.h"

namespace kalvora {

namespace {

template <int64_t kStep>
int32_t largest_magnitude(const int16_t* samples, int64_t count) {
  int32_t largest = 0;
  for (int64_t i = 0; i < count; ++i) largest = std::max(largest, std::abs(static_cast<int32_t>(samples[i * kStep])));
  return largest;
}

}  // namespace

constexpr int32_t kTapFrameFloats = 288;
constexpr int32_t kTapSpectrumFloats = 1056;

AudioTap::AudioTap(int32_t rate_bound, int32_t tap_ratio)
    : capacity(std::clamp((rate_bound * tap_ratio) / 8, 1, kMaxCapacity)) {
  allocate(capacity);
  retire_pending_ring();
  if (tap_ratio >= 2) {
    frames_.reset(new float[2 * kTapFrameFloats]());
    spectra_.reset(new float[2 * kTapSpectrumFloats]());
  }
  for (int32_t i = 0; i < kFrameOverlap; ++i) {
    fade_in_32_[i] = std::sqrt(0.5f - 0.5f * std::cos((static_cast<float>(i) + 0.5f) * 0.09817477f));
    fade_out_32_[kFrameOverlap - 1 - i] = fade_in_32_[i];
  }
  for (int32_t i = 0; i < kCrossFade; ++i) {
    const float v = 0.5f - 0.5f * std::cos((static_cast<float>(i) + 0.5f) * 0.024543693f);
    fade_in_128_[i] = std::sqrt(v);
    fade_out_128_[i] = std::sqrt(1.0f - v);
  }
}

void AudioTap::feed_block(const float* samples, int32_t count) {
  if (ratio < 2 || !frames_) {
    write_block(samples, count);
    return;
  }
  int32_t done = 0;
  while (done < count) {
    float* frame = frames_.get() + frame_index * kTapFrameFloats;
    const int32_t chunk = std::min(count - done, kFrame - frame_fill);
    for (int32_t i = 0; i < chunk; ++i) {
      const float x = samples[done + i];
      if (x <= -32769.0f || x >= 32768.0f) in_range_run = 0;
      ++in_range_run;
      frame[frame_fill + i] = x;
    }
    frame_fill += chunk;
    done += chunk;
    if (frame_fill >= kFrame) finish_frame();
  }
}

// One full frame: faded edges, spectrum of 256 points read as 1024 (nothing
// at or above bin 127), 896 new samples at 4x, the first 128 cross-faded
// with the end of the previous frame's output.
void AudioTap::finish_frame() {
  float* current = frames_.get() + frame_index * kTapFrameFloats;
  float* other = frames_.get() + (1 - frame_index) * kTapFrameFloats;
  float* y = spectra_.get() + frame_index * kTapSpectrumFloats;
  const float* previous = spectra_.get() + (1 - frame_index) * kTapSpectrumFloats;
  for (int32_t i = 0; i < kFrameOverlap; ++i) {
    other[i] = current[kFrame - kFrameOverlap + i];
    current[i] *= fade_in_32_[i];
    current[kFrame - kFrameOverlap + i] *= fade_out_32_[i];
  }
  fft_forward(current, y, fft_spec(8), nullptr);
  y[254] = 0.0f;
  y[255] = 0.0f;
  std::fill(y + 256, y + 256 + 769, 0.0f);
  fft_inverse_in_place(y, fft_spec(10), nullptr);
  // The next frame cross-fades with this one's last 128 outputs only, so the
  // first ones can take their faded values in place.
  for (int32_t i = 0; i < kCrossFade; ++i)
    y[i] = y[i] * fade_in_128_[i] + previous[kUpsampledFrame - kCrossFade + i] * fade_out_128_[i];
  writing = 1;
  store_block(y, kUpsampledFrame - kCrossFade);
  writing = 0;
  frame_index = 1 - frame_index;
  frame_fill = kFrameOverlap;
}

float AudioTap::recent_peak(float rate_divisor, uint8_t no_clamp) const {
  const float steps = rate / std::max(1.0f, rate_divisor) + 0.5f;
  const int64_t k = steps >= 0.0f && steps < 1e7f ? static_cast<int64_t>(steps) : 0;
  int64_t start = static_cast<int64_t>(read_pos) - 2048 * k - 256 * ratio;
  start &= ~static_cast<int64_t>(ratio - 1);
  start %= capacity;
  if (start < 0) start += capacity;
  int64_t span = (static_cast<int64_t>(write_pos) - start) % capacity;
  if (span < 0) span += capacity;
  const bool clamp = !no_clamp && ratio != 1 && span / ratio <= in_range_run;
  // The largest stored magnitude, in whole stretches up to the ring's end:
  // |2 x| grows with |x|, so the peak is twice the largest integer magnitude.
  int32_t largest = 0;
  int64_t position = start;
  const int64_t step = ratio % capacity;
  int64_t remaining = 2048;
  while (remaining > 0) {
    const int64_t run = step == 0 ? remaining : std::min(remaining, (capacity - position + step - 1) / step);
    const int16_t* samples = ring_.get() + position;
    // The usual steps as constants, so that the loops run as vectors.
    if (step == 1) {
      largest = std::max(largest, largest_magnitude<1>(samples, run));
    } else if (step == 4) {
      largest = std::max(largest, largest_magnitude<4>(samples, run));
    } else {
      for (int64_t i = 0; i < run; ++i) largest = std::max(largest, std::abs(static_cast<int32_t>(samples[i * step])));
    }
    remaining -= run;
    position += run * step;
    if (position >= capacity) position -= capacity;
  }
  const float peak = 2.0f * static_cast<float>(largest);
  const float result = static_cast<float>(ratio) * peak;
  return clamp ? std::clamp(result, -32768.0f, 32767.0f) : result;
}

void AudioTap::write_block(const float* samples, int32_t count) {
  writing = 1;
  store_block(samples, count);
  writing = 0;
}

void AudioTap::store_block(const float* x, int32_t count) {
  while (count > 0) {
    const int32_t run = std::min(count, capacity - write_pos);
    if (run <= 0) return;
    int16_t* target = ring_.get() + write_pos;
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight at a time: NaN to 0, limited, truncated; the values the
    // conversion sees are in range, so packing them changes none.
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(32767.0f), bottom = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= run; i += 8) {
      __m128 a = _mm_mul_ps(half, _mm_loadu_ps(x + i));
      __m128 b = _mm_mul_ps(half, _mm_loadu_ps(x + i + 4));
      a = _mm_max_ps(_mm_min_ps(_mm_and_ps(_mm_cmpord_ps(a, a), a), top), bottom);
      b = _mm_max_ps(_mm_min_ps(_mm_and_ps(_mm_cmpord_ps(b, b), b), top), bottom);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b)));
    }
#endif
    for (; i < run; ++i) target[i] = stored_value(x[i]);
    x += run;
    count -= run;
    write_pos += run;
    if (write_pos >= capacity) {
      write_pos = 0;
      ++wrap_count;
    }
  }
}

void AudioTap::allocate(int32_t count) {
  if (pending_ring_) return;
  count = std::clamp(count, 1, kMaxCapacity);
  pending_ring_ = std::move(ring_);
  new_capacity = count;
  ring_.reset(new int16_t[count]());
  if (pending_ring_) std::copy(pending_ring_.get(), pending_ring_.get() + std::min(capacity, count), ring_.get());
}

void AudioTap::retire_pending_ring() {
  if (!pending_ring_ && ring_) return;
  // Every writer runs on the processing thread, as does this call, so no
  // store can be under way.
  pending_ring_.reset();
  capacity = new_capacity;
  if (write_pos >= capacity) write_pos = 0;
  if (read_pos >= capacity) read_pos = 0;
}

void AudioTap::update_read_position() {
  // Only this thread writes the ring, so the old one can go at once.
  if (requested_capacity > capacity && !pending_ring_ && requested_capacity <= kMaxCapacity) {
    allocate((requested_capacity + 16) & ~15);
    retire_pending_ring();
  }
  const double lag = std::trunc(static_cast<double>(rate) * latency + 0.5);
  int64_t position = write_pos - (std::isfinite(lag) ? static_cast<int64_t>(std::fmod(lag, capacity)) : 0);
  if (ratio > 1) position += 4 * frame_fill;
  position %= capacity;
  if (position < 0) position += capacity;
  read_pos = static_cast<int32_t>(position);
}

}  // namespace kalvora
