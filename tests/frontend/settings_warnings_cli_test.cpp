// What the settings reader says about a file it could not take as written,
// from the program's own words: one line per problem on standard error, also
// under -q, naming the section, key, value and range; a count after ten. The
// values still load as before, and clean exports say nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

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
  const char* from;
  const char* to;
  const char* line;
};

void PrintTo(const TypoCase& c, std::ostream* os) { *os << c.name; }

class SettingsTypo : public SettingsWarnings, public ::testing::WithParamInterface<TypoCase> {};

TEST_P(SettingsTypo, GivesOneLineNamingIt) {
  const TypoCase& c = GetParam();
  EXPECT_EQ(load(replaced(defaults(), c.from, c.to)), std::string("Warning: KVX file 'F': ") + c.line + "\n");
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
     "[Final Limiter] unknown key \"Pre-ampp\" is ignored"},
    {"MisspeltSection", "[Final Limiter]\r\n", "[Final Limitter]\r\n",
     "unknown section [Final Limitter]; its 6 settings are ignored"},
    {"OutsideRange", "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1e3\r\n",
     "[BS412] Headroom=1e3 is outside its range 0 to 0.5"},
    {"NotFinite", "\r\nHeadroom=0.150000006\r\n", "\r\nHeadroom=1e39\r\n",
     "[BS412] Headroom=1e39 is outside its range 0 to 0.5; read as 0.150000006"},
    {"ChoiceNamingNoRow", "\r\nAsymmetry Direction=Top\r\n", "\r\nAsymmetry Direction=top\r\n",
     "[AM Transmitter] Asymmetry Direction=top is not one of its choices; read as Top"},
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
