#pragma once
// The RDS encoder: stores the station's RDS settings and rotation texts and
// generates the carrier waveforms (pilot, stereo subcarrier, RDS carrier and
// symbols) of the composite.
//
// The encoder keeps a stored copy of every RDS setting the parameters show
// (what the settings read back) and writes each change through to the live
// copies its three group sources and its scheduler send from.
//
// Stand-in: the group sources and the scheduler are their setting records and
// text slots; the carrier generator produces silence until they land.

#include <array>
#include <cstdint>
#include <string_view>

#include "fm/rds_text_template.h"

namespace kalvora {

// The settings one group source sends.
struct RdsGroupSourceFields {
  static constexpr int kAlternativeFrequencySlots = 25;

  int32_t pi = 65535;
  uint8_t tp = 0;
  uint8_t ta = 0;
  int32_t pty = 0;
  std::array<int32_t, kAlternativeFrequencySlots> alternative_frequencies{};
  uint8_t stereo = 0;
  uint8_t music = 1;
  uint8_t artificial_head = 0;
  uint8_t compressed = 1;
  uint8_t dynamic_pty = 0;
  uint8_t decode_windows_1252 = 1;
};

// One text slot of the scheduler: 0 PS (frames of 8 characters), 1 RadioText
// (frames of 64).
struct RdsTextSlot {
  int32_t frame_count = 0;  // frames the slot's text currently holds
  RdsTextTemplate text_template;
  uint8_t restart_pending = 0;
};

class RdsEncoder {
 public:
  // Room of a stored text, terminator included: 8,191 characters are kept.
  static constexpr int kMaxTextLength = 8192;
  static constexpr int kAlternativeFrequencySlots = RdsGroupSourceFields::kAlternativeFrequencySlots;
  static constexpr int kGroupSources = 3;
  static constexpr int kPsSlot = 0;
  static constexpr int kRadiotextSlot = 1;

  RdsEncoder();
  RdsEncoder(const RdsEncoder&) = delete;
  RdsEncoder& operator=(const RdsEncoder&) = delete;

  // `keep` set: only the on-air copy changes, the stored setting stays.
  void set_stereo_flag(uint8_t value, uint8_t keep);
  void set_rds_output_enabled(uint8_t flag);
  // Polar stereo derives the carriers from 31,250 Hz instead of 19,000 Hz.
  void set_polar_stereo(uint8_t flag);
  void set_sample_rate(float rate);
  // Rotation texts. The stored copy keeps at most kMaxTextLength - 1
  // characters, the template the whole text; `live_only` leaves the stored
  // copy alone and `force_restart` takes the text at the slot's next group.
  void set_ps_text(const char* text, uint8_t force_restart, uint8_t live_only);
  void set_radiotext(const char* text, uint8_t force_restart, uint8_t live_only);

  // Stored settings. Each setter stores the value unless `live_only` and
  // writes it into the live copies of all three group sources.
  int32_t quadrature_mode() const { return quadrature_on_; }
  void set_quadrature_mode(uint8_t value) { quadrature_on_ = value; }
  int32_t pi_code() const { return stored_pi_; }
  void set_pi_code(int32_t value, uint8_t live_only);
  int32_t pty() const { return stored_pty_; }
  void set_pty(int32_t value, uint8_t live_only);
  int32_t dynamic_pty() const { return stored_dynamic_pty_; }
  void set_dynamic_pty(uint8_t value, uint8_t live_only);
  int32_t radiotext_enabled() const { return stored_radiotext_on_; }
  // The scheduler's RadioText switch follows in every case.
  void set_radiotext_enabled(uint8_t value, uint8_t live_only);
  // Read from the first group source; set in the first two only.
  int32_t decode_windows_1252() const { return sources_[0].decode_windows_1252; }
  void set_decode_windows_1252(uint8_t value);
  int32_t tp_flag() const { return stored_tp_; }
  void set_tp_flag(uint8_t value, uint8_t live_only);
  int32_t ta_flag() const { return stored_ta_; }
  void set_ta_flag(uint8_t value, uint8_t live_only);
  int32_t music_flag() const { return stored_music_; }
  void set_music_flag(uint8_t value, uint8_t live_only);
  int32_t artificial_head_flag() const { return stored_artificial_head_; }
  void set_artificial_head_flag(uint8_t value, uint8_t live_only);
  int32_t compressed_flag() const { return stored_compressed_; }
  void set_compressed_flag(uint8_t value, uint8_t live_only);
  // No stored copy: the scheduler's switch.
  int32_t clock_time_enabled() const { return scheduler_clock_time_; }
  void set_clock_time_enabled(uint8_t value) { scheduler_clock_time_ = value; }
  // Slot 0..24; 0 for any other slot. A value is a row of the alternative-
  // frequency list (1..204 FM, 205..339 LF/MF); 0 is an empty slot.
  int32_t alternative_frequency(uint32_t slot) const;
  // A slot outside 0..24 changes nothing.
  void set_alternative_frequency(uint32_t slot, int32_t value, uint8_t live_only);
  // Copies a stored text into `destination`, which holds kMaxTextLength
  // characters; the rest of it is filled with terminators.
  void copy_ps_text(char* destination) const;
  void copy_radiotext(char* destination) const;

