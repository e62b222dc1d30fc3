#pragma once
// Time constants of the band processors: the per-call arguments band
// processor A's gain computer receives, its detector's coefficients and its
// limiter's envelope factor. Pure functions of the settings values and the
// sample rate; recomputed every block, so a settings change takes effect at
// the next block.

#include <cstdint>

namespace kalvora {

// Relative per-sample rise that lifts a gain by 10 dB in `time_ms`:
// (10^(0.5 / T))^(1000 / rate) - 1 in double precision, at most 1 (a
// doubling per sample); times below 1e-10 ms count as 1e-10.
float release_step_for(float time_ms, float sample_rate);

// Attack coefficient over `samples` (at least 0.001): 1 - 0.17^(1 / samples),
// in double precision, so that (1 - coefficient)^samples = 0.17.
float attack_coefficient_for(float samples);

// Per-sample decay factor of the limiter's look-ahead peak envelope:
// 1 - "Limiter attack distortion" per sample at 44100 Hz, converted to the rate.
float limiter_envelope_factor(float attack_distortion, float sample_rate);

// Peak detector of band processor A's pre-stage.
struct PeakDetectorTiming {
  float smoothing = 0.0f;         // a1 = 0.70710677^(1 / (0.001 x "Peak smoothing" x rate))
  float coefficient_cap = 0.0f;   // l = 1 - a1, the largest follower coefficient
  float coefficient_step = 0.0f;  // 0.005 x l per sample; the coefficient grows by 8 steps per 8-sample block
  float bass = 0.0f;              // a2 = 0.70710677^(4 x "Peak bass detection" / rate)
};
PeakDetectorTiming peak_detector_timing(float peak_smoothing_ms, float peak_bass_hz, float sample_rate);

// Half window of the RMS detector in samples: "RMS block size" / 2 at the
// rate, at least 1, rounded up to a multiple of 8 and at most half the block.
int rms_half_window(float rms_block_ms, float sample_rate, int block_length);

// Band processor A's level factor Density^-e, with e = 1/ratio + g x
// "Feedback"^2 and g a piecewise-linear function of the ratio; density
// counts as at least 0.01 and the ratio as at least 1 in 1/ratio.
float compressor_level_correction(float density, float ratio, float feedback);

// The settings band processor A's dispatch reads, as stored.
struct BandKernelTimingSettings {
  float aggressiveness = 1.0f;
  float release_ms = 75.0f;  // time to rise 10 dB
  float release_time_factor = 1.0f;
  float fast_release_speedup = 1.0f;
  float soft_release_start_ms = 25.0f;
  float hold_time_factor = 1.0f;
  float attack_ms = 30.0f;  // time to drop 86 %
  float attack_time_divisor = 1.0f;
  float attack_time_factor = 1.0f;
  float fast_attack_ms = 1.5f;
  float knee_db = 0.5f;
  float threshold = 8192.0f;
  float threshold_scale = 1.0f;
  float detection_scale = 1.0f;     // 1.3 for "RMS"
  float continuous_release = 0.0f;  // "Gass mode", 0 .. 1
  float limiter_max_release_ms = 70.0f;
  float density = 1.0f;
  float drive = 1.0f;
  float output_level = 1.0f;
  float level_correction = 1.0f;
  float gate_level = 512.0f;
  float sample_rate = 44100.0f;
};

// The gain computer's arguments and the per-call fields of the object.
struct BandKernelTiming {
  float output_gain = 1.0f;
  float hold_step = 1.0f;
  float gate_scale = 0.0f;
  float knee_low = 0.0f;
  float knee_high = 0.0f;
  float threshold = 0.0f;
  float main_release_step = 0.0f;
  float fast_release_step = 0.0f;
  float main_attack_coeff = 0.0f;
  float fast_attack_coeff = 0.0f;
  float main_continuous_step = 0.0f;
  float fast_continuous_step = 0.0f;
  float limiter_release_factor = 1.0f;
};
BandKernelTiming compute_band_kernel_timing(const BandKernelTimingSettings& settings);

}  // namespace kalvora
