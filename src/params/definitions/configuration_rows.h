#pragma once
// One declaration of the configuration list as data: the item's kind, id,
// key, section and long name, captions, limits, the engine field it is bound
// to (which also gives its default) and its attribute flags. The lists are
// constexpr arrays of these rows; declare_configuration_row turns one row
// into its registry item (or items, for the two loops).

#include <array>
#include <cstddef>
#include <cstdint>

#include "params/list_parameter.h"

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

namespace definitions {
class RowInterpreter;
struct StructureLayout;
}  // namespace definitions

namespace configuration_items {

enum class Kind : uint8_t {
  kGroup,
  kLabel,
  kSeparator,
  kReference,
  kMarker,
  kButton,
  kBool,
  kFloat,
  kScaledFloat,
  kInt,
  kHexMask,
  kFixedDigits,
  kList,
  kString,
  kWaveform,
  kOutputWaveform,
  kBarMeter,
  kRfSpectrum,
  kRdsStatus,
  kLevelHistory,
  kRecentFiles,             // loop of 20 texts, ids 9054..9073
  kAlternativeFrequencies,  // loop of 25 lists, ids 127..151
};

// Attribute statements, applied in this order after the item is added.
enum Flag : uint32_t {
  kHidden = 1u << 0,
  kAux = 1u << 1,
  kNoReset = 1u << 2,
  kNotPersisted = 1u << 3,
  kNoValue = 1u << 4,                 // has-value cleared
  kMasked = 1u << 5,                  // masked entry: held as a digest, shown masked
  kDeprecated = 1u << 6,              // deprecated unless deprecated settings are forced visible
  kFlagByte = 1u << 7,                // the switch's stored flag byte is 1
  kWinampEdition = 1u << 8,           // declared only in that plug-in edition
  kSoundCardEdition = 1u << 9,        // declared only in a sound-card edition
  kIntervalEnable = 1u << 10,         // enabled while the waveform interval is at least 0.0025
  kRegionalTable = 1u << 11,          // rows follow the pre-emphasis region (item 111)
  kPresetDefaultOn = 1u << 12,        // preset default 1
  kHostNameInName = 1u << 13,         // the long name is printed with the plug-in host's name
  kPercentCaption = 1u << 14,         // bar meter: percentage caption
  kVstEdition = 1u << 15,             // declared only in that plug-in edition (and not the other)
  kInvisible = 1u << 16,              // made invisible, still shown in views when made visible
  kProcessorCountDefault = 1u << 17,  // default from the processor count
  kStartWindowTop = 1u << 18,         // bound to the registry's start-up top window
  kStartWindowBottom = 1u << 19,      // bound to the registry's start-up bottom window
  kCustomEntry = 1u << 20,            // a list that keeps an unknown text as its custom entry
  kDefaultOnly = 1u << 21,            // the field gives the default; the transfers copy it themselves
};

// An engine field an item is bound to.
struct LiveField {
  enum Type : uint8_t { kNone, kByte, kInt, kUnsigned, kFloat, kText };
  Type type = kNone;
  void* pointer = nullptr;
  size_t capacity = 0;  // texts: bytes, terminator included
};

inline LiveField field_of(uint8_t& f) { return {LiveField::kByte, &f, 1}; }
inline LiveField field_of(int32_t& f) { return {LiveField::kInt, &f, 4}; }
inline LiveField field_of(float& f) { return {LiveField::kFloat, &f, 4}; }
template <size_t N>
LiveField field_of(char (&f)[N]) {
  return {LiveField::kText, f, N};
}
// A 32-bit mask read as unsigned, so -1 gives 4294967295.
inline LiveField mask_field_of(int32_t& f) { return {LiveField::kUnsigned, &f, 4}; }

using FieldOf = LiveField (*)(AudioEngine&);

// Defaults that come from the RDS encoder's stored settings.
enum class RdsValue : uint8_t {
  kNone,
  kQuadrature,
  kPi,
  kPsText,
  kPty,
  kDynamicPty,
  kRadiotextOn,
  kRadiotext,
  kWindows1252,
  kTp,
  kTa,
  kMusic,
  kArtificialHead,
  kCompressed,
  kClockTime,
  kAlternativeFrequency,
};

struct Captions {
  const char* first = nullptr;
  const char* second = nullptr;
  const char* third = nullptr;
};

struct Limits {
  double minimum = 0.0;
  double maximum = 0.0;
  double norm = 1.0;  // float: normalising range; int and list: divisor
  int32_t decimals = 0;
  float exponent = 1.0f;
  float factor = 1.0f;
  float reference = 1.0f;
};

struct Row {
  Kind kind;
  int32_t id = -1;
  const char* key = "";
  const char* section = "";
  const char* name = "";
  Captions captions{};
  Limits limits{};
  // Group level; hex and fixed digits; text length limit; bar meter mode.
  int32_t size = 0;
  const ListRow* rows = nullptr;
  int32_t row_count = 0;
  // Default when the item has no field (and the waveform displays' setting).
  double fixed = 0.0;
  FieldOf field = nullptr;
  RdsValue rds = RdsValue::kNone;
  uint32_t flags = 0;
};

// --- Row builders, one per kind ------------------------------------------

constexpr Row group(int32_t id, int32_t level, Captions c) {
  return {.kind = Kind::kGroup, .id = id, .captions = c, .size = level};
}
constexpr Row label(int32_t id, const char* text) { return {.kind = Kind::kLabel, .id = id, .captions = {text}}; }
constexpr Row separator() { return {.kind = Kind::kSeparator}; }
constexpr Row reference(int32_t id) { return {.kind = Kind::kReference, .id = id}; }
constexpr Row marker(int32_t id, const char* name) { return {.kind = Kind::kMarker, .id = id, .captions = {name}}; }
constexpr Row button(int32_t id, const char* caption) {
  return {.kind = Kind::kButton, .id = id, .captions = {caption}};
}
constexpr Row switch_item(int32_t id, const char* key, const char* section, const char* name, Captions c, FieldOf field,
                          uint32_t flags = 0) {
  return {.kind = Kind::kBool,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .field = field,
          .flags = flags};
}
constexpr Row real(int32_t id, const char* key, const char* section, const char* name, Captions c, Limits l,
                   FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kFloat,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .limits = l,
          .field = field,
          .flags = flags};
}
constexpr Row scaled(int32_t id, const char* key, const char* section, const char* name, Captions c, Limits l,
                     FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kScaledFloat,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .limits = l,
          .field = field,
          .flags = flags};
}
constexpr Row integer(int32_t id, const char* key, const char* section, const char* name, Captions c, double minimum,
                      double maximum, double divisor, FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kInt,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .limits = {.minimum = minimum, .maximum = maximum, .norm = divisor},
          .field = field,
          .flags = flags};
}
constexpr Row hex_mask(int32_t id, const char* key, const char* section, const char* name, Captions c, int32_t digits,
                       FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kHexMask,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .size = digits,
          .field = field,
          .flags = flags};
}
constexpr Row digits(int32_t id, const char* key, const char* section, const char* name, Captions c, int32_t count,
                     FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kFixedDigits,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .size = count,
          .field = field,
          .flags = flags};
}
constexpr Row choice(int32_t id, const char* key, const char* section, const char* name, Captions c,
                     const ListRow* rows, int32_t row_count, int32_t divisor, FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kList,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .limits = {.norm = static_cast<double>(divisor)},
          .rows = rows,
          .row_count = row_count,
          .field = field,
          .flags = flags};
}
constexpr Row text(int32_t id, const char* key, const char* section, const char* name, Captions c, int32_t length_limit,
                   FieldOf field, uint32_t flags = 0) {
  return {.kind = Kind::kString,
          .id = id,
          .key = key,
          .section = section,
          .name = name,
          .captions = c,
          .size = length_limit,
          .field = field,
          .flags = flags};
}
// The RDS items: a default from the encoder instead of a field.
constexpr Row with_rds(Row row, RdsValue value) {
  row.rds = value;
  return row;
}
constexpr Row with_flags(Row row, uint32_t flags) {
  row.flags |= flags;
  return row;
}
constexpr Row with_fixed(Row row, double value) {
  row.fixed = value;
  return row;
}

// Adds the item (or the items of a loop) of `row` at `position` and applies
// its attribute statements.
void declare_configuration_row(ParameterRegistry& registry, AudioEngine& engine, const Row& row, int32_t& position);
// The row through an interpreter the caller set up (declaring or walking).
void declare_configuration_row(definitions::RowInterpreter& interpreter, AudioEngine& engine, const Row& row);
// This list's layout numbers of structure items.
const definitions::StructureLayout& configuration_layout();
// Every row of the list in order through the interpreter.
void walk_configuration_rows(definitions::RowInterpreter& interpreter, AudioEngine& engine);

// Gives the programme-type list (117) and the alternative-frequency lists
// (127..151) the North American texts while item 111 selects 75 us, else the
// European ones.
void apply_regional_tables(ParameterRegistry& registry);

// Start value of "CPU usage - Screen refresh speed - Automatically adjust":
// on for one or two processors, off for more.
bool screen_refresh_auto_default(const char* processors);

}  // namespace configuration_items
}  // namespace kalvora
