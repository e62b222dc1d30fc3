#pragma once
// Reading UTF-8 one character at a time.

#include <cstddef>
#include <string_view>

namespace kalvora {

// Decodes the character at `pos` into `code_point`; returns its length in
// bytes (1 for ASCII), or 0 when the bytes there are not a valid,
// shortest-form sequence (a lone continuation byte, a surrogate, a sequence
// cut off by the end of the text, anything above U+10FFFF).
size_t decode_utf8_character(std::string_view text, size_t pos, char32_t& code_point);

}  // namespace kalvora
