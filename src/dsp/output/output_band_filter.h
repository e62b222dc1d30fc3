#pragma once
// The calibration filter of the main output path, which also carries the AM
// asymmetry gains that the engine hands it every block.
//
// Stand-in: the asymmetry gains and flag; the calibration correction lands
// with the output stage.

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

struct FmCalibration;

class OutputBandFilter : public ProcessingStage {
 public:
  OutputBandFilter(const StageWorkspace& workspace, const FmCalibration* calibration_record)
      : calibration(calibration_record) {
    set_up({.workspace = &workspace});
  }

  const FmCalibration* calibration;

  float asymmetry_gain_a = 1.0f;
  float asymmetry_gain_b = 1.0f;
  float asymmetry_gain_c = 1.0f;
  uint8_t asymmetry_on = 0;
};

}  // namespace kalvora
