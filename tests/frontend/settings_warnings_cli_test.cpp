// What the settings reader says about a file it could not take as written,
// from the program's own words: one line per problem on standard error, also
// under -q, naming the section, key, value and range, or the line; a count
// after ten. The values still load as before, and clean exports say nothing.
// The damaged files are made as a person or a crash makes them: emptied,
// zeroed, cut short, saved with other line ends or another encoding, edited
// by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

using namespace std::string_literals;

// `text` with the first occurrence of `from` replaced by `to`; it must occur.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class SettingsWarnings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ScratchDirectory dir;
    const ProgramResult result = run_cli({"-q", "-s", "", "-x", dir.file("defaults.kvx")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    defaults_ = new std::string(read_file(dir.file("defaults.kvx")));
  }
  static void TearDownTestSuite() {
    delete defaults_;
    defaults_ = nullptr;
  }

  // Loads `kvx` under -q and exports it again; returns what the program
  // said after its start-up line, with the file's name as "F".
  std::string load(const std::string& kvx, std::vector<std::string> more = {}) {
    write_file(dir_.file("F"), kvx);
    std::vector<std::string> args = {"-q", "-s", dir_.file("F"), "-x", dir_.file("again.kvx")};
    args.insert(args.end(), more.begin(), more.end());
    const ProgramResult result = run_cli(args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string err = result.err.substr(std::min(result.err.size(), startup_text().size()));
    for (size_t at; (at = err.find(dir_.file("F"))) != std::string::npos;) err.replace(at, dir_.file("F").size(), "F");
    return err;
  }

  static const std::string& defaults() { return *defaults_; }
  // The defaults with their noise profiles read, and `sections` after them.
  static std::string with_noise_profiles(const std::string& sections) {
    return replaced(defaults(), "\r\nExternal PNR data available=0\r\n", "\r\nExternal PNR data available=1\r\n") +
           sections;
  }

  ScratchDirectory dir_;
  static std::string* defaults_;
};

std::string* SettingsWarnings::defaults_ = nullptr;

TEST_F(SettingsWarnings, ExportedDefaultsLoadWithoutAWord) {
  EXPECT_EQ(load(defaults()), "");
  // And the export of what was read is the file itself.
  EXPECT_EQ(read_file(dir_.file("again.kvx")), defaults());
}

struct TypoCase {
  const char* name;
  std::string from;
  std::string to;
  std::string line;
};

void PrintTo(const TypoCase& c, std::ostream* os) { *os << c.name; }

class SettingsTypo : public SettingsWarnings, public ::testing::WithParamInterface<TypoCase> {};

TEST_P(SettingsTypo, GivesOneLineNamingIt) {
  const TypoCase& c = GetParam();
  EXPECT_EQ(load(replaced(defaults(), c.from, c.to)), "Warning: KVX file 'F': " + c.line + "\n");
}

const TypoCase kTypoCases[] = {
    {"DecimalComma", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0,2\r\n",
     "[Final Limiter] Pre-amp=0,2 is not a number; read as 0"},
    {"Letters", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=abc\r\n",
     "[Final Limiter] Pre-amp=abc is not a number; read as 0"},
    {"TrailingCharacters", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2dB\r\n",
     "[Final Limiter] Pre-amp=0.2dB is not a number; read as 0.200000003"},
    {"SwitchWord", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n", "[Final Limiter]\r\nDifference=0\r\nEnabled=yes\r\n",
     "[Final Limiter] Enabled=yes is not a number; read as 0"},
    {"MisspeltKey", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.400000006\r\nPre-ampp=0.2\r\n",
     "[Final Limiter] unknown key \"Pre-ampp\" is ignored (the nearest known key is \"Pre-amp\")"},
    // The key meant is then missing, and the line says what it holds.
    {"MisspeltKeyInPlaceOfTheKey", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-ampp=0.2\r\n",
     "[Final Limiter] unknown key \"Pre-ampp\" is ignored; the nearest known key, \"Pre-amp\", is not in the file and "
     "keeps its reset value 1"},
    {"KeyInOtherCase", "\r\nPre-amp=0.400000006\r\n", "\r\npre-amp=0.2\r\n",
     "[Final Limiter] unknown key \"pre-amp\" is ignored; the nearest known key, \"Pre-amp\", is not in the file and "
     "keeps its reset value 1"},
    // A key of three letters is one edit from a key of four.
    {"ThreeLetterKey", "\r\nMode=UECP\r\n", "\r\nMode=UECP\r\nMod=UECP\r\n",
     "[FM Transmitter] unknown key \"Mod\" is ignored (the nearest known key is \"Mode\")"},
    // Near to no key at all, or as near to two: nothing is guessed.
    {"KeyNearNothing", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.400000006\r\nLoudness=1\r\n",
     "[Final Limiter] unknown key \"Loudness\" is ignored"},
    {"MisspeltSection", "[Final Limiter]\r\n", "[Final Limitter]\r\n",
     "unknown section [Final Limitter]; its 6 settings are ignored"},
    {"OutsideRange", "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1e3\r\n",
     "[BS412] Headroom=1e3 is outside its range 0 to 0.5"},
    {"NotFinite", "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1e39\r\n",
     "[BS412] Headroom=1e39 is outside its range 0 to 0.5; read as 0.150000006"},
    {"ChoiceNamingNoRow", "\r\nAsymmetry Direction=Top\r\n", "\r\nAsymmetry Direction=top\r\n",
     "[AM Transmitter] Asymmetry Direction=top is not one of its choices; read as Top"},
    // Any whole number but 0 switches on, as it always did; the line says
    // the value was none of the two.
    {"SwitchOutsideRange", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n",
     "[Final Limiter]\r\nDifference=0\r\nEnabled=-65536\r\n",
     "[Final Limiter] Enabled=-65536 is outside its range 0 to 1; read as 1"},
    // A switch reads the digits before a "." or an "e": a number, but not a
    // whole one.
    {"SwitchWithADecimalPoint", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n",
     "[Final Limiter]\r\nDifference=0\r\nEnabled=1.0\r\n",
     "[Final Limiter] Enabled=1.0 is not a whole number; read as 1"},
    {"SwitchInExponentForm", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n",
     "[Final Limiter]\r\nDifference=0\r\nEnabled=1e0\r\n",
     "[Final Limiter] Enabled=1e0 is not a whole number; read as 1"},
    {"SwitchBelowOne", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n",
     "[Final Limiter]\r\nDifference=0\r\nEnabled=0.9\r\n",
     "[Final Limiter] Enabled=0.9 is not a whole number; read as 0"},
    {"SwitchBeyond64Bits", "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n",
     "[Final Limiter]\r\nDifference=0\r\nEnabled=18446744073709551616\r\n",
     "[Final Limiter] Enabled=18446744073709551616 is outside its range 0 to 1; read as 1"},
    // What a terminal would not show as it is comes escaped; a NUL does not
    // end the line.
    {"NulInValue", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\0\0\r\n"s,
     "[Final Limiter] Pre-amp=0.2\\x00\\x00 is not a number; read as 0.200000003"},
    {"BytesThatAreNotUtf8", "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\xFF\xFE\x1B[31m\xC3\xA9\xC2\x9B\r\n",
     "[Final Limiter] Pre-amp=0.2\\xff\\xfe\\x1b[31m\xC3\xA9\\xc2\\x9b is not a number; read as 0.200000003"},
    {"ChoiceWithATabInside", "\r\nAsymmetry Direction=Top\r\n", "\r\nAsymmetry Direction=To\tp\r\n",
     "[AM Transmitter] Asymmetry Direction=To\\x09p is not one of its choices; read as Top"},
    // Whole numbers are held to their range, and the line says so.
    {"WholeNumberOutsideRange", "\r\nStartup window top=10707\r\n", "\r\nStartup window top=99999\r\n",
     "[Kalvora Configuration] Startup window top=99999 is outside its range 0 to 32768; read as 32768"},
    // A whole number reads the part before the point.
    {"WholeNumberWithAFraction", "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=3\r\n",
     "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=3.7\r\n",
     "[BS412] Composite clipping - Allow L-R asymmetry - Extra steps=3.7 is not a whole number; read as 3"},
    // Truncated toward zero: -0.5 reads as 0, inside the range.
    {"NegativeWholeNumberWithAFraction", "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=3\r\n",
     "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=-0.5\r\n",
     "[BS412] Composite clipping - Allow L-R asymmetry - Extra steps=-0.5 is not a whole number; read as 0"},
    {"WholeNumberJustBelowTheNext", "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=3\r\n",
     "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=5.99\r\n",
     "[BS412] Composite clipping - Allow L-R asymmetry - Extra steps=5.99 is not a whole number; read as 5"},
    {"WholeNumberInExponentForm", "\r\nStartup window top=10707\r\n", "\r\nStartup window top=15e-1\r\n",
     "[Kalvora Configuration] Startup window top=15e-1 is not a whole number; read as 1"},
    {"WholeNumberWithAFractionOutsideRange", "\r\nStartup window top=10707\r\n",
     "\r\nStartup window top=99999.5\r\n",
     "[Kalvora Configuration] Startup window top=99999.5 is not a whole number and is outside its range 0 to 32768; "
     "read as 32768"},
    // A bit mask is a whole number too.
    {"MaskWithAFraction", "\r\nAffinity Processing main=4294967295\r\n",
     "\r\nAffinity Processing main=255.5\r\n",
     "[Kalvora Configuration] Affinity Processing main=255.5 is not a whole number; read as 255"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTypo, ::testing::ValuesIn(kTypoCases),
                         [](const ::testing::TestParamInfo<TypoCase>& info) { return info.param.name; });

TEST_F(SettingsWarnings, ValuesStillLoadAsTheyDidBefore) {
  // An unknown key is ignored, a comma ends the number, and a value outside
  // the range is kept as it stands: the export shows what was read.
  load(replaced(replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0,2\r\nPre-ampp=0.2\r\n"),
                "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1000\r\n"));
  const std::string expected = replaced(replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0\r\n"),
                                        "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1000\r\n");
  EXPECT_EQ(read_file(dir_.file("again.kvx")), expected);
}

TEST_F(SettingsWarnings, ManyProblemsListTenThenACount) {
  std::string kvx = defaults();
  for (int i = 0; i < 25; ++i) kvx += "[Other edition " + std::to_string(100 + i) + "]\r\nSome key=1\r\n";
  const std::string err = load(kvx);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(err.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 11u) << err;
  EXPECT_EQ(lines[0], "Warning: KVX file 'F': unknown section [Other edition 100]; its 1 setting is ignored");
  EXPECT_EQ(lines[9], "Warning: KVX file 'F': unknown section [Other edition 109]; its 1 setting is ignored");
  EXPECT_EQ(lines[10], "Warning: KVX file 'F': 15 more problems not listed");
}

TEST_F(SettingsWarnings, SettingsOutsideAnySectionAreNamed) {
  EXPECT_EQ(load("Pre-amp=0.2\r\n" + defaults()),
            "Warning: KVX file 'F': 1 setting is outside any [section] and ignored\n");
  // A header without "]" opens the section of no name as well.
  EXPECT_EQ(load(defaults() + "[Final Limiter\r\nPre-amp=0.2\r\nEnabled=0\r\n"),
            "Warning: KVX file 'F': 2 settings are outside any [section] and ignored\n");
}

// The lines say what the file holds, not how the run is shown: the same
// without -q, and before any audio is processed.
TEST_F(SettingsWarnings, SaidBeforeProcessing) {
  write_file(dir_.file("in.raw"), std::string(4096, '\0'));
  write_file(dir_.file("F"), replaced(defaults(), "[Final Limiter]\r\n", "[Final Limitter]\r\n"));
  const ProgramResult result = run_cli({dir_.file("in.raw"), dir_.file("out.raw"), "-s", dir_.file("F")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const size_t warning = result.err.find("Warning: KVX file '" + dir_.file("F") + "': unknown section [Final Limitter]");
  ASSERT_NE(warning, std::string::npos) << result.err;
  EXPECT_LT(warning, result.err.find("DELAY:"));
  EXPECT_EQ(read_file(dir_.file("out.raw")).size(), 4096u);
}

// The line a text position stands in, counted from 1.
size_t line_at(const std::string& text, size_t position) {
  return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

std::string warning(const std::string& text) { return "Warning: KVX file 'F': " + text + "\n"; }

// A file emptied, zeroed, saved with old Mac line ends or holding nothing the
// program reads plays at the reset values: it says so, once, with why.
TEST_F(SettingsWarnings, AFileWithNoSettingSaysSo) {
  std::string cr_only = defaults();
  for (size_t at; (at = cr_only.find("\r\n")) != std::string::npos;) cr_only.erase(at + 1, 1);
  const std::string none = "no setting is read, and each keeps its reset value";
  const std::string nothing_read = "the file holds no setting this program reads: each keeps its reset value";
  struct Case {
    const char* name;
    std::string kvx;
    std::string said;
  };
  const Case cases[] = {
      {"empty", "", warning("the file is empty: " + none)},
      {"a UTF-8 mark alone", "\xEF\xBB\xBF", warning("the file is empty: " + none)},
      {"zeroed", std::string(4096, '\0'), warning("the file is 4096 NUL bytes: " + none)},
      // Mostly zeros (nine in ten bytes or more), a few bytes of text left:
      // no wide text, whatever the zeros beside the first bytes look like.
      {"a bracket and zeros", "[" + std::string(9999, '\0'),
       warning("the file is 10000 bytes, 9999 of them NUL: " + none)},
      {"two letters among zeros", "a\0b"s + std::string(9997, '\0'),
       warning("the file is 10000 bytes, 9998 of them NUL: " + none)},
      {"a UTF-16 mark and zeros", "\xFF\xFE"s + std::string(9998, '\0'),
       warning("the file is 10000 bytes, 9998 of them NUL: " + none)},
      {"a UTF-16 big-endian mark and zeros", "\xFE\xFF"s + std::string(9998, '\0'),
       warning("the file is 10000 bytes, 9998 of them NUL: " + none)},
      // Zeros after it read as UTF-16 are zeros too.
      {"a UTF-32 mark and zeros", "\xFF\xFE\0\0"s + std::string(9996, '\0'),
       warning("the file is 10000 bytes, 9998 of them NUL: " + none)},
      {"a UTF-32 big-endian mark and zeros", "\0\0\xFE\xFF"s + std::string(9996, '\0'),
       warning("the file is 10000 bytes, 9998 of them NUL: " + none)},
      {"CR line ends", cr_only,
       warning("the file's lines end in CR alone (old Mac text), which is no line end here: it reads as one line") +
           warning(nothing_read)},
      {"no section", "hello\r\nPre-amp=0.2\r\n",
       warning(nothing_read) + warning("line 1 \"hello\" is not a setting (it has no \"=\") and is ignored") +
           warning("1 setting is outside any [section] and ignored")},
  };
  load("");
  const std::string reset_values = read_file(dir_.file("again.kvx"));
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.kvx), c.said) << c.name;
    // The values are still the reset ones.
    EXPECT_EQ(read_file(dir_.file("again.kvx")), reset_values) << c.name;
  }
  EXPECT_NE(reset_values, defaults());
}

TEST_F(SettingsWarnings, AFileCutShortSaysWhereItEnds) {
  // Cut in the middle of "Pre-amp=...", as a failed copy leaves a file.
  const size_t cut = defaults().find("\r\nPre-amp=0.400000006\r\n") + 2 + 6;
  const std::string half = defaults().substr(0, cut);
  EXPECT_EQ(load(half), warning("the file ends without a line end, in line " +
                                std::to_string(line_at(half, cut)) +
                                " \"Pre-am\": if it was cut short, the settings it lost keep their reset values"));
  // Blanks after the last line end are no line cut short.
  EXPECT_EQ(load(defaults() + " \t "), "");
}

// Zeros after the settings, as a crash may leave a file: nine in ten bytes
// NUL or more get the line of a zeroed file, and what was read still loads;
// fewer are a last line without a line end. A NUL in front of the settings
// is a stray line of its own, and the file's other problems are named.
TEST_F(SettingsWarnings, NulBytesAreNamedByHowManyThereAre) {
  const size_t size = defaults().size();
  const std::string tenth = defaults() + std::string(9 * size, '\0');
  EXPECT_EQ(load(tenth), warning("the file is " + std::to_string(10 * size) + " bytes, " + std::to_string(9 * size) +
                                 " of them NUL: if a crash zeroed it, the settings it lost keep their reset values"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), defaults());

  // What is read, is checked as any file is.
  const std::string misspelt = replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-ampp=0.400000006\r\n");
  EXPECT_EQ(load(misspelt + std::string(9 * misspelt.size(), '\0')),
            warning("the file is " + std::to_string(10 * misspelt.size()) + " bytes, " +
                    std::to_string(9 * misspelt.size()) +
                    " of them NUL: if a crash zeroed it, the settings it lost keep their reset values") +
                warning("[Final Limiter] unknown key \"Pre-ampp\" is ignored; the nearest known key, \"Pre-amp\", is "
                        "not in the file and keeps its reset value 1"));

  const std::string fewer = defaults() + std::string(9 * size - 1, '\0');
  std::string fifteen_nuls;
  for (int i = 0; i < 15; ++i) fifteen_nuls += "\\x00";
  EXPECT_EQ(load(fewer), warning("the file ends without a line end, in line " +
                                 std::to_string(line_at(defaults(), size)) + " \"" + fifteen_nuls +
                                 "...\": if it was cut short, the settings it lost keep their reset values"));

  const std::string nul_first =
      "\0\r\n"s + replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=abc\r\n");
  EXPECT_EQ(load(nul_first), warning("line 1 \"\\x00\" is not a setting (it has no \"=\") and is ignored") +
                                 warning("[Final Limiter] Pre-amp=abc is not a number; read as 0"));
}

// A section pasted in with CR alone ending its lines is one header line with
// the section's settings after its "]": they are ignored, as they always
// were, and the line says so; so does a setting written on the header line.
TEST_F(SettingsWarnings, SettingsAfterAHeaderAreNamed) {
  const size_t begin = defaults().find("[Final Limiter]\r\n");
  const size_t end = defaults().find("[Kalvora Configuration]\r\n");
  std::string section = defaults().substr(begin, end - begin - 2);
  for (size_t at; (at = section.find("\r\n")) != std::string::npos;) section.erase(at + 1, 1);
  const std::string pasted = defaults().substr(0, begin) + section + defaults().substr(end - 2);
  const size_t header = line_at(defaults(), begin);
  // The section's six settings, the first of them shown.
  EXPECT_EQ(load(pasted), warning("[Final Limiter] line " + std::to_string(header) +
                                  " holds 6 settings after \"]\" (\"\\x0dDifference=0\\x0dEnabled=1\\x0d"
                                  "Pre-amp=0.400000006\\x0dPre-...\"), in lines that end in CR alone, which is no "
                                  "line end here: they are ignored"));
  // Its settings keep their reset values, as in a file without them.
  const std::string without = defaults().substr(0, begin) + "[Final Limiter]\r\n" + defaults().substr(end);
  EXPECT_EQ(load(without), "");
  const std::string reset_values = read_file(dir_.file("again.kvx"));
  load(pasted);
  EXPECT_EQ(read_file(dir_.file("again.kvx")), reset_values);
  EXPECT_NE(reset_values, defaults());

  EXPECT_EQ(load(replaced(defaults(), "[Final Limiter]\r\nDifference=0\r\n", "[Final Limiter]Difference=0\r\n")),
            warning("[Final Limiter] line " + std::to_string(header) +
                    " holds 1 setting after \"]\" (\"Difference=0\"): it is ignored"));
  // A comment or a header pasted after it is text that is no setting, and a
  // comment or a blank piece among pasted settings is none either.
  const std::string lines_end_in_cr = ", in lines that end in CR alone, which is no line end here: ";
  struct Case {
    const char* pasted;
    std::string said;
  };
  const Case cases[] = {
      {"\r; the last stage", "text after \"]\" (\"\\x0d; the last stage\")" + lines_end_in_cr + "it is ignored"},
      {"\r[Stereo]", "text after \"]\" (\"\\x0d[Stereo]\")" + lines_end_in_cr + "it is ignored"},
      {"\r; the last stage\r \rDifference=0",
       "1 setting after \"]\" (\"\\x0d; the last stage\\x0d \\x0dDifference=0\")" + lines_end_in_cr + "it is ignored"},
      {"\r\rDifference=0\r[Stereo]\rEnabled=1",
       "2 settings after \"]\" (\"\\x0d\\x0dDifference=0\\x0d[Stereo]\\x0dEnabled=1\")" + lines_end_in_cr +
           "they are ignored"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(replaced(defaults(), "[Final Limiter]\r\n", "[Final Limiter]"s + c.pasted + "\r\n")),
              warning("[Final Limiter] line " + std::to_string(header) + " holds " + c.said))
        << c.pasted;
  }
  // Anything else after "]" is ignored without a word, as before.
  EXPECT_EQ(load(replaced(defaults(), "[Final Limiter]\r\n", "[Final Limiter] ; the last stage\r\n")), "");
}

// Settings pasted with CR line ends after a setting become part of its
// value, as they always did: a text takes them in, and the settings keep the
// values they had; the line names them.
TEST_F(SettingsWarnings, SettingsAfterAValueAreNamed) {
  const size_t ps = defaults().find("\r\nRDS PS text=") + 2;
  const size_t ps_end = defaults().find("\r\n", ps);
  const std::string ps_line = defaults().substr(ps, ps_end - ps);
  ASSERT_TRUE(defaults().substr(ps_end).starts_with("\r\nRDS PTY=0\r\n")) << "the lines that follow it";
  const std::string pasted = defaults().substr(0, ps_end) + "\rRDS PTY=10\rRDS TA=1" + defaults().substr(ps_end);
  EXPECT_EQ(load(pasted),
            warning("[FM Transmitter] " + ps_line.substr(0, ps_line.find('=') + 1 + 60) +
                    "... is followed by 2 settings (\"\\x0dRDS PTY=10\\x0dRDS TA=1\") in lines that end in CR alone, "
                    "which is no line end here: they are part of its value"));
  // RDS PTY and RDS TA are still 0.
  EXPECT_EQ(read_file(dir_.file("again.kvx")), pasted);

  // A number reads its own part, and the line says what it reads.
  EXPECT_EQ(load(replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\rEnabled=0\r\n")),
            warning("[Final Limiter] Pre-amp=0.2 is followed by 1 setting (\"\\x0dEnabled=0\") in lines that end in "
                    "CR alone, which is no line end here: it is part of its value; read as 0.200000003"));
  // A CR in a text with no setting after it is part of the text, unnamed.
  const std::string two_lines = defaults().substr(0, ps_end) + "\rsecond line" + defaults().substr(ps_end);
  EXPECT_EQ(load(two_lines), "");
  EXPECT_EQ(read_file(dir_.file("again.kvx")), two_lines);
}

TEST_F(SettingsWarnings, ALineThatIsNoSettingIsNamedWithItsNumber) {
  // Blank lines and comments need no word.
  const std::string kvx = replaced(defaults(), "\r\nPre-amp=0.400000006\r\n",
                                   "\r\nPre-amp 0.2\r\n; tried 0.2\r\n# and 0.3\r\n \t\r\n\r\n");
  const size_t line = line_at(kvx, kvx.find("Pre-amp 0.2"));
  EXPECT_EQ(load(kvx), warning("[Final Limiter] line " + std::to_string(line) +
                               " \"Pre-amp 0.2\" is not a setting (it has no \"=\") and is ignored"));
  // The setting it was meant to be takes its reset value.
  EXPECT_EQ(read_file(dir_.file("again.kvx")),
            replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=1\r\n"));
}

// A key or a section given more than once gets one line, with how often,
// every line it is given in (the first four and the last when there are
// more), and for a key the line used.
TEST_F(SettingsWarnings, AKeyOrSectionGivenAgainGetsOneLineNamingEachGiving) {
  const std::string pre_amp = "\r\nPre-amp=0.400000006\r\n";
  const size_t own = line_at(defaults(), defaults().find(pre_amp) + 2);
  // The key's own line replaced by `count` lines, 0.1, 0.2, ...
  const auto given = [&](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\r\nPre-amp=0." + std::to_string(i + 1);
    return replaced(defaults(), pre_amp, text + "\r\n");
  };
  struct Case {
    const char* name;
    std::string kvx;
    std::string said;
    const char* used;
  };
  const Case cases[] = {
      {"twice", given(2),
       "[Final Limiter] key \"Pre-amp\" is given twice, in lines " + std::to_string(own) + " and " +
           std::to_string(own + 1) + "; line " + std::to_string(own + 1) + " is used",
       "0.200000003"},
      {"three times", given(3),
       "[Final Limiter] key \"Pre-amp\" is given 3 times, in lines " + std::to_string(own) + ", " +
           std::to_string(own + 1) + " and " + std::to_string(own + 2) + "; line " + std::to_string(own + 2) +
           " is used",
       "0.300000012"},
      // At the edge of the lines named: the first four, then the last.
      {"four times", given(4),
       "[Final Limiter] key \"Pre-amp\" is given 4 times, in lines " + std::to_string(own) + ", " +
           std::to_string(own + 1) + ", " + std::to_string(own + 2) + " and " + std::to_string(own + 3) + "; line " +
           std::to_string(own + 3) + " is used",
       "0.400000006"},
      {"five times", given(5),
       "[Final Limiter] key \"Pre-amp\" is given 5 times, in lines " + std::to_string(own) + ", " +
           std::to_string(own + 1) + ", " + std::to_string(own + 2) + ", " + std::to_string(own + 3) + " and " +
           std::to_string(own + 4) + "; line " + std::to_string(own + 4) + " is used",
       "0.5"},
      {"six times", given(6),
       "[Final Limiter] key \"Pre-amp\" is given 6 times, in lines " + std::to_string(own) + ", " +
           std::to_string(own + 1) + ", " + std::to_string(own + 2) + ", " + std::to_string(own + 3) +
           ", ... and " + std::to_string(own + 5) + "; line " + std::to_string(own + 5) + " is used",
       "0.600000024"},
      {"seven times", given(7),
       "[Final Limiter] key \"Pre-amp\" is given 7 times, in lines " + std::to_string(own) + ", " +
           std::to_string(own + 1) + ", " + std::to_string(own + 2) + ", " + std::to_string(own + 3) +
           ", ... and " + std::to_string(own + 6) + "; line " + std::to_string(own + 6) + " is used",
       "0.699999988"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.kvx), warning(c.said)) << c.name;
    EXPECT_EQ(read_file(dir_.file("again.kvx")),
              replaced(defaults(), pre_amp, "\r\nPre-amp=" + std::string(c.used) + "\r\n"))
        << c.name;
  }

  // The section twice, its settings after those of the first part.
  const std::string twice = defaults() + "[Final Limiter]\r\n";
  const size_t header = line_at(twice, twice.find("[Final Limiter]"));
  const size_t second = line_at(defaults(), defaults().size());
  EXPECT_EQ(load(twice), warning("section [Final Limiter] is given twice, in lines " + std::to_string(header) +
                                 " and " + std::to_string(second) + "; both are read as one section"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), defaults());

  // The section three times, its key twice: the key's earlier line is the
  // one in the first part of the section.
  const std::string thrice = defaults() + "[Final Limiter]\r\nPre-amp=0.2\r\n[Final Limiter]\r\n";
  EXPECT_EQ(load(thrice),
            warning("section [Final Limiter] is given 3 times, in lines " + std::to_string(header) + ", " +
                    std::to_string(second) + " and " + std::to_string(second + 2) +
                    "; all are read as one section") +
                warning("[Final Limiter] key \"Pre-amp\" is given twice, in lines " + std::to_string(own) + " and " +
                        std::to_string(second + 1) + "; line " + std::to_string(second + 1) + " is used"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), replaced(defaults(), pre_amp, "\r\nPre-amp=0.200000003\r\n"));

  // The noise profiles' keys are used as any other.
  EXPECT_EQ(load(with_noise_profiles("[PNR Normal]\r\nBlock size=8\r\nChannels=1\r\nBlock size=16\r\n"
                                     "[PNR Normal channel 1]\r\nMin    0=0.25\r\nMin    0=0.5\r\n")),
            warning("[PNR Normal] key \"Block size\" is given twice, in lines " + std::to_string(second + 1) +
                    " and " + std::to_string(second + 3) + "; line " + std::to_string(second + 3) + " is used") +
                warning("[PNR Normal channel 1] key \"Min    0\" is given twice, in lines " +
                        std::to_string(second + 5) + " and " + std::to_string(second + 6) + "; line " +
                        std::to_string(second + 6) + " is used"));
  const std::string profiles = read_file(dir_.file("again.kvx"));
  EXPECT_NE(profiles.find("\r\n[PNR Normal]\r\nBlock size=16\r\nChannels=1\r\n"), std::string::npos);
  const size_t channel = profiles.find("\r\n[PNR Normal channel 1]\r\n");
  EXPECT_NE(channel, std::string::npos);
  EXPECT_EQ(profiles.find("\r\nMin    0=", channel), profiles.find("\r\nMin    0=0.500000\r\n", channel));
}

// An unknown key, or a section no setting reads, is ignored with all its
// lines: its own line says so, and no line of it is "used".
TEST_F(SettingsWarnings, RepeatsOfWhatIsIgnoredGetNoLineOfTheirOwn) {
  const std::string pre_ampp = replaced(defaults(), "[Final Limiter]\r\n",
                                        "[Final Limiter]\r\nPre-ampp=0.1\r\nPre-ampp=0.2\r\nPre-ampp=0.3\r\n");
  EXPECT_EQ(load(pre_ampp),
            warning("[Final Limiter] unknown key \"Pre-ampp\" is ignored (the nearest known key is \"Pre-amp\")"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), defaults());

  const std::string nope = defaults() + "[Nope]\r\nx=1\r\nx=2\r\n[Nope]\r\ny=3\r\n";
  EXPECT_EQ(load(nope), warning("unknown section [Nope]; its 2 settings are ignored"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), defaults());

  // A noise profile is read from the channels its "Channels" counts, from 1
  // and written as the writer writes them, and in them from the bins of its
  // block size (0 to 8 for 16): the rest is ignored.
  EXPECT_EQ(load(with_noise_profiles("[PNR Normal]\r\nBlock size=16\r\nChannels=1\r\n"
                                     "[PNR Normal channel 1]\r\nMin    9=1\r\nMin    9=2\r\n"
                                     "[PNR Normal channel 0]\r\nMin=1\r\nMin=2\r\n"
                                     "[PNR Normal channel 2]\r\nMin    0=1\r\nMin    0=2\r\n"
                                     "[PNR Normal channel 01]\r\nMin    0=1\r\n")),
            warning("unknown section [PNR Normal channel 0]; its 1 setting is ignored") +
                warning("unknown section [PNR Normal channel 01]; its 1 setting is ignored") +
                warning("unknown section [PNR Normal channel 2]; its 1 setting is ignored"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")).find("[PNR Normal channel 2]"), std::string::npos);

  // Among them, a repeat that is used is still told, as the first of the
  // ten lines listed.
  std::string many;
  for (int i = 0; i < 12; ++i) many += "[Nope " + std::to_string(i) + "]\r\nx=1\r\nx=2\r\n";
  const std::string limiter = "[Final Limiter]\r\nDifference=0\r\nEnabled=1\r\n";
  const std::string err = load(many + replaced(defaults(), limiter, limiter + "Enabled=0\r\n"));
  // After the 36 lines of the unknown sections.
  const size_t enabled = 36 + line_at(defaults(), defaults().find(limiter)) + 2;
  EXPECT_TRUE(err.starts_with(warning("[Final Limiter] key \"Enabled\" is given twice, in lines " +
                                      std::to_string(enabled) + " and " + std::to_string(enabled + 1) + "; line " +
                                      std::to_string(enabled + 1) + " is used") +
                              warning("unknown section [Nope 0]; its 1 setting is ignored")))
      << err;
  EXPECT_TRUE(err.ends_with(warning("3 more problems not listed"))) << err;
}

// The noise profiles are read only with "External PNR data available" on.
// With it 0, or missing (the load sets it to 0), a section it would read is
// ignored with all its lines: one line says why, none says a line "is used",
// and nothing of the profile is loaded. A section it never reads is unknown
// either way.
TEST_F(SettingsWarnings, NoiseProfilesAreReadOnlyWithTheirSwitchOn) {
  const std::string profile =
      "[PNR Normal]\r\nBlock size=8\r\nChannels=1\r\nBlock size=16\r\n"
      "[PNR Normal channel 1]\r\nMin    0=0.25\r\nMin    0=0.5\r\n"
      "[PNR Normal channel 2]\r\nMin    0=1\r\n";
  const std::string switch_line = "\r\nExternal PNR data available=0\r\n";
  const size_t switch_at = line_at(defaults(), defaults().find(switch_line) + 2);
  const size_t header = line_at(defaults(), defaults().size());
  const std::string unread_lines =
      warning("section [PNR Normal] is not read while [PNR] \"External PNR data available\" is 0; its 2 settings "
              "are ignored") +
      warning("section [PNR Normal channel 1] is not read while [PNR] \"External PNR data available\" is 0; its 1 "
              "setting is ignored") +
      warning("unknown section [PNR Normal channel 2]; its 1 setting is ignored");
  struct Case {
    const char* name;
    std::string kvx;
    std::string said;
    bool loaded;
  };
  const Case cases[] = {
      {"switch 0", defaults() + profile, unread_lines, false},
      {"switch missing", replaced(defaults(), switch_line, "\r\n") + profile, unread_lines, false},
      // The last of two givings is the one that counts.
      {"switch 1 then 0", replaced(defaults(), switch_line, "\r\nExternal PNR data available=1" + switch_line) + profile,
       warning("[PNR] key \"External PNR data available\" is given twice, in lines " + std::to_string(switch_at) +
               " and " + std::to_string(switch_at + 1) + "; line " + std::to_string(switch_at + 1) + " is used") +
           unread_lines,
       false},
      {"switch 1", with_noise_profiles(profile),
       warning("[PNR Normal] key \"Block size\" is given twice, in lines " + std::to_string(header + 1) + " and " +
               std::to_string(header + 3) + "; line " + std::to_string(header + 3) + " is used") +
           warning("[PNR Normal channel 1] key \"Min    0\" is given twice, in lines " + std::to_string(header + 5) +
                   " and " + std::to_string(header + 6) + "; line " + std::to_string(header + 6) + " is used") +
           warning("unknown section [PNR Normal channel 2]; its 1 setting is ignored"),
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.kvx), c.said) << c.name;
    const std::string again = read_file(dir_.file("again.kvx"));
    if (!c.loaded) {
      // Nothing of the profile was taken: the export is the defaults'.
      EXPECT_EQ(again, defaults()) << c.name;
      continue;
    }
    EXPECT_NE(again.find("\r\n[PNR Normal]\r\nBlock size=16\r\nChannels=1\r\n"), std::string::npos) << c.name;
    const size_t channel = again.find("\r\n[PNR Normal channel 1]\r\n");
    ASSERT_NE(channel, std::string::npos) << c.name;
    EXPECT_EQ(again.find("\r\nMin    0=", channel), again.find("\r\nMin    0=0.500000\r\n", channel)) << c.name;
    // Exported with its profile, the file reads back without a word.
    EXPECT_EQ(load(again), "") << c.name;
    EXPECT_EQ(read_file(dir_.file("again.kvx")), again) << c.name;
  }
}

// Problems of lines come first, in line order, ten of them, then the count
// of all the rest, however many of each kind there are.
TEST_F(SettingsWarnings, ManyLineProblemsListTheFirstTenInLineOrder) {
  std::string inserted;
  for (int i = 1; i <= 12; ++i) inserted += "stray " + std::to_string(i) + "\r\nPre-amp=0." + std::to_string(i) + "\r\n";
  const std::string kvx = replaced(defaults(), "[Final Limiter]\r\n", "[Final Limiter]\r\n" + inserted);
  const std::string err = load(kvx);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(err.substr(start, end - start));
  }
  // Twelve stray lines and Pre-amp given thirteen times (the file's own line
  // is the last, after "Difference" and "Enabled"), told at its second line:
  // stray 1, stray 2, the repeat, stray 3, ...
  const size_t stray1 = line_at(kvx, kvx.find("stray 1\r"));
  ASSERT_EQ(lines.size(), 11u) << err;
  EXPECT_EQ(lines[0] + "\n", warning("[Final Limiter] line " + std::to_string(stray1) +
                                     " \"stray 1\" is not a setting (it has no \"=\") and is ignored"));
  EXPECT_EQ(lines[2] + "\n", warning("[Final Limiter] key \"Pre-amp\" is given 13 times, in lines " +
                                     std::to_string(stray1 + 1) + ", " + std::to_string(stray1 + 3) + ", " +
                                     std::to_string(stray1 + 5) + ", " + std::to_string(stray1 + 7) + ", ... and " +
                                     std::to_string(stray1 + 26) + "; line " + std::to_string(stray1 + 26) +
                                     " is used"));
  EXPECT_EQ(lines[9] + "\n", warning("[Final Limiter] line " + std::to_string(stray1 + 16) +
                                     " \"stray 9\" is not a setting (it has no \"=\") and is ignored"));
  EXPECT_EQ(lines[10], "Warning: KVX file 'F': 3 more problems not listed");
}

// A whole number written with a fraction reads the part before the point
// and is named; one whose fraction is zero reads as written, without a line.
TEST_F(SettingsWarnings, AWholeNumberReadsThePartBeforeThePoint) {
  const std::string steps = "\r\nComposite clipping - Allow L-R asymmetry - Extra steps=3\r\n";
  const std::string kvx = replaced(replaced(defaults(), steps, replaced(steps, "=3", "=5.99")),
                                   "\r\nStartup window top=10707\r\n", "\r\nStartup window top=10707.0\r\n");
  EXPECT_EQ(load(kvx), warning("[BS412] Composite clipping - Allow L-R asymmetry - Extra steps=5.99 is not a whole "
                               "number; read as 5"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), replaced(defaults(), steps, replaced(steps, "=3", "=5")));
}

// Blanks and tabs after a value are not part of it, for a choice as for a
// number; the export shows what was read.
TEST_F(SettingsWarnings, TrailingBlanksAreNoPartOfAValue) {
  const std::string kvx =
      replaced(replaced(replaced(defaults(), "\r\nExtra loudness - Pre-limiter bands=16\r\n",
                                 "\r\nExtra loudness - Pre-limiter bands=32 \t \r\n"),
                        "\r\nAsymmetry Direction=Top\r\n", "\r\nAsymmetry Direction=Bottom  \r\n"),
               "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\t \r\n");
  EXPECT_EQ(load(kvx), "");
  EXPECT_EQ(read_file(dir_.file("again.kvx")),
            replaced(replaced(replaced(defaults(), "\r\nExtra loudness - Pre-limiter bands=16\r\n",
                                       "\r\nExtra loudness - Pre-limiter bands=32\r\n"),
                              "\r\nAsymmetry Direction=Top\r\n", "\r\nAsymmetry Direction=Bottom\r\n"),
                     "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.200000003\r\n"));
}

// An export saved again by an editor that puts a UTF-8 mark in front reads
// as the export: its first section, here the AM transmitter, stays on.
TEST_F(SettingsWarnings, AUtf8MarkAtTheStartIsSkipped) {
  const ProgramResult exported =
      run_cli({"-q", "-p", "AM RADIO STATIONS/AM Transmitter - Europe", "-x", dir_.file("am.kvx")});
  ASSERT_EQ(exported.exit_code, 0) << exported.err;
  const std::string am = read_file(dir_.file("am.kvx"));
  ASSERT_TRUE(am.starts_with("[AM Transmitter]\r\nAM Enabled=1\r\n"));
  EXPECT_EQ(load("\xEF\xBB\xBF" + am), "");
  EXPECT_EQ(read_file(dir_.file("again.kvx")), am);
}

// The file in two bytes a character, as editors save "Unicode" text, or in
// four; ASCII text, so each character is its byte and NULs.
std::string utf16_le(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {c, '\0'};
  return wide;
}
std::string utf16_be(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {'\0', c};
  return wide;
}
std::string utf32_le(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {c, '\0', '\0', '\0'};
  return wide;
}
std::string utf32_be(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {'\0', '\0', '\0', c};
  return wide;
}

// `bytes` with `count` of them from byte `at` on set to NUL, as a crash
// zeroes a file.
std::string zeroed(std::string bytes, size_t at, size_t count) {
  bytes.replace(at, count, std::string(count, '\0'));
  return bytes;
}

// A UTF-16 or UTF-32 file is refused as one that cannot be read, also when
// a crash zeroed part of it or damaged a character, and with its mark also
// when it holds no setting: named with -s, the run stops with exit code 1
// before anything is exported, and says how much of the file is NUL where
// that is more than a stray character or two.
TEST_F(SettingsWarnings, AWideTextFileIsRefused) {
  const std::string& text = defaults();
  const size_t characters = text.size();
  const std::string marked_le = "\xFF\xFE"s + utf16_le(text);
  // The character at byte 1000 is beyond U+10FFFF.
  std::string utf32_beyond = utf32_le(text);
  utf32_beyond.replace(1000, 4, "\xFF\xFF\x11\x00"s);
  // The one settings line holds a unit beyond U+10FFFF, where a crash
  // damaged it: set aside, the rest is the header.
  const std::string comment = "; saved on the studio PC\r\n";
  std::string header_beyond = utf32_le(comment + "[Final Limiter]\r\n");
  header_beyond.replace(4 * (comment.size() + 6), 4, "\0\0\x11\0"s);
  std::string letters;
  for (int i = 0; i < 5000; ++i) letters += "ab";
  // The last 30 % of the marked file, in whole characters.
  const size_t tail = 3 * marked_le.size() / 10 / 2 * 2;
  const auto with_nul = [&](size_t count) {
    return " with " + std::to_string(count) + " of its " + std::to_string(characters) + " characters NUL";
  };
  struct Case {
    const char* name;
    std::string kvx;
    std::string said;
  };
  const Case cases[] = {
      {"UTF-16 with its mark", marked_le, "UTF-16 text"},
      {"UTF-16 big-endian with its mark", "\xFE\xFF"s + utf16_be(text), "UTF-16 text"},
      {"UTF-16 without a mark", utf16_le(text), "UTF-16 text"},
      {"UTF-16 big-endian without a mark", utf16_be(text), "UTF-16 text"},
      {"UTF-32 with its mark", "\xFF\xFE\0\0"s + utf32_le(text), "UTF-32 text"},
      {"UTF-32 big-endian with its mark", "\0\0\xFE\xFF"s + utf32_be(text), "UTF-32 text"},
      {"UTF-32 without a mark", utf32_le(text), "UTF-32 text"},
      {"UTF-32 big-endian without a mark", utf32_be(text), "UTF-32 text"},
      // With its mark, a file is that text whatever it holds.
      {"UTF-16 with its mark and a comment alone", "\xFF\xFE"s + utf16_le(comment), "UTF-16 text"},
      {"UTF-16 big-endian with its mark and a comment alone", "\xFE\xFF"s + utf16_be(comment), "UTF-16 text"},
      {"UTF-32 with its mark and a comment alone", "\xFF\xFE\0\0"s + utf32_le(comment), "UTF-32 text"},
      {"UTF-32 big-endian with its mark and a comment alone", "\0\0\xFE\xFF"s + utf32_be(comment),
       "UTF-32 text"},
      {"UTF-16 with its mark and indented settings", "\xFF\xFE"s + utf16_le("\t[Final Limiter]\r\n\tPre-amp=0.2\r\n"),
       "UTF-16 text"},
      {"UTF-16 with its mark and one long line", "\xFF\xFE"s + utf16_le(letters), "UTF-16 text"},
      // Read as UTF-32, the comment in UTF-16 is units beyond U+10FFFF.
      {"UTF-16 with its mark, a NUL and a comment", "\xFF\xFE"s + utf16_le("\0"s + comment), "UTF-16 text"},
      // One character after the mark is enough; the zeros are counted.
      {"UTF-16 with its mark, a letter and zeros", "\xFF\xFE"s + utf16_le("a") + std::string(9996, '\0'),
       "UTF-16 text with 4998 of its 4999 characters NUL"},
      // A stray NUL is no zeroed file: the line does not count it.
      {"UTF-16 with one character zeroed", zeroed(utf16_le(text), 1000, 2), "UTF-16 text"},
      {"UTF-16 with its mark and its last 30 % zeroed", zeroed(marked_le, marked_le.size() - tail, tail),
       "UTF-16 text" + with_nul(tail / 2)},
      {"UTF-16 with its last 8192 bytes zeroed", zeroed(utf16_le(text), 2 * characters - 8192, 8192),
       "UTF-16 text" + with_nul(4096)},
      {"UTF-16 big-endian with its first 8192 bytes zeroed", zeroed(utf16_be(text), 0, 8192),
       "UTF-16 text" + with_nul(4096)},
      // The mark and a zeroed first character start as a UTF-32 mark does.
      {"UTF-16 with its mark and its first character zeroed", zeroed(marked_le, 2, 2), "UTF-16 text"},
      {"UTF-32 with its last 8192 bytes zeroed", zeroed(utf32_le(text), 4 * characters - 8192, 8192),
       "UTF-32 text" + with_nul(2048)},
      {"UTF-32 with a character beyond U+10FFFF", utf32_beyond, "UTF-32 text"},
      {"UTF-32 whose one settings line holds a unit beyond U+10FFFF", header_beyond, "UTF-32 text"},
  };
  for (const Case& c : cases) {
    write_file(dir_.file("F"), c.kvx);
    const ProgramResult result = run_cli({"-q", "-s", dir_.file("F"), "-x", dir_.file("refused.kvx")});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, startup_text() + "Error: KVX file '" + dir_.file("F") + "' is " + c.said +
                              ", not read (save it as UTF-8)\n\n")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("refused.kvx"))) << c.name;
  }
}

