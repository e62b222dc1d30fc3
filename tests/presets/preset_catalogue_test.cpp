// The built-in catalogue: categories, rows, titles as code page 1252 bytes,
// and the row-to-command-id rule.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "presets/preset_manager.h"

namespace kalvora {
namespace {

// FNV-1a over every category name (its bytes and a NUL) and every row
// ("<id>:<title>\n"), computed once from the catalogue's category and row lists with a
// separate script: any changed byte, id or row order shows here.
constexpr uint64_t kCatalogueDigest = 0xc3ce17f14617af79ull;

uint64_t catalogue_digest(const PresetManager& presets) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto feed = [&](const std::string& bytes) {
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  };
  for (const PresetCategory& category : presets.categories) {
    feed(category.name + std::string(1, '\0'));
    for (const PresetEntry& entry : category.entries) feed(std::to_string(entry.command_id) + ":" + entry.title + "\n");
  }
  return hash;
}

TEST(PresetCatalogue, KeepsEveryCategoryAndRow) {
  const PresetManager presets;
  EXPECT_EQ(catalogue_digest(presets), kCatalogueDigest);
}

TEST(PresetCatalogue, CategoriesInOrderWithTheirRowCounts) {
  const PresetManager presets;
  struct Expected {
    const char* name;
    size_t rows;
  };
  const Expected expected[] = {
      {"GENERIC PRESETS", 68},
      {"WEB/DAB/HD RADIO STATIONS", 66},
      {"FM RADIO STATIONS - EUROPE (50 \xB5s)", 58},
      {"FM RADIO STATIONS - US (75 \xB5s)", 46},
      {"AM RADIO STATIONS", 8},
  };
  ASSERT_EQ(presets.categories.size(), 5u);
  size_t total = 0;
  for (size_t c = 0; c < 5; ++c) {
    EXPECT_EQ(presets.categories[c].name, expected[c].name);
    EXPECT_LE(presets.categories[c].name.size(), PresetCategory::kMaxNameLength);
    EXPECT_EQ(presets.categories[c].entries.size(), expected[c].rows);
    total += presets.categories[c].entries.size();
  }
  EXPECT_EQ(total, 246u);
  EXPECT_EQ(presets.categories[2].name.size(), 34u);
  EXPECT_EQ(presets.generic_index, 0);
  EXPECT_EQ(presets.web_index, 1);
  EXPECT_EQ(presets.fm_europe_index, 2);
  EXPECT_EQ(presets.fm_us_index, 3);
  EXPECT_EQ(presets.am_index, 4);
}

TEST(PresetCatalogue, TitlesKeepTheirExactBytes) {
  const PresetManager presets;
  const auto title = [&](int c, int r) { return presets.categories[c].entries[r].title; };
  EXPECT_EQ(title(0, 1), "  Same but reduced noise");
  EXPECT_EQ(title(0, 2), "Microphone processor \"Quenby\"");
  EXPECT_EQ(title(2, 21), "Tamber -  Veveruruvi Vadida FM (50 \xB5s)");
  EXPECT_EQ(title(3, 22), "Tamber -  Vodavo Roruvi FM (75 \xB5s)");
  EXPECT_EQ(title(2, 54), "Kesto - N\xFCrnberg 2012 (BS412)");
  EXPECT_EQ(title(1, 65), "Jeskel - Dud Od O 7.60");
  EXPECT_EQ(title(0, 67), "Jeskel - Dud od O 7.60 (soft)");
}

TEST(PresetCatalogue, SeparatorsAndHeadingsCarryIdZero) {
  const PresetManager presets;
  int separators = 0;
  int headings = 0;
  for (const PresetCategory& category : presets.categories) {
    std::set<int32_t> preset_ids;
    for (const PresetEntry& entry : category.entries) {
      if (entry.is_preset()) {
        // Within a category no two presets share an id.
        EXPECT_TRUE(preset_ids.insert(entry.command_id).second) << entry.title;
        continue;
      }
      EXPECT_EQ(entry.command_id, 0) << entry.title;
      separators += entry.is_separator();
      headings += entry.is_heading();
    }
  }
  EXPECT_EQ(separators, 3);
  EXPECT_EQ(headings, 3);
}

TEST(PresetCatalogue, RowsWithoutIdAreAddressedByPosition) {
  const PresetManager presets;
  struct Case {
    int category, row;
    int32_t command_id;
  };
  const Case cases[] = {
      {4, 0, 0}, {4, 1, 1}, {4, 2, 2}, {4, 3, 3}, {4, 6, 6}, {4, 7, 7},
      // The GENERIC separator has no id of its own: its position stands.
      {0, 3, 3},
      {0, 14, 4103}, {2, 0, 8215}, {0, 63, 720898},
  };
  for (const Case& c : cases) EXPECT_EQ(presets.command_id_of(c.category, c.row), c.command_id);
}

}  // namespace
}  // namespace kalvora
