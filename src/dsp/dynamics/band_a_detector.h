#pragma once
// Band processor A's detector pre-stage for one channel: optional sidechain
// weighting (real weights per FFT bin), drive and block cross-fade, then an
// RMS detector or a peak follower on 8-sample blocks. Also the sidechain
// weights and the channel linking of the detector levels.

#include <cstdint>

#include "dsp/dynamics/crossover_weights.h"
#include "platform/fft.h"

namespace kalvora {

// Per-channel capacities: detector work (N + 2 floats), kept tail, 8-sample
// block statistics.
inline constexpr int kDetectorWorkSize = 4640;
inline constexpr int kDetectorTailSize = 2304;
inline constexpr int kDetectorBlocks = 608;

struct BandADetectorSettings {
  float drive = 1.0f;      // compressor drive
  float density = 1.0f;    // compressor density
  bool weighting = false;  // any of the head, bass and PEQ sidechain switches
  bool rms_detection = false;
  bool block_detector = false;  // two-pass follower with one value per 8 samples
  float rms_block_ms = 10.0f;
  float peak_smoothing_ms = 1.5678f;
  float peak_bass_hz = 160.0f;
  int32_t smoothing_bass_power = 3;  // 0 .. 5; outside it the peak follower writes nothing
  float sample_rate = 44100.0f;
};

// One channel's buffers and state.
struct BandADetectorChannel {
  float* work = nullptr;        // kDetectorWorkSize floats: the detector signal d
  float* tail = nullptr;        // kDetectorTailSize floats, carried between blocks
  float* block_peak = nullptr;  // kDetectorBlocks floats each
  float* block_sum = nullptr;
  float* block_abs_sum = nullptr;
  // kDetectorBlocks floats, carried between blocks: the block detector's
  // 8-sample energies of the last block, which its RMS window reaches back
  // into (null: the window starts at the block).
  float* block_energy = nullptr;
  // The block detector's forward peak follower at the last block's split.
  float forward_level = 0.0f;
};

struct BandADetectorGeometry {
  int fft_size = 0;      // N, at most 4096, a multiple of 8
  int block_length = 0;  // I, equal to N
  int overlap = 0;       // F; clamped to 0 .. I/2 so the cross-fade ranges do not overlap
  const float* fade_table = nullptr;
  const float* tail_table = nullptr;
  const FftSpec* fft = nullptr;  // needed only with weighting
  uint8_t* fft_work = nullptr;   // the channel's own work area
  // The band signal's spectrum when the split knows it: the weighting then
  // starts from it instead of transforming the signal.
  SplitSpectrum split;
  // Block detector only: the samples at the block's end (whole 8-sample
  // blocks, at most half the block) where the window leaves too little of
  // the band to hear its level; the peak form holds its block levels there,
  // the RMS form the energies it sums.
  int held_tail = 0;
  // Block detector only, the RMS form: the samples at the block's end (as
  // above, at least the held tail) where the window is under a half, past
  // which the next block's head outweighs this block's tail. The energies
  // are held from there when the band reads there far louder than before.
  int outweighed_tail = 0;
};

// Fills `raw` and `smooth` (the channel's planes of the two peak buffers)
// from the band signal `audio`. With the block detector, `smooth` starts
// with one level per 8-sample block (the level at the block's first sample),
// RMS or peak detection alike.
void prepare_band_a_detector(const BandADetectorSettings& settings, const BandADetectorGeometry& geometry,
                             const float* detector_weights, const float* audio, BandADetectorChannel& channel,
                             float* raw, float* smooth);

// Drive and cross-fade: the head blends with the kept, fade-weighted end of
// the previous block, the end is weighted by the tail table.
void crossfade_detector_signal(const float* signal, float* d, float* tail, int block_length, int overlap,
                               const float* fade_table, const float* tail_table, float drive);

// Centred sliding RMS with half window `half_window` (a multiple of 8, at
// most half the block); raw and smooth receive the same values.
void rms_detect(const float* d, float* raw, float* smooth, int block_length, int half_window);

// Sidechain weights of bins 0 .. n/2: bass and head curves and the PEQ curve
// in dB (`peq_db`, n/2 + 1 entries, or null when off).
void build_band_a_detector_weights(bool head, bool bass, const float* peq_db, float sample_rate, int n, float* weights);

// Channel linking of a peak buffer: each channel moves toward the largest
// (peak detection) or the quadratic mean (RMS) of the sample by 1 - sep.
// Nothing with one channel or a separation of 1 or more.
void link_detector_levels(float* planes, int plane_stride, int channels, int n, float separation, bool peak_detection);

}  // namespace kalvora
