#pragma once
// State of the graphical edition that the settings carry: window geometry,
// start-up and display switches, the message boxes' don't-show-again flags,
// the interface lock and the title-bar text. Nothing in this program acts on
// it beyond storing, loading and transferring it.

#include <cstdint>

namespace kalvora {

struct InterfaceState {
  // Room for the lock password's stored digest, terminator included; the
  // digest is kept whole (it is never cut to the 20 characters a typed
  // password may have).
  static constexpr int kPasswordFieldLength = 128;
  static constexpr int kTitleInfoLength = 17;

  int32_t window_x = -1000;                // "Kalvora Configuration" / "Main Window position X"
  int32_t window_y = -1000;                // "Kalvora Configuration" / "Main Window position Y"
  int32_t window_width = -1000;            // "Kalvora Configuration" / "Main Window width"
  int32_t window_height = -1000;           // "Kalvora Configuration" / "Main Window height"
  uint8_t window_maximized = 0;            // "Kalvora Configuration" / "Main Window Maximized"
  uint8_t full_screen = 0;                 // "Kalvora Configuration" / "Full screen mode"
  uint8_t full_height = 0;                 // "Kalvora Configuration" / "Full height mode"
  int32_t language = 0;                    // "Kalvora Configuration" / "Language" (row value)
  int32_t skin = 0;                        // "Kalvora Configuration" / "GUI Skin" (row value)
  uint8_t half_height_scopes = 0;          // "Kalvora Configuration" / "Draw scopes at half height"
  uint8_t show_tooltips = 1;               // "Kalvora Configuration" / "Show tooltips"
  uint8_t start_in_tray = 0;               // "Kalvora Configuration" / "Iconify at startup"
  char title_info[kTitleInfoLength] = {};  // "Kalvora Configuration" / "Extra info in title bar"

  char password[kPasswordFieldLength] = {};  // "Kalvora Configuration" / "Password" (digest form)
  // Held as a digest like the password, so it has the same room.
  char login_entry[kPasswordFieldLength] = {};
  uint8_t lock_enabled = 0;  // "Kalvora Configuration" / "Password protection enabled"
  uint8_t logged_in = 0;

  // "Kalvora Configuration" display options and don't-show-again flags.
  uint8_t no_wave_forms = 0;           // "Display - Do not display wave forms"
  uint8_t ghosting = 1;                // "Display - Ghosting"
  uint8_t no_performance_warning = 0;  // "Allow multicore processing - Don't show performance warning"
  uint8_t no_low_latency_warning = 0;  // "Don't show Low Latency quality warning"
  uint8_t no_bs412_information = 0;    // "Don't show BS412 limiting information"
  uint8_t no_fm_quality_warning = 0;   // "Don't show FM processing quality warning"
  uint8_t no_fm_sync_warning = 0;      // "Don't show FM synchronization warning"
  uint8_t no_multiband_reset_question =
      0;  // "Don't ask if multiband bands must be reset when changing number of bands"
  uint8_t no_multiband2_reset_question =
      0;  // "Don't ask if multiband 2 bands must be reset when changing number of bands"
  uint8_t no_dynamics_reset_question =
      0;                            // "Don't ask if Razediz Uvazaduv bands must be reset when changing number of bands"
  uint8_t no_composite_advice = 0;  // "Don't show advice to enable composite clipping for FM"
  uint8_t no_close_warning = 0;     // "Don't show warning on close"
  uint8_t no_mode_question = 0;     // "Don't ask to switch to Extreme Tweaker mode"
  uint8_t no_sound_card_warning = 0;         // "Use ASIO - Don't show warning"
  uint8_t no_sample_rate_warning = 0;        // "Stereo/RDS too low sample rate - Don't show warning"
  uint8_t no_declipper_display_warning = 0;  // "Declipper Ignore High Frequencies GUI - Don't show warning"
  uint8_t no_deemphasis_warning = 0;         // "Butterworth De-emphasis - Don't show warning"
  uint8_t no_polar_stereo_information = 0;   // "Don't show Polar Stereo information"

  // "Kalvora Configuration" plug-in host values.
  float host_latency = 0.0f;  // "Display synchronization - External delay before audio is played ()"
  // "Kalvora Dynamic Settings" / "Poll KVX File name"; stored only, never polled.
  char poll_file_name[257] = {};
};

}  // namespace kalvora
