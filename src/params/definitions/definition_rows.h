#pragma once
// Definition lists held as data: one row per item, or per family of like items
// repeated over a band index, and one interpreter that declares the rows in
// order. A row carries what its item's constructor needs (id, short key, long
// name, captions, limits, list rows), the live engine field it is bound to and
// the attribute statements that follow the declaration. Rules that read other
// items or engine state are named by number and carried out by the list's own
// hook, right after the item is added.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "settings/eq_curve.h"
#include "params/list_parameter.h"

namespace kalvora {

class AudioEngine;
class Parameter;
class ParameterRegistry;

namespace definitions {

enum class ItemKind : uint8_t {
  kGroup,
  kLabel,
  kSeparator,
  kBreak,
  kReference,
  kMarker,
  kBool,
  kFloat,
  kScaledFloat,
  kTime,
  kInt,
  kList,
  kCurve,
  kButton,
  kLevelMeter,
  kBarMeter,
  kSpectrum,
  kSignal,
  kCurveGraph,
  kFmHiss,
  kPhaseRotator,
  kAzimuth,
  // Rows between these two repeat for every band index of the loop.
  kLoopBegin,
  kLoopEnd,
};

// Whether items of this kind hold a value that settings files and transfers see.
constexpr bool holds_value(ItemKind kind) {
  return kind == ItemKind::kBool || kind == ItemKind::kFloat || kind == ItemKind::kScaledFloat ||
         kind == ItemKind::kTime || kind == ItemKind::kInt || kind == ItemKind::kList || kind == ItemKind::kCurve;
}

// Displays: bound to engine objects, without a value.
constexpr bool is_display(ItemKind kind) { return kind >= ItemKind::kLevelMeter && kind <= ItemKind::kAzimuth; }

// The live engine field of a value item, with its type. A float switch holds
// 0.0 or 1.0.
class FieldRef {
 public:
  FieldRef() = default;
  FieldRef(uint8_t* p) : address_(p), type_(Type::kByte) {}
  FieldRef(float* p) : address_(p), type_(Type::kFloat) {}
  FieldRef(int32_t* p) : address_(p), type_(Type::kInt) {}
  FieldRef(EqCurve* p) : address_(p), type_(Type::kCurve) {}

  bool bound() const { return address_ != nullptr; }
  // The field as a T, or null when it is of another type.
  template <class T>
  T* as() const {
    return type_ == type_of<T>() ? static_cast<T*>(address_) : nullptr;
  }

 private:
  enum class Type : uint8_t { kNone, kByte, kFloat, kInt, kCurve };
  template <class T>
  static constexpr Type type_of() {
    if constexpr (std::is_same_v<T, uint8_t>) return Type::kByte;
    if constexpr (std::is_same_v<T, float>) return Type::kFloat;
    if constexpr (std::is_same_v<T, int32_t>) return Type::kInt;
    if constexpr (std::is_same_v<T, EqCurve>) return Type::kCurve;
    return Type::kNone;
  }

  void* address_ = nullptr;
  Type type_ = Type::kNone;
};

// Field of the item for band index b (0 for rows outside a loop).
using FieldOf = FieldRef (*)(AudioEngine& engine, int32_t b);

// Attribute statements, applied in this order right after the item is added.
enum RowFlag : uint32_t {
  kHidden = 1u << 0,                 // hide()
  kNotVisible = 1u << 1,             // set_visible(false)
  kNotPersisted = 1u << 2,           // set_persisted(false)
  kNotReset = 1u << 3,               // exclude_from_reset()
  kUnlockedOnly = 1u << 4,           // set_visible(interface unlocked)
  kDeprecatedUnlessForced = 1u << 5, // set_deprecated(!force display deprecated)
  kDeprecatedGroupUnlessForced = 1u << 6,  // set_deprecated_state(!force, group override)
  kPresetDefault = 1u << 7,          // preset-default copy := row.preset
  // The item shows the interface lock's state; the lock itself switches it.
  kFollowsLock = 1u << 8,
  // Family rows: the id is base + b; key, long name and captions are printf
  // templates filled with b + the row's shift.
  kPerBand = 1u << 9,
  kFormatKey = 1u << 10,
  kFormatName = 1u << 11,
  kFormatCaptions = 1u << 12,
};

struct Captions {
  const char* first = nullptr;
  const char* second = nullptr;
  const char* third = nullptr;
};

// Limits in the order a definition states them: MIN..MAX, norm (or divisor), decimals,
// exponent, 0 dB reference, display factor.
struct Limits {
  double minimum = 0.0;
  double maximum = 0.0;
  double norm = 1.0;
  int32_t decimals = 0;
  float exponent = 1.0f;
  float reference = 1.0f;
  float factor = 1.0f;

