#pragma once
// The spectral pre-limiter: bins of the input that stick out above the
// strongest bin of a band of a time-clipped reference are pulled toward the
// reference in proportion to their excess. Three references: the full band,
// the band below about 5 kHz and the band from about 800 Hz to 5 kHz.

#include <cstdint>

namespace kalvora {

struct PrelimitShape {
  float tones = 0.0f;       // 0 acts on any sound; higher restricts to tonal excess
  float threshold = 0.0f;   // of the tonality gate
  float smothering = 0.0f;  // 1 touches only the top half of the excess
  float fs = 44100.0f;
};

// Spectra of an L-point frame (CCS), L at most 4096 (a longer one is left as
// it is), in four distinct buffers. The references are blended in place; x is
// replaced by the composed result. floor is in bin magnitude / (L/2).
void prelimit_spectrum(float* full, float* low, float* mid, float* x, int length, float floor,
                       const PrelimitShape& shape);

// Buffers of one framed run, each room for the longest frame plus 2 floats.
struct PrelimitFrameBuffers {
  float* full;
  float* low;
  float* mid;
  float* input;
};

struct PrelimitFraming {
  int order;             // of the frames: F = 2^order, at most 2048
  int block_size;        // N, a multiple of F/2
  float level;           // pre-limiter level
  float floor_factor;    // product of the level-clipping threshold and level
  const float* window;   // frame window of F samples (cross-fade flanks)
  const float* envelope; // the block's clip envelope, N samples
  uint8_t* fft_work;
};

// The same on overlapping frames of F samples advancing by F/2; output (N
// samples) is written completely.
void prelimit_framed(const PrelimitFrameBuffers& frames, const PrelimitFraming& framing, const float* full,
                     const float* low, const float* mid, const float* input, float* output,
                     const PrelimitShape& shape);

}  // namespace kalvora
