#pragma once
// The 2x and 4x oversampling around a channel's time-domain clips, phase by
// phase. Sample F j + p of the block raised to F x N samples is sample j of
// the N-point inverse transform of the block's spectrum turned by
// e^(2 pi i k p / (F N)), with the Nyquist bin's full share of the long
// spectrum; at p = 0 that is the block itself, scaled, plus the Nyquist
// share. So raising the rate takes F - 1 short inverse transforms instead of
// one long one, and the raised block is kept phase by phase: sample F j + p
// at x[p N + j]. Each phase meets the block's envelope sample by sample, so
// a clip at the raised rate is a block-rate clip of each phase.
//
// Lowering the rate starts from the spectrum the raise began with and takes
// away the transform of what the clip removed from each phase: nothing where
// the clip left a phase alone, a direct sum over the changed samples of a
// phase that holds a few, the phase's N-point transform otherwise. The
// results are those of the zero-padded long transforms up to rounding.
//
// Every buffer is sized for the largest order at construction; the tables
// are made again only when the order changes.

#include <cstdint>
#include <memory>

#include "stage/stage_workspace.h"

namespace kalvora {

struct OversamplerDirectTerms;

class ChannelOversampler {
 public:
  static constexpr int kMaxOrder = 12;
  static constexpr int kMaxFactor = 4;
  // Changed samples of one phase up to which their transform is summed
  // directly instead of taking the phase's transform.
  static constexpr int kDirectSamples = 12;
  // Samples of one stretch of a touched mask; kMaxOrder keeps a phase within
  // 64 stretches.
  static constexpr int kStretchSamples = 64;
  // A touched mask that names every stretch.
  static constexpr uint64_t kEveryStretch = ~uint64_t{0};

  ChannelOversampler();
  ~ChannelOversampler();

  // x: N = 2^order samples (order 2 .. kMaxOrder). Returns the block raised
  // by phase (factor x N samples), held here until the next raise; a clip
  // writes its result from it into a buffer of its own, which `downsample`
  // then takes. Null for a factor other than 2 or 4 or an order outside
  // that range.
  const float* raise(const float* x, int factor, int order);

  // The same raise into x itself, for a clip in place: x then holds the
  // raised block and 8 zero floats after it (factor x N + 8 floats). False,
  // with x untouched, where raise gives null.
  bool upsample(float* x, int factor, int order);

  // x: the last raised block as a clip left it (factor x N samples, every
  // one written). Leaves bins 0 .. N/2 of its long spectrum (N + 2 floats,
  // the last bin's imaginary part included), or with !spectrum_only its N
  // samples at the block rate. touched, where the clip tells it: one mask
  // per phase of the stretches of kStretchSamples samples (bit b for
  // samples 64 b .. 64 b + 63, bit 0 for the whole of a shorter phase)
  // outside which the clip left the phase alone. Does nothing without a
  // raise before it.
  void downsample(float* x, bool spectrum_only, const uint64_t* touched = nullptr);

 private:
  struct PhaseChanges {
    int count = 0;  // kDirectSamples + 1: more than kDirectSamples
    int at[kDirectSamples] = {};
    float by[kDirectSamples] = {};
  };

  void set_order(int order);
  void raise_phases(const float* x);
  // out := bins 0 .. N/2 of the block's spectrum less the transform of what
  // the clip took from x; out may be x or the removed buffer.
  void subtract_changes(const float* x, const uint64_t* touched, float* out);

  int order_ = -1;
  int n_ = 0;
  int factor_ = 0;  // of the last upsample; 0 once its downsample ran
  // One block of zero pages for the buffers below, so that a channel that
  // never oversamples never touches them.
  AlignedFloats storage_;
  float* spectrum_ = nullptr;  // N + 2: the block's spectrum before the raise
  float* raised_ = nullptr;    // 4N + 8: the raised block by phase, 8 floats of room after it
  float* removed_ = nullptr;   // N + 16, bins in blocks of eight
  float* phase_ = nullptr;     // N + 2: one phase's changes and their transform
  float* turns_ = nullptr;     // 3 x (N + 2): e^(2 pi i k p / 4N), p = 1 .. 3, k = 0 .. N/2
  float* roots_ = nullptr;     // 2 x 4N: e^(-2 pi i m / 4N), m = 0 .. 4N - 1
  // N/4 + 1 each: the twiddles of the split transform's passes (cos, sin,
  // and the two in its eight-bin lane order).
  float* split_twiddles_[4] = {};
  // 3 x (N + 16) each: the turns in the lanes of the turned join's sixteen-
  // and eight-pair steps.
  float* turn_16_ = nullptr;
  float* turn_wide_ = nullptr;
  PhaseChanges changes_[kMaxFactor];
  std::unique_ptr<OversamplerDirectTerms> terms_;
};

}  // namespace kalvora
