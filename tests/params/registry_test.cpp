#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "fixture_registry.h"
#include "support/run_program.h"
#include "support/wav_file.h"
#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/language_files.h"
#include "params/structure_items.h"

namespace kalvora {
namespace {

using testing::FixtureRegistry;
using testing::test_engine;

TEST(Registry, IdsMapToTheirPositions) {
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    for (int32_t i = 0; i < 5; ++i) r.emplace<PanelSpacer>(p, 100 + i);
    r.emplace<ParameterSeparator>(p, 0, false, false, 1);
    r.emplace<ParameterReference>(p, 101, false, false, 1, 1, 0);
    r.emplace<PanelSpacer>(p, 102);  // the same id again
  };
  ParameterRegistry registry(test_engine(), lists);
  EXPECT_EQ(registry.size(), 8);
  EXPECT_EQ(registry.index_of_id(101), 1);  // the reference is not mapped
  EXPECT_EQ(registry.index_of_id(102), 7);  // the later item wins
  EXPECT_EQ(registry.find_parameter(102), registry.at(7));
  EXPECT_EQ(registry.index_of_id(-1), -1);
  EXPECT_EQ(registry.index_of_id(4242), -1);
  EXPECT_EQ(registry.find_parameter(4242), nullptr);
  EXPECT_EQ(registry.find_float(100), nullptr);  // typed finds check the class
  EXPECT_EQ(registry.at(8), nullptr);
}

TEST(Registry, FormatBuffersRotateThroughEight) {
  FixtureRegistry fixture;
  const char* first = fixture->format_with_int("Limiter attack distortion band %d", 1);
  EXPECT_STREQ(first, "Limiter attack distortion band 1");
  for (int i = 2; i <= 8; ++i) fixture->format_with_int("Up{%2d}|%%8.6f", i);
  const char* ninth = fixture->format_with_text("Band %s upspeed|%%7.5f dB/sec/6 dB", "3");
  EXPECT_EQ(ninth, first);
  EXPECT_STREQ(ninth, "Band 3 upspeed|%7.5f dB/sec/6 dB");
  EXPECT_STREQ(fixture->format_with_int("Up{%2d}|%%8.6f", 4), "Up{ 4}|%8.6f");
}

TEST(Registry, TheBuiltInListsPlaceTheScopeMarkersInOrder) {
  ParameterRegistry registry(test_engine());
  const int32_t order[] = {kMarkerAllSettingsStart, kMarkerAudioFmStart, kMarkerAudioStart,  kMarkerRepairStart,
                           kMarkerRepairEnd,        kMarkerProcessingStart, kMarkerProcessingEnd, kMarkerAudioEnd,
                           kMarkerAudioFmEnd,       kMarkerAllSettingsEnd};
  int32_t previous = -1;
  for (int32_t id : order) {
    const int32_t position = registry.index_of_id(id);
    ASSERT_GT(position, previous) << id;
    EXPECT_EQ(registry.at(position)->type_code(), kTypeScopeMarker);
    previous = position;
  }
  EXPECT_EQ(registry.settings_item_count(), registry.index_of_id(kMarkerProcessingEnd));
  EXPECT_EQ(registry.at(registry.index_of_id(kMarkerAudioStart))->caption_text(0, 0).value(), "---AUDIO START---");
  EXPECT_FALSE(registry.at(registry.index_of_id(kMarkerAudioStart))->caption_text(0, 1).has_value());
}

TEST(Registry, ScopeStretches) {
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  const struct {
    int32_t scope;
    int32_t first;
    int32_t end;
  } cases[] = {
      {kScopeAudio, r.index_of_id(kMarkerAudioStart), r.index_of_id(kMarkerAudioEnd)},
      {kScopeAudioFm, r.index_of_id(kMarkerAudioFmStart), r.index_of_id(kMarkerAudioFmEnd)},
      {kScopeAllSettings, r.index_of_id(kMarkerAllSettingsStart), r.index_of_id(kMarkerAllSettingsEnd)},
      {kScopeEverything, 0, r.index_of_id(kMarkerProcessingEnd)},
      {kScopeRepair, r.index_of_id(kMarkerRepairStart), r.index_of_id(kMarkerRepairEnd)},
      {kScopeProcessing, r.index_of_id(kMarkerProcessingStart), r.index_of_id(kMarkerProcessingEnd)},
      // "Processing" (level 0) holds its nested groups up to the next level-0 header: none, so the end.
      {testing::kProcessingGroupId, r.index_of_id(testing::kProcessingGroupId) + 1, r.size()},
      // "AGC" (level 1) stops at the next level-1 header, "Dynamics".
      {kGroupAgc, r.index_of_id(kGroupAgc) + 1, r.index_of_id(kGroupDynamics)},
      // "PNR Noise & Hum" (level 1) stops at "Processing" (level 0).
      {kGroupPnr, r.index_of_id(kGroupPnr) + 1, r.index_of_id(testing::kProcessingGroupId)},
      {4242, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t first = -5;
    int32_t end = -5;
    r.scope_index_range(c.scope, first, end);
    EXPECT_EQ(first, c.first) << c.scope;
    EXPECT_EQ(end, c.end) << c.scope;
    EXPECT_LE(first, end) << c.scope;
  }
  // The graphical items come after scope 10387.
  int32_t first = 0;
  int32_t end = 0;
  r.scope_index_range(kScopeEverything, first, end);
  EXPECT_LT(end, r.index_of_id(testing::kOutsideId));
}

TEST(Registry, LanguageTableWithoutLanguageFiles) {
  ParameterRegistry registry(test_engine());
  ASSERT_EQ(registry.language_count(), 8);
  const char* names[] = {"Standard (English)",
                         "Dutch (Nederlands)",
                         "French (Fran\xE7" "ais) (Vantreuil)",
                         "German (Deutsch) (Kellbrand)",
                         "Hungarian (Magyar) (Ferekosz, Zemtrak Radio Automation)",
                         "Spanish (Espa\xF1" "ol) (Quillam)",
                         "Russian (Orlavin)",
                         "Bulgarian (Brimbo)"};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(registry.language_table()[i].value, i);
    EXPECT_STREQ(registry.language_table()[i].file_text, names[i]);
    EXPECT_STREQ(registry.language_table()[i].display_text, names[i]);
  }
  EXPECT_EQ(registry.language_table()[8].file_text, nullptr);
}

TEST(Languages, DirectoryListing) {
  const test::ScratchDirectory temp;
  const std::string& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  for (const char* name : {"Klingon.KVL", ".kvl", "Dutch (Nederlands).kvl", "notes.txt", "Elvish.kvl"}) {
    test::write_file(dir + "/" + name, "");
  }
  const std::vector<std::string> names = language_list(dir);
  ASSERT_EQ(names.size(), 10u);
  std::multiset<std::string> extra(names.begin() + 7, names.end());
  EXPECT_EQ(extra, (std::multiset<std::string>{"Klingon", "Dutch (Nederlands)", "Elvish"}));
  EXPECT_EQ(language_list("").size(), 7u);
}

class Translation : public ::testing::Test {
 protected:
  ViewTextArea area;
  Translations translations;
};

TEST_F(Translation, KeysDropBracedTextAndKeepTheFormat) {
  add_translation_lines(
      "Band {} frequency.0=Band {} frequentie\r\nBand {} frequency.1=Frq{}\r\nNo equals sign\r\nBypass=Bypass\r\n"
      "Gain=Versterking 100%\r\n",
      translations);
  EXPECT_EQ(translations.size(), 4u);
  FloatParameter band(area, 1, 0, 1, 1, 250.0f, 0, 1, "k", "S", "N",
                      CaptionSet("Band { 3} frequency|%.0f Hz", "B{3}|%.0f"));
  translate_parameter_captions(band, translations);
  EXPECT_EQ(band.display_captions().variants[0], "Band  3 frequentie|%.0f Hz");
  EXPECT_EQ(band.caption_text(0, 0).value(), "Band  3 frequentie|250 Hz");
  EXPECT_EQ(band.caption_text(0, 1).value(), "Frq 3|250");

  // A "%" from a language file is shown as it stands, never read as a format.
  FloatParameter gain(area, 2, 0, 1, 1, 0.5f, 0, 1, "k", "S", "N", CaptionSet("Gain|%.1f"));
  translate_parameter_captions(gain, translations);
  EXPECT_EQ(gain.caption_text(0, 0).value(), "Versterking 100%|0.5");
}

TEST_F(Translation, VariantCountsAndUntranslatedItems) {
  add_translation_lines("Bypass=Bypass\nBypass.1=BP\nMix.1=\nOnly.3=Drei\n", translations);
  Parameter bypass(area, 1, "k", "S", "N", CaptionSet("Bypass"));
  translate_parameter_captions(bypass, translations);
  EXPECT_EQ(bypass.display_captions().variants[0], "Bypass");
  EXPECT_EQ(bypass.display_captions().variants[1], "BP");
  EXPECT_EQ(bypass.display_captions().count, 1);

  Parameter mix(area, 2, "k", "S", "N", CaptionSet("Mix", "M", "X"));
  translate_parameter_captions(mix, translations);
  EXPECT_EQ(mix.display_captions().count, 1);

  Parameter only(area, 3, "k", "S", "N", CaptionSet("Only"));
  translate_parameter_captions(only, translations);
  EXPECT_EQ(only.display_captions().count, 3);

  Parameter braces(area, 4, "k", "S", "N", CaptionSet("Level {dB}"));
  translate_parameter_captions(braces, Translations());
  EXPECT_EQ(braces.display_captions().variants[0], "Level dB");

  Parameter fixed(area, 5, "k", "S", "N", CaptionSet("Bypass"));
  fixed.hide();
  fixed.set_display_captions(CaptionSet("Kept"));
  translate_parameter_captions(fixed, translations);
  EXPECT_EQ(fixed.display_captions().variants[0], "Kept");
}

TEST(Languages, BuiltInTextsWinAndNamesStayInsideTheDirectory) {
  // The language directory sits one level down, so the file beside it stays
  // inside the scratch directory.
  const test::ScratchDirectory temp;
  const std::string dir = temp.file("languages");
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  test::write_file(dir + "/Dutch (Nederlands).kvl", "Window x=Venster x\n");
  test::write_file(dir + "/Klingon.kvl", "Main window x=tlhIngan\n");
  test::write_file(dir + "/../Escape.kvl", "Main window x=outside\n");
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  r.load_language(dir, std::string("Dutch (Nederlands)"));
  EXPECT_TRUE(r.translations().empty());
  r.load_language(dir, std::string("Klingon"));
  EXPECT_EQ(r.find_parameter(testing::kWindowXId)->display_captions().variants[0], "tlhIngan");
  r.load_language(dir, std::string("../Escape"));
  EXPECT_TRUE(r.translations().empty());
  EXPECT_EQ(r.find_parameter(testing::kWindowXId)->display_captions().variants[0], "Main window x");
  r.load_language("", std::string("Klingon"));
  EXPECT_TRUE(r.translations().empty());
  std::remove((dir + "/../Escape.kvl").c_str());
}

}  // namespace
}  // namespace kalvora
