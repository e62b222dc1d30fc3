/*
 * Holds one real-valued setting and converts it between settings-file text, a normalised number, a
 * slider position, display text and a bound engine field. The input paths end in set_value, which
 * does not clamp. File text, normalised and slider forms start from current_value_, while display
 * text adds offset_ and multiplies by the display scale. A text load also sets last_loaded_, which
 * is_shown and reset_to_default use next to the defaults. The two derived classes replace the
 * caption, and the time one also fixes its range and slider.
 */
#include "params/float_parameter.h"

#include <algorithm>
#include <cmath>

#include "params/number_text.h"
#include "params/reset_modes.h"

namespace kalvora {

namespace {

// x^n by repeated squaring over the bits of |n|; a negative n gives 1 / x^|n|.
double integer_power(double x, int32_t n) {
  double result = 1.0;
  double square = x;
  // The magnitude is formed in unsigned arithmetic, so the most negative int32_t does not
  // overflow. For n = 5 (binary 101) the loop takes x, skips x^2 and takes x^4; n = 0 leaves 1.
  for (uint32_t bits = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n); bits != 0; bits >>= 1) {
    if (bits & 1u) result *= square;
    square *= square;
  }
  return n < 0 ? 1.0 / result : result;
}

}  // namespace

std::string float_value_text(float value) { return trimmed_fixed_text(value, 9); }

// The exponent is stored as a magnitude with its sign kept apart, so the slider curve works with a
// positive power.
FloatParameter::FloatParameter(ViewTextArea& area, int32_t id, float minimum, float maximum, float normalising_range,
                               float default_value, int32_t decimals, float exponent, std::string_view short_key,
                               std::string_view section, std::string_view long_name, const CaptionSet& captions,
                               float display_factor)
    : Parameter(area, id, short_key, section, long_name, captions),
      minimum_(minimum),
      maximum_(maximum),
      current_value_(default_value),
      default_value_(default_value),
      preset_default_(default_value),
      last_loaded_(default_value),
      decimals_(decimals),
      normalising_range_(normalising_range),
      exponent_(std::fabs(exponent)),
      exponent_negative_(exponent < 0.0f),
      display_factor_(display_factor) {
  type_ = kTypeFloat;
  holds_value_ = true;
}

void FloatParameter::reset_to_default(ResetMode mode) {
  if (!resettable_) return;
  // The lambda calls the virtual set_value, so an override in a derived class also sees resets.
  apply_reset_mode(mode, default_value_, preset_default_, last_loaded_, [this](float v) { set_value(v); });
}

bool FloatParameter::is_shown() const {
  return shown_unless_default(current_value_, last_loaded_, default_value_);
}

// Leaves offset_ out, because set_value_text reads the text straight back into current_value_.
std::optional<std::string_view> FloatParameter::value_text(int32_t) {
  return put_value_text(float_value_text(current_value_));
}

void FloatParameter::set_value_text(int32_t, std::string_view text) {
  if (!text.empty()) {
    if (const std::optional<float> x = parse_finite_float_text(text)) set_value(*x);
  }
  // Runs even for empty or unusable text: the value that was kept then counts as the loaded one.
  last_loaded_ = current_value_;
}

// A range reaching below zero is centred on 0.5: with minimum -12 and normalising range 24, a
// value of 6 gives 0.25 + 0.5 = 0.75.
float FloatParameter::normalised_value(int32_t) const {
  const float n = normalising_range_ == 0.0f ? 0.0f : current_value_ / normalising_range_;  // 0 never divides
  return minimum_ < 0.0f ? n + 0.5f : n;
}

// Undoes normalised_value in reverse order: 0.75 - 0.5 = 0.25, times 24 is 6 again.
void FloatParameter::set_normalised_value(int32_t, float x) {
  if (minimum_ < 0.0f) x -= 0.5f;
  set_value(normalising_range_ * x);
}

std::string_view FloatParameter::display_text() {
  // The returned view points into display_buffer_, so it holds only until the buffer is next
  // rewritten.
  display_buffer_ = fixed_text(value() * display_scale(), std::clamp(decimals_, 0, 9));
  return display_buffer_;
}

std::optional<std::string_view> FloatParameter::caption_text(int32_t view, int32_t variant) {
  return formatted_caption(view, variant, {CaptionArg::of_float(value() * display_scale())});
}

FloatParameter& FloatParameter::set_value(float x) {
  change_value(current_value_, x);
  return *this;
}

// Takes x on the scale of value(): with offset_ = 2, an x of 10 stores 8 and value() gives 10.
FloatParameter& FloatParameter::set_value_minus_offset(float x) { return set_value(x - offset_); }

float FloatParameter::value() const { return current_value_ + offset_; }

FloatParameter& FloatParameter::set_maximum(float x) {
  change_value(maximum_, x);
  return *this;
}

void FloatParameter::set_default(float x) { default_value_ = x; }

FloatParameter& FloatParameter::set_preset_default(float x) {
  preset_default_ = x;
  return *this;
}

// Replaces second_factor_ only; the constructor's display_factor_ stays, and display_scale()
// multiplies the two.
void FloatParameter::set_display_factor(float x) { change_value(second_factor_, x); }

