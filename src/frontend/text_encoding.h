#pragma once
// Code page 1252 <-> UTF-8 for the console. The preset catalogue keeps its
// names as code page 1252 bytes; the console speaks UTF-8.

#include <string>
#include <string_view>

namespace kalvora {

// Every byte becomes its character in UTF-8 (the five bytes code page 1252
// leaves undefined become U+0081, U+008D, U+008F, U+0090 and U+009D).
std::string cp1252_to_utf8(std::string_view text);

// Decodes UTF-8; a byte that does not start a valid sequence is taken as a
// code page 1252 byte unchanged (so text typed in that code page also works).
// A character that code page 1252 cannot hold becomes a NUL byte, which no
// catalogue name contains.
std::string utf8_to_cp1252(std::string_view text);

}  // namespace kalvora
