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
#include "params/definitions/row_interpreter.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"
#include "platform/paths.h"

namespace kalvora::configuration_items {

using definitions::ItemSpec;
using definitions::LiveBinding;
using definitions::RowInterpreter;
using definitions::SpecKind;
using definitions::StructureLayout;

namespace {

// These ids must agree with the rows of the configuration table, because apply_regional_tables
// finds the lists by them.
constexpr int32_t kPreEmphasisId = 111;
constexpr int32_t kProgrammeTypeId = 117;
// Id of slot 0; later slots follow without gaps, and both the declaration and the regional switch
// count on that.
constexpr int32_t kFirstAlternativeFrequencyId = 127;
// Files are numbered from 1, so the first one has id 9054.
constexpr int32_t kRecentFileBaseId = 9053;
constexpr float kShortestShownInterval = 0.0025f;

// Stops at the first null, so a third caption without a second is dropped.
CaptionSet caption_set(const Captions& c) {
  if (c.first == nullptr) return CaptionSet();
  if (c.second == nullptr) return CaptionSet(c.first);
  if (c.third == nullptr) return CaptionSet(c.first, c.second);
  return CaptionSet(c.first, c.second, c.third);
}

// Number held by a field; a float read for an integer item is truncated
// toward zero by the caller.
double field_number(const LiveField& f) {
  // Each of these types fits a double exactly, 32-bit integers included, so one return type serves
  // them all. Text and empty fields give 0.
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

// Converting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and the
// rest is clamped to 9.0e18 either way, just inside the 64-bit range. The fraction is cut toward
// zero: -2.7 gives -2.
int64_t whole_number(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(x), -9.0e18, 9.0e18));
}

// Flags come back as numbers, so one default path serves switches, integers and lists. The slot,
// counted from 0, matters only for alternative frequencies; text values fall through to 0.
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
  // The buffer has the encoder's maximum length and starts as zeros, and is cut at the first zero
  // afterwards. A value that is neither of the two texts leaves it empty.
  std::string buffer(RdsEncoder::kMaxTextLength, '\0');
  if (value == RdsValue::kPsText) rds.copy_ps_text(buffer.data());
  if (value == RdsValue::kRadiotext) rds.copy_radiotext(buffer.data());
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Everything needed while one row is declared. It holds references, so it must not outlive the
// call that made it. The two fields differ only for default-only rows, where the default is read
// from a field but nothing is bound.
struct Declaration {
  ParameterRegistry& registry;
  AudioEngine& engine;
  RowInterpreter& interpreter;
  const Row& row;
  LiveField field;  // gives the default
  LiveField bound;  // the field the item is bound to

  // The first source that applies wins: encoder, processor count, live field, then the fixed
  // number. An RDS row without an encoder gives 0 and does not fall back to the fixed number.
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
      // The length is bounded by the field's capacity, so a text that fills it without a
      // terminating zero is still read correctly.
      return std::string(text, strnlen(text, field.capacity));
    }
    return {};
  }
};

// The interpreter's description of the row's value item; `d` holds what it
// points into.
ItemSpec value_spec(const Declaration& d, SpecKind kind) {
  // Fills only what all value items share; the start value, limits and binding are left to the
  // callers.
  const Row& row = d.row;
  ItemSpec s;
  s.kind = kind;
  s.id = row.id;
  s.key = row.key;
  s.section = row.section;
  s.long_name = row.name;
  s.captions = caption_set(row.captions);
  return s;
}

Parameter* declare_switch(Declaration& d) {
  const Row& row = d.row;
  ItemSpec s = value_spec(d, SpecKind::kBool);
  s.start_on = d.default_number() != 0.0;
  s.flag = (row.flags & kFlagByte) != 0;
  // Only a byte field is bound. A field of another type still supplies the default through
  // default_number.
  if (d.bound.type == LiveField::kByte) s.field = {LiveBinding::kByte, d.bound.pointer};
  Parameter* item = d.interpreter.place(s);
  // The cast relies on place having been asked for a kBool item. A walk out of step returns null,
  // hence the test first.
  if (item != nullptr && (row.flags & kPresetDefaultOn)) static_cast<BoolParameter*>(item)->set_preset_default(true);
  return item;
}

