#pragma once
// The FM multiplex transforms around the clipper's composite clip: building
// the composite from left and right at 4x the block rate with the encoder's
// per-sample tables, demodulating a clipped composite back into left and
// right, the quadrature signal that lets L - R run asymmetric, and the
// framing of that quadrature signal into the block output. Every step works
// on the whole block or on one half of it (split over two threads).

#include <cstdint>
#include <vector>

#include "stage/block_part.h"
#include "stage/stage_workspace.h"

namespace kalvora {

// The composite's block: 4N samples = 2^order at the composite rate.
struct CompositeGeometry {
  int length = 0;
  int order = 0;
  float rate = 0.0f;
};

// Per-sample tables of the block at the composite rate.
struct CompositeTables {
  float* subcarrier = nullptr;  // S, multiplies L - R
  float* quadrature = nullptr;  // Q, multiplies the quadrature signal
  float* added = nullptr;       // P, pilot and the other added signals
};

enum class CompositeSideband { both, hilbert, filtered };

// Filters the composite in place so that the subcarrier keeps one sideband.
using SidebandFilter = void (*)(void* owner, BlockPart part, float* composite, int length);

class CompositeModem {
 public:
  static constexpr int kMaxOrder = 14;
  static constexpr int kMaxLength = 1 << kMaxOrder;  // 4 x 4096

  CompositeModem();

  // Tables for whole-block runs and for split runs, filled per block. Both
  // read the same storage: the halves of a split run only read it.
  CompositeTables whole_tables();
  CompositeTables split_tables();

  // The quadrature signal lives for one block: cleared at its start.
  void clear_block();
  bool quadrature_marked() const { return quadrature_mark_; }
  float* quadrature_signal() { return quadrature_.data(); }
  const float* block_output() const { return output_.data(); }

  // u := the composite of left u and right v over the part's samples.
  void modulate(BlockPart part, float* u, const float* v, const CompositeGeometry& geometry, bool asymmetry,
                CompositeSideband sideband, SidebandFilter filter, void* filter_owner);
  // Left into u and right into v from the composite in u; with asymmetry the
  // quadrature signal is derived too (and only it with quadrature_only),
  // low-passed and, below level 0.707, limited to level x 11585.237 x window.
  void demodulate(BlockPart part, float* u, float* v, const CompositeGeometry& geometry, bool asymmetry,
                  float level, bool quadrature_only, const float* window, float cutoff_hz);
  // Low-passes the part of the quadrature signal at cutoff_hz with a short ramp.
  void lowpass_quadrature(BlockPart part, const CompositeGeometry& geometry, float cutoff_hz);
  // Low-passes the whole quadrature signal and frames it into the block
  // output: the head cross-faded with the previous block's tail (carry).
  void finish_block_output(const CompositeGeometry& geometry, int overlap, const float* head_window,
                           const float* tail_window, float cutoff_hz);

 private:
  // Slot of the scratch spectra: whole-block and first-half runs share slot 0.
  static int slot(BlockPart part) { return part == BlockPart::second_half ? 1 : 0; }
  CompositeTables tables_for(BlockPart part);
  // dst := Hilbert transform of the part of src.
  void hilbert(BlockPart part, const float* src, float* dst, const CompositeGeometry& geometry);
  void mark_quadrature(BlockPart part);

  // Zero pages, sized for the longest block: touched only as far as used.
  ZeroedFloats table_storage_;  // S, Q, P
  ZeroedFloats quadrature_;
  bool quadrature_mark_ = false;
  ZeroedFloats spectrum_[2];
  ZeroedFloats hilbert_left_[2];
  ZeroedFloats hilbert_right_[2];
  ZeroedFloats carry_;
  ZeroedFloats output_;
};

}  // namespace kalvora
