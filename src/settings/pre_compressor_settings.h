#pragma once
// Settings of the pre-compressor (the AGC), section "Pre Compressor". Known
// elsewhere as `AgcSettings`.

#include <cstdint>

#include "settings/eq_curve.h"

namespace kalvora {

struct PreCompressorSettings {
  uint8_t enabled = 0;                              // "Enabled"
  float maximum_volume = 35000.0f;                  // "Maximum volume - Band 1"
  // Entry 1: "Attack speed - Band 1", entry 2: "Attack speed - Band 3";
  // entry 0 has no parameter and the reset leaves it alone.
  float attack_speed[3] = {0.0f, 0.000002096f, 0.000002096f};
  // Entry 1: "Decay speed - Band 1", entry 2: "Decay speed - Band 3".
  float decay_speed[3] = {0.0f, 0.00026822f, 0.00026822f};
  uint8_t prepare_for_bs412 = 1;                    // "Prepare for BS412"
  uint8_t bs1770_head = 0;                          // "Use ITU-BS.1770 Head"
  uint8_t bs1770_bass = 0;                          // "Use ITU-BS.1770 Bass"
  float remove_peaks_above = 1.3f;                  // "Remove remaining peaks above (relative to maximum volume)"
  float remove_peaks_above_band2 = 1.3f;            // "Remove remaining peaks above (relative to maximum volume) - band 2"
  float gating_level = 512.0f;                      // "Gating level"
  int32_t number_of_agc_bands = 2;                  // "Number of AGC bands"
  float relative_expected_volume_highs = 0.65f;     // "Relative expected volume of highs"
  float relative_max_volume_very_highs = 0.33f;     // "Relative maximum volume of very highs"
  float relative_max_volume_highs = 3.0f;           // "Relative maximum volume of highs"
  float channel_separation = 0.3f;                  // "Channel separation"
  float lock_bass_to_band2 = 0.5f;                  // "Lock bass to band 2 strength"
  float minimum_attack_speed_near_top = 0.0f;       // "Minimum attack speed near top"
  float remove_peaks_in_mono = 1.0f;               // "Remove remaining peaks in mono" (a switch: 0.0 or 1.0)
  float level_jump_threshold = 1.75f;               // "Level jump protection threshold"
  float level_jump_threshold_width = 0.75f;         // "Level jump protection threshold width"
  uint8_t gating_before_pre_amp = 1;                // "Gating based on volume before Pre Amp"
  float startup_input_level = 0.0f;                 // "Startup input level"
  float louder_female_voices = 0.15f;               // "Allow louder female voices"
  uint8_t improved_release = 1;                     // "Improved Release"
  int32_t agc_block_size = 16384;                   // "AGC block size" (choice)
  uint8_t matrix_mode = 0;                          // "Matrix mode"
  float matrix_stereo_reduction = 0.5f;             // "Matrix mode stereo reduction"
  float matrix_mid_to_side_mix = 0.0f;              // "Matrix mode L+R to L-R channel mix"
  uint8_t matrix_channel_max = 0;                   // "Matrix mode channel max instead of channel mix"
  uint8_t new_style_bass_agc = 0;                   // "New style bass AGC"
  uint8_t new_style_highs_agc = 0;                  // "New style highs AGC"
  uint8_t new_style_bass_agc_difference = 0;        // "New style bass AGC - Difference"
  float bass_frequency = 50.0f;                     // "New style bass AGC - bass frequency"
  float bass_slope = 12.0f;                         // "New style bass AGC - bass slope"
  float highs_frequency = 4000.0f;                  // "New style highs AGC - highs frequency"
  float highs_slope = 6.0f;                         // "New style highs AGC - highs slope"
  float extra_bass_offset = 0.32f;                  // "New style bass AGC - extra bass offset"
  float extra_highs_offset = 1.5f;                  // "New style highs AGC - extra highs offset"
  float maximum_extra_bass = 2.0f;                  // "New style bass AGC - maximum extra bass"
  float maximum_extra_highs = 4.0f;                 // "New style highs AGC - maximum extra highs"
  float bass_release_speed_increase = 10.0f;        // "New style bass AGC - increase release speed"
  float highs_release_speed_increase = 10.0f;       // "New style highs AGC - increase release speed"
  float ratio = 1000.0f;                            // "Ratio"
  uint8_t ratio_db_style = 0;                       // "Ratio DB style"
  // Side-chain curve: `enabled` is "Peq On", the curve is "PEQ". Held by
  // value rather than on the heap.
  EqCurveSlot curve_slot;

  // Every field but attack and decay entry 0; clears the curve slot.
  void reset_defaults();
};

}  // namespace kalvora
