/*
 * Keeps one text as current value, default, preset default and last loaded value, and carries it
 * between settings, display and a bound engine buffer. New text goes through stored_form, which
 * cuts it or, once masked, gives the digest form, so the copies stay comparable. The engine calls
 * do nothing until bind has given a field.
 */
#include "params/string_parameter.h"

#include <algorithm>
#include <cstring>

#include "params/password_digest.h"
#include "params/reset_modes.h"

namespace kalvora {

StringParameter::StringParameter(ViewTextArea& area, int32_t id, int32_t length_limit, std::string_view default_text,
                                 std::string_view short_key, std::string_view section, std::string_view long_name,
                                 const CaptionSet& captions)
    : Parameter(area, id, short_key, section, long_name, captions), length_limit_(std::max(length_limit, 0)) {
  type_ = kTypeString;
  // masked_ is still false here, so the default is only cut; set_masked converts it later.
  default_value_ = stored_form(default_text);
  current_value_ = preset_default_ = last_loaded_ = default_value_;
}

std::string StringParameter::stored_form(std::string_view text) const {
  text = text.substr(0, text.find('\0'));
  if (masked_) return password_storage_form(text, length_limit_);
  return cut_text(text, length_limit_);
}

void StringParameter::reset_to_default(ResetMode mode) {
  if (!resettable_) return;
  apply_reset_mode(
      mode, default_value_, preset_default_, last_loaded_, [this](const std::string& v) { set_text(v); },
      [this](const std::string& a, const std::string& b) {
        // Only the first length_limit_ bytes count: with a limit of 4, "abcdX" and "abcdY" are
        // equal.
        return std::string_view(a).substr(0, length_limit_) != std::string_view(b).substr(0, length_limit_);
      });
}

std::optional<std::string_view> StringParameter::value_text(int32_t) { return std::string_view(current_value_); }

void StringParameter::set_value_text(int32_t, std::string_view text) {
  set_text(text);
  // Taken from the current value, not from the argument, so it holds the stored form.
  last_loaded_ = current_value_;
}

float StringParameter::normalised_value(int32_t) const { return -1.0f; }

std::string_view StringParameter::display_text() { return current_value_; }

std::optional<std::string_view> StringParameter::caption_text(int32_t view, int32_t variant) {
  return formatted_caption(view, variant, {CaptionArg::of_text(current_value_)});
}

StringParameter& StringParameter::set_text(std::string_view text) {
  change_value(current_value_, stored_form(text));
  return *this;
}

StringParameter& StringParameter::set_masked(bool flag) {
  masked_ = flag;
  if (masked_) {
    // Whatever the item held so far is converted, so no copy stays in clear.
    const std::string declared_default = default_value_;
    default_value_ = stored_form(declared_default);
    // A copy equal to the old default takes the default's converted text instead of a second
    // conversion, so the two stay equal.
    for (std::string* copy : {&preset_default_, &last_loaded_, &current_value_}) {
      *copy = *copy == declared_default ? default_value_ : stored_form(*copy);
    }
  }
  return *this;
}

StringParameter& StringParameter::bind(char* field, size_t capacity) {
  // A capacity of 0 unbinds the item, which keeps field_capacity_ - 1 in store_to_engine from
  // wrapping around.
  field_ = capacity > 0 ? field : nullptr;
  field_capacity_ = capacity;
  return *this;
}

void StringParameter::store_to_engine() {
  if (field_ == nullptr) return;
  // Leaves room for the terminator: with a capacity of 8, at most 7 bytes are copied.
  const size_t n = std::min(current_value_.size(), field_capacity_ - 1);
  std::memcpy(field_, current_value_.data(), n);
  field_[n] = '\0';
}

std::optional<std::string_view> StringParameter::engine_text() const {
  if (field_ == nullptr) return std::nullopt;
  return std::string_view(field_, strnlen(field_, field_capacity_));
}

void StringParameter::load_from_engine() {
  if (field_ != nullptr) set_text(std::string_view(field_, strnlen(field_, field_capacity_)));
}

}  // namespace kalvora
