#pragma once
// The sample loop of the dynamics core's gain: over one span of a chunk the
// envelope and the ramp step on, the gain of every sample is formed from
// them and multiplies the stereo pair. The envelope and ramp are running sums
// and step one sample at a time; the gains and products that follow from
// them go four or eight floats a vector, each lane with the plain loop's
// operations, so every width gives the plain loop's bits.

#include <cstdint>

namespace kalvora {

// Gain state carried through the samples of one window.
struct GainTrack {
  float env[2], d[2], ramp[2], peak[2];
};

struct SpanArgs {
  float gain_scale, cap, blend;
  const float* crossfade;
  const float* input;
  float* output;
};

// The gain's form after the cap: as it is, blended linearly, or blended
// harmonically.
enum class GainForm : int32_t { kPlain = 0, kLinear = 1, kHarmonic = 2 };

// Samples [begin, end) of one chunk (at most 256): stereo pairs of `input`
// times their gains into `output`, faded into what it holds by
// `crossfade[i]` when `fade`. `share` and `step` are the chunk's envelope
// share and ramp step per channel.
void apply_gain_span(GainForm form, bool linked, bool fade, GainTrack& t, const float* share, const float* step,
                     const SpanArgs& a, int32_t begin, int32_t end);

// The same one sample at a time, for the tests to hold the vectors to.
void apply_gain_span_plain(GainForm form, bool linked, bool fade, GainTrack& t, const float* share,
                           const float* step, const SpanArgs& a, int32_t begin, int32_t end);

}  // namespace kalvora
