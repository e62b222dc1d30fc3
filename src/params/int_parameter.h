#pragma once
// Integer settings: IntParameter (64-bit, with range), HexMaskParameter (a bit
// mask of n hexadecimal digits) and FixedDigitIntParameter (n decimal digits).
// All are stored as "%lld"; text and normalised input are clamped to the range.

#include <optional>
#include <variant>

#include "params/parameter.h"

namespace kalvora {

// A float field's value as an integer, truncated toward zero; none for a NaN.
std::optional<int64_t> truncated_float_value(float x);

class IntParameter : public Parameter {
 public:
  IntParameter(ViewTextArea& area, int32_t id, int64_t minimum, int64_t maximum, int64_t divisor,
               int64_t default_value, std::string_view short_key, std::string_view section,
               std::string_view long_name, const CaptionSet& captions);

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

  virtual IntParameter& set_value(int64_t v);
  virtual float range_position() const;
  virtual float range_size() const;
  virtual void set_range_position(float x);

  IntParameter& set_preset_default(int64_t v);

  int64_t value() const { return current_value_; }
  int64_t default_value() const { return default_value_; }
  int64_t preset_default() const { return preset_default_; }
  int64_t last_loaded() const { return last_loaded_; }
  int64_t minimum() const { return minimum_; }
  int64_t maximum() const { return maximum_; }

  // A 32-bit field receives the low 32 bits of the value; a signed field reads
  // back sign-extended, an unsigned one zero-extended. A float field (a
  // frequency kept as a whole number) receives the nearest float and reads
  // back truncated toward zero.
  IntParameter& bind(int32_t* field);
  IntParameter& bind(uint32_t* field);
  IntParameter& bind(int64_t* field);
  // A float field: read truncated toward zero (a NaN leaves the value), written as a float.
  IntParameter& bind(float* field);
  // Reads a 32-bit field back zero-extended whatever its declared sign (bit
  // masks, whose top bit is a core and not a sign).
  void load_from_engine_unsigned();
  // The live field's content as the plain read-back would set it; none when
  // the item is bound to nothing.
  std::optional<int64_t> engine_value() const;

 protected:
  int64_t clamp_to_range(int64_t v) const;

  int64_t minimum_;
  int64_t maximum_;
  int64_t divisor_;
  int64_t current_value_;
  int64_t default_value_;
  int64_t preset_default_;
  int64_t last_loaded_;
  std::variant<std::monostate, int32_t*, uint32_t*, int64_t*, float*> field_;
};

// Bit mask of `digits` hexadecimal digits (1 to 15): range 0 to 16^digits - 1.
// Stored in decimal like every integer; displayed in lower-case hexadecimal.
class HexMaskParameter : public IntParameter {
 public:
  HexMaskParameter(ViewTextArea& area, int32_t id, int32_t digits, int64_t default_value, std::string_view short_key,
                   std::string_view section, std::string_view long_name, const CaptionSet& captions);

  std::string_view display_text() override;
  int32_t digits() const { return digits_; }

 private:
  int32_t digits_;
};

// Integer of `digits` decimal digits: range 0 to 10^digits - 1.
class FixedDigitIntParameter : public IntParameter {
 public:
  FixedDigitIntParameter(ViewTextArea& area, int32_t id, int32_t digits, int64_t default_value,
                         std::string_view short_key, std::string_view section, std::string_view long_name,
                         const CaptionSet& captions);

  int32_t digits() const { return digits_; }

 private:
  int32_t digits_;
};

}  // namespace kalvora
