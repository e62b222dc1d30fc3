/*
 * Keeps one choice out of a table of rows and converts it between a row value, a file text, a
 * display text, a fraction of a divisor and a bound engine field. The state is selection_ together
 * with custom_selected_: set_selected_value and set_value_text change them, and most readers go
 * through selected_index, which brings a selection outside the table back into range. The custom
 * entry, while selected, counts as one more choice right after the last row. The setters do not
 * write the bound field themselves; store_to_engine does that, and load_from_engine selects by
 * what the field holds.
 */
#include "params/list_parameter.h"

#include <algorithm>
#include <cmath>

#include "params/number_text.h"
#include "params/reset_modes.h"

namespace kalvora {

// The result is a view into `text` and lives no longer than its storage.
std::string_view without_trailing_blanks(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// The table is kept by pointer and must outlive the item. A null table or a negative count becomes
// zero rows, so the loops and index checks below never touch rows_.
ListParameter::ListParameter(ViewTextArea& area, int32_t id, const ListRow* rows, bool custom_allowed,
                             int32_t row_count, int32_t divisor, int32_t default_value, std::string_view short_key,
                             std::string_view section, std::string_view long_name, const CaptionSet& captions)
    : Parameter(area, id, short_key, section, long_name, captions),
      rows_(rows),
      row_count_(rows == nullptr ? 0 : std::max(row_count, 0)),
      divisor_(divisor),
      default_value_(default_value),
      preset_default_(default_value),
      last_loaded_(default_value),
      custom_allowed_(custom_allowed) {
  type_ = kTypeList;
  holds_value_ = true;
  // In a constructor this virtual call runs this class's version, not an override.
  set_selected_value(default_value);
}

void ListParameter::reset_to_default(ResetMode mode) {
  if (!resettable_) return;
  apply_reset_mode(mode, default_value_, preset_default_, last_loaded_,
                   [this](int32_t v) { set_selected_value(v); });
}

bool ListParameter::is_shown() const {
  return shown_unless_default(selected_value(), last_loaded_, default_value_);
}

int32_t ListParameter::choice_count(bool with_custom) const {
  return row_count_ + (with_custom && custom_selected_ ? 1 : 0);
}

// A selection of -1 (no row has the value) gives row 0. With 3 rows and the custom entry set from
// a text, selection_ is 4, last is 3 and the index is 3, the custom entry. The early return is
// needed because std::clamp is undefined when its upper bound lies below the lower.
int32_t ListParameter::selected_index() const {
  const int32_t last = choice_count(true) - 1;
  if (last < 0) return 0;
  return std::clamp(selection_, 0, last);
}

// Null for the custom entry and for an empty table, so callers must check.
const ListRow* ListParameter::selected_row() const {
  const int32_t index = selected_index();
  if (index >= row_count_) return nullptr;
  return &rows_[index];
}

int32_t ListParameter::selected_value() const {
  if (custom_selected_ && selected_index() == row_count_) return kCustomValue;
  const ListRow* row = selected_row();
  return row == nullptr ? 0 : row->value;
}

std::string_view ListParameter::item_text(int32_t i) const {
  if (custom_selected_ && i == row_count_) return custom_text_;
  if (i < 0 || i >= row_count_) return {};
  return rows_[i].display_text;
}

// The row count and the selection stay, so the same index now means a row of the new table.
void ListParameter::set_item_table(const ListRow* rows) {
  if (rows != nullptr) rows_ = rows;
}

std::optional<std::string_view> ListParameter::value_text(int32_t) {
  if (custom_selected_) return put_value_text(cut_text(custom_text_, kNameLength));
  const ListRow* row = selected_row();
  if (row == nullptr) return std::nullopt;
  return put_value_text(cut_text(row->file_text, kNameLength));
}

void ListParameter::set_value_text(int32_t, std::string_view text) {
  const std::string_view trimmed = without_trailing_blanks(text);
  bool matched = false;
  // The loop goes on after a match: among rows with equal file text the last one wins.
  for (int32_t i = 0; i < row_count_; ++i) {
    if (text != rows_[i].file_text && trimmed != rows_[i].file_text) continue;
    matched = true;
    if (i != selection_) {
      notify_parameter_changed();
      selection_ = i;
      last_loaded_ = rows_[i].value;
    }
  }
  if (matched) {
    custom_selected_ = false;
  } else if (custom_allowed_) {
    // Texts are C strings to the engine and the graphical edition.
    custom_text_ = cut_text(text.substr(0, text.find('\0')), kCustomTextLength);
    custom_selected_ = true;
    // No row has this index, so a row text matched later counts as a change and updates
    // last_loaded_.
    selection_ = row_count_ + 1;
    notify_parameter_changed();
  } else {
    // An unknown text leaves the earlier selection in place.
    custom_selected_ = false;
  }
}

float ListParameter::normalised_value(int32_t) const {
  if (divisor_ == 0) return 0.0f;  // never divides
  return static_cast<float>(selected_value()) / static_cast<float>(divisor_);
}

void ListParameter::set_normalised_value(int32_t, float x) {
  // The 0.125 absorbs float rounding before the cut to an integer: with divisor 10, value 7
  // travels as 0.7f, comes back as about 6.9999999, and 7.125 is cut to 7.
  const double v = static_cast<double>(divisor_) * x + 0.125;
  // truncate_to_int32 turns NaN into 0, which would select a row, so NaN is dropped here.
  if (!std::isnan(v)) set_selected_value(truncate_to_int32(v));
}

std::string_view ListParameter::display_text() {
  if (custom_selected_) return "---";
  const ListRow* row = selected_row();
  return row == nullptr ? std::string_view() : std::string_view(row->display_text);
}

std::optional<std::string_view> ListParameter::caption_text(int32_t view, int32_t variant) {
  std::string_view shown;
  if (custom_selected_) {
    shown = custom_text_;
  } else if (const ListRow* row = selected_row()) {
    shown = row->display_text;
  }
  return formatted_caption(view, variant, {CaptionArg::of_text(shown)});
}

ListParameter& ListParameter::set_selected_value(int32_t v) {
  selection_ = -1;
  // An int32 field stored while the custom entry was selected holds kCustomValue; loading it back
  // keeps the entry and its text. Otherwise the number is looked up like any row value.
  if (custom_selected_ && v == kCustomValue) {
    selection_ = row_count_;
    notify_parameter_changed();
    return *this;
  }
  custom_selected_ = false;
  for (int32_t i = 0; i < row_count_; ++i) {
    if (rows_[i].value == v) {
      selection_ = i;
      notify_parameter_changed();
    }
  }
  return *this;
}

ListParameter& ListParameter::set_preset_default(int32_t v) {
  preset_default_ = v;
  return *this;
}

ListParameter& ListParameter::bind(int32_t* field) {
  field_ = field;
  return *this;
}

ListParameter& ListParameter::bind(uint8_t* field) {
  byte_field_ = field;
  return *this;
}

std::optional<int32_t> ListParameter::engine_value() const {
  if (field_ != nullptr) return *field_;
  if (byte_field_ != nullptr) return *byte_field_;
  return std::nullopt;
}

void ListParameter::store_to_engine() {
  if (field_ != nullptr) *field_ = selected_value();
  if (byte_field_ != nullptr) *byte_field_ = selected_value() != 0 ? 1 : 0;
}

void ListParameter::load_from_engine() {
  if (const auto v = engine_value()) set_selected_value(*v);
}

void ListParameter::write_live_value(int32_t v) const {
  if (field_ != nullptr) *field_ = v;
  if (byte_field_ != nullptr) *byte_field_ = v != 0 ? 1 : 0;
}

// The count passed on is 0, so row lookups find nothing even when `rows` is given.
MenuButton::MenuButton(ViewTextArea& area, int32_t id, const ListRow* rows, int32_t, std::string_view long_name,
                       const CaptionSet& captions)
    : ListParameter(area, id, rows, false, 0, 0, 0, "", "", long_name, captions) {
  type_ = kTypeMenuButton;
}

PresetMenuButton::PresetMenuButton(ViewTextArea& area, int32_t, const ListRow* rows, int32_t reserved_b,
                                   std::string_view long_name, const CaptionSet& captions)
    : MenuButton(area, kId, rows, reserved_b, long_name, captions) {
  type_ = kTypePresetMenuButton;
}

std::optional<std::string_view> PresetMenuButton::caption_text(int32_t view, int32_t variant) {
  std::string_view shown;
  if (row_count_ > 0) shown = rows_[std::clamp(selection_, 0, row_count_ - 1)].display_text;
  return formatted_caption(view, variant, {CaptionArg::of_text(shown)});
}

}  // namespace kalvora