Parameter* declare_real(Declaration& d) {
  const Row& row = d.row;
  const Limits& l = row.limits;
  ItemSpec s = value_spec(d, row.kind == Kind::kScaledFloat ? SpecKind::kScaledFloat : SpecKind::kFloat);
  s.minimum = static_cast<float>(l.minimum);
  s.maximum = static_cast<float>(l.maximum);
  s.norm = static_cast<float>(l.norm);
  s.start_real = static_cast<float>(d.default_number());
  s.decimals = l.decimals;
  s.exponent = l.exponent;
  s.reference = l.reference;
  s.factor = l.factor;
  // As with switches, a field of another type gives the start value but no binding.
  if (d.bound.type == LiveField::kFloat) s.field = {LiveBinding::kFloat, d.bound.pointer};
  return d.interpreter.place(s);
}

// A byte or text field yields an empty binding, so an integer item can take its default from a
// byte without being tied to it.
LiveBinding integer_binding(const LiveField& field) {
  if (field.type == LiveField::kInt) return {LiveBinding::kInt, field.pointer};
  if (field.type == LiveField::kUnsigned) return {LiveBinding::kUnsigned, field.pointer};
  if (field.type == LiveField::kFloat) return {LiveBinding::kFloat, field.pointer};
  return {};
}

Parameter* declare_integer(Declaration& d) {
  const Row& row = d.row;
  // Three kinds share this path and differ only in the kind handed on; anything but a mask or
  // fixed digits is a plain integer.
  SpecKind kind = SpecKind::kInt;
  if (row.kind == Kind::kHexMask) kind = SpecKind::kHexMask;
  if (row.kind == Kind::kFixedDigits) kind = SpecKind::kFixedDigits;
  ItemSpec s = value_spec(d, kind);
  s.size = row.size;
  s.int_minimum = whole_number(row.limits.minimum);
  s.int_maximum = whole_number(row.limits.maximum);
  s.int_norm = whole_number(row.limits.norm);
  // A float field holding 3.9 starts the item at 3.
  s.start_integer = whole_number(d.default_number());
  s.field = integer_binding(d.bound);
  return d.interpreter.place(s);
}

Parameter* declare_choice(Declaration& d) {
  const Row& row = d.row;
  // No rows of its own: the registry's language table.
  const bool languages = row.rows == nullptr;
  ItemSpec s = value_spec(d, SpecKind::kList);
  // Table and count must come from the same source, so both follow the one test above.
  s.rows = languages ? d.registry.language_table() : row.rows;
  s.row_count = languages ? d.registry.language_count() : row.row_count;
  s.custom_entry = (row.flags & kCustomEntry) != 0;
  s.int_norm = static_cast<int32_t>(row.limits.norm);
  // Goes through whole_number first, so NaN is already 0 before the value is narrowed to 32 bits.
  s.start_integer = static_cast<int32_t>(whole_number(d.default_number()));
  if (d.bound.type == LiveField::kInt) s.field = {LiveBinding::kInt, d.bound.pointer};
  if (d.bound.type == LiveField::kByte) s.field = {LiveBinding::kByte, d.bound.pointer};
  return d.interpreter.place(s);
}

Parameter* declare_text(Declaration& d) {
  const Row& row = d.row;
  ItemSpec s = value_spec(d, SpecKind::kString);
  // Kept in a local because the spec refers to its characters until place returns. A walk finds an
  // existing item, so the default isn't read again.
  const std::string start = d.interpreter.repeating() ? std::string() : d.default_text();
  s.size = row.size;
  s.text = start;
  s.masked = (row.flags & kMasked) != 0;
  // Text is the one binding that carries a capacity, as the pointer alone doesn't tell how long a
  // text may be.
  if (d.bound.type == LiveField::kText) s.field = {LiveBinding::kText, d.bound.pointer, d.bound.capacity};
  return d.interpreter.place(s);
}

