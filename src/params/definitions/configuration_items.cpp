// Turns configuration rows into registry items.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/definitions/configuration_rows.h"
#include "params/definitions/rds_list_tables.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"
#include "platform/paths.h"

namespace kalvora::configuration_items {

namespace {

constexpr int32_t kPreEmphasisId = 111;
constexpr int32_t kProgrammeTypeId = 117;
constexpr int32_t kFirstAlternativeFrequencyId = 127;
constexpr int32_t kRecentFileBaseId = 9053;
constexpr float kShortestShownInterval = 0.0025f;

CaptionSet caption_set(const Captions& c) {
  if (c.first == nullptr) return CaptionSet();
  if (c.second == nullptr) return CaptionSet(c.first);
  if (c.third == nullptr) return CaptionSet(c.first, c.second);
  return CaptionSet(c.first, c.second, c.third);
}

// Number held by a field; a float read for an integer item is truncated
// toward zero by the caller.
double field_number(const LiveField& f) {
  switch (f.type) {
    case LiveField::kByte:
      return *static_cast<const uint8_t*>(f.pointer);
    case LiveField::kInt:
      return *static_cast<const int32_t*>(f.pointer);
    case LiveField::kUnsigned:
      return *static_cast<const uint32_t*>(f.pointer);
    case LiveField::kFloat:
      return *static_cast<const float*>(f.pointer);
    default:
      return 0.0;
  }
}

int64_t whole_number(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(x), -9.0e18, 9.0e18));
}

double rds_number(const RdsEncoder& rds, RdsValue value, uint32_t slot) {
  switch (value) {
    case RdsValue::kQuadrature:
      return rds.quadrature_mode();
    case RdsValue::kPi:
      return rds.pi_code();
    case RdsValue::kPty:
      return rds.pty();
    case RdsValue::kDynamicPty:
      return rds.dynamic_pty();
    case RdsValue::kRadiotextOn:
      return rds.radiotext_enabled();
    case RdsValue::kWindows1252:
      return rds.decode_windows_1252();
    case RdsValue::kTp:
      return rds.tp_flag();
    case RdsValue::kTa:
      return rds.ta_flag();
    case RdsValue::kMusic:
      return rds.music_flag();
    case RdsValue::kArtificialHead:
      return rds.artificial_head_flag();
    case RdsValue::kCompressed:
      return rds.compressed_flag();
    case RdsValue::kClockTime:
      return rds.clock_time_enabled();
    case RdsValue::kAlternativeFrequency:
      return rds.alternative_frequency(slot);
    default:
      return 0.0;
  }
}

