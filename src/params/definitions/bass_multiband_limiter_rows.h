#pragma once
// Rows of the bass, multiband and limiter list and their declarer. A table is
// a constexpr array of ItemRow, one row per item (a per-band row stands for
// one item of each loop iteration); the declarer hands each row to the row
// interpreter, which builds (or, in a walk, finds) the item of the row's kind
// bound to its live field, and then carries out the row's statements (not
// saved, hidden, deprecated, display factor).

#include <climits>
#include <cstdint>
#include <span>

#include "params/definitions/row_interpreter.h"
#include "params/list_parameter.h"

namespace kalvora {
class AudioEngine;
class ParameterRegistry;
class Parameter;
class FloatParameter;
class SettingsBlock;
struct EqCurve;
struct MultibandSettings;
}  // namespace kalvora

namespace kalvora::bass_multiband_limiter {

class RowDeclarer;

enum class RowKind : uint8_t {
  kGroup,
  kLabel,
  kSeparator,
  kLayoutBreak,
  kReference,
  kBool,
  kFloat,
  kScaledFloat,
  kInt,
  kList,
  kActionButton,
  kLevelMeter,
  kSpectrumInput,
  kSpectrumOutput,
  kCurveGraph,
  kEqCurve,
  kPreLimiterEffect,
  kBarMeter,
};

// What a row's live field is, handed to the field's locator: the engine, its
// settings block, the multiband section a twin table is declared for, and the
// loop index b of a per-band row (0 otherwise).
struct LiveContext {
  AudioEngine& engine;
  SettingsBlock& block;
  MultibandSettings* section;
  int32_t band;
};

enum class FieldType : uint8_t { kNone, kByte, kIntFlag, kInt32, kFloat, kCurve };

struct FieldRef {
  FieldType type = FieldType::kNone;
  void* (*locate)(const LiveContext&) = nullptr;
};

// Locators of live fields; `expr` names the field through `c`, a LiveContext,
// and must have the type the macro names.
#define BML_FIELD(kind, type, expr)                                                                     \
  ::kalvora::bass_multiband_limiter::FieldRef {                                                       \
    ::kalvora::bass_multiband_limiter::FieldType::kind,                                               \
        [](const ::kalvora::bass_multiband_limiter::LiveContext& c) -> void* { type& f = (expr); return &f; } \
  }
#define BML_BYTE(expr) BML_FIELD(kByte, uint8_t, expr)
#define BML_INT_FLAG(expr) BML_FIELD(kIntFlag, int32_t, expr)  // a 4-byte yes/no field
#define BML_INT(expr) BML_FIELD(kInt32, int32_t, expr)
#define BML_FLOAT(expr) BML_FIELD(kFloat, float, expr)
#define BML_CURVE(expr) BML_FIELD(kCurve, ::kalvora::EqCurve, expr)

// Range and display of a number item, in the order the tables give them:
// min..max, decimals, slider exponent, normalisation divisor, display factor 1
// and, for a scaled float, the reference level. An Int uses min, max and norm.
struct ValueRange {
  float minimum = 0.0f;
  float maximum = 0.0f;
  int32_t decimals = 0;
  float exponent = 1.0f;
  float norm = 1.0f;
  float display = 1.0f;
  float reference = 0.0f;
};

struct RowCaptions {
  const char* first = nullptr;
  const char* second = nullptr;
  const char* third = nullptr;
};

struct RowTable {
  const ListRow* rows = nullptr;
  int32_t count = 0;
};

// Row flags.
inline constexpr uint16_t kRowMainSwitch = 1 << 0;
inline constexpr uint16_t kRowNotSaved = 1 << 1;
inline constexpr uint16_t kRowHidden = 1 << 2;
inline constexpr uint16_t kRowDeprecated = 1 << 3;
// Per-band rows whose short key or captions are formats filled like the long name.
inline constexpr uint16_t kRowBandKey = 1 << 4;
inline constexpr uint16_t kRowBandCaptions = 1 << 5;
// The flag byte of a curve item (stored only).
inline constexpr uint16_t kRowCurveFlag = 1 << 6;
// Group headers and labels: deprecated like kRowDeprecated, but kept shown
// (the group override is set).
inline constexpr uint16_t kRowDeprecatedShown = 1 << 7;

// Display factor 2 of a Float row: none, the current value of another item
// (its id, plus b in a per-band row), or a factor the declaring code computed.
enum class FactorSource : uint8_t { kNone, kItem, kComputed };

struct ItemRow {
  RowKind kind = RowKind::kSeparator;
  int32_t id = -1;           // a per-band row's base id
  const char* key = "";      // short key
  const char* long_name = "";  // a per-band row's format
  RowCaptions captions;
  ValueRange range;
  FieldRef field;
  uint16_t flags = 0;
  RowTable table;            // list rows
  int32_t level = 0;         // group nesting level
  FactorSource factor = FactorSource::kNone;
  int32_t factor_item = 0;   // kItem: the id; kComputed: the slot
  float start_value = 0.0f;  // value of an item without a live field; a meter's scale
  // Per-band rows: declared only in iterations first_band..last_band; the id
  // advances by band_step per iteration; captions are filled with the band
  // number plus caption_shift.
  int8_t first_band = 0;
  int8_t last_band = 127;
  int8_t caption_shift = 0;
  int8_t name_shift = 0;  // added to the band number of the long name
  int32_t band_step = 1;
  const char* section = nullptr;  // overrides the declarer's section
  // The live field holds the value minus this (the item reads field + offset
  // and stores value - offset).
  float field_offset = 0.0f;
  // A statement of its own after the declaration (a derivation, a display
  // factor from engine values).
  void (*after)(RowDeclarer& d, Parameter& item, const LiveContext& c) = nullptr;
};

// --- Row builders, so a table reads like the item list ----------------------
constexpr ItemRow make_row(RowKind kind, int32_t id, const char* key = "", const char* name = "",
                           RowCaptions captions = {}, ValueRange range = {}, FieldRef field = {},
                           uint16_t flags = 0) {
  ItemRow row;
  row.kind = kind;
  row.id = id;
  row.key = key;
  row.long_name = name;
  row.captions = captions;
  row.range = range;
  row.field = field;
  row.flags = flags;
  return row;
}
constexpr ItemRow group_row(int32_t id, int32_t level, RowCaptions captions) {
  ItemRow row = make_row(RowKind::kGroup, id, "", "", captions);
  row.level = level;
  return row;
}
constexpr ItemRow label_row(int32_t id, const char* caption) {
  return make_row(RowKind::kLabel, id, "", "", {caption});
}
constexpr ItemRow separator_row() { return make_row(RowKind::kSeparator, -1); }
constexpr ItemRow layout_break_row() { return make_row(RowKind::kLayoutBreak, -1); }
constexpr ItemRow reference_row(int32_t id) { return make_row(RowKind::kReference, id); }
constexpr ItemRow button_row(int32_t id, RowCaptions captions) {
  return make_row(RowKind::kActionButton, id, "", "", captions);
}
constexpr ItemRow display_row(RowKind kind, int32_t id) { return make_row(kind, id); }
// A level meter with its scale in dB.
constexpr ItemRow meter_row(int32_t id, float scale) {
  ItemRow row = make_row(RowKind::kLevelMeter, id);
  row.start_value = scale;
  return row;
}
constexpr ItemRow bool_row(int32_t id, const char* key, const char* name, RowCaptions captions, FieldRef field,
                           uint16_t flags = 0) {
  return make_row(RowKind::kBool, id, key, name, captions, {}, field, flags);
}
constexpr ItemRow float_row(int32_t id, const char* key, const char* name, RowCaptions captions, ValueRange range,
                            FieldRef field, uint16_t flags = 0) {
  return make_row(RowKind::kFloat, id, key, name, captions, range, field, flags);
}
constexpr ItemRow scaled_row(int32_t id, const char* key, const char* name, RowCaptions captions, ValueRange range,
                             FieldRef field, uint16_t flags = 0) {
  return make_row(RowKind::kScaledFloat, id, key, name, captions, range, field, flags);
}
constexpr ItemRow curve_row(int32_t id, const char* key, const char* name, RowCaptions captions, FieldRef field) {
  return make_row(RowKind::kEqCurve, id, key, name, captions, {}, field);
}
// Int range: minimum, maximum and norm only.
constexpr ItemRow int_row(int32_t id, const char* key, const char* name, RowCaptions captions, int32_t minimum,
                          int32_t maximum, int32_t norm, FieldRef field, uint16_t flags = 0) {
  ValueRange range;
  range.minimum = static_cast<float>(minimum);
  range.maximum = static_cast<float>(maximum);
  range.norm = static_cast<float>(norm);
  return make_row(RowKind::kInt, id, key, name, captions, range, field, flags);
}
constexpr ItemRow list_row(int32_t id, const char* key, const char* name, RowCaptions captions, RowTable table,
                           int32_t norm, FieldRef field, uint16_t flags = 0) {
  ValueRange range;
  range.norm = static_cast<float>(norm);
  ItemRow row = make_row(RowKind::kList, id, key, name, captions, range, field, flags);
  row.table = table;
  return row;
}
// Display factor 2 from another item's value, or from a computed slot.
constexpr ItemRow with_factor_of(ItemRow row, int32_t item_id) {
  row.factor = FactorSource::kItem;
  row.factor_item = item_id;
  return row;
}
constexpr ItemRow with_computed_factor(ItemRow row, int32_t slot) {
  row.factor = FactorSource::kComputed;
  row.factor_item = slot;
  return row;
}
constexpr ItemRow only_bands(ItemRow row, int8_t first, int8_t last) {
  row.first_band = first;
  row.last_band = last;
  return row;
}
constexpr ItemRow with_caption_shift(ItemRow row, int8_t shift) {
  row.flags |= kRowBandCaptions;
  row.caption_shift = shift;
  return row;
}
constexpr ItemRow in_section(const char* section, ItemRow row) {
  row.section = section;
  return row;
}
constexpr ItemRow with_field_offset(ItemRow row, float offset) {
  row.field_offset = offset;
  return row;
}
constexpr ItemRow with_flags(ItemRow row, uint16_t flags) {
  row.flags |= flags;
  return row;
}
constexpr ItemRow with_statement(ItemRow row, void (*after)(RowDeclarer&, Parameter&, const LiveContext&)) {
  row.after = after;
  return row;
}

template <size_t N>
constexpr RowTable table_of(const ListRow (&rows)[N]) {
  return {rows, static_cast<int32_t>(N)};
}

// A row of a table declared for both multiband sections: the ids and keys of
// "Multiband Compressor 3" and "Multiband Compressor 5" (kNoTwin where the
// section has no such item); the row's own id and key are not used.
inline constexpr int32_t kNoTwin = INT32_MIN;
struct TwinRow {
  int32_t ids[2] = {kNoTwin, kNoTwin};
  const char* keys[2] = {"", ""};
  ItemRow row;
  // The twin (0 or 1) that shows an item of its own section again by
  // reference in place of declaring the row; -1 for none.
  int32_t reference_in = -1;
};

// Both twins declare the row, each with its id and key.
constexpr TwinRow twins(int32_t mb3_id, const char* mb3_key, int32_t mb5_id, const char* mb5_key, ItemRow row) {
  TwinRow twin;
  twin.ids[0] = mb3_id;
  twin.ids[1] = mb5_id;
  twin.keys[0] = mb3_key;
  twin.keys[1] = mb5_key;
  twin.row = row;
  return twin;
}
// Structure rows and others without keys.
constexpr TwinRow twins(int32_t mb3_id, int32_t mb5_id, ItemRow row) { return twins(mb3_id, "", mb5_id, "", row); }
// MB3 shows its own item (declared in another group) by reference; MB5
// declares the row.
constexpr TwinRow mb5_declares(int32_t mb3_reference, int32_t mb5_id, const char* mb5_key, ItemRow row) {
  TwinRow twin = twins(mb3_reference, "", mb5_id, mb5_key, row);
  twin.reference_in = 0;
  return twin;
}

class RowDeclarer {
 public:
  static constexpr int32_t kFactorSlots = 4;

