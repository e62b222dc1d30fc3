#pragma once
// Numbers as settings files and presets hold them. Parsing follows the C
// library's atof/atoi rules and printing follows printf, both always in the
// "C" locale whatever the program's global locale is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvora {

// atof: leading blanks skipped, the longest valid prefix converted, 0 when
// nothing converts. May return NaN or an infinity ("nan", "inf", "1e999").
double parse_float_text(std::string_view text);

// parse_float_text narrowed to float; none for a NaN or an infinity (also one
// that only the narrowing makes, "1e39"), which no stored float may take.
std::optional<float> parse_finite_float_text(std::string_view text);

// atoi: leading blanks skipped, optional sign, decimal digits; 0 when nothing
// converts. Values beyond the 32-bit range saturate.
int32_t parse_int_text(std::string_view text);

// Whether the whole text is one number as parse_float_text reads it (blanks
// around it allowed): false for "0,2", "12abc", "abc" and the empty text.
bool is_whole_float_text(std::string_view text);

// The same for parse_int_text: optional sign and decimal digits only.
bool is_whole_int_text(std::string_view text);

// printf "%.<precision>f" of `value`.
std::string fixed_text(double value, int precision);

// "%.<precision>f", then trailing "0" characters removed, then a trailing ".",
// and "0" when nothing is left. 0.5 -> "0.5", 100 -> "100", 1e-10 -> "0".
std::string trimmed_fixed_text(double value, int precision);

// trimmed_fixed_text with the fewest decimals from `precision` up that read
// back as `value` itself, so that a value written and read again is the same
// float. A NaN or an infinity, which no text reads back, gets `precision`.
std::string exact_fixed_text(float value, int precision);

// printf "%lld".
std::string integer_text(int64_t value);

// Saturating conversion of a double to a 64-bit integer, truncating toward
// zero; NaN gives 0 (callers filter NaN first where it must not count).
int64_t truncate_to_int64(double value);

// Saturating truncation to 32 bits; NaN gives 0.
int32_t truncate_to_int32(double value);

// Runs printf-style formatting on this thread in the "C" locale while alive.
class ScopedCLocale {
 public:
  ScopedCLocale();
  ~ScopedCLocale();
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  void* previous_;
};

}  // namespace kalvora
