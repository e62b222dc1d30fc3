#pragma once
// BS.412 multiplex-power settings (section "BS412", three speeds of section
// "Singleband Compressor"), the values the state refresh derives from them,
// and the FM calibration record the main output stage reads.

#include <cstdint>

namespace kalvora {

inline constexpr int32_t kFmCalibrationBands = 19;

// Written only by the block's construction.
struct FmCalibration {
  float phases[kFmCalibrationBands] = {};
  float volumes[kFmCalibrationBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                        1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                        1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  int32_t test_frequency_index = 0;
  int32_t test_mode = 0;
  int32_t test_signal_type = 0;
  uint8_t test_signal_enabled = 0;
  float test_signal_frequency = 30.0f;
};

struct Bs412Settings {
  uint8_t rate_limit = 0;                 // spare, no writer
  float headroom = 0.15f;                 // "BS412" / "Headroom"
  float max_mpx_deviation = 75.0f;        // "BS412" / "Max MPX deviation"
  float input_amplification = 1.0f;       // "BS412" / "Input amplification"
  float target_max_level_db = 0.0f;       // "BS412" / "Target maximum level (dB)"
  float allowed_dynamics_db = 2.75f;      // "BS412" / "Allowed dynamics (dB)"
  float deesser_threshold_db = 1.0f;      // "BS412" / "De-esser threshold (dB)"
  float debasser_threshold_db = 1.0f;     // "BS412" / "De-basser threshold (dB)"
  float debasser_pumping = 0.0f;          // "BS412" / "De-basser pumping vs. bass reduction"
  float volume_dropping_shape = 3.0f;     // "BS412" / "Volume dropping shape (power)"
  float attack_speed = 0.000022565f;      // "Singleband Compressor" / "BS412 Attack speed"
  float decay_speed = 0.000252777f;       // "Singleband Compressor" / "BS412 Decay speed"
  float remove_peaks_above = 1.5f;        // "Singleband Compressor" / "BS412 Remove remaining peaks above"
  uint8_t debasser_compatibility = 0;     // "BS412" / "De-basser compatibility mode (no ITU.1770)"
  // Derived by the stage-switch derivation at each refresh; the BS.412 stages
  // know them as level reference, target factor, gate factor, pre-emphasis
  // target and de-basser target.
  float target_power_level = 1.0f;
  float dynamic_power_limit = 1.0f;
  float power_limit = 1.0f;
  float deesser_factor = 1.0f;            // constructor only
  float debasser_factor = 1.0f;           // constructor only
  // Rate of the measured multiplex signal, set by the state refresh
  // (the stages' power rate); -1 until then.
  float measurement_rate = -1.0f;         // constructor only
  FmCalibration fm_calibration;           // constructor only

  // Every field up to power_limit.
  void reset_defaults();
};

}  // namespace kalvora
