/*
 * Drives list, string and curve parameters the way a settings load does: text goes in through
 * set_value_text and comes back through value_text, display_text or caption_text. Other tests
 * select by value, reset to defaults, or move values between a parameter and a bound field with
 * store_to_engine and load_from_engine. The fixture builds new parameters for each test, so no
 * selection carries over. take_changed clears the flag it reports, so a test takes the pending
 * change first when it wants to see whether the next call raises one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "params/eq_curve_parameter.h"
#include "params/list_parameter.h"
#include "params/password_digest.h"
#include "params/string_parameter.h"

namespace kalvora {
namespace {

// Each row holds its value, the text used in the file and the text shown. Values are not row
// positions: value 4 is the second row. "RMS" in the file picks value 1, which is shown as "RMS
// (compatibility mode)".
constexpr ListRow kDetectorRows[] = {
    {0, "Peak", "Peak"},
    {4, "RMS (improved)", "RMS"},
    {1, "RMS", "RMS (compatibility mode)"},
};

constexpr ListRow kLanguageRows[] = {
    {0, "Standard (English)", "Standard (English)"},
    {1, "Dutch (Nederlands)", "Dutch (Nederlands)"},
};

class ListTextCurve : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the password test hashes at the lowest cost.
  static void SetUpTestSuite() { set_password_hash_cost(PasswordHashCost::kMinimum); }

  // Must stay the first member: members are built in declaration order and both lists take the
  // area.
  ViewTextArea area;
  ListParameter detector{area, 1, kDetectorRows, false, 3, 4, 0, "k", "Compressor", "Detector",
                         CaptionSet("Detector|%s")};
  // The true gives this list a custom entry for texts that match no row; the detector has none.
  ListParameter language{area, 2607, kLanguageRows, true, 2, 1, 0, "k", "Kalvora Configuration", "Language",
                         CaptionSet("Language|%s")};
};

TEST_F(ListTextCurve, ListsSelectByExactFileText) {
  detector.set_value_text(0, "RMS");
  EXPECT_EQ(detector.selected_value(), 1);
  EXPECT_EQ(detector.last_loaded(), 1);
  EXPECT_EQ(detector.value_text(0).value(), "RMS");
  EXPECT_EQ(detector.display_text(), "RMS (compatibility mode)");
  // The caption is filled with the shown text, not the file text.
  EXPECT_EQ(detector.caption_text(0, 0).value(), "Detector|RMS (compatibility mode)");

  // Takes the flag left by the first selection, so only the repeated text could raise it again.
  detector.take_changed(0, 0.0f);
  detector.set_value_text(0, "RMS");  // already selected: nothing changes
  EXPECT_FALSE(detector.take_changed(0, 0.0f));

  detector.set_value_text(0, "rms");  // no row, no custom entry: kept
  EXPECT_EQ(detector.selected_value(), 1);
  detector.set_value_text(0, "RMS (improved)");
  EXPECT_EQ(detector.selected_value(), 4);
  EXPECT_EQ(detector.value_text(0).value(), "RMS (improved)");
}

TEST_F(ListTextCurve, SelectingByValue) {
  // Unlike set_value_text, selecting by value notifies even when the value is already selected.
  detector.set_selected_value(4);
  detector.take_changed(0, 0.0f);
  detector.set_selected_value(4);  // every matching row notifies again
  EXPECT_TRUE(detector.take_changed(0, 0.0f));
  detector.set_selected_value(7);  // no row: reads as the first row
  // Only selection() tells a missing row from a chosen "Peak"; the value and the file text both
  // fall back to the first row.
  EXPECT_EQ(detector.selection(), -1);
  EXPECT_EQ(detector.selected_value(), 0);
  EXPECT_EQ(detector.value_text(0).value(), "Peak");
}

TEST_F(ListTextCurve, TheCustomEntryKeepsAnUnknownLanguageName) {
  language.set_value_text(0, "Klingon");
  EXPECT_EQ(language.value_text(0).value(), "Klingon");
  // The shown text is a placeholder, while value_text still returns the name, so writing the file
  // back does not lose it.
  EXPECT_EQ(language.display_text(), "---");
  EXPECT_EQ(language.selected_value(), ListParameter::kCustomValue);
  // Selecting the custom entry by value keeps the text it already holds.
  language.set_selected_value(ListParameter::kCustomValue);
  EXPECT_TRUE(language.custom_selected());
  EXPECT_EQ(language.value_text(0).value(), "Klingon");
  language.set_value_text(0, "Dutch (Nederlands)");
  EXPECT_FALSE(language.custom_selected());
  EXPECT_EQ(language.selected_value(), 1);
  language.set_value_text(0, std::string(300, 'x'));
  EXPECT_EQ(language.custom_text().size(), ListParameter::kCustomTextLength);
}

TEST_F(ListTextCurve, ListResetModesUseRowValues) {
  // The 4 is a row value, not a position; the list has only three rows.
  detector.set_preset_default(4);
  detector.set_value_text(0, "RMS");
  detector.reset_to_default(kResetChangedPresetDefault);
  EXPECT_EQ(detector.selected_value(), 4);
  EXPECT_EQ(detector.last_loaded(), 4);
  // This mode changes the selection alone, so the last-loaded value stays at 4.
  detector.reset_to_default(kResetValueToDefault);
  EXPECT_EQ(detector.selected_value(), 0);
  EXPECT_EQ(detector.last_loaded(), 4);
}

TEST_F(ListTextCurve, StringsKeepTheirLimitAndTakeTheEmptyText) {
  StringParameter text(area, 5, 20, "default", "k", "RDS", "Station", CaptionSet("Station|%s"));
  text.set_value_text(0, std::string(25, 'a'));
  EXPECT_EQ(text.text(), std::string(20, 'a'));
  // The text was already cut to 20 characters, so setting those same 20 is no change.
  text.take_changed(0, 0.0f);
  text.set_text(std::string(20, 'a'));
  EXPECT_FALSE(text.take_changed(0, 0.0f));
  // Empty text is stored as a value, last-loaded copy included, rather than ignored.
  text.set_value_text(0, "");
  EXPECT_EQ(text.text(), "");
  EXPECT_EQ(text.last_loaded(), "");
  EXPECT_FALSE(text.has_value());
  text.reset_to_default(kResetToPresetDefault);
  EXPECT_EQ(text.text(), "default");
  EXPECT_EQ(text.caption_text(0, 0).value(), "Station|default");

  char field[8];
  // "default" is seven characters, so with its terminator it fills the eight bytes exactly.
  text.bind(field, sizeof field);
  text.store_to_engine();
  EXPECT_STREQ(field, "default");
  // These 16 characters are within the parameter's limit of 20; it is the field that cuts them to
  // seven plus the terminator.
  text.set_text("much longer text");
  text.store_to_engine();
  EXPECT_STREQ(field, "much lo");
}

TEST_F(ListTextCurve, APasswordIsOnlyEverHeldAsADigest) {
  StringParameter password(area, 3003, 20, "", "k", "Kalvora Configuration", "Password", CaptionSet("Password"));
  // Masking is on before any text is entered, so the first value is already held as a digest.
  password.set_masked(true);
  password.set_value_text(0, "secret-password-longer-than-twenty");
  const std::string digest = password.text();
  EXPECT_TRUE(is_password_digest(digest));
  EXPECT_EQ(digest.find("secret"), std::string::npos);
  EXPECT_GT(digest.size(), 20u);
  // The limit applies to the password as entered.
  EXPECT_TRUE(password_matches(digest, "secret-password-long"));
  // Only the first 20 characters, "secret-password-long", went into the digest, so the full text
  // does not match.
  EXPECT_FALSE(password_matches(digest, "secret-password-longer-than-twenty"));
  // A stored digest is kept whole; the empty text stays empty.
  password.set_value_text(0, digest);
  // Hashing the digest again would make the password stop matching after it is stored and read
  // back.
  EXPECT_EQ(password.text(), digest);
  password.set_value_text(0, "");
  EXPECT_EQ(password.text(), "");

  char field[160];
  password.set_value_text(0, digest);
  // The field has to hold at least the capacity passed here.
  password.bind(field, password_digest_capacity());
  password.store_to_engine();
  EXPECT_EQ(std::string(field), digest);
}

TEST_F(ListTextCurve, CurveKeysFollowTheLogarithmicAxis) {
  // From 10 to 23281 Hz in 255 steps, each point lies about 3.1% above the last: 10, 10.3 and 10.6
  // round to 10, 10 and 11.
  const struct {
    int32_t point;
    int32_t hz;
  } cases[] = {{0, 10}, {1, 10}, {2, 11}, {4, 11}, {5, 12}, {128, 490}, {255, 23281}};
  for (const auto& c : cases) EXPECT_EQ(EqCurveParameter::point_frequency(c.point, 256), c.hz) << c.point;
  std::set<int32_t> distinct;
  for (int32_t i = 0; i < 256; ++i) distinct.insert(EqCurveParameter::point_frequency(i, 256));
  // Rounding makes low neighbours share a frequency, so 256 points give fewer distinct keys, and a
  // key name alone does not identify a point.
  EXPECT_EQ(distinct.size(), 240u);

  EqCurve source = EqCurve::with_layout(256, 9, -1, 1);
  EqCurveParameter curve(area, 9, false, &source, 0, "k", "Equalizer", "PEQ", CaptionSet("PEQ"));
  EXPECT_EQ(curve.value_count(), 256);
  EXPECT_EQ(curve.key_name(0), "PEQ 10 Hz");
  EXPECT_EQ(curve.key_name(1), "PEQ 10 Hz");
  EXPECT_EQ(curve.key_name(255), "PEQ 23281 Hz");
  EXPECT_FALSE(curve.value_text(256).has_value());
}

TEST_F(ListTextCurve, CurvePointTexts) {
  EqCurve source = EqCurve::with_layout(64, 12, -1, -1);
  // Set before the parameter is built, because the curve as it stands then is what the preset
  // reset returns to.
  source.points[3] = 1.5f;
  EqCurveParameter curve(area, 9, false, &source, 0, "k", "Common", "PER", CaptionSet("PER"));
  EXPECT_EQ(curve.value_count(), 64);
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {{"0.25", "0.25"}, {"0", "0"}, {"-3", "-3"}, {"0.123456789", "0.1234568"}, {"abc", "0"}};
  // The cases write the same point in turn. "abc" follows a non-zero value, so reading "0" shows
  // that unreadable text is stored as zero, not skipped.
  for (const auto& c : cases) {
    curve.set_value_text(5, c.text);
    EXPECT_EQ(curve.value_text(5).value(), c.stored) << c.text;
  }
  const int32_t counter = curve.curve().change_counter;
  curve.set_value_text(5, "");     // nothing, not even the last-loaded copy
  curve.set_value_text(5, "nan");  // not a point
  EXPECT_EQ(curve.curve().change_counter, counter);
  EXPECT_EQ(curve.last_loaded().points[5], 0.0f);

  curve.reset_to_default(kResetChangedPresetDefault);  // never acts on curves
  EXPECT_EQ(curve.curve().points[5], 0.0f);
  curve.set_value_text(3, "7");
  curve.reset_to_default(kResetToPresetDefault);  // back to the curve given at construction
  EXPECT_EQ(curve.curve().points[3], 1.5f);
  EXPECT_EQ(curve.last_loaded().points[3], 1.5f);
}

TEST_F(ListTextCurve, CurveTransferCopiesTheWholeRecordAndReadsBackThePoints) {
  EqCurve engine_curve = EqCurve::with_layout(256, 12, -1, -1);
  // There is no bind call: the curve passed here also serves as the engine record that is stored
  // to and loaded from.
  EqCurveParameter curve(area, 9, false, &engine_curve, 0, "k", "Pre Compressor", "PEQ", CaptionSet("PEQ"));
  curve.store_to_engine();
  // A store with nothing changed leaves the counter at 0.
  EXPECT_EQ(engine_curve.change_counter, 0);
  curve.set_point(10, 2.0f);
  curve.set_extra_value(-3.0f);
  curve.store_to_engine();
  EXPECT_EQ(engine_curve.points[10], 2.0f);
  EXPECT_EQ(engine_curve.change_counter, 2);  // one point and the extra value
  EXPECT_EQ(engine_curve.extra_value, -3.0f);
  EXPECT_EQ(engine_curve.first_layout, 12);  // the item holds the layout it was built from

  // Both fields are altered on the engine side, but loading takes only the points: the extra value
  // stays at -3, not 5.
  engine_curve.points[11] = -4.0f;
  engine_curve.extra_value = 5.0f;
  curve.load_from_engine();
  EXPECT_EQ(curve.curve().points[11], -4.0f);
  EXPECT_EQ(curve.curve().extra_value, -3.0f);
}

}  // namespace
}  // namespace kalvora
