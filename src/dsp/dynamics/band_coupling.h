#pragma once
// How the bands of a multiband engine make their gains depend on each other:
// the coupling matrix (how strongly each band listens to every other band),
// the coupled gain as a weighted harmonic mean, the four neighbour links, the
// Spectral Balance Compensation factor, and band processor A's slope-limited
// application of linked gains. Pure routines over gain arrays and settings
// values; the engine keeps the caches between blocks.

#include <cstdint>

#include "dsp/dynamics/crossover_weights.h"

namespace kalvora {

// The coupling settings of one block, as stored.
struct CouplingInputs {
  float coupling = 0.0f;       // "Band coupling"
  int32_t band_count = 0;      // clamped to 0 .. 9
  float first_freedom = 0.0f;  // "Band coupling - First band freedom"
  float last_freedom = 0.0f;   // "Band coupling - Last band freedom"
  uint8_t automatic[kMaxBands] = {};
  uint8_t normalize[kMaxBands] = {};
  float center_hz[kMaxBands] = {};
};

struct CouplingMatrix {
  float weights[kMaxBands][kMaxBands] = {};  // [r][k]: how strongly band r listens to band k
  int32_t first[kMaxBands] = {};
  int32_t last[kMaxBands] = {};
};

// What the matrix was last built from; starts invalid so the first block
// with coupling builds it.
struct CouplingCache {
  float coupling = -1.0f;
  int32_t band_count = -1;
  float last_freedom = -1.0f;
  float first_freedom = -1.0f;
  uint8_t automatic[kMaxBands] = {};
  uint8_t normalize[kMaxBands] = {};
  float manual_rows[kMaxBands][kMaxBands] = {};
  bool was_active = true;  // so that the first block without coupling writes the identity once
};

struct CouplingRefresh {
  bool rebuilt = false;
  bool matrix_changed = false;  // the settings rows were rewritten
};

// Rebuilds `matrix` when coupling is needed and an input changed, writing
// the automatic rows back into `settings_rows` (the parameters' matrix);
// when coupling switches off, writes the identity there once.
CouplingRefresh refresh_coupling_matrix(bool coupling_needed, const CouplingInputs& inputs,
                                        float settings_rows[kMaxBands][kMaxBands], CouplingCache& cache,
                                        CouplingMatrix& matrix);

// Bands (bit k: band k) among the first `band_count` with a NaN or infinite
// value among their n gains.
uint32_t non_finite_gain_bands(const float* const* band_gains, int band_count, int n);

// Band `band`'s coupled gains: 1 / sum over its listened-to bands k of
// weight / gain_k, per sample; with `only_pull_down` never above its own gain.
// `band_gains[k]` points at band k's n gains.
// A band in `left_out` (bit k: band k, its gains gone non-finite) is heard as
// agreeing with the band's own gain, so that it spoils only itself.
void couple_band_gains(const CouplingMatrix& matrix, int band, const float* const* band_gains, uint32_t left_out,
                       int n, bool only_pull_down, float* coupled);

// Pulls the target's gains down toward the source's by `amount` (0 .. 1).
void apply_neighbour_link(float* target, const float* source, int n, float amount, bool non_linear);

// Which bands the four neighbour-link amounts mark (entries 1 .. 9 of
// `band_linked`, 1-based; entry 0 is left to the caller).
struct NeighbourLinks {
  float two_to_one = 0.0f;    // "Band coupling - 2 -> 1"
  float three_to_two = 0.0f;  // "Band coupling - 3 -> 2"
  float n2_to_n1 = 0.0f;      // "Band coupling - N-2 -> N-1"
  float n1_to_n = 0.0f;       // "Band coupling - N-1 -> N"
};
// Returns whether any band is marked.
bool mark_linked_bands(const NeighbourLinks& links, int band_count, uint8_t band_linked[kMaxBands + 1]);

// Spectral Balance Compensation: the release factor of a band whose gain
// lies below the bands' mean by more than its threshold.
float spectral_balance_factor(float mean_gain, float band_gain, float threshold, float slope, float power,
                              bool start_from_full);

// Band processor A's application of coupled or linked gains: `gains` is
// slope-limited backwards to a fall of at most 0.75 % per sample (rewritten),
// then applied forwards with a rise of at most 0.75 % per sample.
void apply_linked_gains(float* gains, float* audio, int n, float output_gain);

}  // namespace kalvora
