#pragma once
// The second multiband stage (ZA2): an STFT multiband compressor on the
// "Multiband Compressor" settings.
//
// Stand-in: the interface and state the chain and the progress line use; the
// planes pass unchanged.

#include <cstdint>

#include "dsp/fft/band_tracking_state.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct MultibandCompressorSettings;

class SpectralMultiband : public ProcessingStage {
 public:
  static constexpr int32_t kBands = 11;  // entry 0 and bands 1 to 10

  SpectralMultiband(const StageWorkspace& workspace, float* shared_area, MultibandCompressorSettings* settings);

  void reset() override;
  void set_fft_order(int32_t order);
  // Takes the block's window tables, overlap, rate and FFT order from the
  // context first.
  void process(const BlockContext* context, float* planes, uint8_t difference);
  void reset_dynamics_state() { band_state.restart_from_targets(); }

  MultibandCompressorSettings* settings;
  float* shared_area;
  float* band_area;  // 4,096 floats into the shared area
  // Of the current block: input window, window ratio, inverse window ratio.
  const float* window_tables[3] = {};
  int32_t overlap = 0;
  float cached_level = -1.0f;
  float band_levels[2][kBands];
  float markers[kBands];
  float history[2][64];
  // Current smoothed gain of each band (0..1) for the first and second
  // channel; entry k is band k. The progress line reads bands 1 to 10.
  float band_gains[kBands][2];
  BandTrackingState<kBands> band_state;
};

}  // namespace kalvora
