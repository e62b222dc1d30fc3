/*
 * Builds the ordered item list and answers lookups in it. Construction runs four definition lists
 * over one running position, notes where each ends, and then updates crossover frequencies and
 * enabled flags. A lookup goes from id to position to item, and the typed finds add a class check
 * on top. Names and captions made with the format helpers live in a ring of buffers owned by the
 * registry.
 */
#include "params/parameter_registry.h"

#include <algorithm>

#include "params/bool_parameter.h"
#include "params/caption_format.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/language_files.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"

namespace kalvora {

namespace {

// A dynamic_cast of null gives null, so an unknown id and an item of another class look the same
// to the caller.
template <class T>
T* as(Parameter* item) {
  return dynamic_cast<T*>(item);
}

// The result points into `buffer` and lasts only until that buffer is filled again. Text beyond
// kFormatBufferLength is cut.
const char* fill_format_buffer(std::string& buffer, const char* format, const CaptionArg& arg) {
  buffer.clear();
  append_formatted_caption(buffer, format, {arg});
  if (buffer.size() > ParameterRegistry::kFormatBufferLength) buffer.resize(ParameterRegistry::kFormatBufferLength);
  return buffer.c_str();
}

}  // namespace

ParameterRegistry::DefinitionLists ParameterRegistry::DefinitionLists::built_in() {
  DefinitionLists lists;
  lists.configuration = [](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
    r.define_configuration_parameters(e, p, 0, s);
  };
  lists.repair_and_dynamics = [](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
    r.define_repair_and_dynamics_parameters(e, p, 0, s);
  };
  lists.bass_multiband_limiter = [](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
    r.define_bass_multiband_limiter_parameters(e, p, 0, s);
  };
  // The graphical list takes no list state, so that argument is left unnamed here.
  lists.gui_items = [](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t&) { r.define_gui_items(e, p, 0); };
  return lists;
}

ParameterRegistry::ParameterRegistry(AudioEngine& engine) : ParameterRegistry(engine, DefinitionLists::built_in()) {}

ParameterRegistry::ParameterRegistry(AudioEngine& engine, const DefinitionLists& lists) {
  // Built before the lists run, so language_table() already has its rows while items are being
  // defined.
  build_language_table();
  next_format_index_ = 0;
  int32_t position = 0;
  int32_t list_state = -1;
  const DefinitionList* ordered[] = {&lists.configuration, &lists.repair_and_dynamics, &lists.bass_multiband_limiter,
                                     &lists.gui_items};
  for (int32_t k = 0; k < 4; ++k) {
    // Position and list state carry over from one list to the next. An empty function is skipped
    // and its list gets no positions: lists of 100, 50, none and 20 items end at 100, 150, 150 and
    // 170.
    if (*ordered[k]) (*ordered[k])(*this, engine, position, list_state);
    list_ends_[k] = size();
  }
  // Both updates wait until the four lists are done, so they work on the complete set of items.
  update_all_crossover_frequencies(true);
  update_enabled_flags(engine);
}

ParameterRegistry::~ParameterRegistry() = default;

// Row 0 is the built-in language and row i stands for language_names_[i - 1]. Two names give a
// count of 3 and a table of 4 rows, the last one left with null texts. Rows point into the strings
// of language_names_, so a change to those names requires rebuilding the table.
void ParameterRegistry::build_language_table() {
  language_names_ = language_list(language_directory_);
  language_count_ = static_cast<int32_t>(language_names_.size()) + 1;
  language_table_.assign(language_count_ + 1, ListRow{0, nullptr, nullptr, 0});
  static constexpr const char* kStandard = "Standard (English)";
  language_table_[0] = {0, kStandard, kStandard, 0};
  for (int32_t i = 1; i < language_count_; ++i) {
    const char* name = language_names_[i - 1].c_str();
    language_table_[i] = {i, name, name, 0};
  }
}

// `position` must equal size() before the call, or the id would lead to a different item; emplace
// keeps the two in step when counting starts at 0.
void ParameterRegistry::add_item(int32_t id, std::unique_ptr<Parameter> item, int32_t position) {
  if (!item) return;
  // Worked out before the move, which leaves `item` null. A mapped reference would take over the
  // entry of an earlier item with the same id.
  const bool mapped = id != -1 && item->type_code() != kTypeReference;
  items_.push_back(std::move(item));
  if (mapped) id_positions_[id] = position;
}

void ParameterRegistry::add_scope_marker(int32_t id, std::string_view name, int32_t& position) {
  emplace<ScopeMarker>(position, id, name);
}

Parameter* ParameterRegistry::at(int32_t position) const {
  if (position < 0 || position >= size()) return nullptr;
  return items_[position].get();
}

int32_t ParameterRegistry::index_of_id(int32_t id) const {
  const auto it = id_positions_.find(id);
  return it == id_positions_.end() ? -1 : it->second;
}

// An unknown id becomes position -1, which at() turns into null.
Parameter* ParameterRegistry::find_parameter(int32_t id) const { return at(index_of_id(id)); }
BoolParameter* ParameterRegistry::find_bool(int32_t id) const { return as<BoolParameter>(find_parameter(id)); }
FloatParameter* ParameterRegistry::find_float(int32_t id) const { return as<FloatParameter>(find_parameter(id)); }
IntParameter* ParameterRegistry::find_int(int32_t id) const { return as<IntParameter>(find_parameter(id)); }
ListParameter* ParameterRegistry::find_list(int32_t id) const { return as<ListParameter>(find_parameter(id)); }
StringParameter* ParameterRegistry::find_string(int32_t id) const {
  return as<StringParameter>(find_parameter(id));
}
WaveformDisplay* ParameterRegistry::find_waveform_display(int32_t id) const {
  return as<WaveformDisplay>(find_parameter(id));
}
ParameterGroup* ParameterRegistry::find_group(int32_t id) const { return as<ParameterGroup>(find_parameter(id)); }

Parameter* ParameterRegistry::find_display_control(int32_t id) const {
  const SignalDisplay* display = as<SignalDisplay>(find_parameter(id));
  return display == nullptr ? nullptr : display->control();
}

Parameter* ParameterRegistry::find_translation_notice() const { return find_parameter(kTranslationNoticeId); }

// After buffer 7 comes buffer 0 again, so the ninth text overwrites the first.
std::string& ParameterRegistry::next_format_buffer() {
  std::string& buffer = format_buffers_[next_format_index_];
  next_format_index_ = (next_format_index_ + 1) % kFormatBufferCount;
  return buffer;
}

const char* ParameterRegistry::format_with_int(const char* format, int64_t value) {
  return fill_format_buffer(next_format_buffer(), format, CaptionArg::of_integer(value));
}

// `text` may come from a recent format_with_int call, since this call takes the next buffer. It
// must not lie in the buffer about to be reused, which is cleared before the text is read.
const char* ParameterRegistry::format_with_text(const char* format, std::string_view text) {
  return fill_format_buffer(next_format_buffer(), format, CaptionArg::of_text(text));
}

// A list number out of range gives the end of the whole registry. During construction, a list that
// has not run yet still reports 0.
int32_t ParameterRegistry::list_end(int32_t list) const {
  if (list < 0 || list >= static_cast<int32_t>(list_ends_.size())) return size();
  return list_ends_[list];
}

}  // namespace kalvora