std::string rds_text(const RdsEncoder& rds, RdsValue value) {
  std::string buffer(RdsEncoder::kMaxTextLength, '\0');
  if (value == RdsValue::kPsText) rds.copy_ps_text(buffer.data());
  if (value == RdsValue::kRadiotext) rds.copy_radiotext(buffer.data());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

struct Declaration {
  ParameterRegistry& registry;
  AudioEngine& engine;
  const Row& row;
  LiveField field;  // gives the default
  LiveField bound;  // the field the item is bound to

  double default_number(uint32_t slot = 0) const {
    if (row.rds != RdsValue::kNone) return engine.rds_encoder ? rds_number(*engine.rds_encoder, row.rds, slot) : 0.0;
    if (row.flags & kProcessorCountDefault) return screen_refresh_auto_default(number_of_processors_text().c_str());
    if (field.type != LiveField::kNone) return field_number(field);
    return row.fixed;
  }

  std::string default_text() const {
    if (row.rds != RdsValue::kNone) return engine.rds_encoder ? rds_text(*engine.rds_encoder, row.rds) : std::string();
    if (field.type == LiveField::kText) {
      const char* text = static_cast<const char*>(field.pointer);
      return std::string(text, strnlen(text, field.capacity));
    }
    return {};
  }
};

Parameter& declare_switch(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  auto& item =
      d.registry.emplace<BoolParameter>(position, row.id, d.default_number() != 0.0, (row.flags & kFlagByte) != 0,
                                        row.key, row.section, row.name, caption_set(row.captions));
  if (d.bound.type == LiveField::kByte) item.bind(static_cast<uint8_t*>(d.bound.pointer));
  if (row.flags & kPresetDefaultOn) item.set_preset_default(true);
  return item;
}

Parameter& declare_real(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  const Limits& l = row.limits;
  const float value = static_cast<float>(d.default_number());
  FloatParameter* item = nullptr;
  if (row.kind == Kind::kScaledFloat) {
    item = &d.registry.emplace<ScaledFloatParameter>(position, row.id, static_cast<float>(l.minimum),
                                                     static_cast<float>(l.maximum), static_cast<float>(l.norm), value,
                                                     l.decimals, l.exponent, l.reference, l.factor, row.key,
                                                     row.section, row.name, caption_set(row.captions));
  } else {
    item = &d.registry.emplace<FloatParameter>(
        position, row.id, static_cast<float>(l.minimum), static_cast<float>(l.maximum), static_cast<float>(l.norm),
        value, l.decimals, l.exponent, row.key, row.section, row.name, caption_set(row.captions), l.factor);
  }
  if (d.bound.type == LiveField::kFloat) item->bind(static_cast<float*>(d.bound.pointer));
  return *item;
}

void bind_integer(IntParameter& item, const LiveField& field) {
  if (field.type == LiveField::kInt) item.bind(static_cast<int32_t*>(field.pointer));
  if (field.type == LiveField::kUnsigned) item.bind(static_cast<uint32_t*>(field.pointer));
  if (field.type == LiveField::kFloat) item.bind(static_cast<float*>(field.pointer));
}

Parameter& declare_integer(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  const int64_t value = whole_number(d.default_number());
  IntParameter* item = nullptr;
  if (row.kind == Kind::kHexMask) {
    item = &d.registry.emplace<HexMaskParameter>(position, row.id, row.size, value, row.key, row.section, row.name,
                                                 caption_set(row.captions));
  } else if (row.kind == Kind::kFixedDigits) {
    item = &d.registry.emplace<FixedDigitIntParameter>(position, row.id, row.size, value, row.key, row.section,
                                                       row.name, caption_set(row.captions));
  } else {
    item = &d.registry.emplace<IntParameter>(position, row.id, whole_number(row.limits.minimum),
                                             whole_number(row.limits.maximum), whole_number(row.limits.norm), value,
                                             row.key, row.section, row.name, caption_set(row.captions));
  }
  bind_integer(*item, d.bound);
  return *item;
}

Parameter& declare_choice(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  // No rows of its own: the registry's language table.
  const bool languages = row.rows == nullptr;
  const ListRow* rows = languages ? d.registry.language_table() : row.rows;
  const int32_t count = languages ? d.registry.language_count() : row.row_count;
  auto& item = d.registry.emplace<ListParameter>(position, row.id, rows, (row.flags & kCustomEntry) != 0, count,
                                                 static_cast<int32_t>(row.limits.norm),
                                                 static_cast<int32_t>(whole_number(d.default_number())), row.key,
                                                 row.section, row.name, caption_set(row.captions));
  if (d.bound.type == LiveField::kInt) item.bind(static_cast<int32_t*>(d.bound.pointer));
  if (d.bound.type == LiveField::kByte) item.bind(static_cast<uint8_t*>(d.bound.pointer));
  return item;
}

Parameter& declare_text(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  auto& item = d.registry.emplace<StringParameter>(position, row.id, row.size, d.default_text(), row.key, row.section,
                                                   row.name, caption_set(row.captions));
  // Masked before binding, so no clear text ever reaches the field.
  if (row.flags & kMasked) item.set_masked(true);
  if (d.bound.type == LiveField::kText) item.bind(static_cast<char*>(d.bound.pointer), d.bound.capacity);
  return item;
}

Parameter& declare_display(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  ParameterRegistry& r = d.registry;
  switch (row.kind) {
    case Kind::kWaveform:
      return r.emplace<WaveformDisplay>(position, row.id, SampleHistoryView(), SampleHistoryView(), nullptr,
                                        (row.flags & kFlagByte) != 0, static_cast<float>(row.fixed), 0, 0, row.key,
                                        row.section, row.name);
    case Kind::kOutputWaveform:
      return r.emplace<OutputWaveformDisplay>(position, SampleHistoryView());
    case Kind::kBarMeter:
      // Mode 0 bars show the smallest reading since the last redraw.
      return r.emplace<BarMeterDisplay>(position, row.id, MeterHistoryView(), true, (row.flags & kPercentCaption) != 0,
                                        CaptionSet());
    case Kind::kRfSpectrum:
      return r.emplace<RfSpectrumDisplay>(position, nullptr, std::function<void()>());
    case Kind::kRdsStatus: {
      const RdsEncoder* rds = d.engine.rds_encoder.get();
      return r.emplace<PolledDisplay>(position, row.id, kTypeRdsStatusDisplay, [rds, seen = int32_t{0}]() mutable {
        const int32_t state = rds != nullptr ? rds->remote_control_state() : 0;
        const bool changed = state != seen;
        seen = state;
        return changed;
      });
    }
    default:
      // The BS.412 level histories; the stage's update flags are not bound yet.
      return r.emplace<NewDataDisplay>(position, row.id, kTypeLevelHistoryDisplay, nullptr);
  }
}

Parameter& declare_structure(Declaration& d, int32_t& position) {
  const Row& row = d.row;
  ParameterRegistry& r = d.registry;
  switch (row.kind) {
    case Kind::kGroup:
      return r.emplace<ParameterGroup>(position, row.id, row.size, caption_set(row.captions));
    case Kind::kLabel:
      return r.emplace<ParameterLabel>(position, row.id, row.captions.first, 0, 0, -1, -1);
    case Kind::kSeparator:
      return r.emplace<ParameterSeparator>(position, 0, false, false, 1);
    case Kind::kReference:
      return r.emplace<ParameterReference>(position, row.id, false, false, 0, 0, 0);
    case Kind::kMarker:
      return r.emplace<ScopeMarker>(position, row.id, row.captions.first);
    default:
      return r.emplace<ActionButton>(position, row.id, caption_set(row.captions));
  }
}

void apply_flags(Declaration& d, Parameter& item) {
  const uint32_t flags = d.row.flags;
  if (flags & kHidden) item.hide();
  if (flags & kInvisible) item.set_visible(false);
  if (flags & kAux) item.set_aux_flag();
  if (flags & kNoReset) item.exclude_from_reset();
  if (flags & kNotPersisted) item.set_persisted(false);
  if (flags & kNoValue) item.clear_has_value();
  if (flags & kDeprecated) item.set_deprecated(d.engine.configuration.force_display_deprecated == 0);
  if (flags & kIntervalEnable) {
    const WaveformDisplay* display = d.registry.find_waveform_display(item.id());
    if (display != nullptr) item.set_enabled(display->effective_value() >= kShortestShownInterval);
  }
  if (flags & kRegionalTable) apply_regional_tables(d.registry);
}

void declare_recent_files(ParameterRegistry& registry, AudioEngine& engine, int32_t& position) {
  auto& slots = engine.configuration.recent_files;
  for (int32_t i = 1; i <= EngineConfiguration::kRecentFiles; ++i) {
    char* slot = slots[i - 1];
    const std::string key = registry.format_with_int("PresF%03d", i);
    const std::string name = registry.format_with_int("Recent file %d", i);
    const std::string caption = registry.format_with_int("Recent file %d|%%s", i);
    auto& item = registry.emplace<StringParameter>(position, kRecentFileBaseId + i, 255,
                                                   std::string_view(slot, strnlen(slot, sizeof slots[0])), key,
                                                   "Presets", name, CaptionSet(caption));
    item.bind(slot, sizeof slots[0]);
    item.hide();
    item.set_aux_flag();
    item.exclude_from_reset();
  }
}

void declare_alternative_frequencies(ParameterRegistry& registry, AudioEngine& engine, const Row& row,
                                     int32_t& position) {
  for (int32_t n = 1; n <= RdsEncoder::kAlternativeFrequencySlots; ++n) {
    const std::string name = registry.format_with_int("RDS Alternative frequency %d", n);
    const std::string first = registry.format_with_int("RDS Alt Freq {%d}|%%s", n);
    const std::string second = registry.format_with_int("Alt Freq {%d}|%%s", n);
    const std::string third = registry.format_with_int("AF{%2d}|%%s", n);
    const int32_t value = engine.rds_encoder ? engine.rds_encoder->alternative_frequency(n - 1) : 0;
    auto& item = registry.emplace<ListParameter>(position, kFirstAlternativeFrequencyId + n - 1,
                                                 kEuropeanFrequencyRows.data(), false, kAlternativeFrequencyRows, 512,
                                                 value, row.key, row.section, name, CaptionSet(first, second, third));
    item.exclude_from_reset();
    apply_regional_tables(registry);
  }
}

bool declared_in_this_edition(const Row& row, const EngineConfiguration& configuration) {
  if (row.flags & kSoundCardEdition) return configuration.sound_card_edition != 0;
  if (row.flags & kWinampEdition) return configuration.winamp_edition != 0;
  if (row.flags & kVstEdition) return configuration.winamp_edition == 0 && configuration.vst_edition != 0;
  return true;
}

}  // namespace

