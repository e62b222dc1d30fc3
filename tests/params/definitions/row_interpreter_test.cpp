// The one row interpreter: every definition list declared through it is found
// again, row by row, by a walk through it; a list out of step stops the walk
// without touching anything.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/definitions/configuration_rows.h"
#include "params/definitions/definition_rows.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/definitions/row_interpreter.h"
#include "params/eq_curve_parameter.h"
#include "params/fixture_registry.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"

namespace kalvora::row_interpreter_test {
namespace {

using definitions::RowInterpreter;

// Walks the first three definition lists of a full registry with an interpreter in repeat mode,
// and compares the position it reaches and the value items it counts with what the registry holds.
// The three walk functions share one signature so that a table can drive them, and each returns
// its findings in a Walked. Further tests start a walk one position late, and declare items in
// declare mode whose values are then stored back into local variables. Program builds its engine
// before the registry that refers to it, and destroys them in the opposite order.
struct Program {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  Program() {
    // Called for its side effect: the first call runs init_fft_tables before an engine is built
    // here. The shared engine it returns is not used.
    testing::test_engine();  // the FFT tables
    engine = std::make_unique<AudioEngine>();
    registry = std::make_unique<ParameterRegistry>(*engine);
  }
};

// What a walk over one list saw.
struct Walked {
  // Turns false as soon as a row does not fit the item at the running position.
  bool in_step;
  int32_t end;  // the running position after the walk
  int32_t value_items;
};

// The position comes in by value and the interpreter advances this local copy, so the caller's
// start position stays as it was and the end is handed back in the result.
Walked walk_configuration(ParameterRegistry& r, AudioEngine& e, int32_t position) {
  RowInterpreter walk(r, position, RowInterpreter::Mode::kRepeat, configuration_items::configuration_layout());
  configuration_items::walk_configuration_rows(walk, e);
  return {walk.in_step(), position, walk.value_items()};
}

Walked walk_repair_and_dynamics(ParameterRegistry& r, AudioEngine& e, int32_t position) {
  RowInterpreter walk(r, position, RowInterpreter::Mode::kRepeat, definitions::rows_layout());
  // One interpreter runs across all the tables, so each table goes on at the position where the
  // one before it stopped.
  for (const auto tables : definitions::repair_and_dynamics_tables()) {
    definitions::walk_rows(walk, e, tables, definitions::apply_repair_and_dynamics_rule);
  }
  return {walk.in_step(), position, walk.value_items()};
}

Walked walk_bass_multiband_limiter(ParameterRegistry& r, AudioEngine& e, int32_t position) {
  bass_multiband_limiter::RowDeclarer walk(r, e, position, bass_multiband_limiter::RowDeclarer::Mode::kRepeat);
  bass_multiband_limiter::declare_list(walk);
  return {walk.in_step(), position, walk.value_items()};
}

// Counts independently of the interpreter: the kind is found by dynamic_cast, which also accepts
// derived classes and gives false for null. A new kind that the interpreter counts as a value item
// must be added here too, or the totals drift apart.
bool holds_value(const Parameter* item) {
  return dynamic_cast<const BoolParameter*>(item) != nullptr || dynamic_cast<const FloatParameter*>(item) != nullptr ||
         dynamic_cast<const IntParameter*>(item) != nullptr || dynamic_cast<const ListParameter*>(item) != nullptr ||
         dynamic_cast<const StringParameter*>(item) != nullptr ||
         dynamic_cast<const EqCurveParameter*>(item) != nullptr;
}

TEST(RowInterpreter, EveryListIsFoundAgainRowByRow) {
  Program p;
  ParameterRegistry& r = *p.registry;
  const struct {
    const char* name;
    int32_t list;
    int32_t closing;  // positions after the rows (the scope markers)
    Walked (*walk)(ParameterRegistry&, AudioEngine&, int32_t);
  } lists[] = {
      {"configuration", 0, 0, walk_configuration},
      {"repair and dynamics", 1, 0, walk_repair_and_dynamics},
      {"bass, multiband and limiter", 2, 4, walk_bass_multiband_limiter},
  };
  for (const auto& l : lists) {
    const int32_t begin = r.list_begin(l.list);
    // For the third list the four closing markers are taken off, because the rows do not declare
    // them; the other two lists end with their last row.
    const int32_t end = r.list_end(l.list) - l.closing;
    const Walked w = l.walk(r, *p.engine, begin);
    EXPECT_TRUE(w.in_step) << l.name;
    EXPECT_EQ(w.end, end) << l.name;
    int32_t values = 0;
    for (int32_t q = begin; q < end; ++q) values += holds_value(r.at(q)) ? 1 : 0;
    EXPECT_EQ(w.value_items, values) << l.name;
    // Runs only where closing is not zero, and shows that what was taken off really is markers and
    // not items the walk missed.
    for (int32_t q = end; q < r.list_end(l.list); ++q) EXPECT_NE(dynamic_cast<ScopeMarker*>(r.at(q)), nullptr);
  }
}

TEST(RowInterpreter, AWalkStartedAtTheWrongPlaceStopsAtTheFirstItem) {
  Program p;
  ParameterRegistry& r = *p.registry;
  // One position late: the first row finds the second item.
  const int32_t begin = r.list_begin(2) + 1;
  // Read before the walk, so that the comparison at the end shows that a failed walk leaves this
  // value alone.
  const float before = r.find_float(3922)->value();
  const Walked w = walk_bass_multiband_limiter(r, *p.engine, begin);
  EXPECT_FALSE(w.in_step);
  // The row that fails still uses up its position, hence begin + 1; the rows after it no longer
  // move the position.
  EXPECT_EQ(w.end, begin + 1);
  EXPECT_EQ(w.value_items, 0);
  EXPECT_EQ(r.find_float(3922)->value(), before);
}

// Declaring through the interpreter gives each kind its item, its start value
// and its binding.
TEST(RowInterpreter, DeclaresEachKindBoundToItsField) {
  testing::test_engine();
  auto engine = std::make_unique<AudioEngine>();
  uint8_t byte = 1;
  float real = 2.5f;
  int32_t whole = -7;
  int32_t choice = 2;
  // Static, so the rows outlive any item that refers to them.
  static constexpr ListRow kRows[] = {{1, "one", "One"}, {2, "two", "Two"}};
  using definitions::ItemSpec;
  using definitions::LiveBinding;
  using definitions::SpecKind;
  int32_t value_items = 0;
  ParameterRegistry::DefinitionLists lists;
  // Only this list is filled in. It captures the locals by reference, and they are declared before
  // the registry so that they outlive the items bound to them.
  lists.configuration = [&](ParameterRegistry& r, AudioEngine&, int32_t& position, int32_t&) {
    position = 0;
    RowInterpreter declare(r, position, RowInterpreter::Mode::kDeclare, definitions::rows_layout());
    ItemSpec s;
    s.kind = SpecKind::kBool;
    s.id = 901;
    s.start_on = true;
    s.field = {LiveBinding::kByte, &byte};
    declare.place(s);
    // Starts again from a blank spec, so that no field set for one kind leaks into the next.
    s = ItemSpec{};
    s.kind = SpecKind::kFloat;
    s.id = 902;
    s.maximum = 10.0f;
    s.start_real = 3.5f;
    s.field = {LiveBinding::kFloat, &real, 0, 1.0f};  // the field holds value - 1
    declare.place(s);
    s = ItemSpec{};
    s.kind = SpecKind::kInt;
    s.id = 903;
    s.int_minimum = -10;
    s.int_maximum = 10;
    s.start_integer = whole;
    s.field = {LiveBinding::kInt, &whole};
    declare.place(s);
    s = ItemSpec{};
    s.kind = SpecKind::kList;
    s.id = 904;
    s.rows = kRows;
    s.row_count = 2;
    s.start_integer = choice;
    s.field = {LiveBinding::kInt, &choice};
    declare.place(s);
    value_items = declare.value_items();
  };
  // The constructor runs the list function, so value_items is already filled in on the next line.
  ParameterRegistry r(*engine, lists);
  EXPECT_EQ(value_items, 4);
  EXPECT_TRUE(r.find_bool(901)->value());
  // The item takes its value from start_real, 3.5, and not from the 2.5 that its field held
  // beforehand.
  EXPECT_EQ(r.find_float(902)->value(), 3.5f);
  EXPECT_EQ(r.find_int(903)->value(), -7);
  EXPECT_EQ(r.find_list(904)->selected_value(), 2);

  r.find_bool(901)->set_value(false);
  r.find_float(902)->set_value(6.0f);
  r.find_int(903)->set_value(4);
  r.find_list(904)->set_selected_value(1);
  // The four items sit at positions 0 to 3 in the order they were placed. Storing is what carries
  // their values into the bound locals.
  for (int32_t q = 0; q < 4; ++q) r.at(q)->store_to_engine();
  EXPECT_EQ(byte, 0);
  // The binding's offset of 1.0 is taken off on the way out: 6.0 is stored as 5.0.
  EXPECT_EQ(real, 5.0f);
  EXPECT_EQ(whole, 4);
  EXPECT_EQ(choice, 1);

  // A walk over them finds every one; a row of another kind stops it.
  int32_t again = 0;
  // Uses a position of its own, starting again at 0, so the rows below must come in the order they
  // were declared.
  RowInterpreter walk(r, again, RowInterpreter::Mode::kRepeat, definitions::rows_layout());
  for (const auto& [kind, id] : {std::pair{SpecKind::kBool, 901}, std::pair{SpecKind::kFloat, 902}}) {
    ItemSpec found;
    found.kind = kind;
    found.id = id;
    EXPECT_NE(walk.place(found), nullptr) << id;
  }
  // Id 903 is indeed the next item, but it was declared as an integer. The id alone is therefore
  // not enough: the kind must match too, and the count stays at the two rows found before.
  ItemSpec wrong;
  wrong.kind = SpecKind::kString;
  wrong.id = 903;
  EXPECT_EQ(walk.place(wrong), nullptr);
  EXPECT_FALSE(walk.in_step());
  EXPECT_EQ(walk.value_items(), 2);
}

}  // namespace
}  // namespace kalvora::row_interpreter_test
