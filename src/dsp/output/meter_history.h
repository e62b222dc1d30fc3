#pragma once
// The reading rings of the meters, embedded in the engine.
//
// Stand-in: only the running input and output peak pairs (channels 0 and 1,
// 16-bit sample units) that the progress line reads and clears.

namespace kalvora {

class MeterHistory {
 public:
  // Raises each stored peak to the larger of itself and the given block peak.
  void raise_input_peaks(float channel0, float channel1);
  void raise_output_peaks(float channel0, float channel1);

  float input_peak[2] = {};
  float output_peak[2] = {};
};

}  // namespace kalvora
