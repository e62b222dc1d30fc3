#pragma once
// Whole-block low-pass of the bass stages: a gain of 1 up to the lower
// corner, a linear fade to 0 at the upper corner, applied to the interleaved
// stereo spectrum of one block.

#include <cstdint>

namespace kalvora {

class ProcessingStage;

// Gain of bin k of an n-point block at `rate`, as bass_lowpass applies it.
float bass_lowpass_gain(int32_t k, int32_t n, float rate, float lower_hz, float upper_hz);

// `spectrum` holds 2^order + 4 floats of scratch (bins 0 .. N/2 plus the
// spare bin); `low` receives the low-passed block of N pairs and may be
// `input`. The transforms use `stage`'s work planes.
void bass_lowpass(ProcessingStage& stage, float* spectrum, int32_t order, float rate, float lower_hz,
                  float upper_hz, const float* input, float* low);

// One channel's part of bass_lowpass, with the same bits: `input` (2^order
// samples) low-passed into `low` (which may be `input`), transformed in
// `plane` (2^order + 2 floats, 64-byte aligned as the stages' work planes
// are) with `fft_buffer`.
void bass_lowpass_channel(int32_t order, float rate, float lower_hz, float upper_hz, const float* input, float* low,
                          float* plane, uint8_t* fft_buffer);

}  // namespace kalvora
