/*
 * Turns tables of `ItemRow` data into registry items, and goes over the same tables again later to
 * renew their attributes and rules. Each public entry ends in `interpret_rows`, which unrolls the
 * band loops and hands every row to `interpret_row`. There a display is built directly from its
 * engine source, while other rows become an `ItemSpec` passed to the `RowInterpreter`. Attributes
 * follow, then the list's rule hook. The interpreter's mode decides whether a pass declares or
 * repeats, and both passes must see the same tables in the same order, because items are matched
 * to rows by running position.
 */
#include "params/definitions/definition_rows.h"
#include "params/definitions/row_interpreter.h"

#include <cassert>
#include <string>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/structure_items.h"

namespace kalvora::definitions {

namespace {

// The texts of one declaration, copied out of the registry's rotating format
// buffers before further formats can overwrite them.
struct RowTexts {
  // `item_spec` hands these strings on by reference into this struct, so it has to outlive the
  // `place` call that reads the description.
  std::string key;
  std::string long_name;
  CaptionSet captions;
};

// A null text gives an empty string. An unformatted text is copied as it stands, so a percent sign
// in it stays literal; only a formatted one is treated as a printf template.
std::string band_text(ParameterRegistry& registry, const char* text, bool formatted, int64_t number) {
  if (text == nullptr) return std::string();
  return formatted ? std::string(registry.format_with_int(text, number)) : std::string(text);
}

// The three format flags count only together with `kPerBand`; without it every text is taken
// literally, whatever the shifts are.
RowTexts row_texts(ParameterRegistry& registry, const ItemRow& row, int32_t b) {
  RowTexts texts;
  const bool per_band = (row.flags & kPerBand) != 0;
  // Key and long name share `name_shift`. With b = 0 and a shift of 1, a "%d" in the key prints 1,
  // while the item's id is still base + 0.
  texts.key = band_text(registry, row.key, per_band && (row.flags & kFormatKey) != 0, b + row.name_shift);
  texts.long_name =
      band_text(registry, row.long_name, per_band && (row.flags & kFormatName) != 0, b + row.name_shift);
  const bool format_captions = per_band && (row.flags & kFormatCaptions) != 0;
  // Captions have a shift of their own, so they can count from 1 while the key counts from 0.
  const int64_t caption_number = b + row.caption_shift;
  const Captions& c = row.captions;
  // The last caption present decides how many variants there are. A third caption with a null
  // second still gives three variants, the middle one empty.
  if (c.third != nullptr) {
    texts.captions = CaptionSet(band_text(registry, c.first, format_captions, caption_number),
                                band_text(registry, c.second, format_captions, caption_number),
                                band_text(registry, c.third, format_captions, caption_number));
  } else if (c.second != nullptr) {
    texts.captions = CaptionSet(band_text(registry, c.first, format_captions, caption_number),
                                band_text(registry, c.second, format_captions, caption_number));
  } else if (c.first != nullptr) {
    texts.captions = CaptionSet(band_text(registry, c.first, format_captions, caption_number));
  }
  return texts;
}

MeterHistoryView no_history() { return MeterHistoryView(); }

// The constant is used both when the row has no field and when the field is of another type, since
// `as<float>()` is null in either case.
float float_start(const ItemRow& row, const FieldRef& field) {
  if (const float* f = field.as<float>()) return *f;
  return static_cast<float>(row.constant);
}

// A float field that stands for a switch reads as on unless it is exactly 0
// (a NaN is on).
bool bool_start(const ItemRow& row, const FieldRef& field) {
  // A `FieldRef` has one type, so at most one of the two field tests applies. Negative zero
  // compares equal to 0 and reads as off.
  if (const uint8_t* b = field.as<uint8_t>()) return *b != 0;
  if (const float* f = field.as<float>()) return !(*f == 0.0f);
  return row.constant != 0.0;
}

// A constant is truncated toward zero: 2.9 starts at 2.
int64_t int_start(const ItemRow& row, const FieldRef& field) {
  if (const int32_t* i = field.as<int32_t>()) return *i;
  return static_cast<int64_t>(row.constant);
}

// Displays never come here, because `interpret_row` builds them separately. Loop rows are consumed
// by `for_each_declared_row` as long as they are paired; a lone `kLoopEnd` would fall into the
// default and be declared as a button.
SpecKind spec_kind(ItemKind kind) {
  switch (kind) {
    case ItemKind::kGroup:
      return SpecKind::kGroup;
    case ItemKind::kLabel:
      return SpecKind::kLabel;
    case ItemKind::kSeparator:
      return SpecKind::kSeparator;
    case ItemKind::kBreak:
      return SpecKind::kBreak;
    case ItemKind::kReference:
      return SpecKind::kReference;
    case ItemKind::kMarker:
      return SpecKind::kMarker;
    case ItemKind::kBool:
      return SpecKind::kBool;
    case ItemKind::kFloat:
      return SpecKind::kFloat;
    case ItemKind::kScaledFloat:
      return SpecKind::kScaledFloat;
    case ItemKind::kTime:
      return SpecKind::kTime;
    case ItemKind::kInt:
      return SpecKind::kInt;
    case ItemKind::kList:
      return SpecKind::kList;
    case ItemKind::kCurve:
      return SpecKind::kCurve;
    case ItemKind::kButton:
    default:
      return SpecKind::kButton;
  }
}

// The interpreter's description of a value or structure row; `t` holds the
// texts the description points into.
ItemSpec item_spec(const ItemRow& row, int32_t id, const RowTexts& t, std::string_view section,
                   const FieldRef& field) {
  ItemSpec s;
  s.kind = spec_kind(row.kind);
  s.id = id;
  s.key = t.key;
  s.section = section;
  s.long_name = t.long_name;
  s.captions = t.captions;
  const Limits& l = row.limits;
  s.minimum = static_cast<float>(l.minimum);
  s.maximum = static_cast<float>(l.maximum);
  s.norm = static_cast<float>(l.norm);
  // Converted from the double and not from the float above, which keeps large limits exact:
  // 16777217 would become 16777216 as a float. Fractions are cut, so a norm of 0.5 gives 0 here.
  s.int_minimum = static_cast<int64_t>(l.minimum);
  s.int_maximum = static_cast<int64_t>(l.maximum);
  s.int_norm = static_cast<int64_t>(l.norm);
  s.decimals = l.decimals;
  s.exponent = l.exponent;
  s.reference = l.reference;
  s.factor = l.factor;
  s.size = row.level;
  s.rows = row.list_rows;
  s.row_count = row.list_count;
  // For a curve the constant is its flag byte, not a start value; for other kinds the flag stays
  // false.
  s.flag = row.kind == ItemKind::kCurve && row.constant != 0.0;
  // All three start values are filled in whatever the kind is. Those that do not match the field's
  // type come from the constant.
  s.start_on = bool_start(row, field);
  s.start_real = float_start(row, field);
  // A list start is narrowed to 32 bits. This can only change a constant, since a bound field is
  // already an `int32_t`: 4294967295 would become -1.
  s.start_integer = row.kind == ItemKind::kList ? static_cast<int32_t>(int_start(row, field)) : int_start(row, field);
  if (row.kind == ItemKind::kLabel || row.kind == ItemKind::kMarker) s.text = t.captions.variants[0];
  // Binds the field only if its type suits the kind. On a mismatch `s.field` keeps its default,
  // and the start value comes from the constant.
  switch (row.kind) {
    case ItemKind::kBool:
      if (uint8_t* p = field.as<uint8_t>()) s.field = {LiveBinding::kByte, p};
      if (float* p = field.as<float>()) s.field = {LiveBinding::kFloat, p};
      break;
    case ItemKind::kFloat:
    case ItemKind::kScaledFloat:
    case ItemKind::kTime:
      if (float* p = field.as<float>()) s.field = {LiveBinding::kFloat, p};
      break;
    case ItemKind::kInt:
    case ItemKind::kList:
      if (int32_t* p = field.as<int32_t>()) s.field = {LiveBinding::kInt, p};
      break;
    case ItemKind::kCurve:
      // A curve row must name an `EqCurve` field: it has no constant to fall back on, as that
      // already carries the flag byte.
      assert(field.as<EqCurve>() != nullptr);
      s.field = {LiveBinding::kCurve, field.as<EqCurve>()};
      break;
    default:
      break;
  }
  return s;
}

// This list's layout numbers of separators, labels and references.
constexpr StructureLayout kRowsLayout{.separator_reserved = -1,
                                      .separator_first = false,
                                      .separator_second = false,
                                      .separator_count = 0,
                                      .label_reserved = 0,
                                      .label_a = 0,
                                      .label_b = 0,
                                      .label_c = 0,
                                      .reference_width = 100,
                                      .reference_height = 50};

// `source` is an empty `FieldRef` when the row has no field, so each `as` call below then passes
// null.
Parameter& declare_display(ParameterRegistry& registry, const ItemRow& row, int32_t id, const FieldRef& source,
                           int32_t& position) {
  const DisplayBinding& d = row.display;
  switch (row.kind) {
    case ItemKind::kLevelMeter:
      return registry.emplace<LevelMeterDisplay>(position, id, d.scale, no_history(), no_history(), false, false,
                                                 d.label);
    case ItemKind::kBarMeter:
      return registry.emplace<BarMeterDisplay>(position, id, no_history(), false, false, CaptionSet());
    case ItemKind::kSpectrum:
      return registry.emplace<SpectrumDisplay>(position, id, source.as<int32_t>(), d.mode != 0);
    case ItemKind::kSignal: {
      // The lookup happens at this moment, so the linked item must already be in the registry. A
      // `link_id` of 0 means no link.
      Parameter* control = row.link_id != 0 ? registry.find_parameter(row.link_id) : nullptr;
      return registry.emplace<SignalDisplay>(position, id, source.as<uint8_t>(), control, nullptr, CaptionSet());
    }
    case ItemKind::kCurveGraph:
      return registry.emplace<PolledDisplay>(position, id, kTypeCurveGraphDisplay, std::function<bool()>());
    case ItemKind::kFmHiss:
      return registry.emplace<NewDataDisplay>(position, id, kTypeFmHissDisplay, source.as<uint8_t>());
    case ItemKind::kPhaseRotator:
      // The row's own id is ignored here and for the azimuth display; both take fixed ids.
      return registry.emplace<NewDataDisplay>(position, kPhaseRotatorDisplayId, kTypePhaseRotatorDisplay,
                                              source.as<uint8_t>());
    case ItemKind::kAzimuth:
    default:
      return registry.emplace<NewDataDisplay>(position, kAzimuthDisplayId, kTypeAzimuthDisplay,
                                              source.as<uint8_t>());
  }
}

// Runs on declaring and on repeating passes. The flags work one way: a row without `kHidden` does
// not unhide an item that something else has hidden.
void apply_attributes(Parameter& item, const ItemRow& row, AudioEngine& engine, bool declaring) {
  const uint32_t f = row.flags;
  if ((f & kHidden) != 0) item.hide();
  if ((f & kNotVisible) != 0) item.set_visible(false);
  if ((f & kNotPersisted) != 0) item.set_persisted(false);
  if ((f & kNotReset) != 0) item.exclude_from_reset();
  // Comes after `kNotVisible` and so decides when a row has both flags. Without taps the item is
  // visible.
  if ((f & kUnlockedOnly) != 0) item.set_visible(engine.taps == nullptr || engine.taps->interface_unlocked != 0);
  // Read anew on each pass, so a repeat picks up a changed setting.
  const bool forced = engine.configuration.force_display_deprecated != 0;
  if ((f & kDeprecatedUnlessForced) != 0) item.set_deprecated(!forced);
  if ((f & kDeprecatedGroupUnlessForced) != 0) item.set_deprecated_state(!forced, true);
  if (declaring && (f & kPresetDefault) != 0) {
    // Only switches and lists take a preset default; on other item types both casts give null and
    // the flag has no effect.
    if (auto* b = dynamic_cast<BoolParameter*>(&item)) b->set_preset_default(row.preset != 0.0);
    if (auto* l = dynamic_cast<ListParameter*>(&item)) l->set_preset_default(static_cast<int32_t>(row.preset));
  }
  if (row.display_factor != 0.0f) {
    if (auto* x = dynamic_cast<FloatParameter*>(&item)) x->set_display_factor(row.display_factor);
  }
}

// One row through the interpreter: declared, or found again by a walk, then
// its attribute statements and its rule.
void interpret_row(RowInterpreter& interpreter, AudioEngine& engine, std::string_view section, const ItemRow& row,
                   int32_t b, RuleHook hook) {
  ParameterRegistry& registry = interpreter.registry();
  const int32_t id = row_id(row, b);
  const bool declaring = !interpreter.repeating();
  Parameter* item = nullptr;
  if (is_display(row.kind)) {
    // The phase rotator and azimuth displays carry ids of their own.
    const bool own_id = row.kind == ItemKind::kPhaseRotator || row.kind == ItemKind::kAzimuth;
    // These two kinds pass -1 because the row's id is not the one their item gets. The field is
    // looked up inside the lambda, hence only if the interpreter runs it.
    item = interpreter.place_built(own_id ? -1 : id, [&](int32_t& position) -> Parameter& {
      const FieldRef source = row.field != nullptr ? row.field(engine, b) : FieldRef();
      return declare_display(registry, row, id, source, position);
    });
  } else if (declaring) {
    // `texts` must stay a named local: the description built from it holds views into its strings.
    const RowTexts texts = row_texts(registry, row, b);
    const FieldRef field = row.field != nullptr ? row.field(engine, b) : FieldRef();
    item = interpreter.place(item_spec(row, id, texts, section, field));
  } else {
    // A repeat needs only kind and id to find the item, so no texts are formatted and no field is
    // resolved.
    ItemSpec found;
    found.kind = spec_kind(row.kind);
    found.id = id;
    item = interpreter.place(found);
  }
  // Without an item, both the attributes and the rule are skipped.
  if (item == nullptr) return;
  apply_attributes(*item, row, engine, declaring);
  // The hook runs last, so a rule can override what the flags have just set, such as visibility.
  if (row.rule != 0 && hook != nullptr) hook(registry, engine, *item, row.rule, b);
}

void interpret_rows(RowInterpreter& interpreter, AudioEngine& engine, std::span<const RowTable> tables,
                    RuleHook hook) {
  // For `loop(0, 2)` around rows A and B the calls are A0 B0 A1 B1 A2 B2. If B has `bands(1, 2)`,
  // B0 is left out and takes no position.
  for_each_declared_row(tables, [&](const RowTable& table, const ItemRow& row, int32_t b) {
    interpret_row(interpreter, engine, table.section, row, b, hook);
  });
}

}  // namespace

const StructureLayout& rows_layout() { return kRowsLayout; }

void declare_rows(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                  std::span<const RowTable> tables, RuleHook hook) {
  RowInterpreter interpreter(registry, position, RowInterpreter::Mode::kDeclare, kRowsLayout);
  interpret_rows(interpreter, engine, tables, hook);
}

// `position` must be where `declare_rows` started for the same tables; otherwise rows and items no
// longer line up.
void repeat_row_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                           std::span<const RowTable> tables, RuleHook hook) {
  RowInterpreter interpreter(registry, position, RowInterpreter::Mode::kRepeat, kRowsLayout);
  interpret_rows(interpreter, engine, tables, hook);
}

// Mode, position and layout are those of the caller's interpreter, so one interpreter can run
// through several lists in turn.
void walk_rows(RowInterpreter& interpreter, AudioEngine& engine, std::span<const RowTable> tables, RuleHook hook) {
  interpret_rows(interpreter, engine, tables, hook);
}

}  // namespace kalvora::definitions