// Called back by the interpreter with the position to build at. The displays start with empty
// history views and null sources, so they have no data from here.
Parameter& build_display(Declaration& d, int32_t& position) {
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
      // The lambda keeps the raw encoder pointer, so the encoder must outlive the display. It also
      // keeps the last state seen, starting at 0: polled states 0, 2, 2, 0 report no, yes, no,
      // yes. Without an encoder the state stays 0 and no change is reported.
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

Parameter* declare_display(Declaration& d) {
  // The output waveform and the RF spectrum carry ids of their own.
  const bool own_id = d.row.kind == Kind::kOutputWaveform || d.row.kind == Kind::kRfSpectrum;
  // The builder captures the declaration by reference, so it may only run during this call.
  return d.interpreter.place_built(own_id ? -1 : d.row.id,
                                   [&d](int32_t& position) -> Parameter& { return build_display(d, position); });
}

// Structure items have no live field or default; the spec carries an id, captions and, for some
// kinds, a size or text.
Parameter* declare_structure(Declaration& d) {
  const Row& row = d.row;
  ItemSpec s;
  s.id = row.id;
  s.captions = caption_set(row.captions);
  switch (row.kind) {
    case Kind::kGroup:
      s.kind = SpecKind::kGroup;
      s.size = row.size;
      break;
    case Kind::kLabel:
      s.kind = SpecKind::kLabel;
      s.text = row.captions.first;
      break;
    case Kind::kSeparator:
      s.kind = SpecKind::kSeparator;
      break;
    case Kind::kReference:
      s.kind = SpecKind::kReference;
      break;
    case Kind::kMarker:
      s.kind = SpecKind::kMarker;
      s.text = row.captions.first;
      break;
    // Any kind not named here or in the caller's switch becomes a button, so a new kind needs a
    // case of its own.
    default:
      s.kind = SpecKind::kButton;
      break;
  }
  return d.interpreter.place(s);
}

// Runs after the item is placed, in a walk as well. The tests are independent, so one row may
// combine several flags.
void apply_flags(Declaration& d, Parameter& item) {
  const uint32_t flags = d.row.flags;
  if (flags & kHidden) item.hide();
  if (flags & kInvisible) item.set_visible(false);
  if (flags & kAux) item.set_aux_flag();
  if (flags & kNoReset) item.exclude_from_reset();
  if (flags & kNotPersisted) item.set_persisted(false);
  if (flags & kNoValue) item.clear_has_value();
  // The item is marked only while the configuration doesn't force deprecated items to be shown.
  if (flags & kDeprecated) item.set_deprecated(d.engine.configuration.force_display_deprecated == 0);
  if (flags & kIntervalEnable) {
    // Looks for a waveform display under the item's own id. If there is one, the item is enabled
    // from an interval of 0.0025 upward; otherwise its state is left alone.
    const WaveformDisplay* display = d.registry.find_waveform_display(item.id());
    if (display != nullptr) item.set_enabled(display->effective_value() >= kShortestShownInterval);
  }
  // Comes after the item exists, so the new item itself can be found and given its table.
  if (flags & kRegionalTable) apply_regional_tables(d.registry);
}

// One row stands for the whole series of files. Each item is bound straight to its slot in the
// configuration; file 1 uses slot 0, id 9054 and key PresF001.
void declare_recent_files(RowInterpreter& interpreter, AudioEngine& engine) {
  ParameterRegistry& registry = interpreter.registry();
  auto& slots = engine.configuration.recent_files;
  for (int32_t i = 1; i <= EngineConfiguration::kRecentFiles; ++i) {
    char* slot = slots[i - 1];
    const std::string key = registry.format_with_int("PresF%03d", i);
    const std::string name = registry.format_with_int("Recent file %d", i);
    // The doubled percent sign survives the number formatting as %s, which leaves a place for the
    // value in the caption.
    const std::string caption = registry.format_with_int("Recent file %d|%%s", i);
    ItemSpec s;
    s.kind = SpecKind::kString;
    s.id = kRecentFileBaseId + i;
    s.key = key;
    s.section = "Presets";
    s.long_name = name;
    s.captions = CaptionSet(caption);
    s.size = 255;
    // The slot is a fixed array, so the length is bounded by its size and not only by a
    // terminating zero.
    s.text = std::string_view(slot, strnlen(slot, sizeof slots[0]));
    s.field = {LiveBinding::kText, slot, sizeof slots[0]};
    Parameter* item = interpreter.place(s);
    // Null means the walk has lost step, so the whole series ends here and the remaining slots are
    // not tried.
    if (item == nullptr) return;
    item->hide();
    item->set_aux_flag();
    item->exclude_from_reset();
  }
}

// One row stands for all slots. The number n counts from 1 for the texts, while ids and encoder
// slots count from 0: n = 1 has id 127 and encoder slot 0.
void declare_alternative_frequencies(RowInterpreter& interpreter, AudioEngine& engine, const Row& row) {
  ParameterRegistry& registry = interpreter.registry();
  for (int32_t n = 1; n <= RdsEncoder::kAlternativeFrequencySlots; ++n) {
    const std::string name = registry.format_with_int("RDS Alternative frequency %d", n);
    const std::string first = registry.format_with_int("RDS Alt Freq {%d}|%%s", n);
    const std::string second = registry.format_with_int("Alt Freq {%d}|%%s", n);
    const std::string third = registry.format_with_int("AF{%2d}|%%s", n);
    ItemSpec s;
    s.kind = SpecKind::kList;
    s.id = kFirstAlternativeFrequencyId + n - 1;
    // All slots share the row's key; ids, names and captions tell them apart.
    s.key = row.key;
    s.section = row.section;
    s.long_name = name;
    s.captions = CaptionSet(first, second, third);
    // Only the starting table; the regional call after each placement swaps it where the
    // pre-emphasis asks for that.
    s.rows = kEuropeanFrequencyRows.data();
    s.row_count = kAlternativeFrequencyRows;
    s.int_norm = 512;
    // The value is copied from the encoder and no field is bound. Without an encoder the item
    // starts at 0.
    s.start_integer = engine.rds_encoder ? engine.rds_encoder->alternative_frequency(n - 1) : 0;
    Parameter* item = interpreter.place(s);
    if (item == nullptr) return;
    item->exclude_from_reset();
    apply_regional_tables(registry);
  }
}

// The first edition flag found decides alone. A VST row also needs the Winamp edition to be off,
// so with both set only the Winamp rows are declared. Rows without an edition flag belong to every
// edition.
bool declared_in_this_edition(const Row& row, const EngineConfiguration& configuration) {
  if (row.flags & kSoundCardEdition) return configuration.sound_card_edition != 0;
  if (row.flags & kWinampEdition) return configuration.winamp_edition != 0;
  if (row.flags & kVstEdition) return configuration.winamp_edition == 0 && configuration.vst_edition != 0;
  return true;
}

}  // namespace

