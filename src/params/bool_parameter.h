#pragma once
// Yes/no setting; stored as "0" or "1".

#include <variant>

#include "params/parameter.h"

namespace kalvora {

class BoolParameter : public Parameter {
 public:
  // The switch that is always reset, even when excluded from resets
  // ("De-basser compatibility mode (no ITU.1770)").
  static constexpr int32_t kAlwaysResetId = 3951;

  BoolParameter(ViewTextArea& area, int32_t id, bool default_value, bool module_switch, std::string_view short_key,
                std::string_view section, std::string_view long_name, const CaptionSet& captions);

  void reset_to_default(ResetMode mode) override;
  bool is_shown() const override;
  std::optional<std::string_view> value_text(int32_t i) override;
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  void set_normalised_value(int32_t i, float x) override;
  std::string_view display_text() override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  void store_to_engine() override;
  void load_from_engine() override;

  virtual BoolParameter& set_value(bool v);
  virtual BoolParameter& set_preset_default(bool v);

  bool value() const { return current_value_; }
  bool default_value() const { return default_value_; }
  bool preset_default() const { return preset_default_; }
  bool last_loaded() const { return last_loaded_; }
  bool module_switch() const { return module_switch_; }
  bool is_enabled_and_on() const { return enabled_ && current_value_; }
  bool is_enabled_and_off() const { return enabled_ && !current_value_; }

  // Writes `v` into the bound engine field, leaving the parameter as it is
  // (presets that set live settings directly).
  void write_live_value(bool v) const;

  // Binds the switch to a one-byte engine flag (0 or 1).
  BoolParameter& bind(uint8_t* field);
  BoolParameter& bind(bool* field);
  // A float engine field that holds 0.0 or 1.0.
  BoolParameter& bind(float* field);
  // A 32-bit integer field that holds 0 or 1; any nonzero value reads as on.
  BoolParameter& bind(int32_t* field);
  // The live field's content as the read-back would set it; none when the
  // item is bound to nothing.
  std::optional<bool> engine_value() const;

 private:
  bool current_value_;
  bool default_value_;
  bool preset_default_;
  bool last_loaded_;
  bool module_switch_;
  std::variant<std::monostate, uint8_t*, bool*, float*, int32_t*> field_;
};

}  // namespace kalvora
