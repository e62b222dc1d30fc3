/*
 * Fills a caption format from left to right. Plain characters are copied; each conversion is
 * parsed, matched with the next argument and printed by snprintf through a rebuilt format, or
 * padded by hand for text. An argument is used up only by a conversion that fits it, so after a
 * mismatch the same argument is offered to the next conversion. Output is appended, so text
 * already in the target stays.
 */
#include "params/caption_format.h"

#include <array>
#include <cstdio>

#include "params/number_text.h"

namespace kalvora {

namespace {

// Keeps a printed number inside the 512-character buffer: the largest double with 127 decimals
// takes 309 + 1 + 127 characters plus a sign, 438 in all.
constexpr int kMaxFieldWidth = 127;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One parsed conversion: "%", flags, width, precision, length, conversion.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  char conversion = 0;
  size_t length = 0;  // characters of the format it spans, "%" included
};

// Parses the conversion starting at format[start] == '%'; false when it is
// not a complete conversion.
bool parse_conversion(std::string_view format, size_t start, Conversion& c) {
  size_t i = start + 1;
  while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
    c.flags.push_back(format[i++]);
  }
  // Leaves the value untouched when no digit follows, so a missing width stays -1 and a bare "."
  // means precision 0. A fourth digit fails at once.
  auto read_number = [&](int& value) {
    if (i >= format.size() || !is_digit(format[i])) return true;
    value = 0;
    for (int digits = 0; i < format.size() && is_digit(format[i]); ++i, ++digits) {
      if (digits >= 3) return false;
      value = value * 10 + (format[i] - '0');
    }
    return value <= kMaxFieldWidth;
  };
  if (!read_number(c.width)) return false;
  if (i < format.size() && format[i] == '.') {
    ++i;
    c.precision = 0;
    if (!read_number(c.precision)) return false;
  }
  while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos) ++i;
  if (i >= format.size()) return false;
  c.conversion = format[i];
  c.length = i + 1 - start;
  // "#" means nothing for these conversions and is undefined for some.
  if (std::string_view("dicus").find(c.conversion) != std::string_view::npos) std::erase(c.flags, '#');
  return true;
}

// Letters outside the two tests, even unknown ones, count as integer; the caller checks the letter
// itself.
CaptionArg::Kind argument_kind(char conversion) {
  if (conversion == 's') return CaptionArg::Kind::kText;
  if (std::string_view("fFeEgGaA").find(conversion) != std::string_view::npos) return CaptionArg::Kind::kFloat;
  return CaptionArg::Kind::kInteger;
}

// Drops the caption's own length letters and puts in those matching the C type passed, so "%ld"
// becomes "%lld" for a long long.
std::string sub_format(const Conversion& c, std::string_view length_modifier) {
  std::string f = "%" + c.flags;
  if (c.width >= 0) f += integer_text(c.width);
  if (c.precision >= 0) {
    f.push_back('.');
    f += integer_text(c.precision);
  }
  f += length_modifier;
  f.push_back(c.conversion);
  return f;
}

// Precision cuts bytes, then width pads with spaces: "%-6.3s" with "Hello" gives "Hel" and three
// spaces.
void append_text_conversion(std::string& out, const Conversion& c, std::string_view text) {
  if (c.precision >= 0 && text.size() > static_cast<size_t>(c.precision)) text = text.substr(0, c.precision);
  const size_t pad = c.width > static_cast<int>(text.size()) ? c.width - text.size() : 0;
  const bool left = c.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
}

}  // namespace

void append_formatted_caption(std::string& out, std::string_view format, std::initializer_list<CaptionArg> args) {
  ScopedCLocale c_locale;
  const CaptionArg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const char ch = format[i];
    if (ch != '%') {
      out.push_back(ch);
      ++i;
      continue;
    }
    // Must come before parsing, which would take the second "%" as an unknown conversion and copy
    // both.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    Conversion c;
    if (!parse_conversion(format, i, c)) {
      // Only the "%" is copied here; "%200d" exceeds the width limit and goes on as plain "200d".
      out.push_back('%');
      ++i;
      continue;
    }
    const std::string_view spelled = format.substr(i, c.length);
    const CaptionArg::Kind wanted = argument_kind(c.conversion);
    const bool fits = next != args.end() && c.conversion != 0 && next->kind == wanted &&
                      std::string_view("diouxXcfFeEgGaAs").find(c.conversion) != std::string_view::npos;
    std::array<char, 512> buffer{};
    if (fits && wanted == CaptionArg::Kind::kInteger) {
      const int64_t value = next->integer;
      if (c.conversion == 'c') {
        std::snprintf(buffer.data(), buffer.size(), sub_format(c, "").c_str(),
                      static_cast<int>(static_cast<unsigned char>(value)));
      } else {
        std::snprintf(buffer.data(), buffer.size(), sub_format(c, "ll").c_str(), static_cast<long long>(value));
      }
      out.append(buffer.data());
      ++next;
    } else if (fits && wanted == CaptionArg::Kind::kFloat) {
      std::snprintf(buffer.data(), buffer.size(), sub_format(c, "").c_str(), next->number);
      out.append(buffer.data());
      ++next;
    } else if (fits) {
      append_text_conversion(out, c, next->text);
      ++next;
    } else {
      out.append(spelled);
    }
    i += c.length;
  }
}

}  // namespace kalvora
