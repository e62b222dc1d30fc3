#pragma once
// Band processor B's detector pre-stage for one channel: applies the drive
// to the band's audio in place and writes the rectified, optionally
// sidechain-weighted and cross-faded detector signal that the gain loop
// reads. Also the sidechain weights.

#include "dsp/dynamics/crossover_weights.h"
#include "platform/fft.h"

namespace kalvora {

// Capacity of the per-channel tail kept between blocks.
inline constexpr int kBandBDetectorTailSize = 4608;

struct BandBDetectorGeometry {
  int fft_size = 0;      // N, at most 4096
  int block_length = 0;  // E, equal to N
  int lookahead = 0;     // C; clamped to 0 .. E/2 so the cross-fade ranges do not overlap
  const float* fade_table = nullptr;
  const float* tail_table = nullptr;
  const FftSpec* fft = nullptr;  // needed only with weighting
  uint8_t* fft_work = nullptr;   // the channel's own work area
  // The band's spectrum before the drive when the split knows it: the
  // weighting then starts from it instead of transforming the band.
  SplitSpectrum split;
};

// `band` (the channel's audio) receives the drive; `detector` (N + 2 floats
// when weighting) receives the detector signal; `tail` carries the
// fade-weighted samples to the next block. With weighting the drive enters
// the detector twice (in the bin weights and after the transform).
void prepare_band_b_detector(bool weighting, float drive, const float* sidechain_weights,
                             const BandBDetectorGeometry& geometry, float* band, float* detector, float* tail);

// Weights of bins 0 .. n/2: bass and head curves and the PEQ curve in dB
// (`peq_db`, n/2 + 1 entries, or null when off).
void build_band_b_sidechain_weights(bool head, bool bass, const float* peq_db, float sample_rate, int n,
                                    float* weights);

}  // namespace kalvora