  // kDeclare adds the items; kRepeat walks a list already declared and, at
  // each item's place, repeats the row's statements with the values of the
  // moment (display factors, working values, attribute marks), adding nothing.
  enum class Mode : uint8_t { kDeclare, kRepeat };

  RowDeclarer(ParameterRegistry& registry, AudioEngine& engine, int32_t& position, Mode mode = Mode::kDeclare);

  bool repeating() const { return interpreter_.repeating(); }
  // Repeat mode: every item so far stood where its row says. Once an item
  // does not, the walk stops touching items.
  bool in_step() const { return interpreter_.in_step(); }
  int32_t value_items() const { return interpreter_.value_items(); }
  // This list's layout numbers of structure items.
  static const definitions::StructureLayout& layout();

  void set_section(const char* section) { section_ = section; }
  void set_multiband(MultibandSettings* section) { multiband_ = section; }
  void set_factor(int32_t slot, float value) { factors_[slot] = value; }
  float factor(int32_t slot) const { return factors_[slot]; }

  // Declares one item; a per-band row gets id + band and its formats filled
  // with `number`. Returns the item added (repeat mode: the item found at its
  // place, or null when the list is out of step).
  Parameter* declare(const ItemRow& row, int32_t band = -1, int32_t number = 0);
  void declare(std::span<const ItemRow> rows);
  // Nine (or `count`) iterations b = 0.., each declaring every row in order;
  // texts get the number b + number_offset.
  void declare_bands(std::span<const ItemRow> rows, int32_t count = 9, int32_t number_offset = 1);
  // Twin tables: the rows of section 0 (MB3) or 1 (MB5).
  Parameter* declare_twin(const TwinRow& row, int32_t twin, int32_t band = -1, int32_t number = 0);
  void declare_twins(std::span<const TwinRow> rows, int32_t twin);
  void declare_twin_bands(std::span<const TwinRow> rows, int32_t twin, int32_t count = 9);

