#include "params/definitions/definition_rows.h"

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
  std::string key;
  std::string long_name;
  CaptionSet captions;
};

std::string band_text(ParameterRegistry& registry, const char* text, bool formatted, int64_t number) {
  if (text == nullptr) return std::string();
  return formatted ? std::string(registry.format_with_int(text, number)) : std::string(text);
}

RowTexts row_texts(ParameterRegistry& registry, const ItemRow& row, int32_t b) {
  RowTexts texts;
  const bool per_band = (row.flags & kPerBand) != 0;
  texts.key = band_text(registry, row.key, per_band && (row.flags & kFormatKey) != 0, b + row.name_shift);
  texts.long_name =
      band_text(registry, row.long_name, per_band && (row.flags & kFormatName) != 0, b + row.name_shift);
  const bool format_captions = per_band && (row.flags & kFormatCaptions) != 0;
  const int64_t caption_number = b + row.caption_shift;
  const Captions& c = row.captions;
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

float float_start(const ItemRow& row, const FieldRef& field) {
  if (const float* f = field.as<float>()) return *f;
  return static_cast<float>(row.constant);
}

// A float field that stands for a switch reads as on unless it is exactly 0
// (a NaN is on).
bool bool_start(const ItemRow& row, const FieldRef& field) {
  if (const uint8_t* b = field.as<uint8_t>()) return *b != 0;
  if (const float* f = field.as<float>()) return !(*f == 0.0f);
  return row.constant != 0.0;
}

int64_t int_start(const ItemRow& row, const FieldRef& field) {
  if (const int32_t* i = field.as<int32_t>()) return *i;
  return static_cast<int64_t>(row.constant);
}

Parameter& declare_value(ParameterRegistry& registry, const ItemRow& row, int32_t id, const RowTexts& t,
                         std::string_view section, const FieldRef& field, int32_t& position) {
  const Limits& l = row.limits;
  const auto minimum = static_cast<float>(l.minimum);
  const auto maximum = static_cast<float>(l.maximum);
  const auto norm = static_cast<float>(l.norm);
  switch (row.kind) {
    case ItemKind::kBool: {
      auto& item = registry.emplace<BoolParameter>(position, id, bool_start(row, field), false, t.key, section,
                                                   t.long_name, t.captions);
      if (uint8_t* p = field.as<uint8_t>()) item.bind(p);
      if (float* p = field.as<float>()) item.bind(p);
      return item;
    }
    case ItemKind::kFloat: {
      auto& item = registry.emplace<FloatParameter>(position, id, minimum, maximum, norm, float_start(row, field),
                                                    l.decimals, l.exponent, t.key, section, t.long_name, t.captions,
                                                    l.factor);
      if (float* p = field.as<float>()) item.bind(p);
      return item;
    }
    case ItemKind::kScaledFloat: {
      auto& item = registry.emplace<ScaledFloatParameter>(position, id, minimum, maximum, norm,
                                                          float_start(row, field), l.decimals, l.exponent,
                                                          l.reference, l.factor, t.key, section, t.long_name,
                                                          t.captions);
      if (float* p = field.as<float>()) item.bind(p);
      return item;
    }
    case ItemKind::kTime: {
      auto& item = registry.emplace<TimeConstantParameter>(position, id, minimum, maximum, norm,
                                                           float_start(row, field), l.decimals, l.exponent,
                                                           l.reference, l.factor, t.key, section, t.long_name,
                                                           t.captions);
      if (float* p = field.as<float>()) item.bind(p);
      return item;
    }
    case ItemKind::kInt: {
      auto& item = registry.emplace<IntParameter>(position, id, static_cast<int64_t>(l.minimum),
                                                  static_cast<int64_t>(l.maximum), static_cast<int64_t>(l.norm),
                                                  int_start(row, field), t.key, section, t.long_name, t.captions);
      if (int32_t* p = field.as<int32_t>()) item.bind(p);
      return item;
    }
    case ItemKind::kList: {
      auto& item = registry.emplace<ListParameter>(position, id, row.list_rows, false, row.list_count,
                                                   static_cast<int32_t>(l.norm),
                                                   static_cast<int32_t>(int_start(row, field)), t.key, section,
                                                   t.long_name, t.captions);
      if (int32_t* p = field.as<int32_t>()) item.bind(p);
      return item;
    }
    case ItemKind::kCurve:
    default: {
      assert(field.as<EqCurve>() != nullptr);
      return registry.emplace<EqCurveParameter>(position, id, row.constant != 0.0, field.as<EqCurve>(), 0, t.key,
                                                section, t.long_name, t.captions);
    }
  }
}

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
      Parameter* control = row.link_id != 0 ? registry.find_parameter(row.link_id) : nullptr;
      return registry.emplace<SignalDisplay>(position, id, source.as<uint8_t>(), control, nullptr, CaptionSet());
    }
    case ItemKind::kCurveGraph:
      return registry.emplace<PolledDisplay>(position, id, kTypeCurveGraphDisplay, std::function<bool()>());
    case ItemKind::kFmHiss:
      return registry.emplace<NewDataDisplay>(position, id, kTypeFmHissDisplay, source.as<uint8_t>());
    case ItemKind::kPhaseRotator:
      return registry.emplace<NewDataDisplay>(position, kPhaseRotatorDisplayId, kTypePhaseRotatorDisplay,
                                              source.as<uint8_t>());
    case ItemKind::kAzimuth:
    default:
      return registry.emplace<NewDataDisplay>(position, kAzimuthDisplayId, kTypeAzimuthDisplay,
                                              source.as<uint8_t>());
  }
}

