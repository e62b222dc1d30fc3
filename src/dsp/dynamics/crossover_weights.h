#pragma once
// The multiband engine's crossover: per band a real weight for every FFT bin,
// built on a fixed 16384-point grid and reduced to the engine's FFT, plus the
// flat-response correction per band and the flat-tops correction of the
// recombined output. Pure computations over the settings values; the engine
// keeps the change keys, the lock and the live tables.

#include <cstdint>

#include "platform/fft.h"

namespace kalvora {

inline constexpr int kMaxBands = 9;
// Bins 0 .. 8192 of the 16384-point design grid.
inline constexpr int kCrossoverGridBins = 8193;
inline constexpr int kCrossoverGridSize = 16384;
// Row length of the per-band bin tables; N/2 + 1 <= 2049 are used.
inline constexpr int kBandWeightBins = 2336;
inline constexpr int kCrossoverMaxFftSize = 4096;

// The settings values the crossover is built from, as stored.
struct CrossoverSettings {
  int32_t band_count = 0;       // "Number of bands"; clamped to 0 .. 9 where it counts bands
  float drive = 1.0f;           // "Drive"
  float flat_response = 0.0f;   // "Flat frequency response"; on when > 0
  bool flat_tops = false;       // "Flat band tops"
  bool protect_shapes = false;  // "Flat band tops - Protect weird shapes"
  float steepness_left[kMaxBands] = {};
  float steepness_right[kMaxBands] = {};
  float center_hz[kMaxBands] = {};
  float flat_tops_values[kMaxBands] = {};
  float sample_rate = 44100.0f;
  int32_t fft_size = 4096;  // N, a power of two from 2 to 4096
};

// Work arrays of one rebuild. `tops` keeps its contents between rebuilds:
// without flat tops its last values are what the live table receives.
struct CrossoverWork {
  int32_t center_bins[kMaxBands] = {};
  float prototype[kCrossoverGridBins] = {};
  float split[kMaxBands][kBandWeightBins] = {};
  float flat[kMaxBands][kBandWeightBins] = {};
  float tops[kBandWeightBins] = {};
};

// Grid bin of each centre: round(F x 16384 / rate), at most 8192.
void compute_center_bins(const float center_hz[kMaxBands], float sample_rate, int32_t bins[kMaxBands]);

// Band `band`'s weights on the grid before any normalisation: 1.0 at its
// centre, -6 dB halfway in octaves to each neighbouring centre, a straight
// fall of `steepness` dB per octave-distance beyond it; flat below the first
// centre and above the last. `weights` has kCrossoverGridBins entries.
void build_prototype_weights(const int32_t center_bins[kMaxBands], int band, int band_count, float steepness_left,
                             float steepness_right, float* weights);

// Flat-tops shaping of one band on the grid: the part at or above 0.5 is
// pressed toward 0.5 by `top_value` (1 leaves it, 0 flattens it), and with
// `protect` the upper part of the top is kept from rising faster than the
// band's lower edge did.
void flatten_band_top(float* weights, float top_value, bool protect);

// Mean over each group of 16384/N grid bins; bin N/2 takes grid bin 8192.
void reduce_to_fft_bins(const float* grid_weights, int fft_size, float* bins);

// Builds work.split, work.flat and (in flat-tops mode) work.tops for bins
// 0 .. N/2 of bands 0 .. band_count - 1. Returns false, writing nothing, when
// the FFT size is not a power of two from 2 to 4096. A weight that comes out
// NaN or infinite is 0: its band takes nothing from that bin.
bool build_crossover_weights(const CrossoverSettings& settings, CrossoverWork& work);

// The inputs the tables were last built from. Everything starts invalid, so
// the first update builds; afterwards a rebuild happens only on a change
// (exact comparison: a NaN never equals, so it rebuilds every time).
struct CrossoverKeys {
  int32_t fft_size = -1;
  int32_t band_count = -1;
  float drive = -1.0f;
  float sample_rate = -1.0f;
  float flat_response = -1.0f;
  bool compatibility = false;  // "Flat Frequency Response compatibility mode (bad)"
  bool flat_tops = false;
  bool protect_shapes = false;
  float flat_tops_values[kMaxBands] = {};
  float steepness_left[kMaxBands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  float steepness_right[kMaxBands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  float center_hz[kMaxBands] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// All nine per-band entries are compared whatever the band count.
bool crossover_inputs_changed(const CrossoverKeys& keys, const CrossoverSettings& settings, bool compatibility);
void store_crossover_keys(CrossoverKeys& keys, const CrossoverSettings& settings, bool compatibility);

// The tables the split, the band gains and the recombination read; rows of
// bands at or above the band count keep what they last held.
struct CrossoverTables {
  float split[kMaxBands][kBandWeightBins] = {};
  float flat[kMaxBands][kBandWeightBins] = {};
  float tops[kBandWeightBins] = {};
};

// Rebuilds into `work` and copies to `live` only when an input changed since
// the last rebuild (then stores the keys); returns whether it rebuilt. An
// FFT size outside 2 .. 4096 is refused and leaves the keys invalid.
bool refresh_crossover_tables(const CrossoverSettings& settings, bool compatibility, CrossoverKeys& keys,
                              CrossoverWork& work, CrossoverTables& live);

// Multiplies both floats of bins 0 .. n/2 of a CCS spectrum by real weights.
void apply_bin_weights(const float* spectrum, const float* weights, int n, float* weighted);

// A band's spectrum as the split forms it: the channel's spectrum times the
// band's split weights (null members: not known, the band came from
// elsewhere).
struct SplitSpectrum {
  const float* channel_spectrum = nullptr;
  const float* split_weights = nullptr;
  bool known() const { return channel_spectrum != nullptr && split_weights != nullptr; }
};

// The split band's spectrum times (scale x weights[k]) at bins 0 .. n/2:
// what a forward transform of the split band times the same weights gives,
// but for rounding, without the transform.
void weigh_split_spectrum(const SplitSpectrum& band, const float* weights, float scale, int n, float* weighted);

// One band of one channel: the channel's spectrum times the band's split
// weights, transformed back into `band` (n samples). `scratch` holds n + 2
// floats.
void split_band(const float* spectrum, const float* weights, int n, const FftSpec* fft, uint8_t* fft_work,
                float* scratch, float* band);

// A block filtered in place by real bin weights (the flat-response
// correction of one band, the flat-tops correction of the sum). `block`
// holds n + 2 floats.
void weight_block_in_place(float* block, const float* weights, int n, const FftSpec* fft, uint8_t* fft_work);

// Bands' weights summed with their corrections at one bin: what a signal
// passing every band at unity gain comes out multiplied by ("Drive" when the
// tables are consistent).
float crossover_unity_response(const CrossoverSettings& settings, const CrossoverWork& work, int bin);

}  // namespace kalvora
