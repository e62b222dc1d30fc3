/*
 * Keeps an item-side copy of an engine curve and exposes its points as text, keys and numbers
 * scaled by 32. Edits go through change_value into the copy and move its change counter;
 * store_to_engine then hands the whole record to the live curve, while load_from_engine brings
 * back the points alone.
 */
#include "params/eq_curve_parameter.h"

#include <cmath>

#include "params/number_text.h"
#include "params/reset_modes.h"

namespace kalvora {

// Without a source curve the point count is 0, so valid_point refuses every index. The source
// pointer is kept, so the curve must outlive the item.
EqCurveParameter::EqCurveParameter(ViewTextArea& area, int32_t id, bool option, EqCurve* source_curve, int32_t,
                                   std::string_view short_key, std::string_view section, std::string_view long_name,
                                   const CaptionSet& captions)
    : Parameter(area, id, short_key, section, long_name, captions),
      point_count_(source_curve != nullptr ? source_curve->used_points() : 0),
      option_(option),
      source_(source_curve) {
  type_ = kTypeEqCurve;
  holds_value_ = true;
  // The item's record starts as a copy of the whole live record, since the
  // transfer copies the whole record back over it.
  EqCurve copy;
  if (source_curve != nullptr) {
    copy = *source_curve;
    layout_a_ = source_curve->first_layout;
    layout_b_ = source_curve->second_layout;
    source_flag_ = source_curve->flag;
  }
  // Until text is loaded, the last-loaded state is the curve found at construction.
  current_value_ = default_value_ = preset_default_ = last_loaded_ = copy;
}

// Evenly spaced i give even frequency ratios: i = 0 gives 10 Hz, and i = n / 2 gives about 489.9,
// rounded to 490.
int32_t EqCurveParameter::point_frequency(int32_t i, int32_t n) {
  const float exponent = (7.7832236f * static_cast<float>(i) / static_cast<float>(n) + 2.3025851f) * 0.43429446f;
  return truncate_to_int32(std::pow(10.0, static_cast<double>(exponent)) + 0.5);
}

void EqCurveParameter::reset_to_default(ResetMode mode) {
  if (!resettable_) return;
  if (mode == kResetChangedPresetDefault && !preset_set_) return;
  apply_reset_mode(
      mode, default_value_, preset_default_, last_loaded_, [this](const EqCurve& c) { set_curve(c); },
      [](const EqCurve&, const EqCurve&) { return true; });
}

int32_t EqCurveParameter::value_count() const { return point_count_; }
int32_t EqCurveParameter::secondary_count() const { return point_count_; }

// The returned view points into key_text_, which the next call overwrites.
std::string_view EqCurveParameter::key_name(int32_t i) {
  key_text_ = long_name_ + " " + integer_text(point_frequency(i, point_count_)) + " Hz";
  return key_text_;
}

std::optional<std::string_view> EqCurveParameter::value_text(int32_t i) {
  if (!valid_point(i)) return std::nullopt;
  return put_value_text(trimmed_fixed_text(current_value_.points[i], 7));
}

std::optional<std::string_view> EqCurveParameter::file_text(int32_t i) {
  if (!valid_point(i)) return std::nullopt;
  return put_value_text(exact_fixed_text(current_value_.points[i], 7));
}

// Empty, out-of-range or unparsable text leaves the point alone. Accepted text also updates
// last_loaded_, which edits through set_normalised_value do not touch.
void EqCurveParameter::set_value_text(int32_t i, std::string_view text) {
  if (text.empty() || !valid_point(i)) return;
  const std::optional<float> x = parse_finite_float_text(text);
  if (!x) return;
  set_point(i, *x);
  last_loaded_.points[i] = *x;
}

// A point of 8 reads as 0.25, and set_normalised_value turns 0.25 back into 8.
float EqCurveParameter::normalised_value(int32_t i) const {
  return valid_point(i) ? current_value_.points[i] / 32.0f : 0.0f;
}

void EqCurveParameter::set_normalised_value(int32_t i, float x) { set_point(i, 32.0f * x); }

std::string_view EqCurveParameter::display_text() { return "peq"; }

// Copies points only, so layouts and the extra value stay; the counter moves once per changed
// point.
void EqCurveParameter::set_curve(const EqCurve& source) {
  for (int32_t j = 0; j < point_count_; ++j) {
    if (change_value(current_value_.points[j], source.points[j])) current_value_.bump_change_counter();
  }
}

void EqCurveParameter::set_point(int32_t i, float x) {
  if (valid_point(i) && change_value(current_value_.points[i], x)) current_value_.bump_change_counter();
}

// This bypasses change_value, so the notification is sent here.
void EqCurveParameter::set_extra_value(float x) {
  if (current_value_.set_extra_value(x)) notify_parameter_changed();
}

void EqCurveParameter::store_to_engine() {
  // The whole record goes across, change counter included: readers resample
  // when the counter differs from the one they last saw.
  if (source_ != nullptr) *source_ = current_value_;
}

void EqCurveParameter::load_from_engine() {
  if (source_ != nullptr) set_curve(*source_);
}

}  // namespace kalvora
