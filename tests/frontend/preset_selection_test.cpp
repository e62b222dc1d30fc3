// The -p value over the whole built-in catalogue, in process: every line a
// category listing shows chooses its own row, also with the category
// abbreviated; ambiguity keeps its messages; a value that chooses nothing
// ends the run.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/preset_selection.h"
#include "frontend/text_encoding.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

struct Selection {
  std::optional<int> exit_code;
  RunOptions options;
  std::string messages;
};

Selection select(const PresetManager& presets, const std::string& value) {
  Selection selection;
  testing::internal::CaptureStderr();
  selection.exit_code = select_preset("-p", value.c_str(), presets, selection.options);
  selection.messages = testing::internal::GetCapturedStderr();
  return selection;
}

// The rows a listing shows, as typed back: "<category>/<title>" in UTF-8.
std::vector<std::string> listed_lines(const PresetManager& presets, const std::string& category) {
  const Selection listing = select(presets, cp1252_to_utf8(category) + "/");
  EXPECT_EQ(listing.exit_code, 1);
  const std::string head =
      "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n\nPreset name not specified; listing all presets in category.\n";
  EXPECT_EQ(listing.messages.substr(0, head.size()), head) << category;
  std::vector<std::string> lines;
  std::istringstream in(listing.messages.substr(head.size()));
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.substr(0, 2), "  ");
    lines.push_back(line.substr(2));
  }
  return lines;
}

TEST(PresetSelection, EveryListedLineChoosesItsRow) {
  const PresetManager presets;
  // Short patterns that name one category each.
  const char* abbreviations[] = {"gen", "web", "50", "75", "am"};
  ASSERT_EQ(presets.categories.size(), std::size(abbreviations));
  int chosen = 0;
  for (size_t c = 0; c < presets.categories.size(); ++c) {
    const PresetCategory& category = presets.categories[c];
    const std::vector<std::string> lines = listed_lines(presets, category.name);
    size_t line = 0;
    for (size_t e = 0; e < category.entries.size(); ++e) {
      if (!category.entries[e].is_preset()) continue;
      ASSERT_LT(line, lines.size()) << category.name;
      const std::string title = cp1252_to_utf8(category.entries[e].title);
      EXPECT_EQ(lines[line], cp1252_to_utf8(category.name) + "/" + title);
      for (const std::string& value : {lines[line], std::string(abbreviations[c]) + "/" + title}) {
        const Selection selection = select(presets, value);
        EXPECT_FALSE(selection.exit_code) << value << "\n" << selection.messages;
        EXPECT_EQ(selection.messages, "") << value;
        EXPECT_EQ(selection.options.preset_category, static_cast<int32_t>(c)) << value;
        EXPECT_EQ(selection.options.preset_entry, static_cast<int32_t>(e)) << value;
      }
      ++line;
      ++chosen;
    }
    EXPECT_EQ(line, lines.size()) << category.name;
  }
  // 68 + 66 + 58 + 46 + 8 rows, less the separators and headings.
  EXPECT_GT(chosen, 200);
}

// The rows whose titles other titles of their category contain.
TEST(PresetSelection, TitlesContainedInOtherTitlesAreChosenByTheirFullTitle) {
  const PresetManager presets;
  struct Case {
    const char* value;
    const char* title;
  };
  const Case cases[] = {
      {"am/AM Transmitter - Europe", "AM Transmitter - Europe"},
      {"AM RADIO STATIONS/am transmitter - north america", "AM Transmitter - North America"},
      {"WEB/DAB/HD RADIO STATIONS/Ostrid - ZA2", "Ostrid - ZA2"},
      // Not every row is written out in full: a part still chooses alone.
      {"am/europe - more", "AM Transmitter - Europe - More bass"},
  };
  for (const Case& c : cases) {
    const Selection selection = select(presets, c.value);
    ASSERT_FALSE(selection.exit_code) << c.value << "\n" << selection.messages;
    ASSERT_TRUE(selection.options.preset_chosen()) << c.value;
    const PresetCategory& category = presets.categories[static_cast<size_t>(selection.options.preset_category)];
    EXPECT_EQ(category.entries[static_cast<size_t>(selection.options.preset_entry)].title, c.title) << c.value;
  }
}

TEST(PresetSelection, AmbiguousPatternsKeepTheirMessages) {
  PresetManager presets;
  // A second row of the same title makes even the full title ambiguous.
  presets.categories[0].entries.emplace_back(99999, "Pelmar - Ibiza (soft)");
  const std::string banner = "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n\n";
  const std::string preset_head =
      "Preset name is ambiguous. Use -p without arguments to get a list of allowed\npresets.\n";
  struct Case {
    const char* value;
    std::string messages;
  };
  const Case cases[] = {
      {"am/europe", banner + "Category AM RADIO STATIONS:\n" + preset_head +
                        "Match: AM Transmitter - Europe\nMatch: AM Transmitter - Europe - More bass - Aborting\n"},
      {"generic/Pelmar - Ibiza (soft)", banner + "Category GENERIC PRESETS:\n" + preset_head +
                                            "Match: Pelmar - Ibiza (soft)\nMatch: Pelmar - Ibiza (soft) - Aborting\n"},
      // "FM RADIO STATIONS" is in both FM names, but is neither of them.
      {"FM RADIO STATIONS/xyz",
       banner +
           "Category name is ambiguous. Use -p without arguments to get a list of\navailable presets.\n"
           "Match: FM RADIO STATIONS - EUROPE (50 \u00b5s)\nMatch: FM RADIO STATIONS - US (75 \u00b5s) - Aborting\n"},
  };
  for (const Case& c : cases) {
    const Selection selection = select(presets, c.value);
    EXPECT_EQ(selection.exit_code, 1) << c.value;
    EXPECT_EQ(selection.messages, c.messages) << c.value;
  }
}

