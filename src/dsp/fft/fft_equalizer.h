#pragma once
// The user equaliser: a drawn dB curve sampled onto the FFT bins as a
// zero-phase real gain, run as a linear filter across the chain's blocks.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class BlockConvolver;
struct EqCurve;
struct EqualizerSettings;

class FftEqualizer : public ProcessingStage {
 public:
  static constexpr int32_t kMaxOrder = 12;
  static constexpr int32_t kTableSize = 2336;

  FftEqualizer(const StageWorkspace* thread_workspaces, EqualizerSettings* settings);
  ~FftEqualizer() override;
  // Forgets what the chain's blocks carried (see process).
  void reset() override;
  void restart_running_state();
  // The chain ran a block without the equaliser: what the filter carried is
  // no longer the signal before the next block it gets.
  void skip_block() { carried_stale = true; }
  // Adds to the energy of each of the first two channels' input block that
  // of the two blocks before, whose signal the filter's frame carries into
  // this one (three quarters of a block back: a block after a sound that
  // stopped dead holds its filtered tail and the transform's rounding of it),
  // and keeps this block's for the next. The equaliser's guard holds the
  // output to this sum.
  void add_carried_energy(double* energies, int32_t channel_count);
  void set_fft_order(int32_t order);
  // Rebuilds the gains when the rate, N or the curve's change counter moved.
  void update_gains(const EqCurve& curve);
  // Filters the first N samples of each plane (6144 floats apart) in place,
  // as one circular transform of each plane with the per-bin gains.
  void apply(float* planes, int32_t channel_count, uint8_t* order_flag);
  // The equaliser on one block of the chain, whose planes hold the signal
  // under the block's input window. A gain per bin of the windowed block
  // would smear a steep curve's long response round the block and under the
  // window's ends, and a steady tone near a step or a notch would come out
  // modulated at the block rate; so the curve's response runs as a linear
  // filter across the blocks (see BlockConvolver), kept to a quarter of the
  // block either side. A block of another length than the gains' gets
  // `apply`.
  void process(const BlockContext* context, float* planes, int32_t channel_count, uint8_t* order_flag);

  EqualizerSettings* settings;
  float gain = 1.0f;  // largest gain of the curve, for the clean-copy level estimate
  float curve_db[kTableSize] = {};
  float gains[kTableSize] = {};

 private:
  // The gains as the convolver's kernel, rebuilt at the next block after
  // they change.
  void build_kernel();

  int32_t cached_curve_counter = 0;
  float cached_rate = -1.0f;
  int32_t cached_n = -1;
  bool kernel_stale = true;
  bool carried_stale = false;
  // The input energies of the last two blocks, per channel, latest first.
  double previous_energy[2][2] = {};
  std::unique_ptr<BlockConvolver> convolver;
  alignas(64) float frame[(1 << kMaxOrder) + 2] = {};
};

}  // namespace kalvora
