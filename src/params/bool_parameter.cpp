/*
 * Implements an on/off parameter that can be set from text, from a normalised number or from a
 * bound engine field, each route ending in set_value(). Beside the current value it keeps a
 * default, a preset default and the last loaded value, which serve resets and the decision whether
 * it is shown. One of four field types links it to the engine, and values cross that link only
 * when a store, write or load is called.
 */
#include "params/bool_parameter.h"

#include "params/number_text.h"
#include "params/reset_modes.h"

namespace kalvora {

// All four values start out equal to `default_value`; set_preset_default() and loading make them
// differ later.
BoolParameter::BoolParameter(ViewTextArea& area, int32_t id, bool default_value, bool module_switch,
                             std::string_view short_key, std::string_view section, std::string_view long_name,
                             const CaptionSet& captions)
    : Parameter(area, id, short_key, section, long_name, captions),
      current_value_(default_value),
      default_value_(default_value),
      preset_default_(default_value),
      last_loaded_(default_value),
      module_switch_(module_switch) {
  type_ = kTypeBool;
  holds_value_ = true;
}

void BoolParameter::reset_to_default(ResetMode mode) {
  // The parameter with this id becomes resettable on its first reset and stays so; others that are
  // not resettable ignore the call.
  if (id_ == kAlwaysResetId) resettable_ = true;
  if (!resettable_) return;
  apply_reset_mode(mode, default_value_, preset_default_, last_loaded_, [this](bool v) { set_value(v); });
}

bool BoolParameter::is_shown() const {
  return shown_unless_default(current_value_, last_loaded_, default_value_);
}

std::optional<std::string_view> BoolParameter::value_text(int32_t) {
  return put_value_text(current_value_ ? "1" : "0");
}

void BoolParameter::set_value_text(int32_t, std::string_view text) {
  // Any number but 0 means on, so "2" is on. Empty text keeps the current value, which is still
  // recorded below as the last loaded one.
  if (!text.empty()) set_value(parse_int_text(text) != 0);
  last_loaded_ = current_value_;
}

float BoolParameter::normalised_value(int32_t) const { return current_value_ ? 1.0f : 0.0f; }

// Exactly 0.5 is on; a NaN fails the comparison and gives off.
void BoolParameter::set_normalised_value(int32_t, float x) { set_value(x >= 0.5f); }

std::string_view BoolParameter::display_text() { return current_value_ ? "YES" : "NO"; }

std::optional<std::string_view> BoolParameter::caption_text(int32_t view, int32_t variant) {
  return formatted_caption(view, variant, {CaptionArg::of_text(current_value_ ? "YES" : "NO")});
}

BoolParameter& BoolParameter::set_value(bool v) {
  change_value(current_value_, v);
  return *this;
}

BoolParameter& BoolParameter::set_preset_default(bool v) {
  preset_default_ = v;
  return *this;
}

// The parameter keeps a plain pointer, so the field must outlive its use here. field_ holds one
// binding at a time: a later bind() of any type replaces this one.
BoolParameter& BoolParameter::bind(uint8_t* field) {
  field_ = field;
  return *this;
}

BoolParameter& BoolParameter::bind(bool* field) {
  field_ = field;
  return *this;
}

BoolParameter& BoolParameter::bind(float* field) {
  field_ = field;
  return *this;
}

BoolParameter& BoolParameter::bind(int32_t* field) {
  field_ = field;
  return *this;
}

void BoolParameter::store_to_engine() {
  if (auto* word = std::get_if<int32_t*>(&field_)) **word = current_value_ ? 1 : 0;
  if (auto* byte = std::get_if<uint8_t*>(&field_)) **byte = current_value_ ? 1 : 0;
  if (auto* flag = std::get_if<bool*>(&field_)) **flag = current_value_;
  if (auto* number = std::get_if<float*>(&field_)) **number = current_value_ ? 1.0f : 0.0f;
  if (auto* word = std::get_if<int32_t*>(&field_)) **word = current_value_ ? 1 : 0;
}

// Writes `v` to the bound field and leaves current_value_ as it is, so field and parameter may
// differ afterwards. At most one branch applies, by the type last bound; with no field bound
// nothing is written.
void BoolParameter::write_live_value(bool v) const {
  if (auto* byte = std::get_if<uint8_t*>(&field_)) **byte = v ? 1 : 0;
  if (auto* flag = std::get_if<bool*>(&field_)) **flag = v;
  if (auto* number = std::get_if<float*>(&field_)) **number = v ? 1.0f : 0.0f;
  if (auto* word = std::get_if<int32_t*>(&field_)) **word = v ? 1 : 0;
}

// An empty result means that no field is bound, which differs from a field that reads as off.
std::optional<bool> BoolParameter::engine_value() const {
  if (auto* byte = std::get_if<uint8_t*>(&field_)) return **byte != 0;
  if (auto* flag = std::get_if<bool*>(&field_)) return **flag;
  // Anything but exactly 0 is on, a NaN included.
  if (auto* number = std::get_if<float*>(&field_)) return !(**number == 0.0f);
  if (auto* word = std::get_if<int32_t*>(&field_)) return **word != 0;
  return std::nullopt;
}

void BoolParameter::load_from_engine() {
  // Without a bound field the current value stays. last_loaded_ is not set here, unlike in
  // set_value_text().
  if (const auto v = engine_value()) set_value(*v);
}

}  // namespace kalvora
