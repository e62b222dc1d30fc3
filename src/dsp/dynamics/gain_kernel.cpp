#include "dsp/dynamics/gain_kernel.h"

#include <algorithm>
#include <array>

namespace kalvora {

// The members of each feedback class, indexed like KernelFlags::index() within the class.
const std::array<BandKernelFn, 48>& band_gain_kernels_feedback_off();
const std::array<BandKernelFn, 48>& band_gain_kernels_feedback_on();
const std::array<BandKernelFn, 48>& band_gain_kernels_feedback_partial();

BandKernelFn band_gain_kernel_member(const KernelFlags& flags) {
  const int32_t within_class = flags.index() % 48;
  switch (flags.feedback_mode) {
    case FeedbackMode::off:
      return band_gain_kernels_feedback_off()[within_class];
    case FeedbackMode::on:
      return band_gain_kernels_feedback_on()[within_class];
    case FeedbackMode::partial:
      break;
  }
  return band_gain_kernels_feedback_partial()[within_class];
}

namespace {

constexpr float kSlopeFactor = 1.0075f;

void slope_backward(float* gains, int32_t count) {
  float running = gains[count - 1];
  for (int32_t k = count - 2; k >= 0; --k) {
    running = std::min(gains[k], kSlopeFactor * running);
    gains[k] = running;
  }
}

}  // namespace

void slope_limit_in_place(float* gains, int32_t count) {
  if (count <= 0) return;
  slope_backward(gains, count);
  float running = gains[0];
  for (int32_t k = 0; k < count; ++k) {
    running = std::min(gains[k], kSlopeFactor * running);
    gains[k] = running;
  }
}

void slope_limit_apply(float* gains, float* audio, float output_gain, int32_t count) {
  if (count <= 0) return;
  slope_backward(gains, count);
  float running = gains[0];
  for (int32_t k = 0; k < count; ++k) {
    running = std::min(gains[k], kSlopeFactor * running);
    audio[k] = audio[k] * (output_gain * running);
  }
}

int32_t gain_histogram_bin(float gain, uint32_t draw) {
  const float position = gain * 128.0f + static_cast<float>(draw) * (1.0f / 32768.0f);
  if (!(position >= 0.0f && position < 127.0f)) return 127;
  return static_cast<int32_t>(position);
}

}  // namespace kalvora
