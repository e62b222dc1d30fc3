/*
 * Answers the list passes' questions about other items by id, and turns a failed lookup into a
 * neutral answer instead of a null dereference. The typed finders ask the registry and report an
 * id it cannot supply; most of the value readers go through them and supply the fallback. The
 * reported ids live in the registry, so separate lookup objects over one registry share them. The
 * position check compares the registry's second list with the declared row tables, so that code
 * working by position can first learn whether the two line up.
 */
#include "params/passes/pass_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "stage/assertion_log.h"
#include "params/bool_parameter.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::report_missing_item(int32_t id) const {
  // One entry covers an id for every kind: an id reported as a missing switch is not logged again
  // when a float lookup fails on it.
  if (std::find(reported_missing_ids_.begin(), reported_missing_ids_.end(), id) != reported_missing_ids_.end()) {
    return;
  }
  reported_missing_ids_.push_back(id);
  const std::string message = "list pass: no item of the expected kind with id " + std::to_string(id);
  log_assert_failure(false, message.c_str());
}

bool ParameterRegistry::repair_and_dynamics_rows_in_step() const {
  // A negative value means not yet checked; 0 or 1 is the remembered answer, returned without
  // another walk.
  if (repair_rows_in_step_ >= 0) return repair_rows_in_step_ != 0;
  int32_t position = list_begin(1);
  const int32_t end = list_end(1);
  bool in_step = true;
  for (const auto tables : definitions::repair_and_dynamics_tables()) {
    definitions::for_each_declared_row(tables, [&](const definitions::RowTable&, const definitions::ItemRow& row,
                                                   int32_t b) {
      // Returning here ends one callback, not the walk, so the flag makes the remaining rows do
      // nothing.
      if (!in_step) return;
      if (position >= end) {
        in_step = false;
        return;
      }
      const Parameter* item = at(position++);
      const int32_t id = definitions::row_id(row, b);
      // Rows with id -1 and the two exempt kinds skip the id comparison but still use up a
      // position, and a null item fails for them too.
      if (item == nullptr || (id != -1 && row.kind != definitions::ItemKind::kPhaseRotator &&
                              row.kind != definitions::ItemKind::kAzimuth && item->id() != id)) {
        in_step = false;
      }
    });
  }
  // Leftover items also fail: three matching rows against four items leave position one short of
  // end, giving 0.
  repair_rows_in_step_ = in_step && position == end ? 1 : 0;
  return repair_rows_in_step_ != 0;
}

BoolParameter* PassLookup::find_bool(int32_t id) const {
  BoolParameter* item = registry_.find_bool(id);
  if (item == nullptr) registry_.report_missing_item(id);
  return item;
}

FloatParameter* PassLookup::find_float(int32_t id) const {
  FloatParameter* item = registry_.find_float(id);
  if (item == nullptr) registry_.report_missing_item(id);
  return item;
}

IntParameter* PassLookup::find_int(int32_t id) const {
  IntParameter* item = registry_.find_int(id);
  if (item == nullptr) registry_.report_missing_item(id);
  return item;
}

ListParameter* PassLookup::find_list(int32_t id) const {
  ListParameter* item = registry_.find_list(id);
  if (item == nullptr) registry_.report_missing_item(id);
  return item;
}

Parameter* PassLookup::find(int32_t id) const {
  Parameter* item = registry_.find_parameter(id);
  if (item == nullptr) registry_.report_missing_item(id);
  return item;
}

bool PassLookup::on(int32_t id) const {
  const BoolParameter* item = find_bool(id);
  return item != nullptr && item->is_enabled_and_on();
}

// Not the negation of on(): a disabled or missing switch gives false from both.
bool PassLookup::off(int32_t id) const {
  const BoolParameter* item = find_bool(id);
  return item != nullptr && item->is_enabled_and_off();
}

bool PassLookup::enabled(int32_t id) const {
  const Parameter* item = find(id);
  return item != nullptr && item->is_enabled();
}

bool PassLookup::raw(int32_t id) const {
  const BoolParameter* item = find_bool(id);
  return item != nullptr && item->value();
}

float PassLookup::value(int32_t id) const {
  const FloatParameter* item = find_float(id);
  return item != nullptr ? item->value() : std::numeric_limits<float>::quiet_NaN();
}

int64_t PassLookup::integer(int32_t id) const {
  const IntParameter* item = find_int(id);
  return item != nullptr ? item->value() : 0;
}

// Asks the registry directly, because find_float would report an integer item as missing before
// the second attempt.
double PassLookup::number(int32_t id) const {
  if (const FloatParameter* x = registry_.find_float(id)) return x->value();
  if (const IntParameter* n = registry_.find_int(id)) return static_cast<double>(n->value());
  registry_.report_missing_item(id);
  return std::numeric_limits<double>::quiet_NaN();
}

int32_t PassLookup::choice(int32_t id) const {
  const ListParameter* item = find_list(id);
  return item != nullptr ? item->selected_value() : ListParameter::kCustomValue;
}

bool is_structure_item(const Parameter& item) {
  switch (item.type_code()) {
    case kTypeGroup:
    case kTypeSeparator:
    case kTypeLayoutBreak:
    case kTypeReference:
      return true;
    default:
      return false;
  }
}

}  // namespace kalvora