  constexpr Limits exp(float e) const {
    Limits l = *this;
    l.exponent = e;
    return l;
  }
  constexpr Limits ref(float r) const {
    Limits l = *this;
    l.reference = r;
    return l;
  }
  constexpr Limits x(float f) const {
    Limits l = *this;
    l.factor = f;
    return l;
  }
};

// MIN..MAX, norm, decimals.
constexpr Limits lim(double minimum, double maximum, double norm, int32_t decimals) {
  return Limits{minimum, maximum, norm, decimals};
}
// Integer MIN..MAX with divisor.
constexpr Limits ilim(double minimum, double maximum, double divisor) { return Limits{minimum, maximum, divisor, 0}; }

// What a display is bound to: meter scale and reading rings (ring b of a
// family is ring + b x step), or a spectrum mode.
struct DisplayBinding {
  float scale = 0.0f;
  int16_t ring_a = -1;
  int16_t ring_b = -1;
  int16_t ring_step = 0;
  int16_t mode = 0;
  const char* label = "";
};

struct ItemRow {
  ItemKind kind;
  int32_t id = -1;
  const char* key = "";
  const char* long_name = "";
  Captions captions{};
  Limits limits{};
  FieldOf field = nullptr;
  uint32_t flags = 0;
  // Group level; list row table and count; loop range.
  int32_t level = 0;
  const ListRow* list_rows = nullptr;
  int32_t list_count = 0;
  // Value of an item bound to no field (a curve: its flag byte), and the
  // preset default of kPresetDefault.
  double constant = 0.0;
  double preset = 0.0;
  // Bands of the enclosing loop this row is declared for.
  int16_t band_first = 0;
  int16_t band_last = 255;
  int8_t name_shift = 0;
  int8_t caption_shift = 0;
  // A list rule applied right after the item (0 none); see the list's hook.
  int16_t rule = 0;
  DisplayBinding display{};
  // Second display factor set at declaration (0 none).
  float display_factor = 0.0f;
  // Signal display: the id of the display it follows.
  int32_t link_id = 0;

