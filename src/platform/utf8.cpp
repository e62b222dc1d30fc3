/*
 * Turns the UTF-8 bytes at one position into a code point, working from the lead byte. The lead
 * byte fixes the sequence length and supplies the top bits, each continuation byte adds six more,
 * and the finished value is then checked against the ranges that bit patterns alone cannot rule
 * out. No state is kept between calls, so a caller walks a text by adding the returned length to
 * its own position.
 */
#include "platform/utf8.h"

namespace kalvora {

// `code_point` is written only on success, so after a return of 0 it still holds what the caller
// had in it. A return of 0 also covers `pos` at or past the end. Since 0 does not move a position
// forward, a loop over a text has to treat it as a case of its own.
size_t decode_utf8_character(std::string_view text, size_t pos, char32_t& code_point) {
  if (pos >= text.size()) return 0;
  // Plain `char` may be signed. Without the cast a byte such as 0xE2 could turn negative and pass
  // the ASCII test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  // The range starts at 0xC2 because 0xC0 and 0xC1 could only begin two-byte forms of values below
  // 0x80, which fit in one byte. Those two, the continuation bytes 0x80 to 0xBF and everything
  // above 0xF4 end in the last branch. The masks keep just the payload bits of the lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  // This must come before the loop, which reads up to `pos + length - 1` without a bounds check of
  // its own.
  if (pos + length > text.size()) return 0;
  // Each continuation byte has the form 10xxxxxx and carries six bits. For E2 82 AC the lead
  // leaves 0x2, the second byte makes it 0x82, and the third makes it 0x20AC, the euro sign.
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Indexed by sequence length: the smallest value that needs that many bytes. E0 80 80 has
  // well-formed bytes but decodes to 0, below 0x800, so it is refused as overlong. The other two
  // tests catch cases such as F4 90 80 80, which gives 0x110000, and ED A0 80, which gives the
  // surrogate 0xD800.
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < shortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

}  // namespace kalvora
