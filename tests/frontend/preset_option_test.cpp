// The -p option over the built-in catalogue, end to end: listings, ambiguity
// messages, exit codes, and the chosen preset named in the run header.

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

// The category names as the console shows them (UTF-8).
const std::string kCategoryLines =
    "  GENERIC PRESETS/\n"
    "  WEB/DAB/HD RADIO STATIONS/\n"
    "  FM RADIO STATIONS - EUROPE (50 \u00b5s)/\n"
    "  FM RADIO STATIONS - US (75 \u00b5s)/\n"
    "  AM RADIO STATIONS/\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PresetOption, WithoutValueListsCategoriesWithTheExample) {
  const ProgramResult result = run_cli({"-p"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, startup_text() + banner_text() +
                            "-p: No preset name specified, listing all preset categories.\n\n" + kCategoryLines +
                            "\n"
                            "To select a preset, specify the category name and the preset name, separated\n"
                            "by a / . Preset names may be abbreviated, but must be unambiguous.\n"
                            "For example -p 75/classic resolves to preset\n"
                            "FM RADIO STATIONS - US (75 \u00b5s)/Haskel - Classic Hits FM (75 \u00b5s)\n");
}

// The listing's example, read from the listing itself, chooses the preset it
// names.
TEST(PresetOption, TheListingsExampleChoosesThePresetItNames) {
  const std::string listing = run_cli({"-p"}).err;
  const std::string lead = "For example -p ";
  const std::string follows = " resolves to preset\n";
  const size_t start = listing.find(lead);
  ASSERT_NE(start, std::string::npos) << listing;
  const size_t end = listing.find(follows, start);
  ASSERT_NE(end, std::string::npos) << listing;
  const std::string example = listing.substr(start + lead.size(), end - start - lead.size());
  const size_t name_start = end + follows.size();
  const size_t name_end = listing.find('\n', name_start);
  ASSERT_NE(name_end, std::string::npos) << listing;
  const std::string named = listing.substr(name_start, name_end - name_start);
  // Shortened, as the text around it explains.
  EXPECT_LT(example.size(), named.size()) << example;

  ScratchDirectory dir;
  const ProgramResult result = run_cli({"-p", example, "-x", dir.file("chosen.kvx")});
  EXPECT_EQ(result.exit_code, 0) << example << "\n" << result.err;
  EXPECT_NE(result.err.find("\nusing preset " + named + "\n\n"), std::string::npos) << example << "\n" << result.err;
}

TEST(PresetOption, EmptyCategoryPatternListsCategoriesOnly) {
  for (const char* value : {"/", "/x", ""}) {
    const ProgramResult result = run_cli({"--preset", value});
    EXPECT_EQ(result.exit_code, 1) << value;
    EXPECT_EQ(result.err, startup_text() + banner_text() +
                              "--preset: No preset name specified, listing all preset categories.\n\n" +
                              kCategoryLines)
        << value;
  }
}

TEST(PresetOption, CategoryWithoutPresetListsTheFirstMatchingCategory) {
  // "fm" also matches the US category; the listing stops at the first.
  const ProgramResult result = run_cli({"-p", "fm/"});
  EXPECT_EQ(result.exit_code, 1);
  const std::string head = startup_text() + banner_text() +
                           "Preset name not specified; listing all presets in category.\n";
  ASSERT_EQ(result.err.substr(0, head.size()), head);
  const std::vector<std::string> rows = lines_of(result.err.substr(head.size()));
  // 58 rows less one separator and one heading.
  ASSERT_EQ(rows.size(), 56u);
  const std::string prefix = "  FM RADIO STATIONS - EUROPE (50 \u00b5s)/";
  EXPECT_EQ(rows.front(), prefix + "Pelmar - 7 Wonders FM (50 \u00b5s)");
  EXPECT_EQ(rows[21], prefix + "Tamber -  Veveruruvi Vadida FM (50 \u00b5s)");
  EXPECT_EQ(rows[45], prefix + "Ulmstead - P2GL FM (50 \u00b5s)");
  EXPECT_EQ(rows[46], prefix + "Pelmar - Diggy Down (BS412)");
  EXPECT_EQ(rows[52], prefix + "Kesto - N\u00fcrnberg 2012 (BS412)");
  EXPECT_EQ(rows.back(), prefix + "Pelmar - Radium FM (Kesto mod) (BS412)");
  for (const std::string& row : rows) EXPECT_EQ(row.rfind(prefix, 0), 0u) << row;
}

