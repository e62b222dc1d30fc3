#pragma once
// The progress line: bytes read, the ten band gain bars of the spectral
// multiband stage and the input and output peak bars.

#include <cstdint>
#include <string>

#include "engine/front_end_link.h"

namespace kalvora {

// Appends one two-row bar: one character per step while step + 1 < width - 1
// (4 characters for width 4.25, 7 for 7.5); a full block where both rows reach
// past the step, an upper or lower half block where one does, a line where
// neither does. UTF-8 characters.
void draw_level_bar(std::string& line, float width, float top, float bottom);

// The whole line into `line` (its storage is reused), ending with a carriage
// return: 77 characters before it.
void format_progress_line(std::string& line, int64_t bytes, const MeterReadings& readings);

// Formats into `line` and writes it to standard error.
void print_progress_line(std::string& line, int64_t bytes, const MeterReadings& readings);

}  // namespace kalvora