void declare_configuration_row(RowInterpreter& interpreter, AudioEngine& engine, const Row& row) {
  // A skipped row places nothing and leaves the position alone. A walk must therefore see the same
  // edition settings as the declaration, or later rows would no longer match their items.
  if (!declared_in_this_edition(row, engine.configuration)) return;
  // Rows that stand for a series return early and set their items' marks themselves, so
  // apply_flags does not run for them.
  if (row.kind == Kind::kRecentFiles) return declare_recent_files(interpreter, engine);
  if (row.kind == Kind::kAlternativeFrequencies) return declare_alternative_frequencies(interpreter, engine, row);

  ParameterRegistry& registry = interpreter.registry();
  // The name is replaced in a copy, since the row itself is constant. The string behind it is
  // declared in this scope because the copy holds only its pointer until the item is placed.
  Row printed = row;
  std::string printed_name;
  if (row.flags & kHostNameInName) {
    const char* host = engine.configuration.host_name;
    printed_name = registry.format_with_text(
        row.name, std::string_view(host, strnlen(host, sizeof engine.configuration.host_name)));
    printed.name = printed_name.c_str();
  }
  LiveField field = row.field ? row.field(engine) : LiveField{};
  // The start window rows take their field from the registry's view state, replacing whatever the
  // row's own locator gave.
  if (row.flags & kStartWindowTop) field = field_of(registry.view_state().current_page_id);
  if (row.flags & kStartWindowBottom) field = field_of(registry.view_state().current_panel_id);
  // For a default-only row the bound field is empty: the item starts from the field's value but
  // isn't tied to it.
  Declaration d{registry, engine, interpreter, printed, field, (row.flags & kDefaultOnly) ? LiveField{} : field};
  Parameter* item = nullptr;
  switch (row.kind) {
    case Kind::kBool:
      item = declare_switch(d);
      break;
    case Kind::kFloat:
    case Kind::kScaledFloat:
      item = declare_real(d);
      break;
    case Kind::kInt:
    case Kind::kHexMask:
    case Kind::kFixedDigits:
      item = declare_integer(d);
      break;
    case Kind::kList:
      item = declare_choice(d);
      break;
    case Kind::kString:
      item = declare_text(d);
      break;
    case Kind::kWaveform:
    case Kind::kOutputWaveform:
    case Kind::kBarMeter:
    case Kind::kRfSpectrum:
    case Kind::kRdsStatus:
    case Kind::kLevelHistory:
      item = declare_display(d);
      break;
    default:
      item = declare_structure(d);
      break;
  }
  // No item came back if the walk is out of step, so there is nothing to mark.
  if (item != nullptr) apply_flags(d, *item);
}