// Takes the root of the value's share of the range: for 0 to 100, exponent 2 and value 25, the
// share is 0.25 and the position 0.5. The maximum must differ from the minimum, as their
// difference is the divisor.
float FloatParameter::slider_position() const {
  const float r = (current_value_ - minimum_) / (maximum_ - minimum_);
  float p = static_cast<float>(std::pow(static_cast<double>(r), 1.0 / exponent_));
  // Below its threshold t each step turns p into p^2 / t, which equals p at t, so the curve has no
  // jump. With exponent 6, p = 0.5 becomes 0.25 / 0.75 = 0.333. A change here needs the matching
  // change in set_slider_position.
  if (exponent_ > 5.0f) {
    // More travel for the low part of the range.
    if (p < 0.75f) p = p * (p * 1.3333334f * 1.3333334f * 0.75f);
    if (exponent_ > 15.0f && p < 0.5f) p = p * (p * 2.0f * 2.0f * 0.5f);
    if (p < 0.25f) p = p * (p * 4.0f * 4.0f * 0.25f);
    if (exponent_ > 15.0f && p < 0.125f) p = p * (p * 8.0f * 8.0f * 0.125f);
  }
  return p;
}

float FloatParameter::step_count() const {
  // A range of 0 to 10 with one decimal and scale 1 gives 100.5, cut to 100 steps.
  const double steps = integer_power(10.0, decimals_) * (maximum_ - minimum_) * display_scale() + 0.5;
  return static_cast<float>(truncate_to_int32(steps));
}

void FloatParameter::set_slider_position(float p) {
  // Undoes the bends of slider_position with t * sqrt(p / t), from the lowest threshold up because
  // they were applied from the highest down: 0.333 becomes 0.75 * sqrt(0.444) = 0.5.
  if (exponent_ > 5.0f) {
    if (exponent_ > 15.0f && p < 0.125f) p = 0.125f * std::sqrt(8.0f * p);
    if (p < 0.25f) p = 0.25f * std::sqrt(4.0f * p);
    if (exponent_ > 15.0f && p < 0.5f) p = 0.5f * std::sqrt(2.0f * p);
    if (p < 0.75f) p = 0.75f * std::sqrt(1.3333334f * p);
  }
  float v = minimum_ + static_cast<float>(std::pow(static_cast<double>(p), static_cast<double>(exponent_))) *
                           (maximum_ - minimum_);
  if (exponent_ == 1.0f) {
    // Snap a linear slider to the display step.
    const float m = display_scale() * static_cast<float>(decimals_ < 1 ? 1.0 : integer_power(10.0, decimals_));
    // With one decimal and scale 1, m is 10: v = 2.34 gives 23.9, cut to 23, and 2.3 is set.
    v = static_cast<float>(truncate_to_int32(static_cast<double>(v * m + 0.5f))) / m;
  }
  set_value(v);
}

FloatParameter& FloatParameter::bind(float* field) {
  field_ = field;
  return *this;
}

// The field is not owned and must stay valid while bound. With an offset of 1, a value of 5 is
// stored as 4 and read back as 5.
FloatParameter& FloatParameter::bind(float* field, float field_offset) {
  field_ = field;
  field_offset_ = field_offset;
  return *this;
}

void FloatParameter::store_to_engine() {
  if (field_ != nullptr) *field_ = current_value_ - field_offset_;
}

void FloatParameter::write_live_value(float x) const {
  if (field_ != nullptr) *field_ = x - field_offset_;
}

// Leaves last_loaded_ alone, so is_shown still compares with the last text load.
void FloatParameter::load_from_engine() {
  if (field_ != nullptr) set_value(*field_ + field_offset_);
}

ScaledFloatParameter::ScaledFloatParameter(ViewTextArea& area, int32_t id, float minimum, float maximum,
                                           float normalising_range, float default_value, int32_t decimals,
                                           float exponent, float reference, float display_factor,
                                           std::string_view short_key, std::string_view section,
                                           std::string_view long_name, const CaptionSet& captions)
    : FloatParameter(area, id, minimum, maximum, normalising_range, default_value, decimals, exponent, short_key,
                     section, long_name, captions, display_factor),
      reference_(reference) {
  type_ = kTypeScaledFloat;
}

std::optional<std::string_view> ScaledFloatParameter::caption_text(int32_t view, int32_t variant) {
  const float v = value();
  // Without a positive reference, v counts as a change around 1: v = 0 gives h = 1, which is 0 dB
  // when second_factor_ is 1.
  const float h = reference_ > 0.0f ? v / reference_ : v + 1.0f;
  float level = -99.0f;
  // The logarithm needs a positive argument, so h of 0 or less keeps the -99 floor. A ratio of 0.5
  // with second_factor_ 1 gives about -6.02 dB.
  if (h > 0.0f) level = std::max(-99.0f, 20.0f * std::log10(h * second_factor_));
  return formatted_caption(view, variant, {CaptionArg::of_float(level), CaptionArg::of_float(v * display_scale())});
}

// The exponent of 1 passed to the base also turns on the snapping in set_slider_position, here to
// steps of 0.0001.
TimeConstantParameter::TimeConstantParameter(ViewTextArea& area, int32_t id, float, float, float, float default_value,
                                             int32_t, float, float, float, std::string_view short_key,
                                             std::string_view section, std::string_view long_name,
                                             const CaptionSet& captions)
    : FloatParameter(area, id, 0.0001f, 0.03f, 1.0f, default_value, 4, 1.0f, short_key, section, long_name,
                     captions, 1.0f) {
  type_ = kTypeTimeConstant;
}

std::optional<std::string_view> TimeConstantParameter::caption_text(int32_t view, int32_t variant) {
  // The lower bound on t in the divisor keeps a time of 0 from dividing by zero; 0.001 s gives 0.5
  // / 0.001 = 500.
  const float t = value();
  return formatted_caption(view, variant,
                           {CaptionArg::of_float(t * display_factor_),
                            CaptionArg::of_float(frequency_constant_ / std::max(t, 0.000001f))});
}

}  // namespace kalvora
