// Turns interface rows into registry items.

#include <algorithm>
#include <string>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/gui_item_rows.h"
#include "params/display_items.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/structure_items.h"

namespace kalvora::gui_items {

namespace {

// Builds the interface's registry items from data rows, and later walks the same list again to
// refresh them in place. declare_gui_row handles the variant choice, band loops and reference runs
// itself and passes other kinds to declare_item, then applies visibility and interval rules.
// repeat_gui_row mirrors those steps on existing items, matched by position. Both share a
// WalkState holding the band counts and the registry's view state holding the panel variant, so
// the rows that set these must precede the rows that depend on them. declare_message builds
// message items separately and uses neither.
constexpr int32_t kBandLoopLength = 9;
constexpr int32_t kMainWaveformId = 2612;
constexpr float kShortestInterval = 0.0025f;
constexpr int32_t kClassicSinglebandId = 281;
constexpr int32_t kSingleband2Id = 549;
constexpr int32_t kSingleband2TypeId = 3699;
constexpr int32_t kSingleband2TypeNew = 2;
constexpr int32_t kFmPanelSwitchId = 10689;

// A second caption counts only when the first is present; with caption null, caption2 is ignored
// and the set is empty.
CaptionSet captions_of(const Row& row) {
  if (row.caption == nullptr) return CaptionSet();
  if (row.caption2 == nullptr) return CaptionSet(row.caption);
  return CaptionSet(row.caption, row.caption2);
}

// Applies a row's visibility rule; kAsBuilt leaves the item as constructed.
void apply_shown(ParameterRegistry& registry, const WalkState& walk, Shown shown, Parameter& item) {
  const ParameterRegistry::ViewState& view = registry.view_state();
  const int32_t variant = view.singleband_panel_variant;
  switch (shown) {
    // On a repeated walk this leaves whatever visibility the item has by then, which need not be
    // the one it was built with.
    case Shown::kAsBuilt:
      return;
    case Shown::kHidden:
      item.hide();
      return;
    case Shown::kInvisible:
      item.set_visible(false);
      return;
    case Shown::kMultiband:
      item.set_visible(walk.multiband);
      return;
    case Shown::kNotMultiband:
      item.set_visible(!walk.multiband);
      return;
    case Shown::kBarOrMeters:
      item.set_visible(view.vertical_bar_meter_shown || !view.vertical_level_meters_hidden);
      return;
    case Shown::kMeters:
      item.set_visible(!view.vertical_level_meters_hidden);
      return;
    case Shown::kBar:
      item.set_visible(view.vertical_bar_meter_shown);
      return;
    // The variant cases compare with the value stored by the latest kSinglebandChoice row, so that
    // row has to come before the panels it governs.
    case Shown::kVariant1:
      item.set_visible(variant == 1);
      return;
    case Shown::kVariant2Or3:
      item.set_visible(variant == 2 || variant == 3);
      return;
    case Shown::kVariant2:
      item.set_visible(variant == 2);
      return;
    case Shown::kVariant3:
      item.set_visible(variant == 3);
      return;
    // A reference is built with the id of the item it shows, so its own id finds the target. An id
    // that finds nothing leaves the reference invisible.
    case Shown::kTargetShown: {
      const Parameter* target = registry.find_parameter(item.id());
      item.set_visible(target != nullptr && target->is_shown());
      return;
    }
    // Reads the switch's plain value, unlike switch_on, which also requires the item to be
    // enabled. The switch must already be registered, or the panel stays invisible.
    case Shown::kFmPanel: {
      const BoolParameter* panel = registry.find_bool(kFmPanelSwitchId);
      item.set_visible(panel != nullptr && panel->value());
      return;
    }
  }
}

Parameter& add_reference(ParameterRegistry& registry, int32_t id, int32_t& position) {
  return registry.emplace<ParameterReference>(position, id, false, false, 0, 0, 0);
}

// An id with no bool item counts as off, as does a switch that is on but disabled.
bool switch_on(const ParameterRegistry& registry, int32_t id) {
  const BoolParameter* item = registry.find_bool(id);
  return item != nullptr && item->is_enabled_and_on();
}

}  // namespace

void choose_singleband_variant(ParameterRegistry& registry) {
  // A reference into the registry's view state: the choice outlives this call, and apply_shown
  // reads it for later rows.
  int32_t& variant = registry.view_state().singleband_panel_variant;
  const bool classic = switch_on(registry, kClassicSinglebandId);
  const bool second = switch_on(registry, kSingleband2Id);
  // With both compressors off, the last panel shown stays.
  if (!classic && !second && variant != 0) return;
  // The classic compressor wins when both are on, so the second one's type is not looked up.
  if (classic) {
    variant = 1;
    return;
  }
  // Reached with the second compressor on, or with both off while variant is still 0. Type 2 gives
  // variant 3; another type, or no such list item, gives 2.
  const ListParameter* type = registry.find_list(kSingleband2TypeId);
  variant = type != nullptr && type->selected_value() == kSingleband2TypeNew ? 3 : 2;
}

namespace {

void read_band_counts(ParameterRegistry& registry, WalkState& walk) {
  // The order matches BandCount, whose value indexes band_counts in the band loops.
  constexpr int32_t kCountIds[3] = {10569, 10482, 10805};
  for (int32_t k = 0; k < 3; ++k) {
    const IntParameter* item = registry.find_int(kCountIds[k]);
    // A missing item counts as 0 bands. The clamp keeps each count within the nine references of a
    // loop.
    walk.band_counts[k] = clamped_band_count(item != nullptr ? item->value() : 0);
  }
  // The old compressor's panel needs the count itself at 0; a negative count
  // shows no band but does not bring the old panel back.
  const IntParameter* multiband = registry.find_int(kCountIds[1]);
  // Tests the raw value, not the clamped one: -1 gives a count of 0 but multiband false, while 0
  // or a missing item gives true.
  walk.multiband = multiband == nullptr || multiband->value() == 0;
}

void set_enabled_by_interval(ParameterRegistry& registry, int32_t source, Parameter& item) {
  const WaveformDisplay* display = registry.find_waveform_display(source);
  // Without a display the item keeps its current enabled state. An interval of 0.002 disables it,
  // 0.01 enables it.
  if (display != nullptr) item.set_enabled(display->effective_value() >= kShortestInterval);
}

Parameter* declare_item(ParameterRegistry& registry, const Row& row, WalkState& walk, int32_t& position) {
  ParameterRegistry& r = registry;
  switch (row.kind) {
    case Kind::kGroup:
      return &r.emplace<ParameterGroup>(position, row.id, 0, captions_of(row));
    case Kind::kSeparator:
      return &r.emplace<ParameterSeparator>(position, 0, false, false, 1);
    case Kind::kLabel:
      return &r.emplace<ParameterLabel>(position, row.id, row.caption, 0, 1, row.group_a, row.group_b);
    case Kind::kMenuButton: {
      // An area of 0 or more selects the registry's own rows; the default of -1 falls back to the
      // row's static table.
      const ListRow* rows = row.area >= 0 ? r.view_state().menu_button_rows[row.area].data() : row.rows;
      return &r.emplace<MenuButton>(position, row.id, rows, 0, row.name, captions_of(row));
    }
    case Kind::kPresetMenuButton:
      // The area is used as an index without a fallback here, so rows of this kind must set it to
      // a valid one.
      return &r.emplace<PresetMenuButton>(position, 0, r.view_state().menu_button_rows[row.area].data(), 0, row.name,
                                          captions_of(row));
    case Kind::kReference:
      return &add_reference(r, row.id, position);
    case Kind::kBandCountItem: {
      auto& item = r.emplace<IntParameter>(position, row.id, 0, 0, 0, 0, "", "Common", "", CaptionSet(""));
      item.set_persisted(false);
      // Runs after the emplace so that the lookup of the multiband count can find the item just
      // added.
      read_band_counts(r, walk);
      // Null tells declare_gui_row to stop, so the row's visibility and interval settings are not
      // applied when the item is declared.
      return nullptr;
    }
    case Kind::kLevelMeter: {
      auto& meter = r.emplace<LevelMeterDisplay>(position, row.id, row.value_a, MeterHistoryView(), MeterHistoryView(),
                                                 false, true, row.name);
      meter.set_meter_mode(row.mode);
      return &meter;
    }
    case Kind::kBarMeter:
      // The row flag is passed inverted: a true flag in the table reaches the constructor as
      // false.
      return &r.emplace<BarMeterDisplay>(position, row.id, MeterHistoryView(), !row.flag, false, CaptionSet());
    case Kind::kMeterScale:
      return &r.emplace<MeterScale>(position, row.id, row.value_a, row.value_b, row.flag, CaptionSet());
    case Kind::kWaveform:
      return &r.emplace<WaveformDisplay>(position, row.id, SampleHistoryView(), SampleHistoryView(),
                                         r.find_waveform_display(kMainWaveformId), false, 0.025f, 0, 0, "", "Common",
                                         "");
    case Kind::kPanelSpacer:
      return &r.emplace<PanelSpacer>(position, row.id);
    case Kind::kSwitch: {
      auto& item = r.emplace<BoolParameter>(position, row.id, false, false, "", "Common", "", CaptionSet());
      item.set_persisted(false);
      return &item;
    }
    case Kind::kNumberText:
      return &r.emplace<NumberTextItem>(position, captions_of(row));
    case Kind::kPlainText:
      return &r.emplace<PlainTextItem>(position, row.id, captions_of(row));
    case Kind::kRangeText:
      return &r.emplace<RangeTextItem>(position, captions_of(row));
    case Kind::kNameText:
      return &r.emplace<NameTextItem>(position, captions_of(row));
    case Kind::kStatusText:
      return &r.emplace<StatusTextItem>(position, row.id, captions_of(row), false);
    default:
      return nullptr;
  }
}

}  // namespace

int32_t clamped_band_count(int64_t value) {
  // Takes 64 bits so that a large value is clamped before it is narrowed: 12 becomes 9 and -3
  // becomes 0.
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kBandLoopLength));
}

