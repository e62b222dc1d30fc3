// Output word conversion (dither, clamp, rounding), the float word pairs of the
// temporary file, and the progress line.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontend/progress_line.h"
#include "frontend/sample_words.h"

namespace kalvora {
namespace {

// A random value of 32768 makes the dither exactly 0 (the generator itself
// never gives it), so these cases show the clamp and the rounding alone.
constexpr int kNoDither = 32768;

TEST(DitherToWord, ClampsAndRoundsHalvesToEven) {
  struct Case {
    float value;
    int16_t word;
  };
  const Case cases[] = {
      {32767.4f, 32767}, {40000.0f, 32767},  {-40000.0f, -32768}, {2.5f, 2},   {3.5f, 4},
      {-0.5f, 0},        {-1.5f, -2},        {0.49f, 0},          {-32768.0f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dither_to_word(c.value, kNoDither), c.word) << c.value;
}

TEST(DitherToWord, DitherStaysBetweenMinusHalfAndZero) {
  // 0.95 LSB, from -0.475 up to just below 0: an integer comes back
  // unchanged, and so does one up to 0.475 above it.
  for (int r = 0; r <= 32767; ++r) {
    ASSERT_EQ(dither_to_word(0.0f, r), 0) << r;
    ASSERT_EQ(dither_to_word(-1234.0f, r), -1234) << r;
    ASSERT_EQ(dither_to_word(100.475f, r), 100) << r;
  }
  EXPECT_EQ(dither_to_word(0.6f, 0), 0);      // 0.6 - 0.475
  EXPECT_EQ(dither_to_word(0.6f, 16384), 0);  // 0.6 - 0.2375
  EXPECT_EQ(dither_to_word(0.6f, 32767), 1);  // 0.6 - 0.0000145
}

TEST(FloatWords, HighHalfFirstAndLossless) {
  for (float value : {0.0f, -0.0f, 1.0f, -32768.5f, 1e-30f, 123456.789f}) {
    const uint16_t high = float_high_word(value);
    const uint16_t low = float_low_word(value);
    EXPECT_EQ(std::bit_cast<uint32_t>(float_from_words(high, low)), std::bit_cast<uint32_t>(value));
  }
  EXPECT_EQ(float_high_word(1.0f), 0x3F80);
  EXPECT_EQ(float_low_word(1.0f), 0x0000);
}

// UTF-8 bar characters: full block, upper half, lower half, line.
const std::string kFull = "\xE2\x96\x88", kUpper = "\xE2\x96\x80", kLower = "\xE2\x96\x84", kLine = "\xE2\x94\x80";

TEST(ProgressLine, LevelBarGlyphsFollowBothRows) {
  struct Case {
    float width, top, bottom;
    std::string bar;
  };
  const Case cases[] = {
      {4.25f, 0.0f, 0.0f, kLine + kLine + kLine + kLine},
      {4.25f, 1.0f, 1.0f, kFull + kFull + kFull + kFull},
      // 4.25 x 0.5 = 2.125 reaches past steps 0, 1 and 2.
      {4.25f, 0.5f, 0.0f, kUpper + kUpper + kUpper + kLine},
      {4.25f, 0.2f, 0.5f, kFull + kLower + kLower + kLine},
      {7.5f, 0.0f, 0.1f, kLower + kLine + kLine + kLine + kLine + kLine + kLine},
  };
  for (const Case& c : cases) {
    std::string bar;
    draw_level_bar(bar, c.width, c.top, c.bottom);
    EXPECT_EQ(bar, c.bar) << c.width << " " << c.top << " " << c.bottom;
  }
}

size_t utf8_characters(const std::string& text) {
  size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

TEST(ProgressLine, LinesUpUnderTheHeader) {
  MeterReadings readings;
  readings.band_gains[0][0] = 1.0f;
  readings.input_peaks[0] = 32768.0f;
  std::string line;
  // 1,048,576 samples are 2,097,152 bytes: 2048 KiB.
  format_progress_line(line, 2 * int64_t{1048576}, readings);
  ASSERT_EQ(line.back(), '\r');
  EXPECT_EQ(utf8_characters(line) - 1, 77u);
  EXPECT_EQ(line.substr(0, 12), "      2048K ");
  // Band 1: top row full; the bottom row's 0 still shows 0.01 on the first
  // step.
  EXPECT_EQ(line.substr(12, 12), kFull + kUpper + kUpper + kUpper);
  const std::string input_bar = kUpper + kUpper + kUpper + kUpper + kUpper + kUpper + kUpper;
  EXPECT_NE(line.find(" " + input_bar + " "), std::string::npos);
}

// In a terminal narrower than the line, the line keeps one column free, so
// that it never wraps and each update overwrites the last.
TEST(ProgressLine, FitsTheTerminalWidth) {
  MeterReadings readings;
  std::string full;
  format_progress_line(full, 4096, readings);
  for (const int columns : {0, 78, 200}) {
    std::string line = full;
    fit_progress_line(line, columns);
    EXPECT_EQ(line, full) << columns;
  }
  for (const int columns : {77, 40, 13, 1}) {
    std::string line = full;
    fit_progress_line(line, columns);
    ASSERT_EQ(line.back(), '\r') << columns;
    EXPECT_EQ(utf8_characters(line) - 1, static_cast<size_t>(columns - 1)) << columns;
    EXPECT_EQ(full.rfind(line.substr(0, line.size() - 1), 0), 0u) << "a cut, never a changed line";
  }
}

}  // namespace
}  // namespace kalvora
