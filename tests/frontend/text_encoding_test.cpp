// Console text conversion and the option loop's small parsers.

#include <gtest/gtest.h>

#include "frontend/preset_selection.h"
#include "frontend/text_encoding.h"
#include "params/number_text.h"

namespace kalvora {
namespace {

TEST(TextEncoding, Cp1252BytesBecomeUtf8) {
  struct Case {
    std::string cp1252, utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"50 \xB5s", "50 \xC2\xB5s"},
      {"N\xFCrnberg", "N\xC3\xBCrnberg"},
      {"\x80", "\xE2\x82\xAC"},   // euro sign
      {"\x9F", "\xC5\xB8"},       // Y with diaeresis
      {"\x81", "\xC2\x81"},       // undefined in the code page: kept as U+0081
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252_to_utf8(c.cp1252), c.utf8);
    EXPECT_EQ(utf8_to_cp1252(c.utf8), c.cp1252);
  }
}

TEST(TextEncoding, Utf8OutsideTheCodePageOrMalformed) {
  // A character the code page lacks becomes NUL, which no name contains.
  EXPECT_EQ(utf8_to_cp1252("x\xE2\x88\x9Ey"), std::string("x\0y", 3));
  EXPECT_EQ(utf8_to_cp1252("\xF0\x9F\x8E\xB5"), std::string(1, '\0'));
  // Bytes that are not UTF-8 are taken as code page bytes, so a pattern typed
  // in the code page itself still works.
  EXPECT_EQ(utf8_to_cp1252("\xB5s"), "\xB5s");
  EXPECT_EQ(utf8_to_cp1252("\xC3"), "\xC3");
  // An overlong form is not a character.
  EXPECT_EQ(utf8_to_cp1252("\xC0\xB5"), "\xC0\xB5");
}

TEST(ContainsNoCase, FoldsAsciiLettersOnly) {
  struct Case {
    const char* text;
    const char* pattern;
    bool found;
  };
  const Case cases[] = {
      {"FM RADIO STATIONS - US (75 \xB5s)", "75", true},
      {"FM RADIO STATIONS - US (75 \xB5s)", "us (75", true},
      {"Pelmar - Varize", "vARIZE", true},
      {"Pelmar - Varize", "", true},
      {"", "", true},
      {"", "a", false},
      {"Kesto - N\xFCrnberg", "n\xFCrnberg", true},
      {"Kesto - N\xFCrnberg", "N\xDCRNBERG", false},
      {"Dud od O", "DUD OD O 7", false},
      // Only a to z fold: '[' (after Z) and '{' (after z) stay apart.
      {"[x]", "{X}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_no_case(c.text, c.pattern), c.found) << c.text << " / " << c.pattern;
}

// The sample-rate option reads its value with the settings files' integer
// parser.
TEST(SampleRateOptionValue, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"44100", 44100}, {"  48000", 48000}, {"+96000", 96000}, {"-5", -5},   {"96000x", 96000},
      {"44.1", 44},     {"abc", 0},         {"", 0},             {"\t7", 7}, {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int_text(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kalvora
