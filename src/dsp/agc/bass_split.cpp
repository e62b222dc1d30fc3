/*
 * Low-passes one whole block in the frequency domain, either an interleaved stereo block or a
 * single channel: forward transform, one gain per bin, inverse transform. Both forms take their
 * gains from bass_lowpass_gain.
 */
#include "dsp/agc/bass_split.h"

#include <algorithm>

#include "platform/fft.h"
#include "stage/processing_stage.h"

namespace kalvora {

float bass_lowpass_gain(int32_t k, int32_t n, float rate, float lower_hz, float upper_hz) {
  // A corner pair in the wrong order or without width becomes a brick wall
  // at the upper corner.
  const float width = upper_hz - lower_hz;
  const float f = static_cast<float>(k) * rate / static_cast<float>(n);
  float g;
  if (f <= lower_hz) {
    g = 1.0f;
  } else if (!(width > 0.0f)) {
    g = f <= upper_hz ? 1.0f : 0.0f;
  } else {
    // With corners at 125 and 175 Hz a bin at 150 Hz gets (175 - 150) / 50 = 0.5.
    g = std::clamp((upper_hz - f) / width, 0.0f, 1.0f);
  }
  // A NaN frequency passes through the clamp; here it becomes a gain of 0.
  if (!(g >= 0.0f)) g = 0.0f;
  return g;
}

void bass_lowpass(ProcessingStage& stage, float* spectrum, int32_t order, float rate, float lower_hz,
                  float upper_hz, const float* input, float* low) {
  const int32_t n = 1 << order;
  stage.forward_fft_stereo(spectrum, order, input);
  for (int32_t k = 0; k <= n / 2; ++k) {
    const float g = bass_lowpass_gain(k, n, rate, lower_hz, upper_hz);
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= g;
  }
  stage.inverse_fft_stereo(spectrum, order, low);
}

void bass_lowpass_channel(int32_t order, float rate, float lower_hz, float upper_hz, const float* input, float* low,
                          float* plane, uint8_t* fft_buffer) {
  const FftSpec* spec = fft_spec(order);
  // An order without a transform spec leaves `low` as it was.
  if (!spec) return;
  const int32_t n = 1 << order;
  // Working on a copy is what allows `low` and `input` to be the same buffer.
  std::copy(input, input + n, plane);
  fft_forward_in_place(plane, spec, fft_buffer);
  for (int32_t k = 0; k <= n / 2; ++k) {
    const float g = bass_lowpass_gain(k, n, rate, lower_hz, upper_hz);
    plane[2 * k] *= g;
    plane[2 * k + 1] *= g;
  }
  fft_inverse_in_place(plane, spec, fft_buffer);
  std::copy(plane, plane + n, low);
}

}  // namespace kalvora
