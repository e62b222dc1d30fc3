#pragma once
// The one interpreter of the definition lists. Each list keeps its rows in
// the form that suits its tables; the list's adapter turns a row into an
// ItemSpec and hands it here. Declaring, the interpreter adds the item at the
// running position and binds it to its live field. Repeating (the list
// walks), it adds nothing: it finds the item the row declared at the running
// position, checks its id and kind, and hands it back so that the row's
// statements can run on it again. A list that is out of step stops the walk
// with a failed internal check instead of touching the wrong items.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/caption_set.h"
#include "params/list_parameter.h"

namespace kalvora {

class Parameter;
class ParameterRegistry;

namespace definitions {

enum class SpecKind : uint8_t {
  kGroup,
  kLabel,
  kSeparator,
  kBreak,
  kReference,
  kMarker,
  kButton,
  kBool,
  kFloat,
  kScaledFloat,
  kTime,
  kInt,
  kHexMask,
  kFixedDigits,
  kList,
  kString,
  kCurve,
};

// The live field an item is bound to; kNone leaves it unbound.
struct LiveBinding {
  enum Type : uint8_t { kNone, kByte, kInt, kUnsigned, kFloat, kText, kCurve };
  Type type = kNone;
  void* pointer = nullptr;
  size_t capacity = 0;  // texts: bytes, terminator included
  float offset = 0.0f;  // floats: the field holds the value minus this
};

struct ItemSpec {
  SpecKind kind = SpecKind::kSeparator;
  int32_t id = -1;
  std::string_view key;
  std::string_view section;
  std::string_view long_name;
  CaptionSet captions;
  std::string_view text;  // label caption, marker name, a string's start text
  // Float limits and display; integers use the int64 limits.
  float minimum = 0.0f;
  float maximum = 0.0f;
  float norm = 1.0f;
  int64_t int_minimum = 0;
  int64_t int_maximum = 0;
  int64_t int_norm = 0;
  int32_t decimals = 0;
  float exponent = 1.0f;
  float reference = 1.0f;
  float factor = 1.0f;
  int32_t size = 0;  // group level, digit count, text length limit
  const ListRow* rows = nullptr;
  int32_t row_count = 0;
  bool custom_entry = false;
  bool flag = false;  // switch: its flag byte; curve: its option byte
  bool masked = false;
  // Start values.
  bool start_on = false;
  float start_real = 0.0f;
  int64_t start_integer = 0;
  LiveBinding field;
};

// A list's layout numbers of its structure items. They are stored for the
// graphical edition and never read here; each list keeps its own.
struct StructureLayout {
  int32_t separator_reserved = 0;
  bool separator_first = false;
  bool separator_second = false;
  int32_t separator_count = 1;
  int32_t label_reserved = 0;
  int32_t label_a = 0;
  int32_t label_b = -1;
  int32_t label_c = -1;
  int32_t reference_width = 0;
  int32_t reference_height = 0;
};

class RowInterpreter {
 public:
  enum class Mode : uint8_t { kDeclare, kRepeat };

  RowInterpreter(ParameterRegistry& registry, int32_t& position, Mode mode, const StructureLayout& layout);

  bool repeating() const { return mode_ == Mode::kRepeat; }
  // Repeat mode: every item so far stood where its row says.
  bool in_step() const { return in_step_; }
  ParameterRegistry& registry() { return registry_; }
  int32_t& position() { return position_; }
  // Value items placed so far (declared or found).
  int32_t value_items() const { return value_items_; }

  // A value or structure item. Returns the item, or null once out of step.
  Parameter* place(const ItemSpec& spec);
  // An item the list builds itself (displays): `build(position)` adds it when
  // declaring. Repeating, the item at the position must carry `id` (any id
  // when `id` is below 0).
  template <class Build>
  Parameter* place_built(int32_t id, Build&& build) {
    if (mode_ == Mode::kDeclare) return &build(position_);
    return item_in_place(id, nullptr);
  }

 private:
  Parameter* item_in_place(int32_t id, bool (*kind_matches)(const Parameter&));

  ParameterRegistry& registry_;
  int32_t& position_;
  Mode mode_;
  const StructureLayout& layout_;
  bool in_step_ = true;
  int32_t value_items_ = 0;
};

}  // namespace definitions
}  // namespace kalvora
