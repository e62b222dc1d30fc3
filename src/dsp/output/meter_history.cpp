#include "dsp/output/meter_history.h"

#include <algorithm>

namespace kalvora {

void MeterHistory::raise_input_peaks(float channel0, float channel1) {
  input_peak[0] = std::max(input_peak[0], channel0);
  input_peak[1] = std::max(input_peak[1], channel1);
}

void MeterHistory::raise_output_peaks(float channel0, float channel1) {
  output_peak[0] = std::max(output_peak[0], channel0);
  output_peak[1] = std::max(output_peak[1], channel1);
}

}  // namespace kalvora
