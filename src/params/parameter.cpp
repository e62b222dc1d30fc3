/*
 * Keeps the state common to all registry items and supplies the behaviour of an item without a
 * value: no text, no reset and no engine binding, which derived classes override where they have
 * more. Visibility, enabling and value changes raise one flag per view, and take_changed lowers
 * the changed flag only for the view that asks. Captions are held twice, as declared and as the
 * shorter display copy that translation may replace. Returned texts live in the ViewTextArea
 * shared by the items of a registry, so they are short-lived.
 */
#include "params/parameter.h"

#include <algorithm>

namespace kalvora {

// captions_ keeps the set as passed in, while the display copy is cut to kDisplayLength. The
// literal lengths start at 0, so each display caption is read as a format from its first
// character.
Parameter::Parameter(ViewTextArea& area, int32_t id, std::string_view short_key, std::string_view section,
                     std::string_view long_name, const CaptionSet& captions)
    : area_(&area),
      id_(id),
      captions_(captions),
      section_(cut_text(section, kNameLength)),
      long_name_(cut_text(long_name, kNameLength)),
      short_key_(cut_text(short_key, kShortKeyLength)) {
  display_captions_.count = captions.count;
  for (int32_t v = 0; v < CaptionSet::kVariantCount; ++v) {
    display_captions_.variants[v] = cut_text(captions.variants[v], CaptionSet::kDisplayLength);
  }
}

Parameter::~Parameter() = default;

void Parameter::reset_to_default(ResetMode) {}
bool Parameter::has_value() const { return holds_value_; }
int32_t Parameter::value_count() const { return 1; }
int32_t Parameter::secondary_count() const { return 1; }

bool Parameter::take_changed(int32_t view, float) {
  if (!valid_view(view)) return false;
  const bool changed = changed_flags_[view] != 0;
  changed_flags_[view] = 0;
  return changed;
}

// A disabled item still counts as shown; enabled_ matters here only for a deprecated one.
bool Parameter::is_shown() const { return visible_ && available_ && (!deprecated_ || enabled_); }
std::string_view Parameter::key_name(int32_t) { return long_name_; }
std::optional<std::string_view> Parameter::value_text(int32_t) { return std::nullopt; }
// Goes through the virtual value_text, so a class that overrides only that one also saves its text
// to files.
std::optional<std::string_view> Parameter::file_text(int32_t i) { return value_text(i); }
void Parameter::set_value_text(int32_t, std::string_view) {}
float Parameter::normalised_value(int32_t) const { return -1.0f; }
void Parameter::set_normalised_value(int32_t, float) {}
std::string_view Parameter::display_text() { return {}; }

// Copies the variant as it stands, without filling in arguments; formatted_caption does that. Both
// write the same buffer of the view, so either call replaces the other's text.
std::optional<std::string_view> Parameter::caption_text(int32_t view, int32_t variant) {
  if (!valid_view(view) || variant < 0 || variant >= display_captions_.count) return std::nullopt;
  std::string& buffer = caption_buffer(view);
  buffer = display_captions_.variants[variant];
  return buffer;
}

void Parameter::store_to_engine() {}
void Parameter::load_from_engine() {}

void Parameter::notify_parameter_changed() { changed_flags_.fill(1); }

bool Parameter::mark_layout_changed() {
  layout_flags_.fill(1);
  return true;
}

void Parameter::mark_refresh() { refresh_flags_.fill(1); }

// Only a real change raises flags, so repeated calls with the same value cause no redraw work.
Parameter& Parameter::set_visible(bool flag) {
  if (flag != visible_) {
    visible_ = flag;
    notify_parameter_changed();
    mark_layout_changed();
  }
  return *this;
}

// Also takes the item out of translation, and a later set_visible(true) does not undo that.
Parameter& Parameter::hide() {
  translatable_ = false;
  return set_visible(false);
}

// Raises the layout flags but not the changed flags, since the value itself stays as it was.
void Parameter::set_enabled(bool flag) {
  if (flag != enabled_) {
    mark_layout_changed();
    enabled_ = flag;
  }
}

Parameter& Parameter::set_persisted(bool flag) {
  persisted_ = flag;
  return *this;
}

Parameter& Parameter::exclude_from_reset() {
  resettable_ = false;
  return *this;
}

Parameter& Parameter::set_aux_flag() {
  aux_flag_ = true;
  return *this;
}

void Parameter::clear_has_value() { holds_value_ = false; }

// Returns the flag just passed in, not the earlier state, and drops keep_shown_;
// set_deprecated_state sets both.
bool Parameter::set_deprecated(bool flag) {
  deprecated_ = flag;
  keep_shown_ = false;
  return flag;
}

void Parameter::set_deprecated_state(bool flag, bool keep) {
  deprecated_ = flag;
  keep_shown_ = keep;
}

// An empty set leaves the present captions alone. With a count of 2, variants 0 and 1 are replaced
// and later ones keep their text, out of reach behind the new count.
void Parameter::set_display_captions(const CaptionSet& captions) {
  if (captions.count < 1) return;
  display_captions_.count = std::min(captions.count, CaptionSet::kVariantCount);
  for (int32_t v = 0; v < display_captions_.count; ++v) {
    display_captions_.variants[v] = cut_text(captions.variants[v], CaptionSet::kDisplayLength);
    // The new text is a format again; a length left from a translation would copy its start
    // unformatted.
    display_literal_lengths_[v] = 0;
    mark_layout_changed();
  }
}

// Unlike set_display_captions this accepts a count of 0, after which caption_text returns none. A
// literal length is capped by the cut text: 40 for a caption of 30 characters becomes 30.
void Parameter::set_translated_captions(const CaptionSet& captions, const std::array<size_t, 4>& literal_lengths) {
  display_captions_ = captions;
  display_captions_.count = std::clamp(captions.count, 0, CaptionSet::kVariantCount);
  for (int32_t v = 0; v < CaptionSet::kVariantCount; ++v) {
    display_captions_.variants[v] = cut_text(captions.variants[v], CaptionSet::kDisplayLength);
    display_literal_lengths_[v] = std::min(literal_lengths[v], display_captions_.variants[v].size());
  }
}

size_t Parameter::display_literal_length(int32_t variant) const {
  if (variant < 0 || variant >= CaptionSet::kVariantCount) return 0;
  return display_literal_lengths_[variant];
}

Parameter& Parameter::set_layout_width(int32_t v) {
  layout_width_ = v;
  return *this;
}

Parameter& Parameter::set_layout_height(int32_t v) {
  layout_height_ = v;
  return *this;
}

Parameter& Parameter::set_layout_offset(int32_t v) {
  layout_offset_ = v;
  return *this;
}

void Parameter::set_layout_column(int32_t v) { layout_column_ = v; }

Parameter& Parameter::set_layout_switch(bool v) {
  layout_switch_ = v;
  return *this;
}

Parameter& Parameter::set_compact_layout() {
  layout_height_ = 0;
  layout_extra_ = 36;
  return *this;
}

void Parameter::set_layout_mark() { layout_mark_ = true; }

Parameter& Parameter::set_layout_count_a(int32_t v) {
  layout_count_ = v;
  return *this;
}

Parameter& Parameter::set_layout_count_b(int32_t v) {
  layout_count_ = v;
  return *this;
}

// One buffer serves all items of the area, so copy the text before asking a second item for its
// own.
std::string_view Parameter::put_value_text(std::string_view text) {
  area_->value.assign(text);
  return area_->value;
}

std::optional<std::string_view> Parameter::formatted_caption(int32_t view, int32_t variant,
                                                             std::initializer_list<CaptionArg> args) {
  if (!valid_view(view) || variant < 0 || variant >= display_captions_.count) return std::nullopt;
  const std::string& pattern = display_captions_.variants[variant];
  // For a pattern of 10 characters with a literal length of 6, the first 6 are copied and the last
  // 4 go through the formatter. The cap keeps substr from throwing on a start past the end.
  const size_t literal = std::min(display_literal_lengths_[variant], pattern.size());
  std::string& buffer = caption_buffer(view);
  buffer.assign(pattern, 0, literal);
  append_formatted_caption(buffer, std::string_view(pattern).substr(literal), args);
  // Cut after formatting, because the arguments can make the text longer than its pattern.
  if (buffer.size() > CaptionSet::kDeclaredLength) buffer.resize(CaptionSet::kDeclaredLength);
  return buffer;
}

}  // namespace kalvora
