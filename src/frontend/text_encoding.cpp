/*
 * Converts text between code page 1252 and UTF-8 one character at a time, with a Unicode code
 * point as the step between. One table serves both directions: indexed by byte on the way out,
 * searched by code point on the way back.
 */
#include "frontend/text_encoding.h"

#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace kalvora {

namespace {

// Code points of bytes 0x80 to 0x9F; the others equal their byte value.
constexpr std::array<char32_t, 32> kHighControlBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t cp1252_code_point(unsigned char byte) {
  return (byte >= 0x80 && byte < 0xA0) ? kHighControlBlock[byte - 0x80] : byte;
}

// Three bytes are the most it writes, enough because no code point from cp1252_code_point()
// exceeds 0x2122. Byte 0x80 maps to 0x20AC, which becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Byte of code page 1252 for a code point, or -1.
int cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // Code points 0x80 to 0x9F also come here: 0x81 is in the table and returns 0x81, while 0x80 is
  // not and returns -1.
  for (size_t i = 0; i < kHighControlBlock.size(); ++i) {
    if (kHighControlBlock[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

std::string cp1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // The cast matters where char is signed: without it bytes from 0x80 up would arrive as negative
  // numbers.
  for (char ch : text) append_utf8(out, cp1252_code_point(static_cast<unsigned char>(ch)));
  return out;
}

std::string utf8_to_cp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t length = decode_utf8_character(text, pos, c);
    if (length == 0) {
      // Steps over exactly one byte, so the loop still advances on bad input and decoding resumes
      // at the next byte.
      out += text[pos++];
      continue;
    }
    const int byte = cp1252_byte(c);
    out += static_cast<char>(byte < 0 ? 0 : byte);
    pos += length;
  }
  return out;
}

}  // namespace kalvora
