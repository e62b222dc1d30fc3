/*
 * Builds a one-row level display as UTF-8 text and redraws it in place on standard error. Printing
 * formats the complete row into the caller's string, cuts it to the terminal width asked at that
 * moment, then writes it; the closing carriage return lets the next row overwrite this one.
 * Heading and erasing take their width from the same calculation.
 */
#include "frontend/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "frontend/console_texts.h"

namespace kalvora {

namespace {
// Full block, upper half block, lower half block, horizontal line.
constexpr const char* kFullBlock = "\xE2\x96\x88";
constexpr const char* kUpperHalf = "\xE2\x96\x80";
constexpr const char* kLowerHalf = "\xE2\x96\x84";
constexpr const char* kEmpty = "\xE2\x94\x80";

// Reciprocal of 1.01: with the 0.01 added to each gain it maps a gain of 1 to 1 and a gain of 0 to
// about 0.0099, which still lights the first step of a bar.
constexpr double kBandScale = 0.9900990099009901;
constexpr float kFullScale = 32768.0f;
constexpr float kBandBarWidth = 4.25f;
constexpr float kPeakBarWidth = 7.5f;

// Columns of the terminal on standard error; 0 when it is none or does not
// say. Asked at every line: the window may change size during a run.
int terminal_columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The width the line is printed with in `columns`: one column stays free, so
// that the cursor never wraps to the next row.
int printed_width(int columns) {
  return columns <= 0 ? kProgressLineWidth : std::clamp(columns - 1, 0, kProgressLineWidth);
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

bool progress_line_wanted(bool details_asked) { return details_asked || ::isatty(STDERR_FILENO) == 1; }

void fit_progress_line(std::string& line, int columns) {
  const int width = printed_width(columns);
  int characters = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (is_utf8_continuation(line[i]) || line[i] == '\r') continue;
    // In 40 columns the width is 39, so the cut falls on the first byte of the 40th character and
    // never splits a UTF-8 sequence. The erase takes the carriage return with it, hence the new
    // one.
    if (characters++ == width) {
      line.erase(i);
      line += '\r';
      return;
    }
  }
}

void draw_level_bar(std::string& line, float width, float top, float bottom) {
  for (int step = 0;; ++step) {
    const float position = static_cast<float>(step);
    // The strict comparison keeps a level of 0 dark. At width 7.5 a level of 0.5 reaches 3.75 and
    // lights steps 0 to 3.
    const bool top_on = width * top > position;
    const bool bottom_on = width * bottom > position;
    line += top_on ? (bottom_on ? kFullBlock : kUpperHalf) : (bottom_on ? kLowerHalf : kEmpty);
    if (!(static_cast<float>(step + 1) < width - 1.0f)) break;
  }
}

void format_progress_line(std::string& line, int64_t bytes, const MeterReadings& readings) {
  char count[32];
  std::snprintf(count, sizeof count, "%10" PRId64 "K", bytes / 1024);
  line.assign(count);
  for (const auto& gains : readings.band_gains) {
    line += ' ';
    draw_level_bar(line, kBandBarWidth, static_cast<float>((gains[0] + 0.01) * kBandScale),
                   static_cast<float>((gains[1] + 0.01) * kBandScale));
  }
  line += ' ';
  draw_level_bar(line, kPeakBarWidth, readings.input_peaks[0] / kFullScale, readings.input_peaks[1] / kFullScale);
  line += ' ';
  draw_level_bar(line, kPeakBarWidth, readings.output_peaks[0] / kFullScale, readings.output_peaks[1] / kFullScale);
  line += '\r';
}

void print_progress_line(std::string& line, int64_t bytes, const MeterReadings& readings) {
  format_progress_line(line, bytes, readings);
  fit_progress_line(line, terminal_columns());
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void print_progress_heading(int64_t bytes) {
  char count[32];
  std::snprintf(count, sizeof count, "%10" PRId64 "K", bytes / 1024);
  std::string heading = std::string(count) + " bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output";
  // Bytes equal characters here, as the heading is ASCII; the minimum stops resize from padding it
  // with null characters.
  heading.resize(std::min(heading.size(), static_cast<size_t>(printed_width(terminal_columns()))));
  heading += '\n';
  std::fputs(heading.c_str(), stderr);
}

void erase_progress_line() { erase_console_text(0, printed_width(terminal_columns())); }

}  // namespace kalvora