TEST(PresetOption, AmbiguousCategoryAborts) {
  const ProgramResult result = run_cli({"-p", "stations/qqq", "in", "out"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, startup_text() + banner_text() +
                            "Category name is ambiguous. Use -p without arguments to get a list of\n"
                            "available presets.\n"
                            "Match: WEB/DAB/HD RADIO STATIONS\n"
                            "Match: FM RADIO STATIONS - EUROPE (50 \u00b5s) - Aborting\n");
}

TEST(PresetOption, AmbiguousPresetAborts) {
  const ProgramResult result = run_cli({"-p", "generic/PELMAR"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, startup_text() + banner_text() +
                            "Category GENERIC PRESETS:\n"
                            "Preset name is ambiguous. Use -p without arguments to get a list of allowed\n"
                            "presets.\n"
                            "Match: Pelmar - 7 Wonders (soft)\n"
                            "Match: Pelmar - Diggy Down (soft) - Aborting\n");
}

TEST(PresetOption, UniqueMatchIsNamedInTheRunHeader) {
  ScratchDirectory dir;
  write_file(dir.file("in.raw"), std::string(16, '\0'));
  struct Case {
    const char* pattern;
    const char* chosen;  // as the header shows it
  };
  const Case cases[] = {
      {"am/europe - more", "AM RADIO STATIONS/AM Transmitter - Europe - More bass"},
      // A pattern typed in UTF-8 matches the catalogue's own bytes.
      {"50 \u00b5s/7 wonders", "FM RADIO STATIONS - EUROPE (50 \u00b5s)/Pelmar - 7 Wonders FM (50 \u00b5s)"},
      {"europe/n\u00fcrnberg", "FM RADIO STATIONS - EUROPE (50 \u00b5s)/Kesto - N\u00fcrnberg 2012 (BS412)"},
      {"generic/\"Quenby\"", "GENERIC PRESETS/Microphone processor \"Quenby\""},
      // The listing's own line, though the category name holds "/", and a
      // full title that another title contains.
      {"WEB/DAB/HD RADIO STATIONS/Pelmar - Ibiza", "WEB/DAB/HD RADIO STATIONS/Pelmar - Ibiza"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = run_cli({dir.file("in.raw"), dir.file("out.raw"), "-p", c.pattern});
    EXPECT_EQ(result.exit_code, 0) << c.pattern << result.err;
    EXPECT_NE(result.err.find(std::string("\nusing preset ") + c.chosen + "\n\n"), std::string::npos)
        << c.pattern << "\n" << result.err;
  }
}

// A value that chooses no preset ends the run with exit code 1, also under
// -q, before anything is processed or exported.
TEST(PresetOption, ValueChoosingNothingEndsTheRun) {
  ScratchDirectory dir;
  write_file(dir.file("in.raw"), std::string(16, '\0'));
  write_file(dir.file("my.kvx"), "[Common]\r\n");
  struct Case {
    std::vector<std::string> options;
    std::string value;
  };
  const Case cases[] = {
      {{"-q", "-p", "Pelmar/7 Wonders", "-s", dir.file("my.kvx")}, "Pelmar/7 Wonders"},
      // The help's own example names a category but no title of it.
      {{"--preset", "75/Extreme", "-x", dir.file("s.kvx")}, "75/Extreme"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {dir.file("in.raw"), dir.file("out.raw")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult result = run_cli(args);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, startup_text() + banner_text() + "Error: no preset matches \"" + c.value +
                              "\"\nUse -p without arguments for a list of categories, and -p <category>/ for the\n"
                              "presets within one.\n");
    EXPECT_NE(::access(dir.file("out.raw").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("s.kvx").c_str(), F_OK), 0);
  }
}

TEST(PresetOption, CaseFoldingIsAsciiOnly) {
  ScratchDirectory dir;
  write_file(dir.file("in.raw"), std::string(16, '\0'));
  // An upper-case U-umlaut does not match the title's lower-case one: no
  // preset is chosen.
  const ProgramResult result =
      run_cli({dir.file("in.raw"), dir.file("out.raw"), "-p", "europe/N\u00dcRNBERG"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Error: no preset matches \"europe/N\u00dcRNBERG\"\n"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kalvora::test
