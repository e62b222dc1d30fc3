/*
 * Turns one ItemSpec at a time into a registry item, or finds again the item that an earlier pass
 * made from the same row. place() is the way in: declaring, it goes through add_item(), which
 * picks the constructor by kind and leaves live-field binding to the add_ helpers; repeating, it
 * asks item_in_place() for the item at the running position. Both modes work on the caller's
 * position counter, so a repeat finds its items only if the rows come in the order in which they
 * were declared. The first mismatch ends the matching for the rest of that interpreter's life.
 */
#include "params/definitions/row_interpreter.h"

#include <cstdint>
#include <string>

#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"
#include "stage/assertion_log.h"

namespace kalvora::definitions {

namespace {

// Relies on the order of SpecKind: structure kinds and buttons stand before kBool, value kinds
// from kBool on. A new structure kind added after kBool would be counted as a value.
bool is_value_kind(SpecKind kind) { return kind >= SpecKind::kBool; }

template <class T>
bool is_a(const Parameter& item) {
  // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, and it also
  // accepts classes derived from T.
  return dynamic_cast<const T*>(&item) != nullptr;
}

// What an item found by a walk must be for its row; null for kinds that any
// item of the right id may stand for.
bool (*kind_check(SpecKind kind))(const Parameter&) {
  // Kinds that share a base class share a check. A kTime row therefore accepts a plain
  // FloatParameter too, and it is the id comparison in item_in_place() that tells such items
  // apart.
  switch (kind) {
    case SpecKind::kBool:
      return is_a<BoolParameter>;
    case SpecKind::kFloat:
    case SpecKind::kScaledFloat:
    case SpecKind::kTime:
      return is_a<FloatParameter>;
    case SpecKind::kInt:
    case SpecKind::kHexMask:
    case SpecKind::kFixedDigits:
      return is_a<IntParameter>;
    case SpecKind::kList:
      return is_a<ListParameter>;
    case SpecKind::kString:
      return is_a<StringParameter>;
    case SpecKind::kCurve:
      return is_a<EqCurveParameter>;
    default:
      return nullptr;
  }
}

Parameter& add_switch(ParameterRegistry& r, int32_t& position, const ItemSpec& s) {
  auto& item = r.emplace<BoolParameter>(position, s.id, s.start_on, s.flag, s.key, s.section, s.long_name, s.captions);
  // At most one of the tests below matches, since a binding has one type. With kNone, or a type
  // not tested here, the switch stays unbound.
  const LiveBinding& f = s.field;
  if (f.type == LiveBinding::kByte) item.bind(static_cast<uint8_t*>(f.pointer));
  if (f.type == LiveBinding::kInt) item.bind(static_cast<int32_t*>(f.pointer));
  if (f.type == LiveBinding::kFloat) item.bind(static_cast<float*>(f.pointer));
  return item;
}

Parameter& add_real(ParameterRegistry& r, int32_t& position, const ItemSpec& s) {
  FloatParameter* item = nullptr;
  switch (s.kind) {
    case SpecKind::kScaledFloat:
      item = &r.emplace<ScaledFloatParameter>(position, s.id, s.minimum, s.maximum, s.norm, s.start_real, s.decimals,
                                              s.exponent, s.reference, s.factor, s.key, s.section, s.long_name,
                                              s.captions);
      break;
    case SpecKind::kTime:
      item = &r.emplace<TimeConstantParameter>(position, s.id, s.minimum, s.maximum, s.norm, s.start_real,
                                               s.decimals, s.exponent, s.reference, s.factor, s.key, s.section,
                                               s.long_name, s.captions);
      break;
    // The plain float has no reference level and takes its factor as the last argument, unlike the
    // two scaled classes above.
    default:
      item = &r.emplace<FloatParameter>(position, s.id, s.minimum, s.maximum, s.norm, s.start_real, s.decimals,
                                        s.exponent, s.key, s.section, s.long_name, s.captions, s.factor);
      break;
  }
  if (s.field.type == LiveBinding::kFloat) item->bind(static_cast<float*>(s.field.pointer), s.field.offset);
  return *item;
}

Parameter& add_integer(ParameterRegistry& r, int32_t& position, const ItemSpec& s) {
  IntParameter* item = nullptr;
  switch (s.kind) {
    // Hex masks and fixed-digit numbers are built from a digit count in `size`; the integer limits
    // and norm of the spec are not passed on for them.
    case SpecKind::kHexMask:
      item = &r.emplace<HexMaskParameter>(position, s.id, s.size, s.start_integer, s.key, s.section, s.long_name,
                                          s.captions);
      break;
    case SpecKind::kFixedDigits:
      item = &r.emplace<FixedDigitIntParameter>(position, s.id, s.size, s.start_integer, s.key, s.section,
                                                s.long_name, s.captions);
      break;
    default:
      item = &r.emplace<IntParameter>(position, s.id, s.int_minimum, s.int_maximum, s.int_norm, s.start_integer,
                                      s.key, s.section, s.long_name, s.captions);
      break;
  }
  const LiveBinding& f = s.field;
  if (f.type == LiveBinding::kInt) item->bind(static_cast<int32_t*>(f.pointer));
  if (f.type == LiveBinding::kUnsigned) item->bind(static_cast<uint32_t*>(f.pointer));
  if (f.type == LiveBinding::kFloat) item->bind(static_cast<float*>(f.pointer));
  return *item;
}

Parameter& add_choice(ParameterRegistry& r, int32_t& position, const ItemSpec& s) {
  // The spec keeps norm and start value as int64, but a list takes 32 bits, so both must fit into
  // int32.
  auto& item = r.emplace<ListParameter>(position, s.id, s.rows, s.custom_entry, s.row_count,
                                        static_cast<int32_t>(s.int_norm), static_cast<int32_t>(s.start_integer),
                                        s.key, s.section, s.long_name, s.captions);
  if (s.field.type == LiveBinding::kInt) item.bind(static_cast<int32_t*>(s.field.pointer));
  if (s.field.type == LiveBinding::kByte) item.bind(static_cast<uint8_t*>(s.field.pointer));
  return item;
}

Parameter& add_text(ParameterRegistry& r, int32_t& position, const ItemSpec& s) {
  auto& item = r.emplace<StringParameter>(position, s.id, s.size, s.text, s.key, s.section, s.long_name, s.captions);
  // Masked before binding, so no clear text ever reaches the field.
  if (s.masked) item.set_masked(true);
  // The capacity goes along with the bare pointer because it counts the terminator; it must be the
  // real size of the field in bytes.
  if (s.field.type == LiveBinding::kText) item.bind(static_cast<char*>(s.field.pointer), s.field.capacity);
  return item;
}

Parameter& add_item(ParameterRegistry& r, int32_t& position, const ItemSpec& s, const StructureLayout& layout) {
  switch (s.kind) {
    case SpecKind::kGroup:
      return r.emplace<ParameterGroup>(position, s.id, s.size, s.captions);
    case SpecKind::kLabel:
      return r.emplace<ParameterLabel>(position, s.id, s.text, layout.label_reserved, layout.label_a, layout.label_b,
                                       layout.label_c);
    case SpecKind::kSeparator:
      return r.emplace<ParameterSeparator>(position, layout.separator_reserved, layout.separator_first,
                                           layout.separator_second, layout.separator_count);
    case SpecKind::kBreak:
      return r.emplace<LayoutBreak>(position);
    case SpecKind::kReference:
      return r.emplace<ParameterReference>(position, s.id, false, false, layout.reference_width,
                                           layout.reference_height, 0);
    case SpecKind::kMarker:
      return r.emplace<ScopeMarker>(position, s.id, s.text);
    case SpecKind::kButton:
      return r.emplace<ActionButton>(position, s.id, s.captions);
    case SpecKind::kBool:
      return add_switch(r, position, s);
    case SpecKind::kFloat:
    case SpecKind::kScaledFloat:
    case SpecKind::kTime:
      return add_real(r, position, s);
    case SpecKind::kInt:
    case SpecKind::kHexMask:
    case SpecKind::kFixedDigits:
      return add_integer(r, position, s);
    case SpecKind::kList:
      return add_choice(r, position, s);
    case SpecKind::kString:
      return add_text(r, position, s);
    // Shares its branch with default, so a kind without a case of its own would be built as a
    // curve. The pointer is cast only when the binding says kCurve; otherwise the curve gets null.
    case SpecKind::kCurve:
    default:
      return r.emplace<EqCurveParameter>(position, s.id, s.flag,
                                         s.field.type == LiveBinding::kCurve ? static_cast<EqCurve*>(s.field.pointer)
                                                                             : nullptr,
                                         0, s.key, s.section, s.long_name, s.captions);
  }
}

}  // namespace

// Registry, position and layout are kept as references, so they must outlive the interpreter, and
// the caller sees its own counter move.
RowInterpreter::RowInterpreter(ParameterRegistry& registry, int32_t& position, Mode mode,
                               const StructureLayout& layout)
    : registry_(registry), position_(position), mode_(mode), layout_(layout) {}

Parameter* RowInterpreter::place(const ItemSpec& spec) {
  Parameter* item = nullptr;
  if (mode_ == Mode::kDeclare) {
    item = &add_item(registry_, position_, spec, layout_);
  } else {
    // Separators and breaks carry no id of their own.
    const bool has_id = spec.kind != SpecKind::kSeparator && spec.kind != SpecKind::kBreak;
    // An id of -1 turns off the id comparison, and kind_check() gives null for these two kinds, so
    // any item at the position satisfies a separator or break row.
    item = item_in_place(has_id ? spec.id : -1, kind_check(spec.kind));
  }
  // Counts in both modes, but only items really obtained, so a repeat that falls out of step ends
  // with a lower count.
  if (item != nullptr && is_value_kind(spec.kind)) ++value_items_;
  return item;
}

Parameter* RowInterpreter::item_in_place(int32_t id, bool (*kind_matches)(const Parameter&)) {
  // Once out of step, later calls return null without moving the position or logging again.
  if (!in_step_) return nullptr;
  Parameter* item = registry_.at(position_);
  ++position_;
  if (item != nullptr && (id < 0 || item->id() == id) && (kind_matches == nullptr || kind_matches(*item))) {
    return item;
  }
  // The position has already moved on, hence the -1 in the message. If position 12 holds item 823
  // while the row wants 551, the counter becomes 13 and the log names position 12 and item 551.
  in_step_ = false;
  const std::string message =
      "list walk: position " + std::to_string(position_ - 1) + " does not hold item " + std::to_string(id);
  log_assert_failure(false, message.c_str());
  return nullptr;
}

}  // namespace kalvora::definitions
