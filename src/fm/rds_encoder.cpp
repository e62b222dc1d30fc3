#include "fm/rds_encoder.h"

#include <cstring>

namespace kalvora {

namespace {

void copy_text(char* destination, const char* text) {
  if (!text) text = "";
  std::strncpy(destination, text, RdsEncoder::kMaxTextLength);
  destination[RdsEncoder::kMaxTextLength] = '\0';
}

}  // namespace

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

void RdsEncoder::set_ps_text(const char* text, uint8_t, uint8_t transient) {
  if (!transient) copy_text(ps_text_, text);
}

void RdsEncoder::set_radiotext(const char* text, uint8_t, uint8_t transient) {
  if (!transient) copy_text(radiotext_, text);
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
