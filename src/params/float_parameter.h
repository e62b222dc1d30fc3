#pragma once
// Real settings: FloatParameter and its two captioned variants, a linear gain
// shown in dB (ScaledFloatParameter) and a time shown as a frequency
// (TimeConstantParameter). Stored as "%.09f" with trailing zeros removed.

#include "params/parameter.h"

namespace kalvora {

class FloatParameter : public Parameter {
 public:
  FloatParameter(ViewTextArea& area, int32_t id, float minimum, float maximum, float normalising_range,
                 float default_value, int32_t decimals, float exponent, std::string_view short_key,
                 std::string_view section, std::string_view long_name, const CaptionSet& captions,
                 float display_factor = 1.0f);

  void reset_to_default(ResetMode mode) override;
  bool is_shown() const override;
  std::optional<std::string_view> value_text(int32_t i) override;
  // Not clamped; a NaN or infinite number is ignored (the value stays).
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  void set_normalised_value(int32_t i, float x) override;
  std::string_view display_text() override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  void store_to_engine() override;
  void load_from_engine() override;

  virtual FloatParameter& set_value(float x);
  virtual FloatParameter& set_value_minus_offset(float x);
  virtual float value() const;
  virtual FloatParameter& set_maximum(float x);
  virtual void set_default(float x);
  virtual float slider_position() const;
  virtual float step_count() const;
  virtual void set_slider_position(float p);

  void set_display_factor(float x);
  FloatParameter& set_preset_default(float x);

  float current_value() const { return current_value_; }
  float default_value() const { return default_value_; }
  float preset_default() const { return preset_default_; }
  float last_loaded() const { return last_loaded_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }
  int32_t decimals() const { return decimals_; }
  float exponent() const { return exponent_; }

  FloatParameter& bind(float* field);
  // Writes `x` (a parameter value) into the bound engine field, leaving the
  // parameter as it is.
  void write_live_value(float x) const;
  // A field that holds the value minus `field_offset`.
  FloatParameter& bind(float* field, float field_offset);
  // The live field, or null when the item is bound to nothing.
  float* engine_field() const { return field_; }

 protected:
  float display_scale() const { return display_factor_ * second_factor_; }

  float minimum_;
  float maximum_;
  float current_value_;
  float default_value_;
  float preset_default_;
  float last_loaded_;
  int32_t decimals_;
  float normalising_range_;
  float exponent_;
  bool exponent_negative_;
  float display_factor_;
  float second_factor_ = 1.0f;
  float offset_ = 0.0f;
  float* field_ = nullptr;
  float field_offset_ = 0.0f;
};

// Linear gain whose caption shows the level in dB against `reference` and the
// factor ("Input gain|%+.2f dB (%.1f%%)").
class ScaledFloatParameter : public FloatParameter {
 public:
  ScaledFloatParameter(ViewTextArea& area, int32_t id, float minimum, float maximum, float normalising_range,
                       float default_value, int32_t decimals, float exponent, float reference, float display_factor,
                       std::string_view short_key, std::string_view section, std::string_view long_name,
                       const CaptionSet& captions);

  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;

 private:
  float reference_;
};

// Time in seconds, 0.0001 to 0.03, whose caption also shows 0.5 / t as a
// frequency ("Rise Time|%.4f s (%.0fHz)").
class TimeConstantParameter : public FloatParameter {
 public:
  // Same arguments as ScaledFloatParameter; range, scale and slider are fixed.
  TimeConstantParameter(ViewTextArea& area, int32_t id, float minimum, float maximum, float normalising_range,
                        float default_value, int32_t decimals, float exponent, float reference, float display_factor,
                        std::string_view short_key, std::string_view section, std::string_view long_name,
                        const CaptionSet& captions);

  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;

 private:
  float frequency_constant_ = 0.5f;
};

// The float text form of settings files: "%.09f" with trailing zeros removed.
std::string float_value_text(float value);

}  // namespace kalvora
