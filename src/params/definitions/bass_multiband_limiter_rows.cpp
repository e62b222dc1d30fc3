#include "params/definitions/bass_multiband_limiter_rows.h"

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
#include "stage/assertion_log.h"

namespace kalvora::bass_multiband_limiter {

namespace {

CaptionSet row_caption_set(const RowCaptions& c) {
  if (c.third != nullptr) return CaptionSet(c.first, c.second, c.third);
  if (c.second != nullptr) return CaptionSet(c.first, c.second);
  return CaptionSet(c.first != nullptr ? c.first : "");
}

// Field and kind must agree; a mismatch is a fault of a table, found by the
// first registry built.
void check_field(const ItemRow& row, bool ok) {
  if (!ok) throw std::logic_error("definition row " + std::to_string(row.id) + ": live field of another type");
}

}  // namespace

RowDeclarer::RowDeclarer(ParameterRegistry& registry, AudioEngine& engine, int32_t& position, Mode mode)
    : registry_(registry), engine_(engine), position_(position), mode_(mode) {}

bool RowDeclarer::force_deprecated_display() const { return engine_.configuration.force_display_deprecated != 0; }

LiveContext RowDeclarer::context(int32_t band) const {
  return LiveContext{engine_, engine_.settings, multiband_, band < 0 ? 0 : band};
}

void* RowDeclarer::live_field(const ItemRow& row, int32_t band) const {
  if (row.field.locate == nullptr) return nullptr;
  return row.field.locate(context(band));
}

Parameter& RowDeclarer::make(const ItemRow& row, int32_t id, const char* key, const char* name, int32_t band,
                             int32_t number) {
  ParameterRegistry& r = registry_;
  const bool per_band = band >= 0;
  std::string long_name = name;
  // Only band patterns are formats; other names keep their percent signs.
  if (per_band && long_name.find("%d") != std::string::npos) {
    long_name = r.format_with_int(name, number + row.name_shift);
  }
  std::string short_key = key;
  if (per_band && (row.flags & kRowBandKey) != 0) short_key = r.format_with_int(key, number);
  RowCaptions texts = row.captions;
  std::string band_texts[3];
  if (per_band && (row.flags & kRowBandCaptions) != 0) {
    const char** slots[3] = {&texts.first, &texts.second, &texts.third};
    for (int32_t i = 0; i < 3; ++i) {
      if (*slots[i] == nullptr) continue;
      band_texts[i] = r.format_with_int(*slots[i], number + row.caption_shift);
      *slots[i] = band_texts[i].c_str();
    }
  }
  const CaptionSet captions = row_caption_set(texts);
  void* field = live_field(row, band);
  const ValueRange& v = row.range;
  const char* section = row.section != nullptr ? row.section : section_;
  const bool main_switch = (row.flags & kRowMainSwitch) != 0;

  switch (row.kind) {
    case RowKind::kGroup:
      return r.emplace<ParameterGroup>(position_, id, row.level, captions);
    case RowKind::kLabel:
      return r.emplace<ParameterLabel>(position_, id, texts.first, 0, 1, -1, -1);
    case RowKind::kSeparator:
      return r.emplace<ParameterSeparator>(position_, -1, false, true, 1);
    case RowKind::kLayoutBreak:
      return r.emplace<LayoutBreak>(position_);
    case RowKind::kReference:
      return r.emplace<ParameterReference>(position_, id, false, false, 0, 0, 0);
    case RowKind::kActionButton:
      return r.emplace<ActionButton>(position_, id, captions);
    case RowKind::kLevelMeter:
      // The console edition draws no meters; the item keeps its place.
      return r.emplace<LevelMeterDisplay>(position_, id, row.start_value, MeterHistoryView(), MeterHistoryView(),
                                          false, false, "");
    case RowKind::kSpectrumInput:
    case RowKind::kSpectrumOutput:
      return r.emplace<SpectrumDisplay>(position_, id, nullptr, row.kind == RowKind::kSpectrumOutput);
    case RowKind::kPreLimiterEffect:
      return r.emplace<PreLimiterEffectDisplay>(position_, nullptr);
    case RowKind::kBarMeter:
      return r.emplace<BarMeterDisplay>(position_, id, MeterHistoryView(), false, true, CaptionSet());
    case RowKind::kCurveGraph:
      return r.emplace<PolledDisplay>(position_, id, kTypeCurveGraphDisplay, [] { return false; });
    case RowKind::kEqCurve: {
      check_field(row, row.field.type == FieldType::kCurve);
      return r.emplace<EqCurveParameter>(position_, id, (row.flags & kRowCurveFlag) != 0,
                                         static_cast<EqCurve*>(field), 0, short_key, section,
                                         long_name, captions);
    }
    case RowKind::kBool: {
      if (row.field.type == FieldType::kNone) {
        return r.emplace<BoolParameter>(position_, id, row.start_value != 0.0f, main_switch, short_key, section,
                                        long_name, captions);
      }
      if (row.field.type == FieldType::kIntFlag) {
        auto* f = static_cast<int32_t*>(field);
        auto& item = r.emplace<BoolParameter>(position_, id, *f != 0, main_switch, short_key, section, long_name,
                                              captions);
        return item.bind(f);
      }
      check_field(row, row.field.type == FieldType::kByte);
      auto* f = static_cast<uint8_t*>(field);
      auto& item =
          r.emplace<BoolParameter>(position_, id, *f != 0, main_switch, short_key, section, long_name, captions);
      return item.bind(f);
    }
    case RowKind::kFloat:
    case RowKind::kScaledFloat: {
      check_field(row, row.field.type == FieldType::kFloat || row.field.type == FieldType::kNone);
      auto* f = static_cast<float*>(field);
      const float start = f != nullptr ? *f + row.field_offset : row.start_value;
      FloatParameter* item = nullptr;
      if (row.kind == RowKind::kFloat) {
        item = &r.emplace<FloatParameter>(position_, id, v.minimum, v.maximum, v.norm, start, v.decimals, v.exponent,
                                          short_key, section, long_name, captions, v.display);
      } else {
        item = &r.emplace<ScaledFloatParameter>(position_, id, v.minimum, v.maximum, v.norm, start, v.decimals,
                                                v.exponent, v.reference, v.display, short_key, section, long_name,
                                                captions);
      }
      if (f != nullptr) {
        item->bind(f, row.field_offset);
        // The field takes the value in its own form right away.
        if (row.field_offset != 0.0f) *f = start - row.field_offset;
      }
      apply_display_factor(row, *item, band);
      return *item;
    }
    case RowKind::kInt: {
      check_field(row, row.field.type == FieldType::kInt32 || row.field.type == FieldType::kFloat ||
                           row.field.type == FieldType::kNone);
      int64_t start = static_cast<int64_t>(row.start_value);
      if (row.field.type == FieldType::kInt32) start = *static_cast<int32_t*>(field);
      if (row.field.type == FieldType::kFloat) start = truncated_float_value(*static_cast<float*>(field)).value_or(0);
      auto& item = r.emplace<IntParameter>(position_, id, static_cast<int64_t>(v.minimum),
                                           static_cast<int64_t>(v.maximum), static_cast<int64_t>(v.norm), start,
                                           short_key, section, long_name, captions);
      if (row.field.type == FieldType::kInt32) item.bind(static_cast<int32_t*>(field));
      if (row.field.type == FieldType::kFloat) item.bind(static_cast<float*>(field));
      return item;
    }
    case RowKind::kList: {
      check_field(row, row.field.type == FieldType::kInt32);
      auto* f = static_cast<int32_t*>(field);
      auto& item = r.emplace<ListParameter>(position_, id, row.table.rows, false, row.table.count,
                                            static_cast<int32_t>(v.norm), *f, short_key, section, long_name,
                                            captions);
      return item.bind(f);
    }
  }
  throw std::logic_error("definition row of unknown kind");
}

void RowDeclarer::apply_display_factor(const ItemRow& row, FloatParameter& item, int32_t band) const {
  if (row.factor == FactorSource::kItem) {
    const FloatParameter* source = registry_.find_float(row.factor_item + (band >= 0 ? band : 0));
    if (source != nullptr) item.set_display_factor(source->value());
  } else if (row.factor == FactorSource::kComputed) {
    item.set_display_factor(factors_[row.factor_item]);
  }
}

// The item a repeated row stands for: the next position, which must hold the
// row's id and kind.
Parameter* RowDeclarer::item_in_place(const ItemRow& row, int32_t id) {
  if (!in_step_) return nullptr;
  Parameter* item = registry_.at(position_);
  ++position_;
  bool same = item != nullptr && (id < 0 || item->id() == id);
  if (same) {
    switch (row.kind) {
      case RowKind::kBool:
        same = dynamic_cast<BoolParameter*>(item) != nullptr;
        break;
      case RowKind::kFloat:
      case RowKind::kScaledFloat:
        same = dynamic_cast<FloatParameter*>(item) != nullptr;
        break;
      case RowKind::kInt:
        same = dynamic_cast<IntParameter*>(item) != nullptr;
        break;
      case RowKind::kList:
        same = dynamic_cast<ListParameter*>(item) != nullptr;
        break;
      case RowKind::kEqCurve:
        same = dynamic_cast<EqCurveParameter*>(item) != nullptr;
        break;
      default:
        break;
    }
  }
  if (same) return item;
  in_step_ = false;
  const std::string message = "list walk: position " + std::to_string(position_ - 1) + " does not hold item " +
                              std::to_string(id);
  log_assert_failure(false, message.c_str());
  return nullptr;
}

bool RowDeclarer::in_band(const ItemRow& row, int32_t band) {
  return band < 0 || (band >= row.first_band && band <= row.last_band);
}

Parameter* RowDeclarer::declare(const ItemRow& row, int32_t band, int32_t number) {
  const int32_t id = row.id < 0 || band < 0 ? row.id : row.id + band * row.band_step;
  return declare_as(row, id, row.key, band, number);
}

Parameter* RowDeclarer::declare_as(const ItemRow& row, int32_t id, const char* key, int32_t band, int32_t number) {
  Parameter* found = nullptr;
  if (mode_ == Mode::kRepeat) {
    found = item_in_place(row, id);
    if (found == nullptr) return nullptr;
    if (row.kind == RowKind::kFloat || row.kind == RowKind::kScaledFloat) {
      apply_display_factor(row, static_cast<FloatParameter&>(*found), band);
    }
  } else {
    found = &make(row, id, key, row.long_name, band, number);
  }
  Parameter& item = *found;
  if ((row.flags & kRowNotSaved) != 0) item.set_persisted(false);
  if ((row.flags & kRowHidden) != 0) item.set_visible(false);
  if ((row.flags & kRowDeprecated) != 0) item.set_deprecated(!force_deprecated_display());
  if ((row.flags & kRowDeprecatedShown) != 0) item.set_deprecated_state(!force_deprecated_display(), true);
  if (row.after != nullptr) row.after(*this, item, context(band));
  return found;
}

void RowDeclarer::declare(std::span<const ItemRow> rows) {
  for (const ItemRow& row : rows) declare(row);
}

void RowDeclarer::declare_bands(std::span<const ItemRow> rows, int32_t count, int32_t number_offset) {
  for (int32_t b = 0; b < count; ++b) {
    for (const ItemRow& row : rows) {
      if (in_band(row, b)) declare(row, b, b + number_offset);
    }
  }
}

Parameter* RowDeclarer::declare_twin(const TwinRow& row, int32_t twin, int32_t band, int32_t number) {
  int32_t id = row.ids[twin];
  if (id == kNoTwin || !in_band(row.row, band)) return nullptr;
  if (id >= 0 && band >= 0) id += band * row.row.band_step;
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
