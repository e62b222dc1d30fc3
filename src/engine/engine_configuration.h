#pragma once
// Engine-level settings that the default reset leaves alone: their values
// are set once by the engine's constructor (and are then the parameters'
// defaults) and change only through the parameters. Most belong to the
// graphical edition and have no effect on this program's output.

#include <cstdint>

#include "chain/thread_affinity.h"
#include "engine/interface_state.h"

namespace kalvora {

struct EngineConfiguration {
  static constexpr int kAffinityEntries = 34;  // four groups of eight, server, GUI
  static constexpr int kServerAffinity = 32;
  static constexpr int kGuiAffinity = 33;
  static constexpr int kRecentFiles = 20;
  static constexpr int kRecentFileLength = 256;

  int32_t latency_order = 12;                    // "Common" / "Latency (samples)": log2 of the block, 9..12
  float quality = 1.0f;                          // "Common" / "CPU usage - Quality (new style)"
  uint8_t ignore_high_frequencies = 0;           // "Kalvora Configuration" / "Ignore high frequencies"
  uint8_t ignore_high_frequencies_auto = 1;      // "Kalvora Configuration" / "Ignore high frequencies automatic frequency"
  float ignore_high_frequencies_above = 19000.0f;  // "Kalvora Configuration" / "Ignore high frequencies above" (Hz)
  float input_level = 1.0f;                      // "Kalvora Configuration" / "Gain"
  float input_balance = 1.0f;                    // "Kalvora Configuration" / "Balance"
  uint8_t allow_multicore = 1;                   // "Kalvora Configuration" / "Allow multicore processing (new)"
  int32_t operating_mode = 1;                    // "Kalvora Configuration" / "Operating mode"
  // "Kalvora Configuration" host workarounds: clean the buffer at the start of
  // a new track, after this many seconds without data.
  uint8_t clean_buffer_at_new_track = 0;
  float new_track_silence_time = 1.0f;
  uint8_t display_sync_fm = 1;                   // "Kalvora Configuration" / "Display synchronization - Synchronize with FM output"
  uint8_t screen_refresh_auto = 0;               // "Kalvora Configuration" / "CPU usage - Screen refresh speed - Automatically adjust"
  uint8_t force_display_deprecated = 0;          // "Kalvora Configuration" / "Force display deprecated settings"
  uint8_t web_interface_enabled = 0;             // "Kalvora Configuration" / "Enable web interface"
  int32_t web_interface_port = 8080;             // "Kalvora Configuration" / "Port"
  uint8_t small_buttons = 0;                     // "Kalvora Configuration" / "Small buttons"
  uint8_t low_latency_dual_processing = 0;       // "Kalvora Configuration" / "HACK: LowLatencyDualProcessingHack"
  // Entry 0 the processing thread, 1..7 the chain's workers (the first
  // group); then three unbound groups, the server and the GUI entry.
  ThreadAffinitySetting affinity[kAffinityEntries];
  uint8_t view_rf_output = 0;                    // "FM Transmitter" / "View RF output"
  // "FM Transmitter" / "Calculate FM signal even if no FM high samplerate output is generated"
  uint8_t calculate_fm_signal = 0;
  int32_t display_sync_source = 1;               // "Soundcard - Input" / "Synchronize display with"
  int32_t preset_active = -1;                    // "Presets" / "Preset active"
  char recent_files[kRecentFiles][kRecentFileLength] = {};  // "Presets" / "Recent file %d"
  uint8_t asymmetry_also_for_fm = 0;             // "AM Transmitter" / "Asymmetry also for FM"
  InterfaceState interface_state;
  // Editions that declare extra items (plug-in host workarounds, sound
  // cards); none is set in this program.
  uint8_t winamp_edition = 0;
  uint8_t vst_edition = 0;
  uint8_t sound_card_edition = 0;
  // The plug-in host's name; part of a settings key. Empty here.
  char host_name[256] = {};
};

// The remote-control settings of the RDS encoder ("FM Transmitter" section).
struct UecpSettings {
  uint8_t enabled = 0;               // "Enable UECP"
  int32_t mode = 0;                  // "Mode" (choice)
  int32_t port = 4001;               // "UECP Port"
  uint8_t listen_on_encoder_address = 0;  // "UECP listen on specific encoder address"
  int32_t site_address = 0;          // "UECP Site Address"
  int32_t encoder_address = 0;       // "UECP Encoder Address"
  int32_t data_set_number = 0;       // "UECP DSN"
  int32_t programme_service_number = 0;   // "UECP PSN"
  uint8_t standard_rds_when_closed = 0;   // "UECP use standard RDS settings when connection closed"
  uint8_t connected = 0;             // status "UECP is connected" (display only)
};

}  // namespace kalvora
