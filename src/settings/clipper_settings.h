#pragma once
// Settings of the advanced clipper and the composite clipper: "Common" /
// "Extra loudness - ..." and "BS412" / "Composite clipping - ...".

#include <cstdint>

#include "settings/eq_curve.h"

namespace kalvora {

// The fields ahead of "Extra loudness - Clipping strictness": written only by
// construction.
struct ClipperConstructionSettings {
  uint8_t composite_clip_demodulated_peaks = 0;    // "BS412" / "Composite clipper - Clip demodulated peaks"
  float composite_clip_demodulated_at = 1.2f;      // "BS412" / "Compposite clipping - Clip demodulated peaks at"
  uint8_t composite_oversampled_preclip = 0;       // "BS412" / "Composite clipping - Use oversampling during pre-clipping"
  float mask_allow_overshoots = 1.0f;              // "Common" / "Extra loudness - Bravikmask - Allow some overshoots"
  int32_t mask_cpu_audio_quality = 3;              // "Common" / "Extra loudness - Bravikmask - CPU - audio quality"
  float mask_cpu_use_area = 0.75f;                 // "Common" / "Extra loudness - Bravikmask - CPU - use area"
  // No parameter: step bias, exponent and scale of the mask filter.
  float mask_step_bias = 0.45f;
  float mask_step_exponent = 2.0f;
  float mask_step_scale = 0.56f;
  int32_t spare_int = 1;
  uint8_t composite_allow_lr_asymmetry = 0;        // "BS412" / "Composite clipping - Allow L-R asymmetry"
  int32_t composite_asymmetry_extra_steps = 3;     // "BS412" / "Composite clipping - Allow L-R asymmetry - Extra steps"
  float composite_asymmetry_max_level = 0.1f;      // "BS412" / "Composite clipping - Allow L-R asymmetry - Maximum level"
};

struct ClipperSettings : ClipperConstructionSettings {
  int32_t clipping_strictness = 6;                 // "Common" / "Extra loudness - Clipping strictness"
  int32_t composite_clipping_strictness = 15;      // "BS412" / "Composite clipping - Extra loudness - Clipping strictness" (full reset only)
  float reflection_strength = 0.1f;                // "Common" / "Extra loudness - Reflection strength"
  uint8_t take_cpu_shortcuts = 0;                  // "Common" / "Extra loudness - Take some shortcuts (CPU)"
  uint8_t take_oversampling_shortcuts = 1;         // "Common" / "Extra loudness - Take oversampling shortcuts"
  float allow_more_distortion = 0.0f;              // "Common" / "Extra loudness - Allow more distortion"
  float dirty_bass = 0.0f;                         // "Common" / "Extra loudness - Dirty Bass"
  float allow_more_distortion_highs = 0.0f;        // "Common" / "Extra loudness - Allow more distortion - highs"
  uint8_t distortion_tone_protection = 1;          // "Common" / "Extra loudness - Allow more distortion - tone protection"
  uint8_t distortion_only_loud_highs = 0;          // "Common" / "Extra loudness - Allow more distortion - only for loud highs"
  uint8_t advanced_bass_protection = 1;            // "Common" / "Extra loudness - Advanced Bass Protection"
  float clip_very_deep_bass_at = 0.71f;            // "Common" / "Extra loudness - New Bass Protection - Clip very deep bass at"
  float strict_clipping_frequency_1 = 80.0f;       // "Common" / "Extra loudness - New Bass Protection - Strict clipping frequency 1"
  float strict_clipping_frequency_2 = 220.0f;      // "Common" / "Extra loudness - New Bass Protection - Strict clipping frequency 2"
  float never_raise_bass_above = 0.91f;            // "Common" / "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above"
  float spare_2_4 = 2.4f;
  float vibration_sensitivity = 1.5f;              // "Common" / "Extra loudness - Non constant sound vibrations - Sensitivity (new)"
  float vibration_highs_sensitivity = 1.0f;        // "Common" / "Extra loudness - Non constant sound vibrations - Relative highs sensitivity (new)"
  float frame_sensitivity = 0.75f;                 // no parameter
  float spare_2 = 2.0f;
  float smoothe_mid_frequencies = 4.0f;            // "Common" / "Bass protection - Smoothe mid frequencies"
  float smoothe_peak_steepness = 0.27863947f;      // "Common" / "Bass protection - Smoothe peak detection steepness"
  float allowed_highs_distortion = 0.01f;          // "Common" / "Bass protection - Allowed highs distortion"
  float highs_clipping_level = 1.42f;              // "Common" / "Extra loudness - Highs clipping level"
  float mids_clipping_level = 1.19f;               // "Common" / "Extra loudness - Mids clipping level"
  float sparkling_punch_vs_purity = 0.25f;         // "Common" / "Extra loudness - Allow more distortion - Sparkling Highs tone punch vs purity"
  float sparkling_brilliance = 50.0f;              // "Common" / "Extra loudness - Allow more distortion - Sparkling Highs Highs Brilliance"
  float sparkling_soft_focus = 0.0f;               // "Common" / "Extra loudness - Allow more distortion - Sparkling Highs Soft Focus"
  uint8_t sparkling_highs = 1;                     // "Common" / "Extra loudness - Allow more distortion - Sparkling Highs"
  float sparkling_multiplier = 1.0f;               // "Common" / "Extra loudness - Allow more distortion - Sparkling Highs Multiplier"
  uint8_t reduce_asymmetric_bass = 1;              // "Common" / "Extra loudness - Reduce asymmetric bass"
  uint8_t bass_smooth_slope = 1;                   // "Common" / "Extra loudness - New Bass Protection - Smooth Slope"
  uint8_t spare_flag = 0;
  float delay_clipping = 0.033f;                   // "Common" / "Extra loudness - New Bass Protection - Delay clipping"
  float delay_clipping_fallback_level = 1.0f;      // "Common" / "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level"
  float delay_clipping_response_speed = 20.0f;     // "Common" / "Extra loudness - New Bass Protection - Delay clipping - Response speed"
  float delay_clipping_sensitivity = 0.5f;         // "Common" / "Extra loudness - New Bass Protection - Delay clipping - Relative sensitivity"
  float bass_shape_strength = 0.0f;                // "Common" / "Extra loudness - Bass shape - Strength"
  float bass_shape_max_harmonics = 160.0f;         // "Common" / "Extra loudness - Bass shape - Maximum harmonics frequency"
  float bass_shape_badness = 1.0f;                 // "Common" / "Extra loudness - Bass shape - Badness"
  float highs_priority = 0.05f;                    // "Common" / "Extra loudness - Highs priority"
  float time_spread_short = 0.2f;                  // "Common" / "Extra loudness - Time spread - Short"
  float time_spread_medium = 0.2f;                 // "Common" / "Extra loudness - Time spread - Medium"
  float airy_highs_short = 2.0f;                   // "Common" / "Extra loudness - Airy highs multiplier - short"
  float airy_highs_long = 0.0f;                    // "Common" / "Extra loudness - Airy highs multiplier - long"
  float airy_highs_tone_sensitivity = 0.5f;        // "Common" / "Extra loudness - Airy highs detection - tone sensitivity"
  uint8_t gap_protection_always = 0;               // "Common" / "Extra loudness - Highs gap protection: Always"
  uint8_t gap_protection_always_hq = 0;            // "Common" / "Extra loudness - Highs gap protection: Always HQ"
  uint8_t gap_protection_preemphasized = 0;        // "Common" / "Extra loudness - Highs gap protection: Preemphasized"
  uint8_t gap_protection_preemphasized_hq = 0;     // "Common" / "Extra loudness - Highs gap protection: Preemphasized HQ"
  int32_t new_gap_protection = 3;                  // "Common" / "Extra loudness - New highs gap protection"
  float gap_protection_bass_priority = 1.0f;       // "Common" / "Extra loudness - New highs gap protection - Bass priority"
  float gap_protection_threshold = 4.0f;           // "Common" / "Extra loudness - New highs gap protection - Highs vs. Bass Threshold"
  uint8_t smoothe_highs_early = 0;                 // "Common" / "Extra loudness - Smoothe highs early"
  int32_t bass_clipping_strictness = 1;            // "Common" / "Extra loudness - Bass protection - Bass clipping strictness"
  int32_t highs_vs_bass_strictness = 3;            // "Common" / "Extra loudness - Highs vs bass protection - strictness"
  float sloppy_follow_up = 1.0f;                   // "Common" / "Extra loudness - New Bass Protection - Sloppy follow-up"
  uint8_t reduce_voice_vibrations = 1;             // "Common" / "Extra loudness - Detect and reduce voice vibrations"
  uint8_t controlled_distortion = 0;               // "Common" / "Extra loudness - Controlled Distortion Enabled"
  float controlled_distortion_base = 0.1f;         // "Common" / "Extra loudness - Controlled Distortion - Base"
  float imd_sensitivity = 15.0f;                   // "Common" / "Extra loudness - Controlled Distortion - IMD sensitivity"
  float imd_threshold = 3.5f;                      // "Common" / "Extra loudness - Controlled Distortion - IMD threshold"
  // "Common" / "PER"; 64 points in use although 256 are stored. Constructor only.
  EqCurve curve = EqCurve::with_layout(64, 12, -1, -1);
  uint8_t composite_not_for_low_frequencies = 0;   // "BS412" / "Composite clipping - Not for low frequencies" (full reset only)
  uint8_t pre_limiter_enabled = 0;                 // "Common" / "Extra loudness - Pre-limiter enabled"
  int32_t pre_limiter_bands = 8;                   // "Common" / "Extra loudness - Pre-limiter bands" (choice)
  float pre_limiter_level_clipping = 1.0f;         // "Common" / "Extra loudness - Pre-limiter level clipping"
  float pre_limiter_clipping_threshold = 0.95f;    // "Common" / "Extra loudness - Pre-limiter level clipping threshold"
  float pre_limiter_smothering = 1.0f;             // "Common" / "Extra loudness - Pre-limiter smothering"
  uint8_t pre_limiter_after_abdp = 0;              // "Common" / "Extra loudness - Pre-limiter after ABDP"
  uint8_t pre_limiter_monitor_output = 0;          // "Common" / "Extra loudness - Pre-limiter Monitor Output"
  uint8_t pre_limiter_difference = 0;              // "Common" / "Extra loudness - Pre-limiter Difference"
  uint8_t bass_protection_difference = 0;          // "Common" / "Extra loudness - Bass protection Difference"
  float pre_limiter_tones_only = 0.0f;             // "Common" / "Extra loudness - Pre-limiter tones only"
  float pre_limiter_tones_threshold = 0.5f;        // "Common" / "Extra loudness - Pre-limiter tones only threshold"
  uint8_t small_filter_1024 = 1;                   // "Common" / "Extra loudness - Small Filter 1024"
  uint8_t upsampled_highs_clipping = 0;            // "Common" / "Extra loudness - Upsampled highs clipping"
  uint8_t orvo_cpu_load_trick = 1;                 // "BS412" / "Extra loudness - Orvo's CPU load trick"
  int32_t orvo_clipping_strictness = 8;            // "BS412" / "Composite clipping - Extra loudness - Orvo's clipping strictness"
  int32_t orvo_upsample_quality = 3;               // "BS412" / "Composite clipping - Extra loudness - Orvo's clipping Upsample quality"
  int32_t medium_filtering_steps = 2;              // "Common" / "Extra loudness - Medium filtering steps"

  // Writes "Extra loudness - Clipping strictness" and everything after it but
  // the curve; the two composite fields marked "full reset only" only when
  // `full` is set. The block reset passes false.
  void reset_defaults(bool full);
};

}  // namespace kalvora