// Declares a single row with an interpreter of its own. The position is the caller's, so repeated
// calls continue where the last one stopped.
void declare_configuration_row(ParameterRegistry& registry, AudioEngine& engine, const Row& row, int32_t& position) {
  RowInterpreter interpreter(registry, position, RowInterpreter::Mode::kDeclare, configuration_layout());
  declare_configuration_row(interpreter, engine, row);
}

// The layout is a static constant, so the returned reference stays valid after the call.
const StructureLayout& configuration_layout() {
  // Separators and labels of the settings dialog; references at no size.
  static constexpr StructureLayout kLayout{.separator_reserved = 0,
                                           .separator_first = false,
                                           .separator_second = false,
                                           .separator_count = 1,
                                           .label_reserved = 0,
                                           .label_a = 0,
                                           .label_b = -1,
                                           .label_c = -1,
                                           .reference_width = 0,
                                           .reference_height = 0};
  return kLayout;
}

void apply_regional_tables(ParameterRegistry& registry) {
  const ListParameter* pre_emphasis = registry.find_list(kPreEmphasisId);
  // A selected value of 1 means the North American tables; any other value, or a pre-emphasis list
  // not declared yet, means the European ones.
  const bool north_american = pre_emphasis != nullptr && pre_emphasis->selected_value() == 1;
  // Lists not in the registry are skipped, so this can run while the configuration is still being
  // declared, and again after each later item.
  if (ListParameter* pty = registry.find_list(kProgrammeTypeId)) {
    pty->set_item_table(north_american ? kNorthAmericanProgrammeTypeRows.data() : kEuropeanProgrammeTypeRows.data());
  }
  for (int32_t slot = 0; slot < RdsEncoder::kAlternativeFrequencySlots; ++slot) {
    if (ListParameter* af = registry.find_list(kFirstAlternativeFrequencyId + slot)) {
      // Only the table pointer is passed, with no row count, so the two regional tables must match
      // row for row in number.
      af->set_item_table(north_american ? kNorthAmericanFrequencyRows.data() : kEuropeanFrequencyRows.data());
    }
  }
}

// Compares the whole text, so "1" and "2" give true while "12" or "4" gives false. A missing
// processor count is treated like a small one and gives true.
bool screen_refresh_auto_default(const char* processors) {
  if (processors == nullptr) return true;
  return std::strcmp(processors, "1") == 0 || std::strcmp(processors, "2") == 0;
}

}  // namespace kalvora::configuration_items
