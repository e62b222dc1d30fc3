/*
 * Drives the setting types through construction, text loading, direct changes, resets, slider
 * positions and captions. Loading a text moves both the value and its last-loaded copy, while a
 * direct change moves the value alone; the reset tests rest on that difference. Limits work
 * differently by type: float texts are stored beyond them, integer texts are cut to whole numbers
 * and clamped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/structure_items.h"

namespace kalvora {
namespace {

class ValueParameters : public ::testing::Test {
 protected:
  ViewTextArea area;

  BoolParameter make_bool(int32_t id = 1, bool value = false) {
    return BoolParameter(area, id, value, false, "k", "Common", "Switch", CaptionSet("Switch|%s"));
  }
  FloatParameter make_float(float value = 1.0f) {
    return FloatParameter(area, 2, 0.0f, 5.0f, 10.0f, value, 2, 1.0f, "k", "Common", "Level",
                          CaptionSet("Level|%.2f"));
  }
  IntParameter make_int(int64_t value = 50) {
    return IntParameter(area, 3, 0, 100, 100, value, "k", "Common", "Count", CaptionSet("Count|%lld"));
  }

  // Reads the flags through a const reference and leaves them raised, so a later take_changed in
  // the same test still finds them.
  static int32_t raised_views(const Parameter& p) {
    int32_t n = 0;
    for (int32_t v = 0; v < kViewCount; ++v) n += p.changed_flag(v);
    return n;
  }
};

TEST_F(ValueParameters, FreshItemHasTheConstructionDefaults) {
  Parameter item(area, 7, "k", "Section", "Name", CaptionSet("a", "b"));
  EXPECT_TRUE(item.is_visible() && item.is_translatable() && item.is_available() && item.is_persisted() &&
              item.is_resettable() && item.is_enabled());
  EXPECT_FALSE(item.is_deprecated() || item.has_value());
  for (int32_t v = 0; v < kViewCount; ++v) {
    EXPECT_FALSE(item.changed_flag(v) || item.layout_flag(v) || item.refresh_flag(v));
  }
  EXPECT_EQ(item.key_name(0), "Name");
  EXPECT_EQ(item.key_name(5), "Name");
  EXPECT_FALSE(item.value_text(0).has_value());
  EXPECT_EQ(item.captions().count, 2);
  EXPECT_TRUE(item.captions().variants[2].empty());
  EXPECT_FALSE(item.caption_text(0, 2).has_value());
  EXPECT_EQ(item.caption_text(0, 1).value(), "b");

  Parameter long_name(area, 8, "k", "S", std::string(200, 'x'), CaptionSet());
  EXPECT_EQ(long_name.long_name(), std::string(127, 'x'));
}

TEST_F(ValueParameters, EveryViewConsumesItsOwnChangeFlag) {
  Parameter item(area, 7, "k", "S", "N", CaptionSet("a"));
  // A new item is visible already, so this changes nothing and no view is told.
  item.set_visible(true);
  EXPECT_EQ(raised_views(item), 0);
  item.set_visible(false);
  EXPECT_EQ(raised_views(item), kViewCount);
  EXPECT_TRUE(item.layout_flag(0) && item.layout_flag(18));
  // The first take returns the flag and clears it, the second finds it gone; kListPassView still
  // has its own.
  EXPECT_TRUE(item.take_changed(3, 0.0f));
  EXPECT_FALSE(item.take_changed(3, 0.0f));
  EXPECT_TRUE(item.take_changed(kListPassView, 0.0f));
  EXPECT_FALSE(item.take_changed(19, 0.0f));

  // A bare Parameter is shown although deprecated and never loaded; only its enabled state decides
  // here. A deprecated FloatParameter stays hidden until a text is loaded.
  item.set_deprecated(true);
  item.set_visible(true);
  item.set_enabled(false);
  EXPECT_FALSE(item.is_shown());
  item.set_enabled(true);
  EXPECT_TRUE(item.is_shown());
}

TEST_F(ValueParameters, SwitchTexts) {
  // The text is read as a number and its fraction dropped: "0.9" becomes 0 and switches off, " -1"
  // switches on, and "no" counts as 0.
  const struct {
    const char* text;
    bool before;
    bool after;
  } cases[] = {{"1", false, true}, {"2", false, true}, {"0", true, false}, {"no", true, false},
               {"", true, true},   {"", false, false}, {" -1", false, true}, {"0.9", true, false}};
  for (const auto& c : cases) {
    BoolParameter p = make_bool(1, c.before);
    p.set_value_text(0, c.text);
    EXPECT_EQ(p.value(), c.after) << c.text;
    EXPECT_EQ(p.last_loaded(), c.after) << c.text;
    EXPECT_EQ(p.value_text(0).value(), c.after ? "1" : "0");
  }
  BoolParameter p = make_bool();
  EXPECT_EQ(p.caption_text(0, 0).value(), "Switch|NO");
  EXPECT_EQ(p.display_text(), "NO");
}

// "99999" is kept though make_float passes no limit above 10. "1e39" exceeds the largest float,
// about 3.4e38, so like "nan" and "inf" it leaves the starting 1. "2.5x" is read up to the letter.
TEST_F(ValueParameters, FloatTextsAreStoredUnclampedExceptNonFiniteNumbers) {
  const struct {
    const char* text;
    float expected;
  } cases[] = {{"99999", 99999.0f}, {"abc", 0.0f}, {"", 1.0f},   {"-7.5", -7.5f},
               {"nan", 1.0f},      {"inf", 1.0f}, {"1e39", 1.0f}, {"2.5x", 2.5f}};
  for (const auto& c : cases) {
    FloatParameter p = make_float(1.0f);
    p.set_value_text(0, c.text);
    EXPECT_EQ(p.current_value(), c.expected) << c.text;
    EXPECT_EQ(p.last_loaded(), c.expected) << c.text;
  }
}

TEST_F(ValueParameters, SetValueNotifiesOnRealChangesAndEveryNaN) {
  FloatParameter p = make_float(1.0f);
  p.set_value(1.0f);
  EXPECT_EQ(raised_views(p), 0);
  p.set_value(std::nanf(""));
  EXPECT_TRUE(p.take_changed(0, 0.0f));
  // NaN is unequal to itself, so the same NaN again still counts as a change. The take above
  // cleared the flag, so this one must be newly raised.
  p.set_value(std::nanf(""));
  EXPECT_TRUE(p.take_changed(0, 0.0f));
  BoolParameter b = make_bool();
  b.set_value(false);
  EXPECT_FALSE(b.take_changed(0, 0.0f));
  b.set_value(true);
  EXPECT_TRUE(b.take_changed(0, 0.0f));
}

TEST_F(ValueParameters, IntegerTextsAreTruncatedAndClamped) {
  // The fraction is dropped and the result held to 0..100: "12.7" gives 12, "-3.9" ends at 0.
  // Unlike the float parameter, "inf" lands on the maximum; "nan" keeps the starting 50.
  const struct {
    const char* text;
    int64_t expected;
  } cases[] = {{"12.7", 12}, {"-3.9", 0}, {"1e30", 100}, {"-1e30", 0}, {"nan", 50},
               {"inf", 100}, {"", 50},    {"abc", 0},    {"100", 100}};
  for (const auto& c : cases) {
    IntParameter p = make_int(50);
    p.set_value_text(0, c.text);
    EXPECT_EQ(p.value(), c.expected) << c.text;
    EXPECT_EQ(p.last_loaded(), c.expected) << c.text;
  }
  IntParameter p = make_int(50);
  // set_value does not clamp, so a number far below the minimum stays. All 19 digits must come
  // back, which a detour through double would round.
  p.set_value(-9223372036854775807LL);
  EXPECT_EQ(p.value_text(0).value(), "-9223372036854775807");
  // The position is a share of the range 0 to 100, so 0.37 gives 37; a NaN position leaves the
  // value alone.
  p.set_normalised_value(0, 0.37f);
  EXPECT_EQ(p.value(), 37);
  p.set_normalised_value(0, std::nanf(""));
  EXPECT_EQ(p.value(), 37);
}

TEST_F(ValueParameters, AStartUpValueBelowTheRangeReadsBackAsItself) {
  IntParameter p(area, 3, 0, 65536, 65536, -1, "k", "Presets", "Preset active", CaptionSet("Preset active|%d"));
  EXPECT_EQ(p.value(), -1);
  // -1 lies below the minimum 0, yet the text of this constructed value loads unclamped, so saving
  // and loading keeps it. Another number below the range, -2, becomes 0.
  p.set_value_text(0, p.value_text(0).value());
  EXPECT_EQ(p.value(), -1);
  p.set_value_text(0, "-2");
  EXPECT_EQ(p.value(), 0);
}

TEST_F(ValueParameters, MaskAndDigitRanges) {
  HexMaskParameter mask(area, 4, 8, 255, "k", "Kalvora Configuration", "Mask", CaptionSet("Mask|%llX"));
  EXPECT_EQ(mask.value_text(0).value(), "255");
  EXPECT_EQ(mask.display_text(), "ff");
  EXPECT_EQ(mask.caption_text(0, 0).value(), "Mask|FF");
  // Eight hex digits hold at most 16^8 - 1 = 4294967295; one more is clamped to that.
  mask.set_value_text(0, "4294967295");
  EXPECT_EQ(mask.value(), 4294967295LL);
  mask.set_value_text(0, "4294967296");
  EXPECT_EQ(mask.value(), 4294967295LL);
  // Fifteen digits of four bits make 60 bits, so the maximum still fits a signed 64-bit integer.
  HexMaskParameter widest(area, 4, 15, 0, "k", "S", "Mask", CaptionSet());
  EXPECT_EQ(widest.maximum(), (int64_t{1} << 60) - 1);

  FixedDigitIntParameter port(area, 5, 5, 0, "k", "S", "Port", CaptionSet());
  port.set_value_text(0, "99999");
  EXPECT_EQ(port.value(), 99999);
  port.set_value_text(0, "100000");
  EXPECT_EQ(port.value(), 99999);
  port.set_value_text(0, "-1");
  EXPECT_EQ(port.value(), 0);
}

// The four copies and what each reset mode does with them.
TEST_F(ValueParameters, ResetModes) {
  // kResetChangedPresetDefault acts only where the preset default differs from the default: with 2
  // against 1 it moves the value and the last-loaded copy to 2, with 1 against 1 it leaves 5 and
  // 4.
  const struct {
    ResetMode mode;
    float preset_default;
    float value;
    float last_loaded;
  } cases[] = {
      // default 1, preset default 2 or 1, value 5, last loaded 4 before the reset
      {kResetToDefault, 2.0f, 1.0f, 1.0f},          {kResetValueToDefault, 2.0f, 1.0f, 4.0f},
      {kRevertToLastLoaded, 2.0f, 4.0f, 4.0f},       {kResetToPresetDefault, 2.0f, 2.0f, 2.0f},
      {kResetChangedPresetDefault, 2.0f, 2.0f, 2.0f}, {kResetChangedPresetDefault, 1.0f, 5.0f, 4.0f},
      {kResetToPresetDefault, 1.0f, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    FloatParameter p = make_float(1.0f);
    p.set_preset_default(c.preset_default);
    // The order matters: loading sets the value and the last-loaded copy to 4, then set_value
    // moves the value alone to 5, so the reset meets two different numbers.
    p.set_value_text(0, "4");
    p.set_value(5.0f);
    p.reset_to_default(c.mode);
    EXPECT_EQ(p.current_value(), c.value) << "mode " << c.mode;
    EXPECT_EQ(p.last_loaded(), c.last_loaded) << "mode " << c.mode;

    // The same rules hold for switches and integers.
    IntParameter i = make_int(10);
    i.set_preset_default(static_cast<int64_t>(c.preset_default * 10));
    i.set_value_text(0, "40");
    i.set_value(50);
    i.reset_to_default(c.mode);
    EXPECT_EQ(i.value(), static_cast<int64_t>(c.value * 10)) << "mode " << c.mode;
    EXPECT_EQ(i.last_loaded(), static_cast<int64_t>(c.last_loaded * 10)) << "mode " << c.mode;
  }
  FloatParameter excluded = make_float(1.0f);
  excluded.exclude_from_reset();
  excluded.set_value(3.0f);
  excluded.reset_to_default(kResetToDefault);
  EXPECT_EQ(excluded.current_value(), 3.0f);

  FloatParameter nan_preset = make_float(1.0f);
  // NaN differs from the default of 1, so the mode takes the preset default as changed and copies
  // it in.
  nan_preset.set_preset_default(std::nanf(""));
  nan_preset.reset_to_default(kResetChangedPresetDefault);
  EXPECT_TRUE(std::isnan(nan_preset.current_value()));
}

TEST_F(ValueParameters, TheCompatibilitySwitchIsAlwaysReset) {
  // Both switches are excluded from reset and have the same preset default; only the id lets this
  // one be reset all the same.
  BoolParameter p = make_bool(BoolParameter::kAlwaysResetId, false);
  p.set_preset_default(true);
  p.exclude_from_reset();
  p.reset_to_default(kResetChangedPresetDefault);
  EXPECT_TRUE(p.value());
  BoolParameter other = make_bool(1, false);
  other.set_preset_default(true);
  other.exclude_from_reset();
  other.reset_to_default(kResetChangedPresetDefault);
  EXPECT_FALSE(other.value());
}

TEST_F(ValueParameters, DeprecatedSettingsShowOnlyWhenAFileUsedThem) {
  FloatParameter p = make_float(1.0f);
  p.set_deprecated(true);
  EXPECT_FALSE(p.is_shown());
  p.set_value_text(0, "2");
  EXPECT_TRUE(p.is_shown());
  p.set_enabled(false);
  EXPECT_FALSE(p.is_shown());

  ParameterGroup group(area, 10, 1, CaptionSet("Group"));
  // The group follows the second argument here, not its enabled state: shown while disabled, then
  // hidden while enabled.
  group.set_deprecated_state(true, true);
  group.set_enabled(false);
  EXPECT_TRUE(group.is_shown());
  group.set_deprecated_state(true, false);
  group.set_enabled(true);
  EXPECT_FALSE(group.is_shown());
}

TEST_F(ValueParameters, SliderMapping) {
  FloatParameter linear(area, 1, 0.0f, 4.0f, 4.0f, 1.0f, 2, 1.0f, "k", "S", "N", CaptionSet());
  EXPECT_FLOAT_EQ(linear.slider_position(), 0.25f);
  // 0.123456 of the range 4 is 0.4938, which snaps to 0.49.
  linear.set_slider_position(0.123456f);
  EXPECT_FLOAT_EQ(linear.current_value(), 0.49f);  // snapped to 0.01
  EXPECT_FLOAT_EQ(linear.step_count(), 400.0f);

  FloatParameter steep(area, 1, 0.0f, 1000.0f, 1000.0f, 1.0f, 2, 6.0f, "k", "S", "N", CaptionSet());
  // The figures below come from squaring the position and dividing by the limit: 0.3162^2 / 0.75 =
  // 0.1333, then 0.1333^2 / 0.25 = 0.0711. Setting the slider must undo both steps.
  const float p = steep.slider_position();
  // 0.001^(1/6) = 0.3162, reshaped below 0.75 to 0.1333 and below 0.25 to 0.0711.
  EXPECT_NEAR(p, 0.0711, 1e-4);
  steep.set_slider_position(p);
  EXPECT_NEAR(steep.current_value(), 1.0f, 1e-4);
}

TEST_F(ValueParameters, DerivedCaptions) {
  TimeConstantParameter time(area, 1, 0, 0, 0, 0.001f, 0, 0, 0, 0, "k", "S", "N",
                             CaptionSet("Rise Time|%.4f s (%.0fHz)"));
  // The frequency is 0.5 divided by the time: 0.5 / 0.001 = 500. A time of zero shows 500000, the
  // figure for 0.000001 s.
  EXPECT_EQ(time.caption_text(0, 0).value(), "Rise Time|0.0010 s (500Hz)");
  time.set_value(0.0f);
  EXPECT_EQ(time.caption_text(0, 0).value(), "Rise Time|0.0000 s (500000Hz)");
  EXPECT_EQ(time.maximum(), 0.03f);

  ScaledFloatParameter gain(area, 1, 0, 4, 4, 0.0f, 2, 1, 1.0f, 100.0f, "k", "S", "N",
                            CaptionSet("Input gain|%+.2f dB (%.1f%%)"));
  // The decibels are 20 log10 of the value, so 0.5 gives -6.02; zero, whose logarithm is minus
  // infinity, shows as -99.
  EXPECT_EQ(gain.caption_text(0, 0).value(), "Input gain|-99.00 dB (0.0%)");
  gain.set_value(0.5f);
  EXPECT_EQ(gain.caption_text(0, 0).value(), "Input gain|-6.02 dB (50.0%)");
}

}  // namespace
}  // namespace kalvora