// What the user named must exist: a value that chooses nothing ends the
// run with one error line.
TEST(PresetSelection, ValueChoosingNothingEndsWithExitOne) {
  const PresetManager presets;
  for (const char* value : {"Pelmar/7 Wonders", "75/Extreme", "gen/no such title", "no such title"}) {
    const Selection selection = select(presets, value);
    EXPECT_EQ(selection.exit_code, 1) << value;
    EXPECT_FALSE(selection.options.preset_chosen()) << value;
    EXPECT_EQ(selection.messages, std::string("VORKEL KALVORA 8.00 CONSOLE APPLICATION\n\n") +
                                      "Error: no preset matches \"" + value + "\"\n"
                                      "Use -p without arguments for a list of categories, and -p <category>/ for the\n"
                                      "presets within one.\n");
  }
}

// Without "/" a value that is no category names a preset, looked for in
// every category; one that is a category still lists it.
TEST(PresetSelection, ValueWithoutSlashThatIsNoCategoryNamesAPreset) {
  const PresetManager presets;
  struct Case {
    const char* value;
    const char* category;
    const char* title;
  };
  const Case cases[] = {
      {"Microphone processor", "GENERIC PRESETS", "Microphone processor \"Quenby\""},
      {"europe - more", "AM RADIO STATIONS", "AM Transmitter - Europe - More bass"},
      // A full title wins over titles of other categories that contain it.
      {"pelmar - ibiza", "WEB/DAB/HD RADIO STATIONS", "Pelmar - Ibiza"},
  };
  for (const Case& c : cases) {
    const Selection selection = select(presets, c.value);
    ASSERT_FALSE(selection.exit_code) << c.value << "\n" << selection.messages;
    EXPECT_EQ(selection.messages, "") << c.value;
    ASSERT_TRUE(selection.options.preset_chosen()) << c.value;
    const PresetCategory& category = presets.categories[static_cast<size_t>(selection.options.preset_category)];
    EXPECT_EQ(category.name, c.category) << c.value;
    EXPECT_EQ(category.entries[static_cast<size_t>(selection.options.preset_entry)].title, c.title) << c.value;
  }
  const Selection ambiguous = select(presets, "ibiza");
  EXPECT_EQ(ambiguous.exit_code, 1);
  EXPECT_EQ(ambiguous.messages,
            "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n\nAll categories:\n"
            "Preset name is ambiguous. Use -p without arguments to get a list of allowed\npresets.\n"
            "Match: GENERIC PRESETS/Pelmar - Ibiza (soft)\n"
            "Match: WEB/DAB/HD RADIO STATIONS/Pelmar - Ibiza - Aborting\n");
  const Selection listing = select(presets, "generic");
  EXPECT_EQ(listing.exit_code, 1);
  EXPECT_NE(listing.messages.find("listing all presets in category.\n  GENERIC PRESETS/"), std::string::npos);

  // A later -p that chooses a row replaces an earlier choice.
  RunOptions options;
  testing::internal::CaptureStderr();
  select_preset("-p", "Microphone processor", presets, options);
  select_preset("-p", "75/7 wonders", presets, options);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(options.preset_category, 3);
}

TEST(PresetSelection, ValueSplitsAfterAWholeCategoryName) {
  const PresetManager presets;
  struct Case {
    const char* value;
    const char* category;
    const char* preset;
  };
  const Case cases[] = {
      {"WEB/DAB/HD RADIO STATIONS/Pelmar - Ibiza", "WEB/DAB/HD RADIO STATIONS", "Pelmar - Ibiza"},
      {"web/dab/hd radio stations/a/b", "web/dab/hd radio stations", "a/b"},
      {"WEB/DAB/HD RADIO STATIONS", "WEB/DAB/HD RADIO STATIONS", ""},
      // Not a whole name: the first "/" splits.
      {"web/dab/Ibiza", "web", "dab/Ibiza"},
      {"WEB/DAB/HD RADIO STATIONSX/y", "WEB", "DAB/HD RADIO STATIONSX/y"},
      {"75/Extreme", "75", "Extreme"},
      {"7 Wonders", "7 Wonders", ""},
      {"/x", "", "x"},
  };
  for (const Case& c : cases) {
    const PresetPatterns patterns = split_preset_value(presets, c.value);
    EXPECT_EQ(patterns.category, c.category) << c.value;
    EXPECT_EQ(patterns.preset, c.preset) << c.value;
  }
}

}  // namespace
}  // namespace kalvora