void declare_gui_row(ParameterRegistry& registry, AudioEngine&, const Row& row, WalkState& walk, int32_t& position) {
  switch (row.kind) {
    case Kind::kSinglebandChoice:
      choose_singleband_variant(registry);
      return;
    case Kind::kBandLoop: {
      const int32_t visible = walk.band_counts[static_cast<int32_t>(row.band)];
      // All nine references are added whatever the count, which keeps later positions fixed. With
      // a count of 3, id to id + 2 are visible and the other six are not.
      for (int32_t i = 0; i < kBandLoopLength; ++i)
        add_reference(registry, row.id + i, position).set_visible(i < visible);
      return;
    }
    case Kind::kReferenceRun:
      for (int32_t i = 0; i < row.count; ++i) {
        apply_shown(registry, walk, row.shown, add_reference(registry, row.id + i, position));
      }
      return;
    default:
      break;
  }
  Parameter* item = declare_item(registry, row, walk, position);
  if (item == nullptr) return;
  apply_shown(registry, walk, row.shown, *item);
  if (row.interval_source != 0) set_enabled_by_interval(registry, row.interval_source, *item);
}

namespace {

// Kinds whose item carries the row's id (the text items and the preset
// button carry their own).
bool carries_row_id(Kind kind) {
  // These kinds are built without row.id, so item_in_place can only check that some item stands at
  // their position.
  return kind != Kind::kSeparator && kind != Kind::kPresetMenuButton && kind != Kind::kNumberText &&
         kind != Kind::kRangeText && kind != Kind::kNameText;
}

Parameter* item_in_place(ParameterRegistry& registry, const Row& row, int32_t id, int32_t& position) {
  Parameter* item = registry.at(position);
  if (item == nullptr || (carries_row_id(row.kind) && item->id() != id)) return nullptr;
  // The position moves on only after a match, so on failure it still points at the mismatched
  // item.
  ++position;
  return item;
}

}  // namespace