Parameter& declare_structure(ParameterRegistry& registry, const ItemRow& row, int32_t id, const RowTexts& t,
                             int32_t& position) {
  switch (row.kind) {
    case ItemKind::kGroup:
      return registry.emplace<ParameterGroup>(position, id, row.level, t.captions);
    case ItemKind::kLabel:
      return registry.emplace<ParameterLabel>(position, id, t.captions.variants[0], 0, 0, 0, 0);
    case ItemKind::kSeparator:
      return registry.emplace<ParameterSeparator>(position, -1, false, false, 0);
    case ItemKind::kBreak:
      return registry.emplace<LayoutBreak>(position);
    case ItemKind::kReference:
      return registry.emplace<ParameterReference>(position, id, false, false, 100, 50, 0);
    case ItemKind::kMarker:
      return registry.emplace<ScopeMarker>(position, id, t.captions.variants[0]);
    case ItemKind::kButton:
    default:
      return registry.emplace<ActionButton>(position, id, t.captions);
  }
}

void apply_attributes(Parameter& item, const ItemRow& row, AudioEngine& engine, bool declaring) {
  const uint32_t f = row.flags;
  if ((f & kHidden) != 0) item.hide();
  if ((f & kNotVisible) != 0) item.set_visible(false);
  if ((f & kNotPersisted) != 0) item.set_persisted(false);
  if ((f & kNotReset) != 0) item.exclude_from_reset();
  if ((f & kUnlockedOnly) != 0) item.set_visible(engine.taps == nullptr || engine.taps->interface_unlocked != 0);
  const bool forced = engine.configuration.force_display_deprecated != 0;
  if ((f & kDeprecatedUnlessForced) != 0) item.set_deprecated(!forced);
  if ((f & kDeprecatedGroupUnlessForced) != 0) item.set_deprecated_state(!forced, true);
  if (declaring && (f & kPresetDefault) != 0) {
    if (auto* b = dynamic_cast<BoolParameter*>(&item)) b->set_preset_default(row.preset != 0.0);
    if (auto* l = dynamic_cast<ListParameter*>(&item)) l->set_preset_default(static_cast<int32_t>(row.preset));
  }
  if (row.display_factor != 0.0f) {
    if (auto* x = dynamic_cast<FloatParameter*>(&item)) x->set_display_factor(row.display_factor);
  }
}

void declare_row(ParameterRegistry& registry, AudioEngine& engine, int32_t& position, std::string_view section,
                 const ItemRow& row, int32_t b, RuleHook hook) {
  const int32_t id = row_id(row, b);
  const RowTexts texts = row_texts(registry, row, b);
  const FieldRef field = row.field != nullptr ? row.field(engine, b) : FieldRef();
  Parameter* item = nullptr;
  if (holds_value(row.kind)) {
    item = &declare_value(registry, row, id, texts, section, field, position);
  } else if (is_display(row.kind)) {
    item = &declare_display(registry, row, id, field, position);
  } else {
    item = &declare_structure(registry, row, id, texts, position);
  }
  apply_attributes(*item, row, engine, true);
  if (row.rule != 0 && hook != nullptr) hook(registry, engine, *item, row.rule, b);
}

}  // namespace

void declare_rows(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                  std::span<const RowTable> tables, RuleHook hook) {
  for_each_declared_row(tables, [&](const RowTable& table, const ItemRow& row, int32_t b) {
    declare_row(registry, engine, position, table.section, row, b, hook);
  });
}

void repeat_row_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                           std::span<const RowTable> tables, RuleHook hook) {
  for_each_declared_row(tables, [&](const RowTable&, const ItemRow& row, int32_t b) {
    Parameter* item = registry.at(position++);
    if (item == nullptr) return;
    apply_attributes(*item, row, engine, false);
    if (row.rule != 0 && hook != nullptr) hook(registry, engine, *item, row.rule, b);
  });
}

}  // namespace kalvora::definitions
