/*
 * Converts numbers to and from settings text in the same way whatever locale the program runs in.
 * Floats are read by strtod_l with a private "C" locale, integers by a hand-written digit loop,
 * and both are printed with std::to_chars. The parse functions take the leading number and ignore
 * what follows, giving 0 when there is none; the is_whole functions tell whether the entire text
 * was a number. Values outside an integer type's range saturate instead of wrapping, and
 * ScopedCLocale lends the same locale to other code on its thread.
 */
#include "params/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kalvora {

namespace {

// Created on first use and never freed, so the handle stays valid for any ScopedCLocale still
// alive.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool only_blanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_c_space);
}

// strtod in the "C" locale; `used` gets the number of characters converted
// (0 when nothing converts).
double convert_float_text(std::string_view text, size_t& used) {
  // strtod needs a terminated text; settings values are short, so a stack
  // copy serves almost every call.
  std::array<char, 256> local;
  std::string heap;
  const char* terminated;
  // Strictly less leaves room for the terminator: 255 characters fit on the stack, 256 go to the
  // heap.
  if (text.size() < local.size()) {
    std::copy(text.begin(), text.end(), local.begin());
    local[text.size()] = '\0';
    terminated = local.data();
  } else {
    heap.assign(text);
    terminated = heap.c_str();
  }
  char* end = nullptr;
  const double value = strtod_l(terminated, &end, c_locale());
  // The copy starts at the first character of `text`, so this offset is valid in `text` too.
  used = static_cast<size_t>(end - terminated);
  return value;
}

}  // namespace

double parse_float_text(std::string_view text) {
  size_t used = 0;
  return convert_float_text(text, used);
}

// Blanks may surround the number: "1.5 " passes, "1.5x" and an empty text do not. "inf" passes as
// well, since strtod converts it; finiteness is checked by parse_finite_float_text.
bool is_whole_float_text(std::string_view text) {
  size_t used = 0;
  convert_float_text(text, used);
  // A text with a NUL inside stops the conversion there.
  return used > 0 && used <= text.size() && only_blanks(text.substr(used));
}

// Checks the form and not the range: "99999999999" passes, and parse_int_text then saturates it.
bool is_whole_int_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > digits && only_blanks(text.substr(i));
}

std::optional<float> parse_finite_float_text(std::string_view text) {
  // The check follows the narrowing because "1e39" is finite as a double but infinite as a float.
  // Text without a number gives 0, not none.
  const float x = static_cast<float>(parse_float_text(text));
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

int32_t parse_int_text(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  // One above the int32 maximum, so that -2147483648 can be reached. Capping at each digit also
  // keeps the product within int64 however long the text is; "3000000000" ends as 2147483647.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), kLimit);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string fixed_text(double value, int precision) {
  precision = std::clamp(precision, 0, 60);
  // The longest result fits: a sign, 309 integer digits, the point and 60 decimals make 371
  // characters.
  std::array<char, 400> buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer.data(), result.ptr);
}

std::string trimmed_fixed_text(double value, int precision) {
  std::string text = fixed_text(value, precision);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text.empty()) text.push_back('0');
  return text;
}

std::string exact_fixed_text(float value, int precision) {
  // Sixty decimals are enough for any float to read back; fixed_text stops
  // there too.
  constexpr int kMostDecimals = 60;
  if (std::isfinite(value)) {
    // Adds decimals until the text reads back as the same float: 0.0009765625 from precision 6
    // fails as "0.000977" and succeeds at ten decimals.
    for (int decimals = precision; decimals <= kMostDecimals; ++decimals) {
      std::string text = trimmed_fixed_text(value, decimals);
      if (parse_finite_float_text(text) == value) return text;
    }
  }
  return trimmed_fixed_text(value, precision);
}

std::string integer_text(int64_t value) {
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Cuts toward zero. The range checks must come before the cast, which is undefined for NaN and for
// values that do not fit.
int64_t truncate_to_int64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact in double; anything at or beyond it saturates.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (value >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (value <= -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int32_t truncate_to_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// uselocale switches the calling thread alone and returns its former locale. The object must
// therefore be destroyed on the thread that made it, and nested ones in reverse order.
ScopedCLocale::ScopedCLocale() : previous_(uselocale(c_locale())) {}

ScopedCLocale::~ScopedCLocale() { uselocale(static_cast<locale_t>(previous_)); }

}  // namespace kalvora
