// The loudness of the FM rows whose bodies take values from a sister body,
// and of the BS412 rows, on a few seconds of loud music: each beside its
// siblings. A wrong number in a body (an output level typed 0.31 for 0.13)
// moves a row by several LU, which no test of its values alone notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "presets/preset_manager.h"
#include "support/ebur128_reference.h"
#include "support/engine_driver.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::sibling_loudness_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 3.0;
// The engine's delay, its start-up and the AGC's first settling.
constexpr double kSettleSeconds = 1.0;

struct Levels {
  double loudness = 0.0;  // LUFS; 0 without the reference meter
  double crest_db = 0.0;
};

enum class Category { kEurope, kUs };

// Loud music as 16-bit words: the music-like signal raised 9 dB and clipped
// at full scale, as a loudly mastered record.
const std::vector<float>& loud_music() {
  static const std::vector<float> music = test::to_float(
      test::to_pcm16(test::scaled(test::music_like(kSeconds, kRate, 3), std::pow(10.0, 9.0 / 20.0))));
  return music;
}

// The row whose title contains `title`, applied as -p applies it, on the
// loud music; levels after the settling.
Levels row_levels(Category category, const std::string& title) {
  const std::vector<float> output = test::run_configured_engine(loud_music(), [&](AudioEngine& engine) {
    engine.apply_processor_count("1");
    auto registry = std::make_unique<ParameterRegistry>(engine);
    PresetManager presets;
    const int32_t index = category == Category::kUs ? presets.fm_us_index : presets.fm_europe_index;
    ASSERT_GE(index, 0);
    const std::vector<PresetEntry>& entries = presets.categories[static_cast<size_t>(index)].entries;
    const auto row = std::find_if(entries.begin(), entries.end(),
                                  [&](const PresetEntry& e) { return e.title.find(title) != std::string::npos; });
    ASSERT_NE(row, entries.end()) << title;
    presets.apply_preset_by_index(*registry, engine, index, static_cast<int32_t>(row - entries.begin()));
  });
  const std::vector<float> tail(output.begin() + static_cast<std::ptrdiff_t>(2 * kSettleSeconds * kRate),
                                output.end());
  double energy = 0.0;
  double peak = 0.0;
  for (const float x : tail) {
    energy += static_cast<double>(x) * x;
    peak = std::max(peak, std::fabs(static_cast<double>(x)));
  }
  Levels levels;
  levels.crest_db = 20.0 * std::log10(peak / std::max(std::sqrt(energy / static_cast<double>(tail.size())), 1e-9));
#ifdef KALVORA_HAVE_EBUR128
  levels.loudness = test::reference_loudness(tail, kRate);
#endif
  return levels;
}

// A row and the sibling it must sound beside.
struct SiblingCase {
  const char* name;
  Category category;
  const char* row;
  const char* sibling;
  double loudness_lu;  // largest loudness gap
  double crest_db;     // largest crest gap
  double quieter_by_lu = 0.0;  // how far the row sits below its sibling
};

// Varize FM differs from Big FM in fourteen values only, and its Dutch edit
// from Varize FM in a short list; the one stage they share in full decides
// how hard the clipper is driven, so each sits within 1.5 LU of its sister.
// Ibiza FM and Sevdah FM share the Pelmar family's values with Thorium6 FM
// outside the values in which they differ; Varize FM (BS412) runs Varize
// FM's body under the same BS.412 control as Diggy Down (BS412) runs Diggy
// Down FM's. Roverodiv FM (BS412) is Roverodiv FM's body behind a BS.412
// stage whose input amplification the row sets to 0.37: with mid and side
// on, each core applies at most half of twice that, so the stage passes the
// programme 20 log10(0.37) = -8.64 dB down and the rest of the chain does not
// win it back.
const std::vector<SiblingCase> kSiblingCases = {
    {"VarizeBesideBigFm", Category::kEurope, "Pelmar - Varize FM (50", "Zedoda Voveraza Big FM (50", 1.5, 1.5},
    {"VarizeUsBesideBigFmUs", Category::kUs, "Pelmar - Varize FM (75", "Zedoda Voveraza Big FM (75", 1.5, 1.5},
    {"DutchEditBesideVarize", Category::kEurope, "Varize FM (Dutch edit) (50", "Pelmar - Varize FM (50", 1.5, 1.5},
    {"IbizaBesideThorium6", Category::kEurope, "Pelmar - Ibiza FM (50", "Pelmar - Thorium6 FM (50", 4.0, 4.0},
    {"SevdahBesideThorium6", Category::kEurope, "Pelmar - Sevdah FM (50", "Pelmar - Thorium6 FM (50", 4.0, 4.0},
    {"VarizeBs412BesideDiggyDownBs412", Category::kEurope, "Pelmar - Varize FM (BS412)",
     "Pelmar - Diggy Down (BS412)", 2.0, 2.0},
    {"RoverodivBs412BelowRoverodivFm", Category::kEurope, "Velsmar - Roverodiv FM (BS412)",
     "Velsmar - Roverodiv FM (50", 2.0, 4.0, 8.64},
};