  ParameterRegistry& registry() { return registry_; }
  AudioEngine& engine() { return engine_; }
  LiveContext context(int32_t band) const;
  int32_t& position() { return position_; }
  bool force_deprecated_display() const;

 private:
  static bool in_band(const ItemRow& row, int32_t band);
  void* live_field(const ItemRow& row, int32_t band) const;
  Parameter* declare_as(const ItemRow& row, int32_t id, const char* key, int32_t band, int32_t number);
  Parameter* repeat(const ItemRow& row, int32_t id, int32_t band);
  void apply_display_factor(const ItemRow& row, FloatParameter& item, int32_t band) const;
  Parameter* make(const ItemRow& row, int32_t id, const char* key, const char* name, int32_t band, int32_t number);
  static bool is_display(RowKind kind);
  Parameter& make_display(const ItemRow& row, int32_t id, int32_t& position);

  ParameterRegistry& registry_;
  AudioEngine& engine_;
  int32_t& position_;
  const char* section_ = "";
  MultibandSettings* multiband_ = nullptr;
  float factors_[kFactorSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
  definitions::RowInterpreter interpreter_;
};

// An old-compressor clip position below 0 means "no clipping": it becomes 20,
// and a position above 19.99 disables its item. Runs at declaration and in
// every walk.
void apply_clip_position_rule(FloatParameter& position);

}  // namespace kalvora::bass_multiband_limiter
