#pragma once
// Adding a multiband engine's processed bands back into one channel plane,
// with the band monitor: while any band is monitored only monitored bands
// are heard (the others unscaled in difference mode), and each band's
// contribution can be handed on to a following engine.

#include <cstdint>

namespace kalvora {

// Floats between band plane sets' planes: band b, channel c at 6144 x (8b + c).
inline constexpr int kBandPlaneStride = 6144;
inline constexpr int kBandPlaneChannels = 8;

struct RecombineOptions {
  int band_count = 0;
  int samples = 0;
  float output_level = 1.0f;  // "Output level"
  bool any_monitor = false;   // some band in use is monitored
  bool difference = false;    // the engine's difference monitor is on
};

// `band_audio[b]` is band b's audio for this channel; `monitored[b]` its
// "Monitor" flag; `band_output[b]`, when not null, receives what band b
// contributes (zeros when it contributes nothing). The first contributing
// band stores into `out`, later ones add; with none `out` keeps its samples.
// A band whose contribution has a sample out of the sample range (or NaN)
// in this block contributes nothing, so the other bands play on (with every
// band left out `out` is silent); returns those bands as bits (bit b: band b).
uint32_t recombine_channel(const RecombineOptions& options, const float* const* band_audio, const uint8_t* monitored,
                           float* const* band_output, float* out);

// Scales samples 0 .. n - 1 of bands 0 .. band_count - 1, channels
// 0 .. channels - 1 of a band plane set by "Drive"; exactly 1.0 leaves them.
void scale_band_planes(float* bands, int band_count, int channels, int n, float drive);

}  // namespace kalvora
