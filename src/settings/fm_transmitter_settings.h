#pragma once
// FM transmitter, composite-clipping and SM.1268 mask switches ("FM
// Transmitter", "BS412", "Common"), and the AM transmitter group.

#include <cstdint>

namespace kalvora {

struct FmTransmitterSettings {
  uint8_t enabled = 0;                           // "FM Transmitter" / "Enabled"
  uint8_t pre_emphasize = 0;                     // "FM Transmitter" / "Pre-emphasize"
  uint8_t output_pre_emphasized = 0;             // "FM Transmitter" / "Output is pre-emphasized"
  uint8_t nonlinear_deemphasis = 0;              // "FM Transmitter" / "Non-phase linear de-emphasis"
  uint8_t stereo_encoder = 0;                    // "FM Transmitter" / "Stereo encoder enabled"
  uint8_t polar_stereo = 0;                      // "FM Transmitter" / "Polar stereo"
  uint8_t rds_encoder = 0;                       // "FM Transmitter" / "RDS encoder enabled"
  uint8_t composite_clipping = 0;                // "BS412" / "Use composite clipping"
  float composite_clipping_drive = 1.0f;         // "BS412" / "Compposite clipping - Extra loudness"
  uint8_t sm1268_mask = 0;                       // "Common" / "Extra loudness - Bravikmask enabled"
  float sm1268_mask_output_level = 0.91f;        // "Common" / "Extra loudness - Bravikmask output level (if no MPX output)"
  uint8_t bs412_enabled = 0;                     // "BS412" / "Enabled"
  float rds_volume = 4.5f;                       // "FM Transmitter" / "RDS signal volume"
  float pilot_volume = 9.0f;                     // "FM Transmitter" / "Pilot signal volume"
  uint8_t single_sideband = 0;                   // "BS412" / "Composite clipping - Single Side Band mode"
  uint8_t multipath_clipper = 0;                 // "BS412" / "Composite clipping - Multipath clipper"
  float multipath_clipper_level = 1.0f;          // "BS412" / "Multipath clipper - level"
  int32_t single_sideband_type = 3;              // "BS412" / "Composite clipper - Single sideband type" (choice)
  uint8_t sm1268_mask_without_composite = 0;     // "Common" / "Extra loudness - Bravikmask enabled even if not using composite clipping"
  uint8_t spare_flag = 0;

  // Full: every field. Otherwise only "Enabled" goes off, so transmitter
  // settings survive preset changes.
  void reset_defaults(bool full);
};

struct AmTransmitterSettings {
  uint8_t am_enabled = 0;                        // "AM Transmitter" / "AM Enabled"
  uint8_t asymmetry_enabled = 0;                 // "AM Transmitter" / "Asymmetry Enabled"
  // No parameter in this block's layout; some item lists bind an asymmetry
  // direction here (0 top, 1 bottom).
  uint8_t asymmetry_direction = 0;
  float asymmetry_strength = 1.25f;              // "AM Transmitter" / "Asymmetry Strength"
  float headroom_volume_reduction = 1.0f;        // "AM Transmitter" / "Volume reduction for asymmetry headroom"
  uint8_t modified_75us_pre_emphasis = 0;        // "AM Transmitter" / "AM modified 75us Pre-emphasis"
  uint8_t pre_emphasized_output = 1;             // "AM Transmitter" / "Pre-emphasized AM output"
  uint8_t cquam_stereo = 1;                      // "AM Transmitter" / "AM Stereo C-QUAM"
  uint8_t mono_output = 1;                       // "AM Transmitter" / "AM mono output"

  // Full: every field. Otherwise only "AM Enabled" goes off.
  void reset_defaults(bool full);
};

}  // namespace kalvora
