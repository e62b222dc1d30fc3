#pragma once
// Base of every item of the parameter model: settings, structure items and the
// items of the graphical edition. A value, when the item has one, lives in the
// derived class and travels as text (settings files, presets).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "params/caption_format.h"
#include "params/caption_set.h"

namespace kalvora {

// Views 0 to 17 belong to the graphical edition; the list passes use view 18.
inline constexpr int32_t kViewCount = 19;
inline constexpr int32_t kListPassView = 18;

// Caption and value texts shared by all items of a registry. A text handed out
// by caption_text or value_text stays valid until the next call of that kind.
struct ViewTextArea {
  std::array<std::string, kViewCount> captions;
  std::string value;
};

// Type codes, read back through Parameter::type_code.
enum ParameterType : int32_t {
  kTypeLayoutBreak = 1,
  kTypeBool = 2,
  kTypeFloat = 3,
  kTypeScaledFloat = 4,
  kTypeTimeConstant = 5,
  kTypeInt = 7,
  kTypeHexMask = 8,
  kTypeFixedDigitInt = 9,
  kTypeList = 10,
  kTypeMenuButton = 11,
  kTypePresetMenuButton = 12,
  kTypeGroup = 14,
  kTypeString = 16,
  kTypeEqCurve = 17,
  kTypeBarMeterDisplay = 18,
  kTypeLevelMeterDisplay = 19,
  kTypeMeterScale = 20,
  kTypeWaveformDisplay = 21,
  kTypeSignalDisplay = 22,
  kTypeOutputWaveformDisplay = 23,
  kTypePhaseRotatorDisplay = 24,
  kTypeAzimuthDisplay = 25,
  kTypeCurveGraphDisplay = 26,
  kTypeLevelHistoryDisplay = 27,
  kTypeRdsStatusDisplay = 28,
  kTypeActionButton = 30,
  kTypeFmHissDisplay = 31,
  kTypeMessageItem = 33,
  kTypeStatusTextItem = 34,
  kTypeRangeTextItem = 35,
  kTypeNameTextItem = 36,
  kTypeNumberTextItem = 37,
  kTypePlainTextItem = 38,
  kTypeLabel = 39,
  kTypeSeparator = 40,
  kTypeScopeMarker = 41,
  kTypeReference = 42,
  kTypePanelSpacer = 43,
  kTypeRfSpectrumDisplay = 44,
  kTypePreLimiterEffectDisplay = 46,
  kTypeSpectrumDisplay = 47,
};

// Inequality of stored values in which a NaN on either side counts as a
// difference, so a NaN never hides a change.
template <class T>
bool values_differ(const T& a, const T& b) {
  return !(a == b);
}

// Reset modes of reset_to_default.
enum ResetMode : int32_t {
  kResetToDefault = 0,          // value and last-loaded copy := default
  kResetValueToDefault = 1,     // value := default
  kRevertToLastLoaded = 2,      // value := last loaded
  kResetToPresetDefault = 3,    // value and last-loaded copy := preset default
  kResetChangedPresetDefault = 4,  // as 3, only where the preset default differs from the default
};

class Parameter {
 public:
  static constexpr size_t kNameLength = 127;
  static constexpr size_t kShortKeyLength = 8;

  Parameter(ViewTextArea& area, int32_t id, std::string_view short_key, std::string_view section,
            std::string_view long_name, const CaptionSet& captions);
  virtual ~Parameter();
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;

  virtual void reset_to_default(ResetMode mode);
  virtual bool has_value() const;
  // Number of settings-file values of the item.
  virtual int32_t value_count() const;
  virtual int32_t secondary_count() const;
  // The view's changed flag, cleared on reading; x is used by display items.
  virtual bool take_changed(int32_t view, float x);
  virtual bool is_shown() const;
  // Settings-file key of value i.
  virtual std::string_view key_name(int32_t i);
  // Text of value i, or none when the item has nothing to load or save.
  virtual std::optional<std::string_view> value_text(int32_t i);
  // Text of value i as a settings file stores it: value_text, unless that
  // would not read back as the value itself.
  virtual std::optional<std::string_view> file_text(int32_t i);
  virtual void set_value_text(int32_t i, std::string_view text);
  virtual float normalised_value(int32_t i) const;
  virtual void set_normalised_value(int32_t i, float x);
  virtual std::string_view display_text();
  virtual std::optional<std::string_view> caption_text(int32_t view, int32_t variant);

  // Copies between the value and the live engine field the item is bound to;
  // nothing for items without a binding.
  virtual void store_to_engine();
  virtual void load_from_engine();

  // Change notification: one flag per view, so one reader never hides a
  // change from another.
  void notify_parameter_changed();
  bool mark_layout_changed();
  void mark_refresh();