class FmSiblingLoudness : public testing::TestWithParam<SiblingCase> {};

TEST_P(FmSiblingLoudness, RowSoundsBesideItsSibling) {
  const SiblingCase& c = GetParam();
  const Levels row = row_levels(c.category, c.row);
  const Levels sibling = row_levels(c.category, c.sibling);
  EXPECT_NEAR(row.crest_db, sibling.crest_db, c.crest_db) << c.row << " beside " << c.sibling;
  EXPECT_NEAR(row.loudness, sibling.loudness - c.quieter_by_lu, c.loudness_lu) << c.row << " beside " << c.sibling;
}

INSTANTIATE_TEST_SUITE_P(Rows, FmSiblingLoudness, testing::ValuesIn(test::sanitized_sample(kSiblingCases, 6)),
                         [](const testing::TestParamInfo<SiblingCase>& info) { return info.param.name; });

// Rows held to the range of the catalogue's FM rows on this music: about -14
// to -5 LUFS, a crest of 6.5 dB and more. The BS412 rows start below it,
// their limiter holding the multiplex power from the first seconds on, and
// stay within a few LU of each other.
struct RangeCase {
  const char* name;
  Category category;
  const char* row;
  double quietest;  // LUFS
  double loudest;   // LUFS
  double crest_min;
  double crest_max;
};

constexpr double kFmQuietest = -14.5;
constexpr double kFmLoudest = -5.0;
constexpr double kBs412Quietest = -18.0;
constexpr double kBs412Loudest = -9.0;

const std::vector<RangeCase> kRangeCases = {
    {"VarizeFm", Category::kEurope, "Pelmar - Varize FM (50", kFmQuietest, kFmLoudest, 6.5, 16.0},
    {"VarizeFmUs", Category::kUs, "Pelmar - Varize FM (75", kFmQuietest, kFmLoudest, 6.5, 16.0},
    {"VendrickFm", Category::kEurope, "Vendrick FM (50", kFmQuietest, kFmLoudest, 6.5, 16.0},
    {"IbizaFm", Category::kEurope, "Pelmar - Ibiza FM (50", kFmQuietest, kFmLoudest, 6.5, 16.0},
    {"SevdahFm", Category::kEurope, "Pelmar - Sevdah FM (50", kFmQuietest, kFmLoudest, 6.5, 16.0},
    {"DiggyDownBs412", Category::kEurope, "Diggy Down (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"VarizeBs412", Category::kEurope, "Varize FM (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"VodaziroBs412", Category::kEurope, "Vodaziro FM (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"DozevoRBs412", Category::kEurope, "Dozevo R (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"MassivePassiveBs412", Category::kEurope, "Massive Passive FM (BS412)", kBs412Quietest, kBs412Loudest, 10.0,
     16.0},
    {"Nurnberg2012Bs412", Category::kEurope, "rnberg 2012 (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"RocklandBs412", Category::kEurope, "Rockland (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"LoudDBs412", Category::kEurope, "Loud-D FM (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
    {"RadiumBs412", Category::kEurope, "Radium FM (Kesto mod) (BS412)", kBs412Quietest, kBs412Loudest, 10.0, 16.0},
};

class FmRowRange : public testing::TestWithParam<RangeCase> {};

TEST_P(FmRowRange, RowStaysWithinItsSiblingsRange) {
  const RangeCase& c = GetParam();
  const Levels row = row_levels(c.category, c.row);
  EXPECT_GE(row.crest_db, c.crest_min) << c.row;
  EXPECT_LE(row.crest_db, c.crest_max) << c.row;
#ifdef KALVORA_HAVE_EBUR128
  EXPECT_GE(row.loudness, c.quietest) << c.row;
  EXPECT_LE(row.loudness, c.loudest) << c.row;
#endif
}

INSTANTIATE_TEST_SUITE_P(Rows, FmRowRange, testing::ValuesIn(test::sanitized_sample(kRangeCases, 8)),
                         [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::sibling_loudness_test
