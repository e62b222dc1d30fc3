#pragma once
// The RDS encoder: stores the station's RDS settings and rotation texts and
// generates the carrier waveforms (pilot, stereo subcarrier, RDS carrier and
// symbols) of the composite.
//
// Stand-in: keeps the settings the engine hands over (stereo flag, RDS output
// switch, polar stereo with its subcarrier base, rate, texts); the carrier
// generator produces silence until the group scheduler lands.

#include <cstdint>

namespace kalvora {

class RdsEncoder {
 public:
  static constexpr int kMaxTextLength = 8192;

  RdsEncoder();
  RdsEncoder(const RdsEncoder&) = delete;
  RdsEncoder& operator=(const RdsEncoder&) = delete;

  // `keep` set: only the on-air copy changes, the stored setting stays.
  void set_stereo_flag(uint8_t value, uint8_t keep);
  void set_rds_output_enabled(uint8_t flag);
  // Polar stereo derives the carriers from 31,250 Hz instead of 19,000 Hz.
  void set_polar_stereo(uint8_t flag);
  void set_sample_rate(float rate);
  // Rotation texts, at most kMaxTextLength characters; `transient` set leaves
  // the stored text alone.
  void set_ps_text(const char* text, uint8_t force, uint8_t transient);
  void set_radiotext(const char* text, uint8_t force, uint8_t transient);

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
  const char* ps_text() const { return ps_text_; }
  const char* radiotext() const { return radiotext_; }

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
  int32_t remote_control_state_ = 0;
  char ps_text_[kMaxTextLength + 1] = {};
  char radiotext_[kMaxTextLength + 1] = {};
};

}  // namespace kalvora
