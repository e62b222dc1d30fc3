#pragma once
// A per-sample spectral tilt: one-pole sections built from two time
// constants, first the net time constant of the pair, then the second alone
// (each doubled into two sections when the order factor is above 0.99). A time
// constant's magnitude of 4.5 s or more switches its section off; its sign
// selects boost or cut. The engine keeps three and configures them on every
// refresh; no audio path of this program runs through them.

#include <cstdint>

#include "stage/processing_stage.h"

namespace kalvora {

class TiltFilter : public ProcessingStage {
 public:
  TiltFilter();

  void reset() override;
  void update_net_time_constant();
  // Recomputes the net time constant, then both coefficient pairs for the
  // stage's sample rate.
  void update_coefficients();
  // Channels 0 and 1 only. Out-of-range or NaN input records an error and
  // gives 0.0, leaving the state alone.
  float process(float sample, int32_t channel);

  float time_constant_a = 5.0f;  // seconds
  float net_time_constant = 5.0f;
  float time_constant_b = 5.0f;
  uint8_t b_follows_a = 1;
  float order_factor = 1.0f;
  double section_state[4][2] = {};
  double decay_1 = 1.0;
  double input_weight_1 = 0.0;
  double decay_2 = 0.0;
  double input_weight_2 = 0.0;
  float spare[2] = {-1.0f, -1.0f};
};

}  // namespace kalvora
