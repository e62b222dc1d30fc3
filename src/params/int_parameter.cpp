/*
 * Holds one whole-number setting in 64 bits and converts it between file text, a normalised
 * number, a range position, display text and a bound engine field. Text and normalised input are
 * limited to the range before set_value, whereas range positions and engine reads reach it
 * unclamped. The bound field is a variant of four pointer types, and the type held decides the
 * conversion on store and read; an unbound item does neither. The two digit-based classes compute
 * their range from a digit count and otherwise rely on the base class.
 */
#include "params/int_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "params/number_text.h"
#include "params/reset_modes.h"

namespace kalvora {

namespace {

// base^digits - 1 for a digit count limited so that the result fits 63 bits.
int64_t all_digits_value(int64_t base, int32_t digits, int32_t max_digits) {
  // The callers' limits of 15 hexadecimal and 18 decimal digits keep power at or below 2^60 and
  // 10^18. Four hexadecimal digits give 65536 - 1 = 65535, and a count below 1 is taken as 1.
  int64_t power = 1;
  for (int32_t d = std::clamp(digits, 1, max_digits); d > 0; --d) power *= base;
  return power - 1;
}

}  // namespace

IntParameter::IntParameter(ViewTextArea& area, int32_t id, int64_t minimum, int64_t maximum, int64_t divisor,
                           int64_t default_value, std::string_view short_key, std::string_view section,
                           std::string_view long_name, const CaptionSet& captions)
    : Parameter(area, id, short_key, section, long_name, captions),
      minimum_(minimum),
      maximum_(maximum),
      divisor_(divisor),
      current_value_(default_value),
      default_value_(default_value),
      preset_default_(default_value),
      last_loaded_(default_value) {
  type_ = kTypeInt;
  holds_value_ = true;
}

// The minimum is applied last, so it wins if the two bounds are ever crossed; std::clamp would be
// undefined there.
int64_t IntParameter::clamp_to_range(int64_t v) const { return std::max(minimum_, std::min(v, maximum_)); }

void IntParameter::reset_to_default(ResetMode mode) {
  if (!resettable_) return;
  apply_reset_mode(mode, default_value_, preset_default_, last_loaded_, [this](int64_t v) { set_value(v); });
}

bool IntParameter::is_shown() const {
  return shown_unless_default(current_value_, last_loaded_, default_value_);
}

std::optional<std::string_view> IntParameter::value_text(int32_t) {
  return put_value_text(integer_text(current_value_));
}

void IntParameter::set_value_text(int32_t, std::string_view text) {
  if (!text.empty()) {
    const double x = parse_float_text(text);
    // A NaN has no integer value; infinities count as beyond the range's ends.
    // A start-up value outside the range ("none" as -1) is saved as it stands,
    // so it reads back as itself.
    if (!std::isnan(x)) {
      const int64_t v = truncate_to_int64(x);
      // With range 1 to 10 and default -1, the text "-1" gives -1, while "-5" gives 1 and "99"
      // gives 10.
      set_value(v == default_value_ ? v : clamp_to_range(v));
    }
  }
  // Also reached for empty or NaN text, so the kept value becomes the loaded one.
  last_loaded_ = current_value_;
}

float IntParameter::normalised_value(int32_t) const {
  // A divisor of 0 (internal items) never divides.
  if (divisor_ == 0) return 0.0f;
  // The minimum plays no part: a value of 50 with divisor 100 gives 0.5.
  return static_cast<float>(current_value_) / static_cast<float>(divisor_);
}

void IntParameter::set_normalised_value(int32_t, float x) {
  // The 0.125 makes up for floats that fall just short of a whole number: 0.29f times 100 is
  // 28.9999992, which would be cut to 28, but 29.125 is cut to 29. It is too small to round to
  // nearest: 29.8 still gives 29.
  const double v = static_cast<double>(divisor_) * x + 0.125;
  if (!std::isnan(v)) set_value(clamp_to_range(truncate_to_int64(v)));
}

std::string_view IntParameter::display_text() {
  display_buffer_ = integer_text(current_value_);
  return display_buffer_;
}

std::optional<std::string_view> IntParameter::caption_text(int32_t view, int32_t variant) {
  return formatted_caption(view, variant, {CaptionArg::of_integer(current_value_)});
}

IntParameter& IntParameter::set_value(int64_t v) {
  change_value(current_value_, v);
  return *this;
}

float IntParameter::range_position() const {
  // The maximum must differ from the minimum, as their difference is the divisor.
  return static_cast<float>(current_value_ - minimum_) / static_cast<float>(maximum_ - minimum_);
}

float IntParameter::range_size() const { return static_cast<float>(maximum_ - minimum_); }

void IntParameter::set_range_position(float x) {
  // For a range of 20 to 120, x = 0.5 gives 70.5, cut to 70. The result is not clamped, so x is
  // expected to lie between 0 and 1.
  const double v = static_cast<double>(minimum_) + static_cast<double>(maximum_ - minimum_) * x + 0.5;
  if (!std::isnan(v)) set_value(truncate_to_int64(v));
}

IntParameter& IntParameter::set_preset_default(int64_t v) {
  preset_default_ = v;
  return *this;
}

// The overload chosen fixes the variant's type and with it the later conversions; binding again
// replaces the earlier field. The pointer is not owned and must not be null, as store and read
// dereference it unchecked.
IntParameter& IntParameter::bind(int32_t* field) {
  field_ = field;
  return *this;
}

IntParameter& IntParameter::bind(uint32_t* field) {
  field_ = field;
  return *this;
}

IntParameter& IntParameter::bind(int64_t* field) {
  field_ = field;
  return *this;
}

IntParameter& IntParameter::bind(float* field) {
  field_ = field;
  return *this;
}

// Whole part of a float field as a 64-bit value; a NaN gives none and values
// beyond the range saturate, so no conversion is undefined.
std::optional<int64_t> truncated_float_value(float x) {
  if (std::isnan(x)) return std::nullopt;
  // As a double this literal rounds up to 2^63, one more than int64_t can hold, so the test below
  // must be >= and not >.
  constexpr double kLimit = 9223372036854775807.0;
  const double t = std::trunc(static_cast<double>(x));
  if (t >= kLimit) return std::numeric_limits<int64_t>::max();
  if (t <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

void IntParameter::store_to_engine() {
  // Passing through unsigned types keeps the low 32 bits by modulo arithmetic: 4294967295 ends up
  // as -1 in a signed field.
  const auto low_bits = static_cast<uint32_t>(static_cast<uint64_t>(current_value_));
  if (auto* f = std::get_if<int32_t*>(&field_)) {
    **f = static_cast<int32_t>(low_bits);
  } else if (auto* u = std::get_if<uint32_t*>(&field_)) {
    **u = low_bits;
  } else if (auto* w = std::get_if<int64_t*>(&field_)) {
    **w = current_value_;
  } else if (auto* x = std::get_if<float*>(&field_)) {
    **x = static_cast<float>(current_value_);
  }
}

// The same 32 bits read differently by declared type: all ones give -1 from a signed field and
// 4294967295 from an unsigned one.
std::optional<int64_t> IntParameter::engine_value() const {
  if (auto* f = std::get_if<int32_t*>(&field_)) return **f;
  if (auto* u = std::get_if<uint32_t*>(&field_)) return **u;
  if (auto* w = std::get_if<int64_t*>(&field_)) return **w;
  if (auto* x = std::get_if<float*>(&field_)) return truncated_float_value(**x);
  return std::nullopt;
}

void IntParameter::load_from_engine() {
  if (const auto v = engine_value()) set_value(*v);
}

void IntParameter::load_from_engine_unsigned() {
  if (auto* f = std::get_if<int32_t*>(&field_)) {
    // Casting to uint32_t before widening stops the sign extension: a field with only its top bit
    // set reads as 2147483648, not -2147483648.
    set_value(static_cast<int64_t>(static_cast<uint32_t>(**f)));
  } else {
    load_from_engine();
  }
}

// The maximum is passed as the divisor too, so a full mask normalises to 1. digits_ keeps the
// count as given, even where the range was built from the limited one.
HexMaskParameter::HexMaskParameter(ViewTextArea& area, int32_t id, int32_t digits, int64_t default_value,
                                   std::string_view short_key, std::string_view section, std::string_view long_name,
                                   const CaptionSet& captions)
    : IntParameter(area, id, 0, all_digits_value(16, digits, 15), all_digits_value(16, digits, 15), default_value,
                   short_key, section, long_name, captions),
      digits_(digits) {
  type_ = kTypeHexMask;
}

std::string_view HexMaskParameter::display_text() {
  // A 64-bit value takes at most 16 hexadecimal digits and a terminator, so it fits.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(current_value_));
  display_buffer_ = buffer;
  return display_buffer_;
}

// Three digits give the range 0 to 999, and 999 is also the divisor.
FixedDigitIntParameter::FixedDigitIntParameter(ViewTextArea& area, int32_t id, int32_t digits,
                                               int64_t default_value, std::string_view short_key,
                                               std::string_view section, std::string_view long_name,
                                               const CaptionSet& captions)
    : IntParameter(area, id, 0, all_digits_value(10, digits, 18), all_digits_value(10, digits, 18), default_value,
                   short_key, section, long_name, captions),
      digits_(digits) {
  type_ = kTypeFixedDigitInt;
}

}  // namespace kalvora
