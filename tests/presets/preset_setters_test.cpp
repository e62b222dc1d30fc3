// Setting parameters by id: the text each setter hands over, what the
// parameter makes of it, and the conversion of old RMS detection types.

#include <gtest/gtest.h>

#include <string>

#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "preset_rig.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

using preset_test::choice_value;
using preset_test::flag_value;
using preset_test::float_value;
using preset_test::registry;

// Runs `body` with the manager's registry set, as a preset application does.
template <class Body>
void with_registry(Body body) {
  PresetManager& presets = preset_test::presets();
  presets.registry = &registry();
  body(presets);
  presets.registry = nullptr;
}

TEST(PresetFloatText, NineDecimalsOfTheWidenedFloat) {
  struct Case {
    float value;
    const char* text;
  };
  // Decimal expansions of the nearest floats, worked out by hand.
  const Case cases[] = {
      {0.15f, "0.150000006"},           {0.925f, "0.925000012"},  {44100.0f, "44100.000000000"},
      {2097152.0f, "2097152.000000000"}, {-0.25f, "-0.250000000"}, {0.000000054f, "0.000000054"},
      {8.0f, "8.000000000"},            {1e-10f, "0.000000000"},  {-1e-10f, "-0.000000000"},
  };
  for (const Case& c : cases) {
    char buffer[kPresetFloatTextLength];
    EXPECT_EQ(preset_float_text(c.value, buffer), c.text) << c.value;
  }
  char buffer[kPresetFloatTextLength];
  EXPECT_EQ(preset_float_text(-3.4028235e38f, buffer).size(), 50u);
}

TEST(PresetSetters, ValuesArriveAsFromASettingsFile) {
  with_registry([](PresetManager& p) {
    p.set_param_bool(351, 1);
    EXPECT_TRUE(flag_value(351));
    p.set_param_bool(351, 0);
    EXPECT_FALSE(flag_value(351));
    // Only 1 means on.
    p.set_param_bool(351, 2);
    EXPECT_FALSE(flag_value(351));

    // The float comes back exactly, through its nine-decimal text.
    for (float v : {0.15f, 0.925f, 13654.243f, -0.25f, 0.000000054f}) {
      p.set_param_float(1262, v);
      EXPECT_EQ(float_value(1262), v);
    }
    p.set_param_float(1262, 1e-10f);
    EXPECT_EQ(float_value(1262), 0.0f);

    // Integer items read the number and clamp it to 0..20.
    p.set_param_float(397, 8.0f);
    EXPECT_EQ(registry().find_int(397)->value(), 8);
    p.set_param_float(397, 25.0f);
    EXPECT_EQ(registry().find_int(397)->value(), 20);

    p.set_param_text(875, "RMS");
    EXPECT_EQ(choice_value(875), 1);
    p.set_param_text(875, "Peak");
    EXPECT_EQ(choice_value(875), 0);
    // A text that names no row leaves the choice.
    p.set_param_text(875, "Loud");
    EXPECT_EQ(choice_value(875), 0);
  });
}

TEST(PresetSetters, CurvePointSetsThatPointOnly) {
  with_registry([](PresetManager& p) {
    for (int32_t i = 0; i < 256; ++i) p.set_param_float_at(1548, i, 0.0f);
    p.set_param_float_at(1548, 255, -3.5f);
    const auto* curve = static_cast<const EqCurveParameter*>(registry().find_parameter(1548));
    EXPECT_EQ(curve->curve().points[255], -3.5f);
    for (int32_t i = 0; i < 255; ++i) ASSERT_EQ(curve->curve().points[i], 0.0f) << i;
  });
}

TEST(PresetSetters, UnknownIdOrNoRegistrySetsNothing) {
  PresetManager& presets = preset_test::presets();
  const std::string before = registry().settings_text(preset_test::engine());
  presets.registry = nullptr;
  presets.set_param_float(1262, 0.33f);
  presets.set_param_text(875, "RMS");
  with_registry([](PresetManager& p) {
    p.set_param_float(999999, 1.0f);
    p.set_param_bool(-1, 1);
    p.set_param_float_at(999999, 3, 1.0f);
  });
  EXPECT_EQ(registry().settings_text(preset_test::engine()), before);
}

TEST(LegacyDetectionTypes, OldRmsMovesToImprovedWithRaisedThreshold) {
  struct Pair {
    int32_t detection;
    int32_t threshold;
  };
  // Multiband Compressor 3 band 3, the post-AGC compressor, Singleband
  // Compressor 2.
  const Pair pairs[] = {{875, 895}, {1532, 1262}, {822, 552}};
  with_registry([&](PresetManager& p) {
    for (const Pair& pair : pairs) {
      p.set_param_text(pair.detection, "RMS");
      registry().find_float(pair.threshold)->set_value(0.5f);
    }
    // Band 4 stays on "Peak": its threshold is not touched.
    p.set_param_text(876, "Peak");
    registry().find_float(896)->set_value(0.5f);
    p.convert_legacy_detection_types();
    for (const Pair& pair : pairs) {
      EXPECT_EQ(std::string(*registry().find_parameter(pair.detection)->value_text(0)), "RMS (improved)");
      // 0.5 x 1.17499995, narrowed to a float.
      EXPECT_EQ(float_value(pair.threshold), static_cast<float>(0.5 * 1.17499995)) << pair.threshold;
    }
    EXPECT_EQ(choice_value(876), 0);
    EXPECT_EQ(float_value(896), 0.5f);
    // A second run finds nothing left to convert.
    p.convert_legacy_detection_types();
    EXPECT_EQ(float_value(895), static_cast<float>(0.5 * 1.17499995));
  });
}

}  // namespace
}  // namespace kalvora
