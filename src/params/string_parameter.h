#pragma once
// Text setting with a length limit. The empty text is a value like any other.
// A masked text (the GUI-lock password) is held only in its digest form.

#include "params/parameter.h"

namespace kalvora {

class StringParameter : public Parameter {
 public:
  StringParameter(ViewTextArea& area, int32_t id, int32_t length_limit, std::string_view default_text,
                  std::string_view short_key, std::string_view section, std::string_view long_name,
                  const CaptionSet& captions);

  void reset_to_default(ResetMode mode) override;
  std::optional<std::string_view> value_text(int32_t i) override;
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  std::string_view display_text() override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;
  void store_to_engine() override;
  void load_from_engine() override;

  // Stores at most length_limit characters (a masked item: the digest form)
  // and notifies when the text changed.
  virtual StringParameter& set_text(std::string_view text);
  // A masked item converts every text it is given into the digest form.
  virtual StringParameter& set_masked(bool flag);

  const std::string& text() const { return current_value_; }
  const std::string& default_text() const { return default_value_; }
  const std::string& preset_default() const { return preset_default_; }
  const std::string& last_loaded() const { return last_loaded_; }
  int32_t length_limit() const { return length_limit_; }
  bool masked() const { return masked_; }

  // Binds the text to an engine character buffer of `capacity` bytes
  // (terminator included); a longer text reaches it cut.
  StringParameter& bind(char* field, size_t capacity);
  // The live field's text; none when the item is bound to nothing.
  std::optional<std::string_view> engine_text() const;

 private:
  std::string stored_form(std::string_view text) const;

  int32_t length_limit_;
  std::string current_value_;
  std::string default_value_;
  std::string preset_default_;
  std::string last_loaded_;
  bool masked_ = false;
  char* field_ = nullptr;
  size_t field_capacity_ = 0;
};

}  // namespace kalvora
