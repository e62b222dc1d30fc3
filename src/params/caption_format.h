#pragma once
// printf-like filling of caption formats such as "Input gain|%+.2f dB (%.1f%%)".
// Each conversion is checked against the argument it would consume: one that
// does not fit the argument's kind, or finds no argument left, is copied as
// plain text, so no caption can read a missing or mistyped argument.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kalvora {

struct CaptionArg {
  enum class Kind { kFloat, kInteger, kText };
  Kind kind;
  double number = 0.0;
  int64_t integer = 0;
  std::string_view text;

  static CaptionArg of_float(double v) { return {Kind::kFloat, v, 0, {}}; }
  static CaptionArg of_integer(int64_t v) { return {Kind::kInteger, 0.0, v, {}}; }
  static CaptionArg of_text(std::string_view v) { return {Kind::kText, 0.0, 0, v}; }
};

// Appends `format` filled with `args` to `out`.
void append_formatted_caption(std::string& out, std::string_view format, std::initializer_list<CaptionArg> args);

}  // namespace kalvora
