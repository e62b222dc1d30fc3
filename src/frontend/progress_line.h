#pragma once
// The progress line: bytes read, the ten band gain bars of the spectral
// multiband stage and the input and output peak bars.

#include <cstdint>
#include <string>

namespace kalvora {

inline constexpr int kProgressBands = 10;

struct ProgressReadings {
  // Per band the two gain values, 0 to 1.
  float band_gains[kProgressBands][2] = {};
  // Running peaks in 16-bit sample units.
  float input_peaks[2] = {};
  float output_peaks[2] = {};
};

// Appends one two-row bar: one character per step while step + 1 < width - 1
// (4 characters for width 4.25, 7 for 7.5); a full block where both rows reach
// past the step, an upper or lower half block where one does, a line where
// neither does. UTF-8 characters.
void draw_level_bar(std::string& line, float width, float top, float bottom);

// The whole line into `line` (its storage is reused), ending with a carriage
// return: 77 characters before it.
void format_progress_line(std::string& line, int64_t bytes, const ProgressReadings& readings);

// Formats into `line` and writes it to standard error.
void print_progress_line(std::string& line, int64_t bytes, const ProgressReadings& readings);

}  // namespace kalvora
