/*
 * Checks the interface items, the fourth definition list, as the built-in definitions create them.
 * Some tests build the whole built-in registry; others use registry_with, which keeps the built-in
 * configuration and interface lists and puts a few chosen items in place of the two between them.
 * Those inputs have to be set before or during construction, because the interface list takes them
 * up while it is built. The tests then read the outcome: positions, visibility, enabled states and
 * message texts. References are collected by position, since a lookup by id finds the item itself
 * and not the places that show it again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_engine.h"
#include "fixture_registry.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/structure_items.h"

namespace kalvora {
namespace {

using Lists = ParameterRegistry::DefinitionLists;

constexpr ListRow kTypeRows[] = {{1, "Old", "Digital"}, {2, "New", "Analog"}};

// Engine-side state the interface list reads from the other lists.
struct OtherLists {
  int64_t dynamics_bands = 0;       // 10569
  int64_t multiband2_bands = 0;     // 10805
  bool classic_singleband = false;  // 281
  bool singleband2 = false;         // 549
  int32_t singleband2_type = 1;     // 3699
  // Written into the view state before the interface list runs; 0 means that no panel was chosen
  // yet.
  int32_t preset_variant = 0;
  // This default equals the value that registry_with compares against, so leaving it alone keeps
  // the interval of the built-in list.
  float main_interval = 0.0125f;  // 2612
};

// The built-in configuration and interface lists around small stand-ins for
// the two processing lists.
std::unique_ptr<ParameterRegistry> registry_with(const OtherLists& other) {
  Lists lists;
  const Lists built_in = Lists::built_in();
  // Captures both objects by value, so the function does not depend on the locals around it.
  lists.configuration = [other, built_in](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
    built_in.configuration(r, e, p, s);
    // Item 2612 exists only after the built-in list has run. The interval goes in as text with six
    // decimals, 0.0025 as "0.002500", so smaller steps than that would be lost.
    if (other.main_interval != 0.0125f) {
      r.find_parameter(2612)->set_value_text(0, std::to_string(other.main_interval));
    }
  };
  lists.repair_and_dynamics = [other](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    // The three zeros before the count do not limit it: the cases below pass 4, 12 and -3 and
    // expect the interface list to deal with them.
    r.emplace<IntParameter>(p, 10569, 0, 0, 0, other.dynamics_bands, "", "Razediz Uvazaduv 2", "", CaptionSet(""));
    // Has to happen in a list that runs before the interface list, which reads this variant and
    // may replace it.
    r.view_state().singleband_panel_variant = other.preset_variant;
  };
  lists.bass_multiband_limiter = [other](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    r.emplace<IntParameter>(p, 10805, 0, 0, 0, other.multiband2_bands, "", "Multiband Compressor 5", "",
                            CaptionSet(""));
    r.emplace<BoolParameter>(p, 281, other.classic_singleband, false, "", "Singleband Compressor", "Enabled",
                             CaptionSet("Enabled (DEPRECATED!)|%s"));
    r.emplace<BoolParameter>(p, 549, other.singleband2, false, "", "Singleband Compressor 2", "Enabled",
                             CaptionSet("Singleband compressor|%s"));
    r.emplace<ListParameter>(p, 3699, kTypeRows, false, 2, 16, other.singleband2_type, "", "Singleband Compressor 2",
                             "Compressor Type", CaptionSet("Compressor type|%s"));
  };
  // Taken over unchanged: this is the list under test.
  lists.gui_items = built_in.gui_items;
  return std::make_unique<ParameterRegistry>(testing::test_engine(), lists);
}

// The references between two positions, with their visibility.
std::vector<std::pair<int32_t, bool>> references_between(const ParameterRegistry& r, int32_t first, int32_t end) {
  std::vector<std::pair<int32_t, bool>> out;
  for (int32_t p = first; p < end; ++p) {
    const Parameter* item = r.at(p);
    // A reference carries the id of the item it shows, while its visibility is its own, so one id
    // may appear several times with different results.
    if (item->type_code() == kTypeReference) out.emplace_back(item->id(), item->is_visible());
  }
  return out;
}

// Looks up the given occurrence of an id, counted from 0. The counter goes down only when the id
// matches: with occurrence 1, the first match lowers it to 0 and the second one is returned.
bool reference_visible(const std::vector<std::pair<int32_t, bool>>& refs, int32_t id, int occurrence = 0) {
  for (const auto& [ref, visible] : refs) {
    if (ref == id && occurrence-- == 0) return visible;
  }
  // Records the failure and carries on. Without it, the false returned for a missing reference
  // would pass as "hidden" in the checks that expect false.
  ADD_FAILURE() << "no reference to " << id;
  return false;
}

TEST(GuiItems, TheListHasItsStretchesInOrder) {
  ParameterRegistry registry(testing::test_engine());
  // The end of the third list is the start of the fourth, the interface list.
  const int32_t first = registry.list_end(2);
  // The three stretches make 278 items and start at offsets 0, 119 and 245. The checks below pin
  // the first item of each, the last of the first two, and the last of the whole list.
  EXPECT_EQ(registry.list_end(3) - first, 119 + 126 + 33);
  EXPECT_EQ(registry.index_of_id(10361), first);
  EXPECT_EQ(registry.index_of_id(10349), first + 118);
  EXPECT_EQ(registry.index_of_id(10348), first + 119);
  EXPECT_EQ(registry.index_of_id(10836), first + 244);
  EXPECT_EQ(registry.index_of_id(10408), first + 245);
  EXPECT_EQ(registry.index_of_id(10888), registry.list_end(3) - 1);
  // Ids shown again by reference still find their own items.
  EXPECT_NE(dynamic_cast<LevelMeterDisplay*>(registry.find_parameter(10301)), nullptr);
  EXPECT_NE(dynamic_cast<BarMeterDisplay*>(registry.find_parameter(10631)), nullptr);
  EXPECT_NE(dynamic_cast<BarMeterDisplay*>(registry.find_parameter(10685)), nullptr);
  EXPECT_NE(registry.find_bool(237), nullptr);
  EXPECT_NE(registry.find_waveform_display(2612), nullptr);
  EXPECT_EQ(registry.find_parameter(10421)->type_code(), kTypeNumberTextItem);
  EXPECT_EQ(registry.find_parameter(10419)->type_code(), kTypeRangeTextItem);
  EXPECT_EQ(registry.find_parameter(10420)->type_code(), kTypeNameTextItem);
  // Nothing of the list reaches a settings file.
  const std::string text = registry.settings_text(testing::test_engine());
  // A line that begins with the equals sign would be an entry without a name.
  EXPECT_EQ(text.find("\r\n="), std::string::npos);
}

TEST(GuiItems, VisibilityAtConstruction) {
  ParameterRegistry registry(testing::test_engine());
  for (int32_t id : {10361, 10340, 10343, 10344, 10345, 10346, 10341, 10347, 10348, 10837, 10408}) {
    EXPECT_FALSE(registry.find_parameter(id)->is_visible()) << id;
  }
  for (int32_t id : {10422, 10631, 10632, 10418, 10685, 10684})
    EXPECT_FALSE(registry.find_parameter(id)->is_visible()) << id;
  for (int32_t id : {10371, 10301, 10331, 10622, 10359, 10617, 10836})
    EXPECT_TRUE(registry.find_parameter(id)->is_visible()) << id;
  // Takes in the references from item 10343 up to, but not including, item 10350.
  const auto panel = references_between(registry, registry.index_of_id(10343), registry.index_of_id(10350));
  EXPECT_FALSE(reference_visible(panel, 10865));
  EXPECT_FALSE(reference_visible(panel, 10873));
  EXPECT_TRUE(reference_visible(panel, 10024));
  EXPECT_TRUE(reference_visible(panel, 10033));
  EXPECT_FALSE(reference_visible(panel, 10464));
  EXPECT_FALSE(reference_visible(panel, 10814));
  EXPECT_TRUE(reference_visible(panel, 10034));
  // The menu buttons offer no rows.
  EXPECT_EQ(registry.find_list(10375)->row_count(), 0);
  EXPECT_EQ(registry.find_parameter(10374)->type_code(), kTypePresetMenuButton);
}

TEST(GuiItems, BandCountsShowTheirFirstBandsAndNeverShiftPositions) {
  struct Case {
    int64_t dynamics;
    int64_t multiband2;
    int32_t dynamics_shown;
    int32_t multiband2_shown;
  };
  // The shown counts are held between 0 and 9: 12 bands show all nine, and -3 shows none.
  const Case cases[] = {{4, 9, 4, 9}, {0, 0, 0, 0}, {12, -3, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dynamics);
    OtherLists other;
    other.dynamics_bands = c.dynamics;
    other.multiband2_bands = c.multiband2;
    auto registry = registry_with(other);
    // The total stays 278 for every case, because bands beyond the count are hidden and not left
    // out; positions of later items therefore do not depend on the settings.
    EXPECT_EQ(registry->list_end(3) - registry->list_end(2), 278);
    const auto modules = references_between(*registry, registry->index_of_id(10348), registry->index_of_id(10837));
    for (int32_t b = 0; b < 9; ++b) {
      EXPECT_EQ(reference_visible(modules, 10865 + b), b < c.dynamics_shown) << b;
      EXPECT_EQ(reference_visible(modules, 10806 + b), b < c.multiband2_shown) << b;
      // These nine stay hidden whichever of the two counts is set.
      EXPECT_FALSE(reference_visible(modules, 10464 + b));
    }
    EXPECT_TRUE(reference_visible(modules, 10024));
    EXPECT_FALSE(registry->find_parameter(10827)->is_visible());  // follows the first multiband count
  }
}

TEST(GuiItems, SinglebandPanelVariant) {
  struct Case {
    const char* name;
    bool classic;
    bool second;
    int32_t type;
    int32_t preset;
    int32_t variant;
  };
  // The classic compressor gives variant 1. The second one gives 2 or 3 by its type, Old or New.
  // With both off, a variant chosen before is kept, even though the type is New in that case; with
  // none chosen, the type decides again, here 3.
  const Case cases[] = {
      {"classic on", true, false, 2, 0, 1},
      {"second on, New", false, true, 2, 0, 3},
      {"second on, Old", false, true, 1, 0, 2},
      {"both off, not chosen yet", false, false, 2, 0, 3},
      {"both off, chosen before", false, false, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OtherLists other;
    other.classic_singleband = c.classic;
    other.singleband2 = c.second;
    other.singleband2_type = c.type;
    other.preset_variant = c.preset;
    auto registry = registry_with(other);
    // Reads the variant after construction, so it is what the interface list left there and not
    // the preset put in beforehand.
    EXPECT_EQ(registry->view_state().singleband_panel_variant, c.variant);
    EXPECT_EQ(registry->find_parameter(10352)->is_visible(), c.variant == 1);
    EXPECT_EQ(registry->find_parameter(10619)->is_visible(), c.variant == 1);
    EXPECT_EQ(registry->find_parameter(10451)->is_visible(), c.variant != 1);
    const auto refs = references_between(*registry, registry->index_of_id(10352), registry->index_of_id(10620));
    // Variants 2 and 3 share the panel of item 10451 and differ in which of these two references
    // shows; under variant 1 both are hidden.
    EXPECT_EQ(reference_visible(refs, 10446), c.variant == 2);
    EXPECT_EQ(reference_visible(refs, 10763), c.variant == 3);
  }
}

TEST(GuiItems, WaveformDisplaysFollowTheMainInterval) {
  // The first interval is exactly the limit and still counts as enabled; the second lies just
  // below it. Both survive the trip through six decimals.
  for (float interval : {0.0025f, 0.002f}) {
    SCOPED_TRACE(interval);
    OtherLists other;
    other.main_interval = interval;
    auto registry = registry_with(other);
    const bool enabled = interval >= 0.0025f;
    EXPECT_EQ(registry->find_parameter(10327)->is_enabled(), enabled);
    EXPECT_EQ(registry->find_parameter(10252)->is_enabled(), enabled);
    int32_t output_references = 0;
    // Searches the whole list by position, because each of the references to 10251 has an enabled
    // state of its own.
    for (int32_t p = registry->list_end(2); p < registry->list_end(3); ++p) {
      const Parameter* item = registry->at(p);
      if (item->type_code() == kTypeReference && item->id() == 10251) {
        ++output_references;
        EXPECT_EQ(item->is_enabled(), enabled);
      }
    }
    // Guards the loop above: if no reference were found, its checks would never run and the test
    // would pass empty.
    EXPECT_EQ(output_references, 4);
  }
}

TEST(GuiItems, MessagesStartHiddenWithTheirSwitchChoice) {
  testing::test_engine();
  // An engine of its own, since the test changes its configuration; on the shared engine the
  // change would carry over into other tests.
  auto engine = std::make_unique<AudioEngine>();
  // Set before the registry is built, so that the message can take up the choice at construction.
  engine->configuration.interface_state.no_fm_sync_warning = 1;
  ParameterRegistry registry(*engine);
  auto* sync = dynamic_cast<MessageItem*>(registry.find_parameter(10428));
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->title(), "FM Transmitter Synchronization warning");
  EXPECT_TRUE(sync->dont_show_again());
  EXPECT_FALSE(sync->is_visible());
  EXPECT_FALSE(sync->take_event());
  // Asked a second time to show that the first question did not itself raise an event.
  EXPECT_FALSE(sync->take_event());
  auto* exception = dynamic_cast<MessageItem*>(registry.find_parameter(10648));
  // The length is 954 characters in all and the last one is a space, so trailing blanks belong to
  // the text and must not be trimmed.
  EXPECT_EQ(exception->text().size(), 114u + 840u);
  EXPECT_EQ(exception->text().back(), ' ');
  EXPECT_EQ(dynamic_cast<MessageItem*>(registry.find_parameter(10668))->text().size(), 932u);
  EXPECT_FALSE(dynamic_cast<MessageItem*>(registry.find_parameter(10501))->dont_show_again());
  EXPECT_EQ(dynamic_cast<MessageItem*>(registry.find_parameter(10830))->title(), "Multiband compressor bands");
  // The u with two dots is the single Latin-1 byte FC. The literal is split after it because the
  // letters b and e are hex digits too and would be read as part of the escape.
  EXPECT_EQ(dynamic_cast<MessageItem*>(registry.find_parameter(10432))->title(),
            "Important information about BS412 / Wichtige Informationen \xFC"
            "ber BS412");

  // The title is settled while a registry is built, so the changed edition shows only in a second
  // registry made from the same engine.
  engine->configuration.sound_card_edition = 1;
  ParameterRegistry sound_cards(*engine);
  EXPECT_EQ(dynamic_cast<MessageItem*>(sound_cards.find_parameter(10428))->title(),
            "Sound card synchronization warning");
}

}  // namespace
}  // namespace kalvora