  Parameter& set_visible(bool flag);
  Parameter& hide();
  void set_enabled(bool flag);
  Parameter& set_persisted(bool flag);
  Parameter& exclude_from_reset();
  Parameter& set_aux_flag();
  void clear_has_value();
  bool set_deprecated(bool flag);
  void set_deprecated_state(bool flag, bool keep);
  void set_display_captions(const CaptionSet& captions);
  Parameter& set_layout_width(int32_t v);
  Parameter& set_layout_height(int32_t v);
  Parameter& set_layout_offset(int32_t v);
  void set_layout_column(int32_t v);
  Parameter& set_layout_switch(bool v);
  Parameter& set_compact_layout();
  void set_layout_mark();
  Parameter& set_layout_count_a(int32_t v);
  Parameter& set_layout_count_b(int32_t v);

  int32_t id() const { return id_; }
  int32_t type_code() const { return type_; }
  const std::string& section_name() const { return section_; }
  const std::string& long_name() const { return long_name_; }
  const std::string& short_key() const { return short_key_; }
  bool is_visible() const { return visible_; }
  bool is_translatable() const { return translatable_; }
  bool is_available() const { return available_; }
  bool is_persisted() const { return persisted_; }
  bool is_resettable() const { return resettable_; }
  bool aux_flag() const { return aux_flag_; }
  bool is_enabled() const { return enabled_; }
  bool is_deprecated() const { return deprecated_; }
  bool keeps_shown() const { return keep_shown_; }
  int32_t layout_count() const { return layout_count_; }
  const CaptionSet& captions() const { return captions_; }
  const CaptionSet& display_captions() const { return display_captions_; }
  // Characters at the start of display variant v that came from a language
  // file: they are shown as they stand, never read as a format.
  size_t display_literal_length(int32_t variant) const;
  // Replaces the display captions with translated ones (see language files).
  void set_translated_captions(const CaptionSet& captions, const std::array<size_t, 4>& literal_lengths);

  // Per-view flags, for readers other than take_changed.
  bool changed_flag(int32_t view) const { return valid_view(view) && changed_flags_[view]; }
  bool layout_flag(int32_t view) const { return valid_view(view) && layout_flags_[view]; }
  bool refresh_flag(int32_t view) const { return valid_view(view) && refresh_flags_[view]; }

 protected:
  static bool valid_view(int32_t view) { return view >= 0 && view < kViewCount; }
  // Visibility of a value setting: a deprecated one (kept only for old files)
  // shows only while enabled and when its value or last-loaded value is not
  // its default.
  template <class T>
  bool shown_unless_default(const T& value, const T& last_loaded, const T& default_value) const {
    const bool used = values_differ(value, default_value) || values_differ(last_loaded, default_value);
    return visible_ && available_ && (!deprecated_ || (enabled_ && used));
  }

  // Stores v and notifies every view when it differs from what `slot` held.
  template <class T>
  bool change_value(T& slot, T v) {
    if (!values_differ(slot, v)) return false;
    slot = std::move(v);
    notify_parameter_changed();
    return true;
  }

  // Text stored as the value text (the shared value buffer).
  std::string_view put_value_text(std::string_view text);
  // Display variant `variant` filled with args into the view's caption buffer;
  // none when the variant is at or above the display count.
  std::optional<std::string_view> formatted_caption(int32_t view, int32_t variant,
                                                    std::initializer_list<CaptionArg> args);
  std::string& caption_buffer(int32_t view) { return area_->captions[view]; }

  ViewTextArea* area_;
  int32_t id_;
  int32_t type_ = 0;
  bool visible_ = true;
  bool translatable_ = true;
  bool available_ = true;
  bool persisted_ = true;
  bool resettable_ = true;
  bool aux_flag_ = false;
  bool enabled_ = true;
  CaptionSet captions_;
  CaptionSet display_captions_;
  std::array<size_t, CaptionSet::kVariantCount> display_literal_lengths_{};
  std::string section_;
  std::string long_name_;
  std::string short_key_;
  std::string display_buffer_;
  bool holds_value_ = false;
  std::array<uint8_t, kViewCount> changed_flags_{};
  std::array<uint8_t, kViewCount> layout_flags_{};
  std::array<uint8_t, kViewCount> refresh_flags_{};
  // Layout values kept for the graphical edition.
  int32_t layout_width_ = 100;
  int32_t layout_height_ = 50;
  int32_t layout_offset_ = 0;
  int32_t layout_extra_ = 0;
  bool layout_option_ = false;
  bool layout_mark_ = false;
  int32_t layout_column_ = 0;
  bool layout_switch_ = true;
  int32_t layout_count_ = -1;
  bool deprecated_ = false;
  bool keep_shown_ = false;
};

}  // namespace kalvora
