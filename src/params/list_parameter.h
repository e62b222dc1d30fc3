#pragma once
// Choice among rows, stored in settings files by each row's file text, so that
// a row's display text can change without breaking stored files. The language
// choice also takes a free text (the custom entry).

#include <variant>

#include "params/parameter.h"

namespace kalvora {

// One choice: the value the engine receives, the text stored in files and the
// text shown.
struct ListRow {
  int32_t value;
  const char* file_text;
  const char* display_text;
  int32_t reserved = 0;
};

// `text` without the blanks and tabs at its end.
std::string_view without_trailing_blanks(std::string_view text);

class ListParameter : public Parameter {
 public:
  // Value reported while the custom entry is selected.
  static constexpr int32_t kCustomValue = -9999;
  static constexpr size_t kCustomTextLength = 128;

  ListParameter(ViewTextArea& area, int32_t id, const ListRow* rows, bool custom_allowed, int32_t row_count,
                int32_t divisor, int32_t default_value, std::string_view short_key, std::string_view section,
                std::string_view long_name, const CaptionSet& captions);

  void reset_to_default(ResetMode mode) override;
  bool is_shown() const override;
  std::optional<std::string_view> value_text(int32_t i) override;
  // Selects the row whose file text equals `text`, exactly or once the
  // blanks and tabs after it are left out (an editor may leave them, and no
  // row's text ends in one); see the class notes.
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  void set_normalised_value(int32_t i, float x) override;
  std::string_view display_text() override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  void store_to_engine() override;
  void load_from_engine() override;

  // Selects every row whose value is v (the last one wins); none when no row
  // has it, after which readers take the first row.
  virtual ListParameter& set_selected_value(int32_t v);
  virtual ListParameter& set_preset_default(int32_t v);

  int32_t choice_count(bool with_custom) const;
  int32_t selected_index() const;
  int32_t selected_value() const;
  std::string_view item_text(int32_t i) const;
  // Replaces the rows; the table must hold at least row_count rows.
  void set_item_table(const ListRow* rows);

  int32_t row_count() const { return row_count_; }
  int32_t selection() const { return selection_; }
  int32_t default_value() const { return default_value_; }
  int32_t preset_default() const { return preset_default_; }
  int32_t last_loaded() const { return last_loaded_; }
  bool custom_selected() const { return custom_selected_; }
  bool custom_allowed() const { return custom_allowed_; }
  const std::string& custom_text() const { return custom_text_; }
  const ListRow* rows() const { return rows_; }

  // Writes row value `v` into the bound engine field, leaving the selection
  // as it is.
  void write_live_value(int32_t v) const;

  // Binds the choice to an int32 engine field that receives the row value.
  ListParameter& bind(int32_t* field);
  // A byte field that holds whether the selected value is other than 0.
  ListParameter& bind(uint8_t* field);
  // The live field's content; none when the item is bound to nothing.
  std::optional<int32_t> engine_value() const;

 protected:
  const ListRow* selected_row() const;

  const ListRow* rows_;
  int32_t row_count_;
  int32_t divisor_;
  int32_t selection_ = 0;
  int32_t default_value_;
  int32_t preset_default_;
  int32_t last_loaded_;
  std::string custom_text_;
  bool custom_selected_ = false;
  bool custom_allowed_;
  int32_t* field_ = nullptr;
  uint8_t* byte_field_ = nullptr;
};

// Button with a drop-down of rows (graphical edition); its rows stay empty here.
class MenuButton : public ListParameter {
 public:
  MenuButton(ViewTextArea& area, int32_t id, const ListRow* rows, int32_t reserved, std::string_view long_name,
             const CaptionSet& captions);
};

// The preset drop-down button (id 10374).
class PresetMenuButton : public MenuButton {
 public:
  static constexpr int32_t kId = 10374;

  PresetMenuButton(ViewTextArea& area, int32_t reserved, const ListRow* rows, int32_t reserved_b,
                   std::string_view long_name, const CaptionSet& captions);

  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
};

}  // namespace kalvora
