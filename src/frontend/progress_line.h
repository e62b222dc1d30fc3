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

// Characters of the line before its carriage return.
inline constexpr int kProgressLineWidth = 77;

// Whether a run shows the progress line: on a terminal, or when -v or -V
// asked for the details. A log file or a pipe would otherwise grow by a line
// every 4,096 words.
bool progress_line_wanted(bool details_asked);

// Characters of `line` (UTF-8) kept so that it fits in `columns` without
// wrapping; the carriage return at its end stays. 0 columns: unknown width,
// nothing cut.
void fit_progress_line(std::string& line, int columns);

// Formats into `line`, fits it to the terminal's width and writes it to
// standard error.
void print_progress_line(std::string& line, int64_t bytes, const MeterReadings& readings);

// The column heading above the line, with the input's size, fitted like it.
void print_progress_heading(int64_t bytes);

// Blanks the progress line, as wide as it was printed.
void erase_progress_line();

}  // namespace kalvora