  // Builders for the row's less common parts.
  constexpr ItemRow with(uint32_t more) const {
    ItemRow r = *this;
    r.flags |= more;
    return r;
  }
  constexpr ItemRow bands(int16_t first, int16_t last) const {
    ItemRow r = *this;
    r.band_first = first;
    r.band_last = last;
    return r;
  }
  constexpr ItemRow shifts(int8_t name, int8_t caption) const {
    ItemRow r = *this;
    r.name_shift = name;
    r.caption_shift = caption;
    return r;
  }
  constexpr ItemRow with_rule(int16_t n) const {
    ItemRow r = *this;
    r.rule = n;
    return r;
  }
  constexpr ItemRow value(double v) const {
    ItemRow r = *this;
    r.constant = v;
    return r;
  }
  constexpr ItemRow preset_default(double v) const {
    ItemRow r = *this;
    r.flags |= kPresetDefault;
    r.preset = v;
    return r;
  }
  constexpr ItemRow factor(float f) const {
    ItemRow r = *this;
    r.display_factor = f;
    return r;
  }
  // Display: what it polls for new data (a new-data byte or a frame counter).
  constexpr ItemRow source(FieldOf of) const {
    ItemRow r = *this;
    r.field = of;
    return r;
  }
  constexpr ItemRow link(int32_t id) const {
    ItemRow r = *this;
    r.link_id = id;
    return r;
  }
};

// --- Row builders, one per kind ------------------------------------------------
constexpr ItemRow group(int32_t id, int32_t level, Captions captions, uint32_t flags = 0) {
  ItemRow r{ItemKind::kGroup, id};
  r.level = level;
  r.captions = captions;
  r.flags = flags;
  return r;
}
constexpr ItemRow label(int32_t id, const char* text, uint32_t flags = 0) {
  ItemRow r{ItemKind::kLabel, id};
  r.captions = {text};
  r.flags = flags;
  return r;
}
constexpr ItemRow separator() { return ItemRow{ItemKind::kSeparator, -1}; }
constexpr ItemRow layout_break() { return ItemRow{ItemKind::kBreak, -1}; }
constexpr ItemRow reference(int32_t id, uint32_t flags = 0) {
  ItemRow r{ItemKind::kReference, id};
  r.flags = flags;
  return r;
}
constexpr ItemRow marker(int32_t id, const char* text) {
  ItemRow r{ItemKind::kMarker, id};
  r.captions = {text};
  return r;
}
constexpr ItemRow switch_item(int32_t id, const char* key, const char* name, Captions captions, FieldOf field,
                              uint32_t flags = 0) {
  ItemRow r{ItemKind::kBool, id, key, name, captions};
  r.field = field;
  r.flags = flags;
  return r;
}
// Float, ScaledFloat or Time.
constexpr ItemRow number(ItemKind kind, int32_t id, const char* key, const char* name, Captions captions,
                         Limits limits, FieldOf field, uint32_t flags = 0) {
  ItemRow r{kind, id, key, name, captions, limits};
  r.field = field;
  r.flags = flags;
  return r;
}
constexpr ItemRow integer(int32_t id, const char* key, const char* name, Captions captions, Limits limits,
                          FieldOf field, uint32_t flags = 0) {
  ItemRow r{ItemKind::kInt, id, key, name, captions, limits};
  r.field = field;
  r.flags = flags;
  return r;
}
template <size_t N>
constexpr ItemRow choice(int32_t id, const char* key, const char* name, Captions captions,
                         const std::array<ListRow, N>& rows, int32_t divisor, FieldOf field, uint32_t flags = 0) {
  ItemRow r{ItemKind::kList, id, key, name, captions, ilim(0, 0, divisor)};
  r.list_rows = rows.data();
  r.list_count = static_cast<int32_t>(N);
  r.field = field;
  r.flags = flags;
  return r;
}
constexpr ItemRow curve(int32_t id, const char* key, const char* name, Captions captions, FieldOf field,
                        bool flag_byte, uint32_t flags = 0) {
  ItemRow r{ItemKind::kCurve, id, key, name, captions};
  r.field = field;
  r.flags = flags;
  r.constant = flag_byte ? 1.0 : 0.0;
  return r;
}
constexpr ItemRow button(int32_t id, Captions captions) {
  ItemRow r{ItemKind::kButton, id};
  r.captions = captions;
  return r;
}
constexpr ItemRow display(ItemKind kind, int32_t id, DisplayBinding binding = {}, uint32_t flags = 0) {
  ItemRow r{kind, id};
  r.display = binding;
  r.flags = flags;
  return r;
}
// Repeats the rows up to loop_end() for b = first .. last.
constexpr ItemRow loop(int16_t first, int16_t last) {
  ItemRow r{ItemKind::kLoopBegin};
  r.band_first = first;
  r.band_last = last;
  return r;
}
constexpr ItemRow loop_end() { return ItemRow{ItemKind::kLoopEnd}; }

// One section's rows: value items take `section` as their settings-file section.
struct RowTable {
  const char* section;
  std::span<const ItemRow> rows;
};

// Called right after an item with a rule is added (and its attributes applied).
using RuleHook = void (*)(ParameterRegistry& registry, AudioEngine& engine, Parameter& item, int32_t rule,
                          int32_t band);

// Declares the tables' rows in order at the running position.
void declare_rows(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                  std::span<const RowTable> tables, RuleHook hook);

// What a walk of the list repeats, item by item from `position` on: the
// attribute statements (visibility, persistence, resets, deprecation, display
// factors) and the rules, with the values of the moment. Preset defaults are
// left alone: a preset may have set them since. Advances `position` past the
// tables' items.
void repeat_row_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t& position,
                           std::span<const RowTable> tables, RuleHook hook);

class RowInterpreter;
struct StructureLayout;

// The tables' rows through an interpreter the caller set up (declaring or
// walking), with their attribute statements and rules.
void walk_rows(RowInterpreter& interpreter, AudioEngine& engine, std::span<const RowTable> tables, RuleHook hook);
// This list's layout numbers of structure items.
const StructureLayout& rows_layout();

// Calls visit(table, row, b) for every item the tables declare, in declaration
// order: one call per position, loops unrolled.
template <class Visit>
void for_each_declared_row(std::span<const RowTable> tables, Visit&& visit) {
  for (const RowTable& table : tables) {
    const auto rows = table.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].kind != ItemKind::kLoopBegin) {
        visit(table, rows[i], 0);
        continue;
      }
      size_t end = i + 1;
      while (end < rows.size() && rows[end].kind != ItemKind::kLoopEnd) ++end;
      for (int32_t b = rows[i].band_first; b <= rows[i].band_last; ++b) {
        for (size_t k = i + 1; k < end; ++k) {
          if (b >= rows[k].band_first && b <= rows[k].band_last) visit(table, rows[k], b);
        }
      }
      i = end;
    }
  }
}

// The id a row gives its item for band index b.
constexpr int32_t row_id(const ItemRow& row, int32_t b) { return (row.flags & kPerBand) != 0 ? row.id + b : row.id; }

}  // namespace definitions
}  // namespace kalvora
