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
  // Anything else after "]" is ignored without a word, as before.
  EXPECT_EQ(load(replaced(defaults(), "[Final Limiter]\r\n", "[Final Limiter] ; the last stage\r\n")), "");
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

  // The section three times, its key twice: the key's earlier line is the
  // one in the first part of the section.
  const std::string thrice = defaults() + "[Final Limiter]\r\nPre-amp=0.2\r\n[Final Limiter]\r\n";
  const size_t header = line_at(thrice, thrice.find("[Final Limiter]"));
  const size_t second = line_at(defaults(), defaults().size());
  EXPECT_EQ(load(thrice),
            warning("section [Final Limiter] is given 3 times, in lines " + std::to_string(header) + ", " +
                    std::to_string(second) + " and " + std::to_string(second + 2) +
                    "; all are read as one section") +
                warning("[Final Limiter] key \"Pre-amp\" is given twice, in lines " + std::to_string(own) + " and " +
                        std::to_string(second + 1) + "; line " + std::to_string(second + 1) + " is used"));
  EXPECT_EQ(read_file(dir_.file("again.kvx")), replaced(defaults(), pre_amp, "\r\nPre-amp=0.200000003\r\n"));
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

// The file in two bytes a character, as editors save "Unicode" text.
std::string utf16_le(const std::string& text) {
  std::string wide;
  for (const char c : text) wide += {c, '\0'};
  return wide;
}

// A UTF-16 or UTF-32 file is refused as one that cannot be read: named with
// -s, the run stops with exit code 1 before anything is exported.
TEST_F(SettingsWarnings, AWideTextFileIsRefused) {
  std::string utf16_be;
  for (const char c : defaults()) utf16_be += {'\0', c};
  std::string utf32_le;
  for (const char c : defaults()) utf32_le += {c, '\0', '\0', '\0'};
  std::string utf32_be;
  for (const char c : defaults()) utf32_be += {'\0', '\0', '\0', c};
  struct Case {
    const char* name;
    std::string kvx;
    const char* encoding;
  };
  const Case cases[] = {
      {"UTF-16 with its mark", "\xFF\xFE"s + utf16_le(defaults()), "UTF-16"},
      {"UTF-16 big-endian with its mark", "\xFE\xFF"s + utf16_be, "UTF-16"},
      {"UTF-16 without a mark", utf16_le(defaults()), "UTF-16"},
      {"UTF-16 big-endian without a mark", utf16_be, "UTF-16"},
      {"UTF-32 with its mark", "\xFF\xFE\0\0"s + utf32_le, "UTF-32"},
      {"UTF-32 big-endian with its mark", "\0\0\xFE\xFF"s + utf32_be, "UTF-32"},
      {"UTF-32 without a mark", utf32_le, "UTF-32"},
  };
  for (const Case& c : cases) {
    write_file(dir_.file("F"), c.kvx);
    const ProgramResult result = run_cli({"-q", "-s", dir_.file("F"), "-x", dir_.file("refused.kvx")});
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, startup_text() + "Error: KVX file '" + dir_.file("F") + "' is " + c.encoding +
                              " text, not read (save it as UTF-8)\n\n")
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("refused.kvx"))) << c.name;
  }
}

// The per-user file is refused the same way, and the run goes on with the
// default preset as when that file is missing; its ".bak" copy stands in
// only for a file that cannot be opened, so it is not read.
TEST_F(SettingsWarnings, AWideTextPerUserFileGivesTheDefaultPreset) {
  ProgramRun run;
  run.args = {"-q", "-x", dir_.file("used.kvx")};
  run.program_name = kProgramName;
  run.environment["USERPROFILE"] = dir_.path();
  const ProgramResult missing = run_kalvora(run);
  ASSERT_EQ(missing.exit_code, 0) << missing.err;
  const std::string default_preset = read_file(dir_.file("used.kvx"));

  write_file(dir_.file("dsp_kalvora.ini"), "\xFF\xFE"s + utf16_le(defaults()));
  write_file(dir_.file("dsp_kalvora.ini.bak"),
             replaced(defaults(), "\r\nPre-amp=0.400000006\r\n", "\r\nPre-amp=0.2\r\n"));
  const ProgramResult result = run_kalvora(run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, startup_text() + "Error: KVX file '" + dir_.file("dsp_kalvora.ini") +
                            "' is UTF-16 text, not read (save it as UTF-8)\n\n");
  EXPECT_EQ(read_file(dir_.file("used.kvx")), default_preset);
}

// A few catalogue rows end to end; every row is read back in the preset tests.
TEST_F(SettingsWarnings, ExportedPresetsLoadWithoutAWord) {
  for (const char* preset : {"generic/Pelmar - 7 Wonders (soft)", "generic/Pelmar - Varize (soft)",
                             "europe/Pelmar - 7 Wonders FM", "am/europe - more"}) {
    const ProgramResult exported = run_cli({"-q", "-p", preset, "-X", dir_.file("row.kvx")});
    ASSERT_EQ(exported.exit_code, 0) << preset << exported.err;
    EXPECT_EQ(load(read_file(dir_.file("row.kvx"))), "") << preset;
    EXPECT_EQ(read_file(dir_.file("again.kvx")), read_file(dir_.file("row.kvx"))) << preset;
  }
}

}  // namespace
}  // namespace kalvora::test