  // Next sample of the five carriers, in this order: pilot, subcarrier, RDS
  // carrier, RDS symbol, quadrature.
  void next_carriers(float* pilot, float* subcarrier, float* rds_carrier, float* rds_symbol, float* quadrature);

  uint8_t polar_stereo() const { return polar_stereo_; }
  int32_t remote_control_state() const { return remote_control_state_; }
  uint8_t stereo() const { return stereo_; }
  uint8_t on_air_stereo() const { return on_air_stereo_; }
  uint8_t rds_output_enabled() const { return rds_output_enabled_; }
  float sample_rate() const { return sample_rate_; }
  int32_t subcarrier_base_hz() const { return subcarrier_base_hz_; }
  const char* ps_text() const { return stored_ps_text_; }
  const char* radiotext() const { return stored_radiotext_; }

  // Live side, as the group sources and the scheduler send it.
  const RdsGroupSourceFields& group_source(int index) const { return sources_[index]; }
  RdsTextSlot& text_slot(int slot) { return text_slots_[slot]; }
  const RdsTextSlot& text_slot(int slot) const { return text_slots_[slot]; }
  uint8_t scheduler_radiotext_enabled() const { return scheduler_radiotext_; }

 private:
  uint8_t stereo_ = 0;
  uint8_t on_air_stereo_ = 0;
  uint8_t rds_output_enabled_ = 0;
  uint8_t polar_stereo_ = 0;
  int32_t subcarrier_base_hz_ = 19000;
  float subcarrier_base_float_ = 19000.0f;
  double subcarrier_base_double_ = 19000.0;
  float sample_rate_ = 0.0f;
  float sample_period_ = 0.0f;
  void store_text(char* stored, const char* text, uint8_t force_restart, uint8_t live_only, int slot);
  void set_scheduler_text(int slot, std::string_view text, uint8_t force_restart);
  template <class T, class Field>
  void set_value(T& stored, Field field, T value, uint8_t live_only);

  char stored_ps_text_[kMaxTextLength] = {};
  char stored_radiotext_[kMaxTextLength] = {};
  uint8_t stored_radiotext_on_ = 0;
  int32_t stored_pi_ = 65535;
  uint8_t stored_artificial_head_ = 0;
  uint8_t stored_compressed_ = 0;
  uint8_t stored_dynamic_pty_ = 0;
  uint8_t stored_ta_ = 0;
  uint8_t stored_tp_ = 0;
  uint8_t stored_music_ = 1;
  int32_t stored_pty_ = 0;
  std::array<int32_t, kAlternativeFrequencySlots> stored_alt_frequencies_{};
  // 0: no remote control holds the settings; nothing in this program sets it.
  int32_t remote_control_state_ = 0;
  uint8_t quadrature_on_ = 0;

  std::array<RdsGroupSourceFields, kGroupSources> sources_{};
  std::array<RdsTextSlot, 2> text_slots_{};
  uint8_t scheduler_clock_time_ = 1;
  uint8_t scheduler_radiotext_ = 1;
};

}  // namespace kalvora
