/*
 * Turns rows of constant tables into registry items, or finds those items again when a declared
 * list is walked. Single rows, band loops and twin tables all lead to declare_as, which takes one
 * of three routes: a display built in place, a lookup by repeat, or make, which fills an ItemSpec
 * for the row interpreter. The row's flags and its own statement follow in both modes, so a walk
 * refreshes them. The caller's position is held by reference and handed to the interpreter, so
 * rows must be declared in list order. The section, multiband section and computed factors are
 * read as each row is handled and must be set beforehand.
 */
#include "params/definitions/bass_multiband_limiter_rows.h"

#include "params/definitions/row_interpreter.h"

#include <stdexcept>
#include <string>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/parameter_registry.h"
#include "params/structure_items.h"

namespace kalvora::bass_multiband_limiter {

using definitions::ItemSpec;
using definitions::LiveBinding;
using definitions::RowInterpreter;
using definitions::SpecKind;
using definitions::StructureLayout;

namespace {

// The tests run from the third caption down, so the longest form present wins. With no caption at
// all an empty string is passed in place of null.
CaptionSet row_caption_set(const RowCaptions& c) {
  if (c.third != nullptr) return CaptionSet(c.first, c.second, c.third);
  if (c.second != nullptr) return CaptionSet(c.first, c.second);
  return CaptionSet(c.first != nullptr ? c.first : "");
}

// Field and kind must agree; a mismatch is a fault of a table, found by the
// first registry built.
void check_field(const ItemRow& row, bool ok) {
  // Runs before make reads the field through a cast pointer, so a wrong table entry ends in an
  // exception naming the row and not in a read of the wrong type.
  if (!ok) throw std::logic_error("definition row " + std::to_string(row.id) + ": live field of another type");
}

// This list's layout numbers of separators, labels and references.
constexpr StructureLayout kListLayout{.separator_reserved = -1,
                                      .separator_first = false,
                                      .separator_second = true,
                                      .separator_count = 1,
                                      .label_reserved = 0,
                                      .label_a = 1,
                                      .label_b = -1,
                                      .label_c = -1,
                                      .reference_width = 0,
                                      .reference_height = 0};

}  // namespace

const StructureLayout& RowDeclarer::layout() { return kListLayout; }

RowDeclarer::RowDeclarer(ParameterRegistry& registry, AudioEngine& engine, int32_t& position, Mode mode)
    : registry_(registry),
      engine_(engine),
      position_(position),
      interpreter_(registry, position,
                   mode == Mode::kRepeat ? RowInterpreter::Mode::kRepeat : RowInterpreter::Mode::kDeclare,
                   kListLayout) {}

bool RowDeclarer::force_deprecated_display() const { return engine_.configuration.force_display_deprecated != 0; }

// A band of -1 marks a row outside any band loop and becomes 0, so locators can index with it. The
// section is null until set_multiband is called, so rows whose locators use it need that call
// first.
LiveContext RowDeclarer::context(int32_t band) const {
  return LiveContext{engine_, engine_.settings, multiband_, band < 0 ? 0 : band};
}

// Null means the row has no live field; make then starts a float from start_value.
void* RowDeclarer::live_field(const ItemRow& row, int32_t band) const {
  if (row.field.locate == nullptr) return nullptr;
  return row.field.locate(context(band));
}

// Builds the full spec and places it. The filled texts stay in locals until place returns, because
// the captions point into them.
Parameter* RowDeclarer::make(const ItemRow& row, int32_t id, const char* key, const char* name, int32_t band,
                             int32_t number) {
  ParameterRegistry& r = registry_;
  const bool per_band = band >= 0;
  std::string long_name = name;
  // Only band patterns are formats; other names keep their percent signs.
  if (per_band && long_name.find("%d") != std::string::npos) {
    // With number 3 and name_shift 1 the name shows 4; the shift touches neither the key nor the
    // id.
    long_name = r.format_with_int(name, number + row.name_shift);
  }
  std::string short_key = key;
  // Without kRowBandKey the key is used as written, so every band of the row gets the same one.
  if (per_band && (row.flags & kRowBandKey) != 0) short_key = r.format_with_int(key, number);
  RowCaptions texts = row.captions;
  std::string band_texts[3];
  if (per_band && (row.flags & kRowBandCaptions) != 0) {
    // The slots point into the local copy of the captions, which leaves the constant row
    // unchanged.
    const char** slots[3] = {&texts.first, &texts.second, &texts.third};
    for (int32_t i = 0; i < 3; ++i) {
      if (*slots[i] == nullptr) continue;
      // The string is kept in band_texts, outside the loop, because the caption slot holds only a
      // pointer to its characters.
      band_texts[i] = r.format_with_int(*slots[i], number + row.caption_shift);
      *slots[i] = band_texts[i].c_str();
    }
  }
  const CaptionSet captions = row_caption_set(texts);
  void* field = live_field(row, band);
  const ValueRange& v = row.range;
  const char* section = row.section != nullptr ? row.section : section_;
  const bool main_switch = (row.flags & kRowMainSwitch) != 0;

  ItemSpec spec;
  spec.id = id;
  spec.key = short_key;
  spec.section = section;
  spec.long_name = long_name;
  spec.captions = captions;
  spec.minimum = v.minimum;
  spec.maximum = v.maximum;
  spec.norm = v.norm;
  // The range is stored as float, so integer limits are exact only up to 16,777,216 in magnitude.
  spec.int_minimum = static_cast<int64_t>(v.minimum);
  spec.int_maximum = static_cast<int64_t>(v.maximum);
  spec.int_norm = static_cast<int64_t>(v.norm);
  spec.decimals = v.decimals;
  spec.exponent = v.exponent;
  spec.reference = v.reference;
  spec.factor = v.display;
  // Curve rows replace this value with their own flag further down.
  spec.flag = main_switch;
  switch (row.kind) {
    case RowKind::kGroup:
      spec.kind = SpecKind::kGroup;
      spec.size = row.level;
      break;
    case RowKind::kLabel:
      spec.kind = SpecKind::kLabel;
      spec.text = texts.first;
      break;
    case RowKind::kSeparator:
      spec.kind = SpecKind::kSeparator;
      break;
    case RowKind::kLayoutBreak:
      spec.kind = SpecKind::kBreak;
      break;
    case RowKind::kReference:
      spec.kind = SpecKind::kReference;
      break;
    case RowKind::kActionButton:
      spec.kind = SpecKind::kButton;
      break;
    case RowKind::kEqCurve:
      check_field(row, row.field.type == FieldType::kCurve);
      spec.kind = SpecKind::kCurve;
      spec.flag = (row.flags & kRowCurveFlag) != 0;
      spec.field = {LiveBinding::kCurve, field};
      break;
    case RowKind::kBool:
      spec.kind = SpecKind::kBool;
      // A switch without a field starts from start_value. The two field widths are read apart,
      // since a 4-byte flag read as one byte would miss bits set in the others.
      if (row.field.type == FieldType::kNone) {
        spec.start_on = row.start_value != 0.0f;
      } else if (row.field.type == FieldType::kIntFlag) {
        spec.start_on = *static_cast<int32_t*>(field) != 0;
        spec.field = {LiveBinding::kInt, field};
      } else {
        check_field(row, row.field.type == FieldType::kByte);
        spec.start_on = *static_cast<uint8_t*>(field) != 0;
        spec.field = {LiveBinding::kByte, field};
      }
      break;
    case RowKind::kFloat:
    case RowKind::kScaledFloat: {
      check_field(row, row.field.type == FieldType::kFloat || row.field.type == FieldType::kNone);
      auto* f = static_cast<float*>(field);
      spec.kind = row.kind == RowKind::kFloat ? SpecKind::kFloat : SpecKind::kScaledFloat;
      // A field holding -3 with an offset of 3 starts the item at 0. The offset also goes into the
      // binding, so later transfers can convert in the same way.
      spec.start_real = f != nullptr ? *f + row.field_offset : row.start_value;
      if (f != nullptr) spec.field = {LiveBinding::kFloat, f, 0, row.field_offset};
      break;
    }
    case RowKind::kInt:
      check_field(row, row.field.type == FieldType::kInt32 || row.field.type == FieldType::kFloat ||
                           row.field.type == FieldType::kNone);
      spec.kind = SpecKind::kInt;
      // Only a row without a live field keeps this value; both field types below overwrite it. The
      // cast drops the fraction, so 2.9 gives 2.
      spec.start_integer = static_cast<int64_t>(row.start_value);
      if (row.field.type == FieldType::kInt32) {
        spec.start_integer = *static_cast<int32_t*>(field);
        spec.field = {LiveBinding::kInt, field};
      }
      if (row.field.type == FieldType::kFloat) {
        // When the float yields no integer the item starts at 0. The binding stays a float one,
        // since that is the type in memory.
        spec.start_integer = truncated_float_value(*static_cast<float*>(field)).value_or(0);
        spec.field = {LiveBinding::kFloat, field};
      }
      break;
    case RowKind::kList:
      // Unlike numbers, a list has no fallback start value, so a row without an int field is
      // refused here before the read below.
      check_field(row, row.field.type == FieldType::kInt32);
      spec.kind = SpecKind::kList;
      spec.rows = row.table.rows;
      spec.row_count = row.table.count;
      spec.start_integer = *static_cast<int32_t*>(field);
      spec.field = {LiveBinding::kInt, field};
      break;
    default:
      // Display kinds don't arrive here, because declare_as sends them to make_display first.
      throw std::logic_error("definition row of unknown kind");
  }
  Parameter* item = interpreter_.place(spec);
  // The cast gives null both for a missing item and for one that is not a float, so the steps
  // inside are skipped in either case.
  if (auto* number = dynamic_cast<FloatParameter*>(item)) {
    // The field takes the value in its own form right away.
    if (spec.field.pointer != nullptr && row.field_offset != 0.0f) {
      *static_cast<float*>(spec.field.pointer) = spec.start_real - row.field_offset;
    }
    apply_display_factor(row, *number, band);
  }
  return item;
}

// Must name every kind that make_display builds. A display kind left out would throw in make when
// declared and be looked up as a list in a walk.
bool RowDeclarer::is_display(RowKind kind) {
  return kind == RowKind::kLevelMeter || kind == RowKind::kSpectrumInput || kind == RowKind::kSpectrumOutput ||
         kind == RowKind::kPreLimiterEffect || kind == RowKind::kBarMeter || kind == RowKind::kCurveGraph;
}

Parameter& RowDeclarer::make_display(const ItemRow& row, int32_t id, int32_t& position) {
  ParameterRegistry& r = registry_;
  switch (row.kind) {
    case RowKind::kLevelMeter:
      // The console edition draws no meters; the item keeps its place.
      return r.emplace<LevelMeterDisplay>(position, id, row.start_value, MeterHistoryView(), MeterHistoryView(),
                                          false, false, "");
    case RowKind::kSpectrumInput:
    case RowKind::kSpectrumOutput:
      // Input and output spectra differ only in the last argument.
      return r.emplace<SpectrumDisplay>(position, id, nullptr, row.kind == RowKind::kSpectrumOutput);
    case RowKind::kPreLimiterEffect:
      return r.emplace<PreLimiterEffectDisplay>(position, nullptr);
    case RowKind::kBarMeter:
      return r.emplace<BarMeterDisplay>(position, id, MeterHistoryView(), false, true, CaptionSet());
    case RowKind::kCurveGraph:
    default:
      // The poll callback returns false on each call, so the graph reports no change of its own.
      return r.emplace<PolledDisplay>(position, id, kTypeCurveGraphDisplay, [] { return false; });
  }
}

// Reads the source item's value at this moment, so the source has to be in the registry before the
// row that uses it. If it isn't found, the factor is left as it was.
void RowDeclarer::apply_display_factor(const ItemRow& row, FloatParameter& item, int32_t band) const {
  if (row.factor == FactorSource::kItem) {
    // The source id advances by 1 per band, whatever the row's band_step: factor_item 500 in band
    // 2 reads item 502.
    const FloatParameter* source = registry_.find_float(row.factor_item + (band >= 0 ? band : 0));
    if (source != nullptr) item.set_display_factor(source->value());
  } else if (row.factor == FactorSource::kComputed) {
    // The slot must lie in 0..3; each starts at 1 until set_factor changes it.
    item.set_display_factor(factors_[row.factor_item]);
  }
}

// Both ends are inclusive, and a row outside a band loop (-1) passes.
bool RowDeclarer::in_band(const ItemRow& row, int32_t band) {
  return band < 0 || (band >= row.first_band && band <= row.last_band);
}

Parameter* RowDeclarer::declare(const ItemRow& row, int32_t band, int32_t number) {
  // Base id 200 with band_step 10 gives 230 in band 3. Negative ids, as separators have, are not
  // advanced.
  const int32_t id = row.id < 0 || band < 0 ? row.id : row.id + band * row.band_step;
  return declare_as(row, id, row.key, band, number);
}

Parameter* RowDeclarer::declare_as(const ItemRow& row, int32_t id, const char* key, int32_t band, int32_t number) {
  Parameter* found = nullptr;
  if (is_display(row.kind)) {
    // Displays are sorted out before the mode is looked at, so place_built serves both declaring
    // and walking.
    found = interpreter_.place_built(id, [&](int32_t& position) -> Parameter& { return make_display(row, id, position); });
  } else if (interpreter_.repeating()) {
    found = repeat(row, id, band);
  } else {
    found = make(row, id, key, row.long_name, band, number);
  }
  // In a walk out of step there is no item, so neither the flags nor the statement may run.
  if (found == nullptr) return nullptr;
  Parameter& item = *found;
  if ((row.flags & kRowNotSaved) != 0) item.set_persisted(false);
  if ((row.flags & kRowHidden) != 0) item.set_visible(false);
  // The mark depends on the configuration at this moment, which is why a walk sets it again.
  if ((row.flags & kRowDeprecated) != 0) item.set_deprecated(!force_deprecated_display());
  if ((row.flags & kRowDeprecatedShown) != 0) item.set_deprecated_state(!force_deprecated_display(), true);
  // The row's statement comes last, so it sees the flags applied and can override them.
  if (row.after != nullptr) row.after(*this, item, context(band));
  return found;
}

// A walk finds the row's item at its place and sets its display factor again.
Parameter* RowDeclarer::repeat(const ItemRow& row, int32_t id, int32_t band) {
  // Only id and kind are filled in; texts, ranges and live fields are not read in a walk.
  ItemSpec spec;
  spec.id = id;
  switch (row.kind) {
    case RowKind::kGroup:
      spec.kind = SpecKind::kGroup;
      break;
    case RowKind::kLabel:
      spec.kind = SpecKind::kLabel;
      break;
    case RowKind::kSeparator:
      spec.kind = SpecKind::kSeparator;
      break;
    case RowKind::kLayoutBreak:
      spec.kind = SpecKind::kBreak;
      break;
    case RowKind::kReference:
      spec.kind = SpecKind::kReference;
      break;
    case RowKind::kActionButton:
      spec.kind = SpecKind::kButton;
      break;
    case RowKind::kEqCurve:
      spec.kind = SpecKind::kCurve;
      break;
    case RowKind::kBool:
      spec.kind = SpecKind::kBool;
      break;
    case RowKind::kFloat:
    // Both float kinds are looked up as kFloat, though make declares them as two kinds.
    case RowKind::kScaledFloat:
      spec.kind = SpecKind::kFloat;
      break;
    case RowKind::kInt:
      spec.kind = SpecKind::kInt;
      break;
    default:
      spec.kind = SpecKind::kList;
      break;
  }
  Parameter* item = interpreter_.place(spec);
  const bool number = row.kind == RowKind::kFloat || row.kind == RowKind::kScaledFloat;
  if (row.factor == FactorSource::kNone || !number || item == nullptr) return item;
  // The interpreter checked the kind: a float row's item is a FloatParameter.
  apply_display_factor(row, static_cast<FloatParameter&>(*item), band);
  return item;
}

void RowDeclarer::declare(std::span<const ItemRow> rows) {
  for (const ItemRow& row : rows) declare(row);
}

void RowDeclarer::declare_bands(std::span<const ItemRow> rows, int32_t count, int32_t number_offset) {
  // Bands form the outer loop, so all rows of one band stand together. Ids use b from 0 while
  // texts use the shifted number: with count 9 and offset 1 they run from 1 to 9.
  for (int32_t b = 0; b < count; ++b) {
    for (const ItemRow& row : rows) {
      if (in_band(row, b)) declare(row, b, b + number_offset);
    }
  }
}

Parameter* RowDeclarer::declare_twin(const TwinRow& row, int32_t twin, int32_t band, int32_t number) {
  int32_t id = row.ids[twin];
  // kNoTwin is tested before any arithmetic on the id. Other negative ids, such as -1 of a
  // separator, are still declared.
  if (id == kNoTwin || !in_band(row.row, band)) return nullptr;
  if (id >= 0 && band >= 0) id += band * row.row.band_step;
  // The id already includes the band's advance, so the reference is declared with band -1 and
  // isn't advanced twice.
  if (row.reference_in == twin) return declare_as(reference_row(id), id, "", -1, 0);
  return declare_as(row.row, id, row.keys[twin], band, number);
}

void RowDeclarer::declare_twins(std::span<const TwinRow> rows, int32_t twin) {
  for (const TwinRow& row : rows) declare_twin(row, twin);
}

void RowDeclarer::declare_twin_bands(std::span<const TwinRow> rows, int32_t twin, int32_t count) {
  for (int32_t b = 0; b < count; ++b) {
    for (const TwinRow& row : rows) declare_twin(row, twin, b, b + 1);
  }
}

}  // namespace kalvora::bass_multiband_limiter
