#pragma once
// The RDS encoder: stores the station's RDS settings and rotation texts and
// generates, one composite sample per call, the carriers of the FM multiplex:
// the pilot, the stereo subcarrier (sine and cosine), the RDS carrier locked
// to the pilot's third harmonic and the differentially coded biphase RDS
// symbol waveform, one bit per 16 pilot periods.
//
// The encoder keeps a stored copy of every RDS setting the parameters show
// (what the settings read back) and writes each change through to the live
// copies its three group builders and its scheduler send from.
//
// A background analysis may fill the input ring with carriers derived from a
// received signal; while it holds samples they are handed out instead.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fm/rds_clock.h"
#include "fm/rds_group_builder.h"
#include "fm/rds_group_scheduler.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class RdsEncoder {
 public:
  // Room of a stored text, terminator included: 8,191 characters are kept.
  static constexpr int kMaxTextLength = 8192;
  static constexpr int kAlternativeFrequencySlots = RdsGroupBuilder::kAlternativeFrequencySlots;
  static constexpr int kGroupSources = 3;
  static constexpr int kPsSlot = 0;
  static constexpr int kRadiotextSlot = 1;
  static constexpr int32_t kMaxTablePeriod = 192000;
  static constexpr int32_t kBitShapeLength = 512;
  static constexpr int32_t kInputRingLength = 1 << 18;
  static constexpr int32_t kInputRingMask = kInputRingLength - 1;

  RdsEncoder();
  RdsEncoder(const RdsEncoder&) = delete;
  // Generator state, switches and stored settings to their start values; the
  // builders take the stored settings. Not while the analysis thread writes
  // the input ring.
  void reset_settings();
  RdsEncoder& operator=(const RdsEncoder&) = delete;

  // `keep` set: only the on-air copy changes, the stored setting stays.
  void set_stereo_flag(uint8_t value, uint8_t keep);
  void set_rds_output_enabled(uint8_t flag);
  // Polar stereo derives the carriers from 31,250 Hz instead of 19,000 Hz.
  void set_polar_stereo(uint8_t flag);
  // Rebuilds the carrier tables when the rate, base or quadrature switch changed.
  void set_sample_rate(float rate);
  // Rotation texts. The stored copy keeps at most kMaxTextLength - 1
  // characters, the template the whole text; `live_only` leaves the stored
  // copy alone and `force_restart` restarts the rotation at the source's next
  // segment boundary.
  void set_ps_text(const char* text, uint8_t force_restart, uint8_t live_only);
  void set_radiotext(const char* text, uint8_t force_restart, uint8_t live_only);
  // The clock of clock-time groups and of the templates' date and time.
  void set_clock(const RdsClock& clock) { scheduler_.set_clock(clock); }

  // Stored settings. Each setter stores the value unless `live_only` and
  // writes it into the live copies of all three group builders.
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
  // Read from the PS builder; set in the PS and RadioText builders only.
  int32_t decode_windows_1252() const { return scheduler_.builder(0).decode_windows_1252; }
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
  int32_t clock_time_enabled() const { return scheduler_.clock_time_enabled; }
  void set_clock_time_enabled(uint8_t value) { scheduler_.clock_time_enabled = value; }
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
  // sin(2 pi i / N), N the nearest whole number of samples in one bit.
  float bit_shape_value(int32_t i) const;

  // Input ring: one producer (the analysis thread), one consumer.
  void push_input_carriers(float pilot, float subcarrier, float rds_carrier, float rds_data, float quadrature);
  void set_input_lock_state(bool a, bool b, bool c);
  // Entries waiting in the input ring.
  int32_t input_pending() const {
    return (input_write_.load(std::memory_order_acquire) - input_read_.load(std::memory_order_relaxed)) &
           kInputRingMask;
  }
  int32_t input_lock_state() const { return input_lock_state_.load(std::memory_order_relaxed); }
  float carrier_phase_offset() const { return carrier_phase_offset_.load(std::memory_order_relaxed); }

  uint8_t polar_stereo() const { return polar_stereo_; }
  int32_t remote_control_state() const { return remote_control_state_; }
  uint8_t stereo() const { return stereo_; }
  uint8_t on_air_stereo() const { return scheduler_.builder(0).stereo; }
  uint8_t rds_output_enabled() const { return rds_output_enabled_; }
  float sample_rate() const { return sample_rate_; }
  int32_t subcarrier_base_hz() const { return subcarrier_base_hz_; }
  int32_t table_period() const { return table_period_; }
  const int32_t* cycle_start() const { return cycle_start_.data(); }
  const char* ps_text() const { return stored_ps_text_; }
  const char* radiotext() const { return stored_radiotext_; }

  // Live side, as the group builders and the scheduler send it.
  const RdsGroupBuilder& group_source(int index) const { return scheduler_.builder(index); }
  RdsGroupScheduler& scheduler() { return scheduler_; }
  const RdsGroupScheduler& scheduler() const { return scheduler_; }
  uint8_t scheduler_radiotext_enabled() const { return scheduler_.radiotext_enabled; }

 private:
  void build_carrier_tables();
  void start_bit();
  void store_text(char* stored, const char* text, uint8_t force_restart, uint8_t live_only, int slot);
  template <class T, class Field>
  void set_value(T& stored, Field field, T value, uint8_t live_only);

  RdsGroupScheduler scheduler_;
  uint8_t rds_output_enabled_ = 0;
  float phase_ = 0.0f;
  float sample_rate_ = 0.0f;
  float sample_period_ = 0.0f;
  int32_t cycle_count_ = 0;
  uint8_t level_ = 0;
  int32_t shape_position_ = 0;
  float table_rate_ = -1.0f;
  int32_t table_base_ = -1;
  int32_t table_period_ = 0;
  int32_t table_position_ = 0;
  // Zero pages: a run without RDS never touches them.
  ZeroedVector<int32_t> cycle_start_;
  ZeroedFloats base_sine_;
  ZeroedFloats subcarrier_sine_;
  ZeroedFloats subcarrier_cosine_;
  ZeroedFloats rds_carrier_;
  std::array<float, kBitShapeLength> bit_shape_{};
  float symbol_sign_ = 0.0f;

  std::atomic<int32_t> input_read_{0};
  std::atomic<int32_t> input_write_{0};
  // pilot, subcarrier, quadrature, RDS carrier, RDS symbol
  AlignedFloats input_ring_[5];  // zeroed pages
  std::atomic<int32_t> input_lock_state_{-1};
  std::atomic<float> carrier_phase_offset_{0.0f};

  uint8_t stereo_ = 1;
  uint8_t polar_stereo_ = 0;
  int32_t subcarrier_base_hz_ = 19000;
  float subcarrier_base_float_ = 19000.0f;
  double subcarrier_base_double_ = 19000.0;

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
};

}  // namespace kalvora