bool repeat_gui_row(ParameterRegistry& registry, const Row& row, WalkState& walk, int32_t& position) {
  switch (row.kind) {
    case Kind::kSinglebandChoice:
      choose_singleband_variant(registry);
      return true;
    case Kind::kBandLoop: {
      const int32_t visible = walk.band_counts[static_cast<int32_t>(row.band)];
      // Must step through as many items as the declaring loop added, or the rows after it would be
      // matched against the wrong positions.
      for (int32_t i = 0; i < kBandLoopLength; ++i) {
        Parameter* item = item_in_place(registry, row, row.id + i, position);
        if (item == nullptr) return false;
        item->set_visible(i < visible);
      }
      return true;
    }
    case Kind::kReferenceRun:
      for (int32_t i = 0; i < row.count; ++i) {
        Parameter* item = item_in_place(registry, row, row.id + i, position);
        if (item == nullptr) return false;
        apply_shown(registry, walk, row.shown, *item);
      }
      return true;
    default:
      break;
  }
  Parameter* item = item_in_place(registry, row, row.id, position);
  if (item == nullptr) return false;
  if (row.kind == Kind::kBandCountItem || row.kind == Kind::kSwitch) item->set_persisted(false);
  // Refreshes the counts before the following rows use them, as the declaring walk does.
  if (row.kind == Kind::kBandCountItem) read_band_counts(registry, walk);
  apply_shown(registry, walk, row.shown, *item);
  if (row.interval_source != 0) set_enabled_by_interval(registry, row.interval_source, *item);
  return true;
}

void declare_message(ParameterRegistry& registry, AudioEngine& engine, const MessageRow& row, int32_t& position) {
  const bool sound_cards = engine.configuration.sound_card_edition != 0;
  // A skipped message adds no item. Edition 1 is dropped when the sound-card edition is set,
  // edition 2 when it is not, and 0 passes both tests.
  if ((row.edition == 1 && sound_cards) || (row.edition == 2 && !sound_cards)) return;
  bool choice = false;
  if (row.switch_field != nullptr) {
    const configuration_items::LiveField field = row.switch_field(engine);
    // The type test comes first, so the pointer is read as a byte only for byte fields. Other
    // types, or a row without a switch field, leave the choice false.
    choice = field.type == configuration_items::LiveField::kByte && *static_cast<const uint8_t*>(field.pointer) != 0;
  }
  std::string text(row.text);
  // The count must not be negative, since the cast would turn it into a huge size. A value of 3
  // adds three spaces after the text.
  text.append(static_cast<size_t>(row.trailing_spaces), ' ');
  // The item hides itself as it is built.
  registry.emplace<MessageItem>(position, row.id, choice, row.dont_show, row.confirm, row.width, row.height, row.title,
                                text, row.info);
}

}  // namespace kalvora::gui_items