void declare_configuration_row(ParameterRegistry& registry, AudioEngine& engine, const Row& row, int32_t& position) {
  if (!declared_in_this_edition(row, engine.configuration)) return;
  if (row.kind == Kind::kRecentFiles) return declare_recent_files(registry, engine, position);
  if (row.kind == Kind::kAlternativeFrequencies)
    return declare_alternative_frequencies(registry, engine, row, position);

  Row printed = row;
  std::string printed_name;
  if (row.flags & kHostNameInName) {
    const char* host = engine.configuration.host_name;
    printed_name = registry.format_with_text(
        row.name, std::string_view(host, strnlen(host, sizeof engine.configuration.host_name)));
    printed.name = printed_name.c_str();
  }
  LiveField field = row.field ? row.field(engine) : LiveField{};
  if (row.flags & kStartWindowTop) field = field_of(registry.view_state().current_page_id);
  if (row.flags & kStartWindowBottom) field = field_of(registry.view_state().current_panel_id);
  Declaration d{registry, engine, printed, field, (row.flags & kDefaultOnly) ? LiveField{} : field};
  Parameter* item = nullptr;
  switch (row.kind) {
    case Kind::kBool:
      item = &declare_switch(d, position);
      break;
    case Kind::kFloat:
    case Kind::kScaledFloat:
      item = &declare_real(d, position);
      break;
    case Kind::kInt:
    case Kind::kHexMask:
    case Kind::kFixedDigits:
      item = &declare_integer(d, position);
      break;
    case Kind::kList:
      item = &declare_choice(d, position);
      break;
    case Kind::kString:
      item = &declare_text(d, position);
      break;
    case Kind::kWaveform:
    case Kind::kOutputWaveform:
    case Kind::kBarMeter:
    case Kind::kRfSpectrum:
    case Kind::kRdsStatus:
    case Kind::kLevelHistory:
      item = &declare_display(d, position);
      break;
    default:
      item = &declare_structure(d, position);
      break;
  }
  apply_flags(d, *item);
}

void apply_regional_tables(ParameterRegistry& registry) {
  const ListParameter* pre_emphasis = registry.find_list(kPreEmphasisId);
  const bool north_american = pre_emphasis != nullptr && pre_emphasis->selected_value() == 1;
  if (ListParameter* pty = registry.find_list(kProgrammeTypeId)) {
    pty->set_item_table(north_american ? kNorthAmericanProgrammeTypeRows.data() : kEuropeanProgrammeTypeRows.data());
  }
  for (int32_t slot = 0; slot < RdsEncoder::kAlternativeFrequencySlots; ++slot) {
    if (ListParameter* af = registry.find_list(kFirstAlternativeFrequencyId + slot)) {
      af->set_item_table(north_american ? kNorthAmericanFrequencyRows.data() : kEuropeanFrequencyRows.data());
    }
  }
}

bool screen_refresh_auto_default(const char* processors) {
  if (processors == nullptr) return true;
  return std::strcmp(processors, "1") == 0 || std::strcmp(processors, "2") == 0;
}

}  // namespace kalvora::configuration_items
