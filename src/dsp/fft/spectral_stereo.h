#pragma once
// Spectral stereo stages: the stereo image processor and the stereo band
// stage (the FFT stereo stage has its own header).
//
// Stand-ins: the interface the chain drives; the planes pass unchanged.

#include <cstdint>

#include "dsp/fft/fft_stereo_stage.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct SpectralStereoSettings;

class SpectralStereoProcessor : public ProcessingStage {
 public:
  SpectralStereoProcessor(const StageWorkspace& workspace, float* shared_area, SpectralStereoSettings* settings);
  void process(const BlockContext* context, float* workspace, float* planes, uint8_t option,
               uint8_t* order_flag, uint8_t last);

  float* shared_area;
  SpectralStereoSettings* settings;
};

// Values the sequence hands the stereo band stage before each call, formed
// from the classic multiband compressor's settings.
struct StereoBandValues {
  float band_levels[5] = {};
  float attack_speeds[5] = {};
  float decay_speeds[5] = {};
  float top_limiter = 0.0f;
  float boost_strength = 0.0f;
  float boost_max_amplification = 0.0f;
  float boost_multiplier = 0.0f;
  uint8_t boost_never_reduce = 0;
};

class StereoBandStage : public ProcessingStage {
 public:
  StereoBandStage(const StageWorkspace& workspace, float* shared_area, SpectralStereoSettings* settings);
  void process(const BlockContext* context, float* workspace, float* planes);

  float* shared_area;
  SpectralStereoSettings* settings;
  StereoBandValues values;
};

}  // namespace kalvora