// The per-user file is refused the same way, whole or zeroed in part, and
// the run goes on with the default preset as when that file is missing; its
// ".bak" copy stands in only for a file that cannot be opened, so it is not
// read.
TEST_F(SettingsWarnings, AWideTextPerUserFileGivesTheDefaultPreset) {
  ProgramRun run;
  run.args = {"-q", "-x", dir_.file("used.kvx")};
  run.program_name = kProgramName;
  run.environment["USERPROFILE"] = dir_.path();
  const ProgramResult missing = run_kalvora(run);
  ASSERT_EQ(missing.exit_code, 0) << missing.err;
  const std::string default_preset = read_file(dir_.file("used.kvx"));
  ASSERT_NE(default_preset, defaults());

  const std::string marked = "\xFF\xFE"s + utf16_le(defaults());
  const size_t characters = defaults().size();
  write_file(dir_.file("dsp_kalvora.ini.bak"),
             replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\r\n"));
  for (const auto& [kvx, said] : {std::pair{marked, "UTF-16 text"s},
                                  std::pair{"\xFF\xFE"s + utf16_le("; comment only\r\n"), "UTF-16 text"s},
                                  std::pair{zeroed(marked, marked.size() - 8192, 8192),
                                            "UTF-16 text with 4096 of its " + std::to_string(characters) +
                                                " characters NUL"}}) {
    write_file(dir_.file("dsp_kalvora.ini"), kvx);
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, startup_text() + "Error: KVX file '" + dir_.file("dsp_kalvora.ini") + "' is " + said +
                              ", not read (save it as UTF-8)\n\n");
    EXPECT_EQ(read_file(dir_.file("used.kvx")), default_preset) << said;
  }
}

// A few catalogue rows end to end; every row is read back in the preset tests.
TEST_F(SettingsWarnings, ExportedPresetsLoadWithoutAWord) {
  // Squashot's body switches the noise profiles' data on.
  for (const char* preset : {"generic/Pelmar - 7 Wonders (soft)", "generic/Pelmar - Varize (soft)",
                             "europe/Pelmar - 7 Wonders FM", "am/europe - more", "web/Sorvik - Squashot"}) {
    const ProgramResult exported = run_cli({"-q", "-p", preset, "-X", dir_.file("row.kvx")});
    ASSERT_EQ(exported.exit_code, 0) << preset << exported.err;
    EXPECT_EQ(load(read_file(dir_.file("row.kvx"))), "") << preset;
    EXPECT_EQ(read_file(dir_.file("again.kvx")), read_file(dir_.file("row.kvx"))) << preset;
  }
}

}  // namespace
}  // namespace kalvora::test
