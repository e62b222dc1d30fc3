/*
 * Checks the conversions between numbers and text: floats printed as trimmed decimals, text read
 * back as numbers, doubles cut to integers, and captions filled from typed arguments. Tables pin
 * the edge cases, while random floats from fixed seeds are compared with printf or read back from
 * their own text. The locale test changes process-wide state and has to restore it before it ends.
 */
#include "params/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "params/caption_format.h"
#include "params/float_parameter.h"

namespace kalvora {
namespace {

struct FloatTextCase {
  float value;
  const char* text;
};

TEST(FloatTextForm, TrimsTheNineDecimalForm) {
  // Nine decimals are printed, then trailing zeros go. 0.1f is really about 0.10000000149, hence
  // "0.100000001"; 1e-10f has no digit within nine decimals and gives "0", while its negative
  // keeps the sign as "-0".
  const FloatTextCase cases[] = {
      {0.5f, "0.5"},          {100.0f, "100"},           {0.0f, "0"},
      {-0.25f, "-0.25"},      {1e-10f, "0"},             {0.1f, "0.100000001"},
      {1.0f / 3.0f, "0.333333343"}, {-1e-10f, "-0"},     {12345.678f, "12345.677734375"},
      {0.0000123456789f, "0.000012346"}, {3e38f, "300000000549775575777803994281145270272"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_value_text(c.value), c.text) << c.value;
}

TEST(FloatTextForm, MatchesPrintfForRandomFloats) {
  // The C library's printf, trimmed by hand, is the reference.
  std::mt19937 random(7);
  // Random bit patterns reach every exponent, tiny and huge, which a uniform range of values would
  // hardly do. They also produce NaN and infinity, so those are skipped below.
  std::uniform_int_distribution<uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    uint32_t word = bits(random);
    float value;
    std::memcpy(&value, &word, sizeof value);
    if (!std::isfinite(value) || std::fabs(value) > 1e12f) continue;
    char reference[128];
    std::snprintf(reference, sizeof reference, "%.09f", static_cast<double>(value));
    std::string expected = reference;
    while (!expected.empty() && expected.back() == '0') expected.pop_back();
    // The zeros go first and stop at the point, so "100.000000000" becomes "100." and then "100",
    // never "1".
    if (!expected.empty() && expected.back() == '.') expected.pop_back();
    ASSERT_EQ(float_value_text(value), expected) << reference;
  }
}

TEST(FloatTextForm, ReadingTheTextBackGivesTheSameFloatFromOneTenthUp) {
  std::mt19937 random(11);
  // From 0.1 up, nine decimals hold at least nine significant digits, enough to identify any
  // float. Below that, leading zeros use up decimals.
  std::uniform_real_distribution<float> magnitude(0.1f, 50000.0f);
  for (int i = 0; i < 5000; ++i) {
    const float value = (i % 2 ? -1.0f : 1.0f) * magnitude(random);
    ASSERT_EQ(static_cast<float>(parse_float_text(float_value_text(value))), value);
  }
  // Smaller values keep their first nine decimals, and stay there.
  const std::string once = float_value_text(0.0000123456789f);
  // The text "0.000012346" reads back as a slightly different float, but printing that float gives
  // the same text, so repeated saving does not drift.
  EXPECT_EQ(float_value_text(static_cast<float>(parse_float_text(once))), once);
}

// Curve points: seven decimals when they read back as the point, else the
// fewest more that do; any finite float survives its text.
TEST(ExactFixedText, KeepsSevenDecimalsUnlessThePointNeedsMore) {
  // Floats just below 1 lie about 0.00000006 apart, closer than seven decimals can separate, so
  // -0.90505713f needs an eighth. 1e-10f needs ten.
  const FloatTextCase cases[] = {
      {0.25f, "0.25"},          {0.0f, "0"},
      {-3.0f, "-3"},            {-11.591837f, "-11.5918369"},
      {-0.90505713f, "-0.90505713"}, {0.123456789f, "0.12345679"},
      {1e-10f, "0.0000000001"}, {-1e-10f, "-0.0000000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(exact_fixed_text(c.value, 7), c.text) << c.value;
  // NaN never compares equal to what is read back, so no number of decimals could satisfy the
  // search; the plain seven-decimal form is expected.
  EXPECT_EQ(exact_fixed_text(std::numeric_limits<float>::quiet_NaN(), 7), trimmed_fixed_text(NAN, 7));

  std::mt19937 random(13);
  std::uniform_int_distribution<uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t word = bits(random);
    float value;
    std::memcpy(&value, &word, sizeof value);
    // There is no size limit here, unlike the printf comparison: every finite float has to
    // survive.
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(parse_finite_float_text(exact_fixed_text(value, 7)), value) << word;
  }
}

// The two results are kept apart because the same text can stop at different places: "1e3" is 1000
// as a float but 1 as an integer, and "0x10" is 16 but 0.
struct ParseCase {
  const char* text;
  double number;
  int32_t integer;
};

TEST(NumberParsing, FollowsAtofAndAtoi) {
  // Reading stops at the first character that does not fit, and text with no number gives 0.
  // Integers out of range take the nearest limit instead of wrapping.
  const ParseCase cases[] = {
      {"12.7", 12.7, 12},   {"  -3.9x", -3.9, -3},   {"abc", 0.0, 0},      {"", 0.0, 0},
      {"+5", 5.0, 5},       {"1e3", 1000.0, 1},       {"0x10", 16.0, 0},    {"\t7 ", 7.0, 7},
      {"99999999999", 99999999999.0, std::numeric_limits<int32_t>::max()},
      {"-99999999999", -99999999999.0, std::numeric_limits<int32_t>::min()},
      {".5", 0.5, 0},       {"1,5", 1.0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(parse_float_text(c.text), c.number) << c.text;
    EXPECT_EQ(parse_int_text(c.text), c.integer) << c.text;
  }
  // NaN equals nothing, itself included, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(parse_float_text("nan")));
  EXPECT_TRUE(std::isinf(parse_float_text("1e999")));
  // A long text is read whole, not from a cut copy.
  EXPECT_DOUBLE_EQ(parse_float_text(std::string(300, '0') + "1.25"), 1.25);
}

// Whether a text is a number as a whole: what the settings reader and the
// command line refuse to take in part.
TEST(NumberParsing, TellsWholeNumberTexts) {
  // A std::string rather than a char pointer, so that a text with a zero byte inside keeps its
  // full length.
  struct Case {
    std::string text;
    bool whole_float;
    bool whole_int;
  };
  // Blanks around a number are accepted, but not blanks alone or between digits. The two-character
  // text "1\0" is refused, although a reader stopping at the zero byte would see a plain "1".
  const Case cases[] = {
      {"12", true, true},     {" -3 ", true, true},    {"+5", true, true},     {"12.7", true, false},
      {"1e3", true, false},   {".5", true, false},     {"0x10", true, false},  {"nan", true, false},
      {"0,2", false, false},  {"12abc", false, false}, {"44100x", false, false}, {"abc", false, false},
      {"", false, false},     {"  ", false, false},    {"-", false, false},    {"1 2", false, false},
      {std::string("1\0", 2), false, false},          {std::string(300, '0') + "1.25", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_whole_float_text(c.text), c.whole_float) << "\"" << c.text << "\"";
    EXPECT_EQ(is_whole_int_text(c.text), c.whole_int) << "\"" << c.text << "\"";
  }
}

TEST(NumberParsing, IgnoresTheGlobalLocale) {
  const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  // Copied at once, because a later setlocale call may overwrite the string the returned pointer
  // refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  bool switched = false;
  for (const char* name : comma_locales) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      switched = true;
      break;
    }
  }
  // Without such a locale the decimal point never changes and the test would prove nothing, so it
  // is skipped.
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
  // All results are collected while the comma locale is active and checked only after the old one
  // is back, so later tests do not run under it.
  const double parsed = parse_float_text("1.5");
  const std::string printed = float_value_text(0.25f);
  std::string caption;
  append_formatted_caption(caption, "%.2f", {CaptionArg::of_float(1.5)});
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_DOUBLE_EQ(parsed, 1.5);
  EXPECT_EQ(printed, "0.25");
  EXPECT_EQ(caption, "1.50");
}

TEST(IntegerConversion, SaturatesAndNeverConvertsNaN) {
  // Converting an out-of-range double to an integer is undefined in C++, so the limits have to be
  // applied before the conversion. NaN passes no range comparison and needs its own answer, 0.
  EXPECT_EQ(truncate_to_int64(1e30), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(truncate_to_int64(-1e30), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(truncate_to_int64(-3.9), -3);
  EXPECT_EQ(truncate_to_int64(std::nan("")), 0);
  EXPECT_EQ(truncate_to_int32(3e9), std::numeric_limits<int32_t>::max());
  // The lowest value is written as a subtraction because 9223372036854775808 alone does not fit in
  // a long long.
  EXPECT_EQ(integer_text(-9223372036854775807LL - 1), "-9223372036854775808");
}

struct CaptionCase {
  const char* format;
  // The list does not own its elements; those written in the braced table live as long as the
  // table does.
  std::initializer_list<CaptionArg> args;
  const char* expected;
};

TEST(CaptionFormat, FillsOnlyConversionsThatFitTheirArgument) {
  // Conversions take the arguments in order and only when the kind matches. "%%" gives a single
  // percent sign, so "%%.0f" ends up as the plain text "%.0f" and uses no argument.
  const CaptionCase cases[] = {
      {"Input gain|%+.2f dB (%.1f%%)", {CaptionArg::of_float(-6.0206), CaptionArg::of_float(50.0)},
       "Input gain|-6.02 dB (50.0%)"},
      {"Mask|%llX", {CaptionArg::of_integer(255)}, "Mask|FF"},
      {"Mode|%s", {CaptionArg::of_text("RMS")}, "Mode|RMS"},
      {"Mode|%-5s|", {CaptionArg::of_text("ab")}, "Mode|ab   |"},
      {"%.1s", {CaptionArg::of_text("xyz")}, "x"},
      // A conversion for another kind of argument, or with none left, stays text.
      {"Level|%d dB", {CaptionArg::of_float(1.5)}, "Level|%d dB"},
      {"%s and %s", {CaptionArg::of_text("one")}, "one and %s"},
      {"%n%p", {CaptionArg::of_integer(1)}, "%n%p"},
      {"%9999d", {CaptionArg::of_integer(1)}, "%9999d"},
      {"100%", {}, "100%"},
      {"Band {%2d} frequency|%%.0f Hz", {CaptionArg::of_integer(3)}, "Band { 3} frequency|%.0f Hz"},
  };
  for (const auto& c : cases) {
    // The function appends, so each case starts with an empty string.
    std::string out;
    append_formatted_caption(out, c.format, c.args);
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

}  // namespace
}  // namespace kalvora
