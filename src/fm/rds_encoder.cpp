#include "fm/rds_encoder.h"

#include <cstring>

namespace kalvora {

RdsEncoder::RdsEncoder() = default;

void RdsEncoder::set_stereo_flag(uint8_t value, uint8_t keep) {
  if (!keep) stereo_ = value;
  on_air_stereo_ = value;
}

void RdsEncoder::set_rds_output_enabled(uint8_t flag) { rds_output_enabled_ = flag; }

void RdsEncoder::set_polar_stereo(uint8_t flag) {
  polar_stereo_ = flag ? 1 : 0;
  subcarrier_base_hz_ = polar_stereo_ ? 31250 : 19000;
  subcarrier_base_float_ = static_cast<float>(subcarrier_base_hz_);
  subcarrier_base_double_ = static_cast<double>(subcarrier_base_hz_);
}

void RdsEncoder::set_sample_rate(float rate) {
  sample_rate_ = rate;
  sample_period_ = rate != 0.0f ? 1.0f / rate : 0.0f;
}

void RdsEncoder::set_ps_text(const char* text, uint8_t force_restart, uint8_t live_only) {
  store_text(stored_ps_text_, text, force_restart, live_only, kPsSlot);
}

void RdsEncoder::set_radiotext(const char* text, uint8_t force_restart, uint8_t live_only) {
  store_text(stored_radiotext_, text, force_restart, live_only, kRadiotextSlot);
}

void RdsEncoder::store_text(char* stored, const char* text, uint8_t force_restart, uint8_t live_only, int slot) {
  if (text == nullptr) text = "";
  if (!live_only) {
    std::strncpy(stored, text, kMaxTextLength - 1);
    stored[kMaxTextLength - 1] = '\0';
  }
  set_scheduler_text(slot, text, force_restart);
}

void RdsEncoder::set_scheduler_text(int slot, std::string_view text, uint8_t force_restart) {
  RdsTextSlot& target = text_slots_[slot];
  const int32_t frames = target.frame_count;
  const bool passed = target.text_template.passed_separator();
  target.text_template.set_text(text);
  // A one-frame RadioText that has not passed a separator gives way to a new
  // text at its next group; otherwise the running rotation ends first.
  if (slot == kRadiotextSlot && target.text_template.differs_from_running() && frames == 1 && !passed) {
    target.restart_pending = 1;
  }
  if (force_restart) target.restart_pending = 1;
}

template <class T, class Field>
void RdsEncoder::set_value(T& stored, Field field, T value, uint8_t live_only) {
  if (!live_only) stored = value;
  for (RdsGroupSourceFields& source : sources_) source.*field = value;
}

void RdsEncoder::set_pi_code(int32_t value, uint8_t live_only) {
  set_value(stored_pi_, &RdsGroupSourceFields::pi, value, live_only);
}

void RdsEncoder::set_pty(int32_t value, uint8_t live_only) {
  set_value(stored_pty_, &RdsGroupSourceFields::pty, value, live_only);
}

void RdsEncoder::set_dynamic_pty(uint8_t value, uint8_t live_only) {
  set_value(stored_dynamic_pty_, &RdsGroupSourceFields::dynamic_pty, value, live_only);
}

void RdsEncoder::set_tp_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_tp_, &RdsGroupSourceFields::tp, value, live_only);
}

void RdsEncoder::set_ta_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_ta_, &RdsGroupSourceFields::ta, value, live_only);
}

void RdsEncoder::set_music_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_music_, &RdsGroupSourceFields::music, value, live_only);
}

void RdsEncoder::set_artificial_head_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_artificial_head_, &RdsGroupSourceFields::artificial_head, value, live_only);
}

void RdsEncoder::set_compressed_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_compressed_, &RdsGroupSourceFields::compressed, value, live_only);
}

void RdsEncoder::set_radiotext_enabled(uint8_t value, uint8_t live_only) {
  if (!live_only) stored_radiotext_on_ = value;
  scheduler_radiotext_ = value;
}

void RdsEncoder::set_decode_windows_1252(uint8_t value) {
  sources_[0].decode_windows_1252 = value;
  sources_[1].decode_windows_1252 = value;
}

int32_t RdsEncoder::alternative_frequency(uint32_t slot) const {
  return slot < static_cast<uint32_t>(kAlternativeFrequencySlots) ? stored_alt_frequencies_[slot] : 0;
}

void RdsEncoder::set_alternative_frequency(uint32_t slot, int32_t value, uint8_t live_only) {
  if (slot >= static_cast<uint32_t>(kAlternativeFrequencySlots)) return;
  if (!live_only) stored_alt_frequencies_[slot] = value;
  for (RdsGroupSourceFields& source : sources_) source.alternative_frequencies[slot] = value;
}

void RdsEncoder::copy_ps_text(char* destination) const { std::strncpy(destination, stored_ps_text_, kMaxTextLength); }

void RdsEncoder::copy_radiotext(char* destination) const {
  std::strncpy(destination, stored_radiotext_, kMaxTextLength);
}

void RdsEncoder::next_carriers(float* pilot, float* subcarrier, float* rds_carrier, float* rds_symbol,
                               float* quadrature) {
  *pilot = 0.0f;
  *subcarrier = 0.0f;
  *rds_carrier = 0.0f;
  *rds_symbol = 0.0f;
  *quadrature = 0.0f;
}

}  // namespace kalvora
