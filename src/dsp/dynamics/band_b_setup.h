#pragma once
// Band processor B's per-block coefficients and the tables its gain loop and
// limit stage read. Plain functions over the settings values, so that the
// block set-up only gathers the values and keeps the tables' change keys.

#include <cstdint>

#include "dsp/dynamics/band_gain_loop.h"

namespace kalvora {

// Longest limit ramp in samples, and the ramp arrays' size (ramp, then the
// block plus the group overrun of the limit passes).
inline constexpr int kLimitRampMaxLength = 1920;
inline constexpr int kLimitRampSize = 6560;

// The settings values the coefficients are computed from, as stored.
struct BandBSetupSettings {
  // Compressor record.
  float density = 1.0f;
  float aggressiveness = 1.0f;
  float attack_time_factor = 1.0f;
  float release_time_factor = 1.0f;
  float threshold = 8192.0f;
  float knee_db = 0.5f;
  float attack_ms = 30.0f;     // time to drop 86 %
  float release_ms = 75.0f;    // time to rise 10 dB
  int32_t detection_type = 0;  // 1 = "RMS" scales the threshold by 1.3
  float feedback = 0.0f;
  float ratio = 1000.0f;
  float limit_level = 8192.0f;
  float gate_level = 512.0f;
  // Band record.
  bool auto_attack_shape = true;
  float attack_shape = 1.0f;
  bool auto_release_shape = true;
  float release_shape = 1.0f;
  float release_temperature_effect = 0.0f;
  float max_release_speed_db = 50.0f;
  float attack_temperature_effect = 0.1f;
  float max_attack_speed_db = 50.0f;
  float exponential_release = 0.0f;
  float peak_mode = 1.0f;
  bool attack_decay_switch = true;
  float attack_temperature_rise = 0.05f;
  float release_temperature_rise = 0.025f;
  float release_gate_speed = 4.0f;
  float release_gate_stop = 0.0f;
  float density_drive = 1.0f;
  // Object.
  float threshold_scale = 1.0f;  // the chain's reference level for the post-AGC stage
  float limit_scale = 1.0f;
  float sample_rate = 44100.0f;
};

struct BandBSetup {
  BandLoopCoefficients coefficients;
  float density_makeup = 1.0f;
  float knee_factor = 1.0f;  // the gain curve's knee, at most 4
  float threshold_level = 0.0f;
  // Written back into the band record for the parameter display.
  float shape_factor_attack = 1.0f;
  float shape_factor_release = 1.0f;
};

BandBSetup compute_band_b_setup(const BandBSetupSettings& settings);

// Static gain as a function of u = threshold level / detector level, one
// entry per 1/64 of u; a soft knee of at most 12 dB each side.
void build_gain_curve_table(float knee_factor, float ratio, float* table);
// Entry i = release_decay^i.
void build_level_shape_table(float release_decay, float* table);

// Ramp length g in samples: "Limit speed" at the rate, 0 .. 1920.
int limit_ramp_length(float sample_rate, float limit_speed_ms);
// `ramp`: i/g for i < g, then 1.0 up to g + block_length + 31. `grouped`: the
// same with each group of four reversed, for the backward pass.
void build_limit_ramps(int ramp_length, int block_length, float* ramp, float* grouped);

}  // namespace kalvora
