#pragma once
// Frequency curve of N points, stored as N keys "<long name> <f> Hz" on a
// logarithmic axis from 10 Hz towards 24 kHz. Neighbouring low points can
// round to the same whole frequency and then share one key.

#include "params/parameter.h"
#include "settings/eq_curve.h"

namespace kalvora {

class EqCurveParameter : public Parameter {
 public:
  // `source_curve` is the engine's live curve of the setting: the item takes
  // its point count, combine mode and first N points, and transfers go to it.
  EqCurveParameter(ViewTextArea& area, int32_t id, bool option, EqCurve* source_curve, int32_t reserved,
                   std::string_view short_key, std::string_view section, std::string_view long_name,
                   const CaptionSet& captions);

  void reset_to_default(ResetMode mode) override;
  int32_t value_count() const override;
  int32_t secondary_count() const override;
  std::string_view key_name(int32_t i) override;
  std::optional<std::string_view> value_text(int32_t i) override;
  // Seven decimals, or as many more as the point needs to read back as
  // itself: an exported curve is the curve in use.
  std::optional<std::string_view> file_text(int32_t i) override;
  void set_value_text(int32_t i, std::string_view text) override;
  float normalised_value(int32_t i) const override;
  void set_normalised_value(int32_t i, float x) override;
  std::string_view display_text() override;
  void store_to_engine() override;
  void load_from_engine() override;

  virtual void set_curve(const EqCurve& source);
  virtual int32_t layout_a() const { return layout_a_; }

  void set_point(int32_t i, float x);
  void set_extra_value(float x);
  const EqCurve& curve() const { return current_value_; }
  // The engine's live curve, or null.
  EqCurve* live_curve() const { return source_; }
  const EqCurve& default_curve() const { return default_value_; }
  const EqCurve& last_loaded() const { return last_loaded_; }
  int32_t point_count() const { return point_count_; }
  int32_t layout_b() const { return layout_b_; }
  bool option() const { return option_; }
  uint8_t source_flag() const { return source_flag_; }

  // Frequency in whole Hz of point i of n: 10 x e^(7.7832236 i / n), rounded.
  static int32_t point_frequency(int32_t i, int32_t n);

 private:
  bool valid_point(int32_t i) const { return i >= 0 && i < point_count_; }

  int32_t point_count_;
  EqCurve current_value_;
  EqCurve default_value_;
  EqCurve preset_default_;
  EqCurve last_loaded_;
  int32_t layout_a_ = 0;
  int32_t layout_b_ = 0;
  bool option_;
  uint8_t source_flag_ = 0;
  std::string key_text_;
  // Reset mode 4 acts only while set; nothing here sets it.
  bool preset_set_ = false;
  EqCurve* source_;
};

}  // namespace kalvora
