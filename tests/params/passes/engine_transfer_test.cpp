// Transfer between the parameters and the engine: the round trip of every
// plain item of the program's lists, and each item that departs from the
// plain copy, on a small registry with fields of its own.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/output/audio_tap_set.h"
#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/definitions/rds_list_tables.h"
#include "params/eq_curve_parameter.h"
#include "params/fixture_registry.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"

namespace kalvora::engine_transfer_test {
namespace {

using testing::test_engine;

std::unique_ptr<AudioEngine> fresh_engine() {
  test_engine();  // the FFT tables
  return std::make_unique<AudioEngine>();
}

// Distinct float bit patterns, all normal numbers, so a conversion anywhere
// on the way would show.
float pattern(int32_t k) { return std::bit_cast<float>(0x3f800001u + static_cast<uint32_t>(k) * 7919u); }

TEST(EngineTransfer, EveryPlainItemOfTheProgramRoundTripsExactly) {
  auto engine = fresh_engine();
  ParameterRegistry r(*engine);
  struct Expected {
    Parameter* item;
    std::string text;
  };
  std::vector<Expected> expected;
  int32_t k = 0;
  for (int32_t p = 0; p < r.size(); ++p) {
    Parameter* item = r.at(p);
    if (item->type_code() == kTypeReference) continue;
    if (auto* x = dynamic_cast<FloatParameter*>(item); x != nullptr && x->engine_field() != nullptr) {
      x->set_value(pattern(++k));
    } else if (auto* b = dynamic_cast<BoolParameter*>(item); b != nullptr && b->engine_value()) {
      if (b->id() == 540) continue;  // the post amplifier rule may turn it off
      b->set_value(!b->value());
    } else if (auto* n = dynamic_cast<IntParameter*>(item); n != nullptr && n->engine_value()) {
      n->set_value(n->maximum());
    } else if (auto* l = dynamic_cast<ListParameter*>(item); l != nullptr && l->engine_value()) {
      l->set_selected_value(l->rows()[l->row_count() - 1].value);
    } else {
      continue;
    }
    expected.push_back({item, std::string(item->value_text(0).value_or(""))});
  }
  ASSERT_GT(expected.size(), 450u);

  r.transfer_parameters_to_engine(*engine);
  for (const Expected& e : expected) {
    // Scramble the registry side so only the engine holds the values.
    if (auto* x = dynamic_cast<FloatParameter*>(e.item)) x->set_value(-12345.0f);
    if (auto* b = dynamic_cast<BoolParameter*>(e.item)) b->set_value(!b->value());
    if (auto* n = dynamic_cast<IntParameter*>(e.item)) n->set_value(n->minimum() - 1);
    if (auto* l = dynamic_cast<ListParameter*>(e.item)) l->set_selected_value(-777);
  }
  r.read_parameters_from_engine(*engine);
  k = 0;
  for (const Expected& e : expected) {
    if (auto* x = dynamic_cast<FloatParameter*>(e.item)) {
      EXPECT_EQ(std::bit_cast<uint32_t>(x->value()), std::bit_cast<uint32_t>(pattern(++k))) << x->id();
    }
    EXPECT_EQ(e.item->value_text(0).value_or(""), e.text) << e.item->id();
  }
}

TEST(EngineTransfer, PassesWalkTheListsAndEndAtTheRegistrySize) {
  auto engine = fresh_engine();
  ParameterRegistry r(*engine);
  int32_t position = 123;
  int32_t layout = 5;
  r.list_pass_to_engine_configuration(*engine, position, layout);
  EXPECT_EQ(position, r.list_end(0));
  EXPECT_EQ(layout, -1);
  r.list_pass_to_engine_repair_and_dynamics(*engine, position, layout);
  EXPECT_EQ(position, r.list_end(1));
  EXPECT_EQ(position - r.list_end(0), 1120);
  r.list_pass_to_engine_bass_multiband_limiter(*engine, position, layout);
  r.list_pass_to_engine_gui_items(position);
  EXPECT_EQ(position, r.size());
  position = 0;
  r.list_pass_from_engine_configuration(*engine, position, layout);
  r.list_pass_from_engine_repair_and_dynamics(*engine, position, layout);
  r.list_pass_from_engine_bass_multiband_limiter(*engine, position, layout);
  r.list_pass_from_engine_gui_items(*engine, position);
  EXPECT_EQ(position, r.size());
}

// ---- items that depart from the plain copy ------------------------------------

constexpr ListRow kSideRows[] = {{0, "Top", "Top"}, {1, "Bottom", "Bottom"}};
constexpr ListRow kOversamplingRows[] = {{0, "Never", "Never"}, {1, "Follow", "Follow"}, {2, "Always", "Always"}};
constexpr int32_t kPlainIntId = 90101;
constexpr int32_t kCurveId = 90102;
constexpr int32_t kProtectedValueId = 6;

struct Fields {
  int32_t plain_int = 0;
  int32_t mask = 0;
  float above = 0.0f;
  uint8_t side = 0;
  float mono_peaks = 0.0f;
  float extra_loudness = 0.0f;
  float flat_new = 0.0f;
  float flat_old = 0.0f;
  uint8_t protection = 0;
  char password[32] = {};
  int32_t auto_highpass = 0;
  uint8_t dont_show = 0;
  EqCurve curve = EqCurve::with_layout(64, 12, -1, -1, 1);
};

struct ExceptionRegistry {
  std::unique_ptr<AudioEngine> engine = fresh_engine();
  std::unique_ptr<Fields> f = std::make_unique<Fields>();
  std::unique_ptr<ParameterRegistry> registry;

  ExceptionRegistry() {
    Fields* fields = f.get();
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [fields](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      p = 0;
      r.emplace<IntParameter>(p, 527, 0, 20000, 1, 10707, "", "Kalvora Configuration", "Startup window top",
                              CaptionSet("Top|%lld"));
      r.emplace<ParameterLabel>(p, 10715, "Password protection", 0, 0, 0, 0);
      r.emplace<StringParameter>(p, 3003, 20, "", "", "Kalvora Configuration", "Password", CaptionSet("Password"))
          .bind(fields->password, sizeof fields->password);
      r.emplace<BoolParameter>(p, 3004, false, false, "", "Kalvora Configuration", "Password protection enabled",
                               CaptionSet("x"))
          .bind(&fields->protection);
      for (const int32_t id : {10716, 10717, 10718, 10719}) r.emplace<ParameterLabel>(p, id, "Log in", 0, 0, 0, 0);
      r.emplace<HexMaskParameter>(p, 2846, 8, 0, "", "Kalvora Configuration", "Affinity Processing main",
                                  CaptionSet("Mask|%llX"))
          .bind(&fields->mask);
      r.emplace<IntParameter>(p, 3827, 0, 30000, 1, 19000, "", "Kalvora Configuration",
                              "Ignore high frequencies above", CaptionSet("Above|%lld"))
          .bind(&fields->above);
      r.emplace<ListParameter>(p, 2172, kSideRows, false, 2, 1, 0, "", "AM Transmitter", "Asymmetry Direction",
                               CaptionSet("Direction|%s"))
          .bind(&fields->side);
      r.emplace<ListParameter>(p, 161, kOversamplingRows, false, 3, 2, 1, "", "FM Transmitter",
                               "MPX Oversampling mode", CaptionSet("Mode|%s"));
      r.emplace<BoolParameter>(p, 10864, false, false, "", "FM Transmitter", "", CaptionSet("UECP is connected|%s"));
      r.emplace<BoolParameter>(p, 2830, false, false, "", "Kalvora Configuration", "Extreme", CaptionSet("x"))
          .bind(&fields->dont_show);
    };
    lists.repair_and_dynamics = [fields](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<BoolParameter>(p, 14, true, false, "", "Stereo", "Enabled", CaptionSet("x"));
      r.emplace<BoolParameter>(p, 26, false, false, "", "Pre Compressor", "Difference", CaptionSet("x"));
      r.emplace<BoolParameter>(p, 339, false, false, "", "Pre Compressor", "Remove remaining peaks in mono",
                               CaptionSet("x"))
          .bind(&fields->mono_peaks);
      r.emplace<IntParameter>(p, 10569, -100, 100, 1, 0, "", "Razediz Uvazaduv 2", "", CaptionSet("n"));
      r.emplace<IntParameter>(p, kPlainIntId, std::numeric_limits<int64_t>::min() / 2,
                              std::numeric_limits<int64_t>::max() / 2, 1, 0, "", "Test", "Plain",
                              CaptionSet("n"))
          .bind(&fields->plain_int);
      r.emplace<FloatParameter>(p, kProtectedValueId, 0.0f, 10.0f, 10.0f, 1.0f, 2, 1.0f, "", "Common",
                                "Pre amplifier", CaptionSet("x"));
      r.emplace<EqCurveParameter>(p, kCurveId, false, &fields->curve, 0, "", "Equalizer", "PEQ", CaptionSet("PEQ"));
    };
    lists.bass_multiband_limiter = [fields](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<FloatParameter>(p, 8, 1.0f, 10.0f, 10.0f, 1.0f, 2, 1.0f, "", "Common", "Extra loudness",
                                CaptionSet("x"))
          .bind(&fields->extra_loudness);
      r.emplace<FloatParameter>(p, 2480, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, "", "Multiband Compressor 3",
                                "Flat frequency response new", CaptionSet("x"))
          .bind(&fields->flat_new);
      r.emplace<FloatParameter>(p, 1866, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, "", "Multiband Compressor 3",
                                "Flat frequency response", CaptionSet("x"))
          .bind(&fields->flat_old);
      r.emplace<BoolParameter>(p, 3994, false, false, "", "Vuriviza Vuzer", "Auto detect highpass filter",
                               CaptionSet("x"))
          .bind(&fields->auto_highpass);
      r.emplace<BoolParameter>(p, 2588, true, false, "", "Common", "skip smoothing", CaptionSet("x"));
      r.emplace<IntParameter>(p, 10483, -100, 100, 1, 0, "", "Multiband Compressor 3", "", CaptionSet("n"));
    };
    lists.gui_items = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<MessageItem>(p, 10648, false, false, false, 0, 0, "EXCEPTION!", "", false);
      r.emplace<MessageItem>(p, 10680, false, false, false, 0, 0, "Extreme Tweaker mode", "", false);
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  void to_engine() { registry->transfer_parameters_to_engine(*engine); }
  void from_engine() { registry->read_parameters_from_engine(*engine); }
};

TEST(EngineTransfer, IntegersGoAcrossAsTheirLow32BitsAndComeBackSignExtended) {
  ExceptionRegistry x;
  IntParameter& plain = *x.r().find_int(kPlainIntId);
  const struct {
    int64_t value;
    int32_t field;
    int64_t read_back;
  } cases[] = {
      {5, 5, 5},
      {-5, -5, -5},
      {4294967295LL, -1, -1},
      {4294967296LL + 7, 7, 7},
      {2147483648LL, std::numeric_limits<int32_t>::min(), -2147483648LL},
  };
  for (const auto& c : cases) {
    plain.set_value(c.value);
    x.to_engine();
    EXPECT_EQ(x.f->plain_int, c.field) << c.value;
    x.from_engine();
    EXPECT_EQ(plain.value(), c.read_back) << c.value;
  }
}

TEST(EngineTransfer, AffinityMasksComeBackZeroExtended) {
  ExceptionRegistry x;
  IntParameter& mask = *x.r().find_int(2846);
  mask.set_value(4294967295LL);
  x.to_engine();
  EXPECT_EQ(x.f->mask, -1);
  mask.take_changed(kListPassView, 0.0f);
  x.from_engine();
  EXPECT_EQ(mask.value(), 4294967295LL);
  // The same value read back is no change.
  EXPECT_FALSE(mask.take_changed(kListPassView, 0.0f));
  x.f->mask = std::numeric_limits<int32_t>::min();
  x.from_engine();
  EXPECT_EQ(mask.value(), 2147483648LL);
}

TEST(EngineTransfer, ConvertedFieldsOfEachKind) {
  ExceptionRegistry x;
  ParameterRegistry& r = x.r();
  // A frequency kept as a float: nearest float out, truncated toward zero back.
  r.find_int(3827)->set_value(19001);
  x.to_engine();
  EXPECT_EQ(x.f->above, 19001.0f);
  x.f->above = 18999.7f;
  x.from_engine();
  EXPECT_EQ(r.find_int(3827)->value(), 18999);
  x.f->above = std::numeric_limits<float>::quiet_NaN();
  x.from_engine();
  EXPECT_EQ(r.find_int(3827)->value(), 18999);  // a NaN has no whole part: kept

  // A choice kept as a byte: whether the row's value is other than 0.
  r.find_list(2172)->set_selected_value(1);
  x.to_engine();
  EXPECT_EQ(x.f->side, 1);
  x.f->side = 0;
  x.from_engine();
  EXPECT_EQ(r.find_list(2172)->selected_value(), 0);

  // A switch kept as a float, and one kept as an int.
  x.f->mono_peaks = 0.5f;
  x.f->auto_highpass = 7;
  x.from_engine();
  EXPECT_TRUE(r.find_bool(339)->value());
  EXPECT_TRUE(r.find_bool(3994)->value());
  x.to_engine();
  EXPECT_EQ(x.f->mono_peaks, 1.0f);
  EXPECT_EQ(x.f->auto_highpass, 1);

  // "Extra loudness": the engine holds the amount above 1.
  r.find_float(8)->set_value(2.5f);
  x.to_engine();
  EXPECT_EQ(x.f->extra_loudness, 1.5f);
  x.f->extra_loudness = 0.25f;
  x.from_engine();
  EXPECT_EQ(r.find_float(8)->value(), 1.25f);
  EXPECT_EQ(x.f->extra_loudness, 0.25f);
}

TEST(EngineTransfer, ForcedReadBacksWriteNothing) {
  ExceptionRegistry x;
  ParameterRegistry& r = x.r();
  r.find_bool(14)->set_value(false);
  r.find_bool(26)->set_value(true);
  r.find_bool(2588)->set_value(true);
  r.find_list(161)->set_selected_value(0);
  x.f->flat_old = 0.75f;
  r.find_float(1866)->set_value(0.5f);
  x.to_engine();
  EXPECT_EQ(x.f->flat_old, 0.75f);  // not transferred
  EXPECT_FALSE(r.find_parameter(1866)->is_visible());
  x.from_engine();
  EXPECT_TRUE(r.find_bool(14)->value());
  EXPECT_FALSE(r.find_bool(26)->value());
  EXPECT_FALSE(r.find_bool(2588)->value());
  EXPECT_EQ(r.find_list(161)->selected_value(), 2);

  // Shown band counts: at most 9 after a read-back, never changed going out.
  const struct {
    int64_t held;
    int64_t after;
  } counts[] = {{12, 9}, {9, 9}, {5, 5}, {-3, -3}};
  for (const auto& c : counts) {
    for (const int32_t id : {10569, 10483}) r.find_int(id)->set_value(c.held);
    x.to_engine();
    EXPECT_EQ(r.find_int(10569)->value(), c.held);
    x.from_engine();
    EXPECT_EQ(r.find_int(10569)->value(), c.after) << c.held;
    EXPECT_EQ(r.find_int(10483)->value(), c.after) << c.held;
  }

  // The old flat response follows the newer setting's field: 0 stays 0, else
  // f^2 x 1.3157895^2 limited to [0.01, 1].
  const struct {
    float field;
    float value;
  } flats[] = {{0.0f, 0.0f}, {0.25f, 0.25f * 0.25f * 1.3157895f * 1.3157895f}, {0.01f, 0.01f}, {1.0f, 1.0f}};
  for (const auto& c : flats) {
    x.f->flat_new = c.field;
    x.from_engine();
    EXPECT_FLOAT_EQ(r.find_float(1866)->value(), c.value) << c.field;
  }
}

TEST(EngineTransfer, TheUecpConnectionShowsInBothDirections) {
  ExceptionRegistry x;
  x.engine->uecp.connected = 1;
  x.to_engine();
  EXPECT_TRUE(x.r().find_bool(10864)->value());
  x.engine->uecp.connected = 0;
  x.from_engine();
  EXPECT_FALSE(x.r().find_bool(10864)->value());
}

TEST(EngineTransfer, CurvesGoOutAsWholeRecordsAndComeBackAsPoints) {
  ExceptionRegistry x;
  auto& curve = dynamic_cast<EqCurveParameter&>(*x.r().find_parameter(kCurveId));
  EXPECT_EQ(curve.curve().first_layout, 12);  // taken from the live record
  curve.set_point(3, 2.0f);
  curve.set_extra_value(-6.0f);
  x.to_engine();
  EXPECT_TRUE(x.f->curve == curve.curve());
  EXPECT_EQ(x.f->curve.change_counter, curve.curve().change_counter);
  EXPECT_EQ(x.f->curve.extra_value, -6.0f);
  EXPECT_EQ(x.f->curve.flag, 1);

  x.f->curve.points[4] = 1.5f;
  x.f->curve.extra_value = 3.0f;
  const int32_t counter = curve.curve().change_counter;
  x.from_engine();
  EXPECT_EQ(curve.curve().points[4], 1.5f);
  EXPECT_EQ(curve.curve().extra_value, -6.0f);  // points only
  EXPECT_EQ(curve.curve().change_counter, counter + 1);
}

TEST(EngineTransfer, MessageChoicesReachTheirSwitchesOnlyThroughAnAnswer) {
  ExceptionRegistry x;
  ParameterRegistry& r = x.r();
  auto& question = dynamic_cast<MessageItem&>(*r.find_parameter(10680));
  auto& notice = dynamic_cast<MessageItem&>(*r.find_parameter(10648));
  question.set_dont_show_again(true);
  x.to_engine();
  EXPECT_FALSE(r.find_bool(2830)->value());  // no answer, no copy
  question.raise_event();
  notice.raise_event();
  x.to_engine();
  EXPECT_TRUE(r.find_bool(2830)->value());
  EXPECT_FALSE(question.take_event());
  EXPECT_FALSE(notice.take_event());  // dropped

  // Read-back: messages without a switch get 0; a question keeps its choice.
  notice.set_dont_show_again(true);
  x.f->dont_show = 0;
  x.from_engine();
  EXPECT_FALSE(notice.dont_show_again());
  EXPECT_TRUE(question.dont_show_again());
}

constexpr ListRow kLanguageRows[] = {{0, "Standard (English)", "Standard (English)"}, {1, "Nowhere", "Nowhere"}};

TEST(EngineTransfer, AChangedLanguageReloadsAndATranslationIsAnnouncedOnce) {
  auto engine = fresh_engine();
  int32_t language = 0;
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [&language](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    p = 0;
    r.emplace<ListParameter>(p, 2607, kLanguageRows, false, 2, 1, 0, "", "Kalvora Configuration", "Language",
                             CaptionSet("Language|%s"))
        .bind(&language);
  };
  lists.gui_items = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    r.emplace<MessageItem>(p, 10669, false, false, false, 0, 0, "Translations", "", false);
  };
  ParameterRegistry r(*engine, lists);
  Parameter& notice = *r.find_translation_notice();
  notice.set_visible(false);
  EXPECT_EQ(r.language_index(), -1);

  r.transfer_parameters_to_engine(*engine);  // unchanged field: no reload
  EXPECT_EQ(r.language_index(), -1);
  r.find_list(2607)->set_selected_value(1);
  r.transfer_parameters_to_engine(*engine);  // first load: nothing to announce
  EXPECT_EQ(language, 1);
  EXPECT_EQ(r.language_index(), 1);
  EXPECT_FALSE(notice.is_visible());
  r.find_list(2607)->set_selected_value(0);
  r.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(r.language_index(), 0);
  r.find_list(2607)->set_selected_value(1);
  r.transfer_parameters_to_engine(*engine);  // from the standard language to a translation
  EXPECT_TRUE(notice.is_visible());

  // The read-back sets the item from the field and reloads nothing.
  language = 0;
  r.read_parameters_from_engine(*engine);
  EXPECT_EQ(r.find_list(2607)->selected_value(), 0);
  EXPECT_EQ(r.language_index(), 1);
}

// The PTY and alternative-frequency rows follow the pre-emphasis region in
// the transfer itself; the codes handed to the encoder stay the same.
TEST(EngineTransfer, RdsRowTablesFollowThePreEmphasis) {
  auto engine = fresh_engine();
  ParameterRegistry r(*engine);
  ListParameter& pty = *r.find_list(117);
  ListParameter& af = *r.find_list(130);  // slot 3
  pty.set_selected_value(4);
  af.set_selected_value(220);  // a medium-wave row
  for (const int32_t region : {1, 0}) {
    r.find_list(111)->set_selected_value(region);  // 1: 75 us
    r.transfer_parameters_to_engine(*engine);
    const bool north_american = region == 1;
    EXPECT_EQ(pty.display_text(), north_american ? "Talk" : "Sport");
    EXPECT_EQ(af.display_text(), north_american ? kNorthAmericanFrequencyRows[220].display_text
                                                : kEuropeanFrequencyRows[220].display_text);
    EXPECT_EQ(engine->rds_encoder->pty(), 4);
    EXPECT_EQ(engine->rds_encoder->alternative_frequency(3), 220);
  }
}

TEST(EngineTransfer, RdsTextsGoThroughTheEncoder) {
  auto engine = fresh_engine();
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
    p = 0;
    r.emplace<StringParameter>(p, 9041, 8192, "KALVORA", "", "FM Transmitter", "RDS PS text", CaptionSet("PS|%s"));
    r.emplace<StringParameter>(p, 9042, 8192, "", "", "FM Transmitter", "RDS RadioText text", CaptionSet("RT|%s"));
  };
  ParameterRegistry r(*engine, lists);
  r.find_string(9042)->set_text("Now playing");
  r.transfer_parameters_to_engine(*engine);
  EXPECT_STREQ(engine->rds_encoder->ps_text(), "KALVORA");
  EXPECT_STREQ(engine->rds_encoder->radiotext(), "Now playing");
  engine->rds_encoder->set_ps_text("REMOTE", 0, 0);
  r.read_parameters_from_engine(*engine);
  EXPECT_EQ(r.find_string(9041)->text(), "REMOTE");
  EXPECT_EQ(r.find_string(9042)->text(), "Now playing");
}

// ---- the interface lock -------------------------------------------------------

TEST(PasswordLock, EngagesAndReleasesWithTheProtectionSwitch) {
  ExceptionRegistry x;
  ParameterRegistry& r = x.r();
  r.find_string(3003)->set_text("secret");
  r.find_bool(3004)->set_value(true);
  x.to_engine();
  EXPECT_EQ(x.engine->taps->interface_unlocked, 0);
  for (const int32_t id : {10716, 10717, 10718}) EXPECT_TRUE(r.find_parameter(id)->is_visible()) << id;
  for (const int32_t id : {10715, 3003, 3004, 10719, kProtectedValueId}) {
    EXPECT_FALSE(r.find_parameter(id)->is_visible()) << id;
  }
  EXPECT_EQ(r.find_int(527)->value(), 10178);
  EXPECT_EQ(r.view_state().current_page_id, 10178);

  // Another password alone does not look at the lock again.
  r.find_string(3003)->set_text("");
  x.to_engine();
  EXPECT_EQ(x.engine->taps->interface_unlocked, 0);

  r.find_string(3003)->set_text("secret");
  r.find_bool(3004)->set_value(false);
  x.to_engine();
  EXPECT_EQ(x.engine->taps->interface_unlocked, 1);
  for (const int32_t id : {10715, 3003, 3004, kProtectedValueId}) {
    EXPECT_TRUE(r.find_parameter(id)->is_visible()) << id;
  }
  for (const int32_t id : {10716, 10717, 10718, 10719}) EXPECT_FALSE(r.find_parameter(id)->is_visible()) << id;
  EXPECT_EQ(r.find_int(527)->value(), 10178);
}

TEST(PasswordLock, StaysOpenWithoutAPasswordAndActsOnlyOnAChange) {
  ExceptionRegistry x;
  ParameterRegistry& r = x.r();
  r.find_bool(3004)->set_value(true);
  x.to_engine();  // protection on, password empty
  EXPECT_EQ(x.engine->taps->interface_unlocked, 1);
  EXPECT_TRUE(r.find_parameter(kProtectedValueId)->is_visible());

  r.view_state().view_flags.fill(0);
  r.update_password_lock(*x.engine, 0);
  for (const uint8_t flag : r.view_state().view_flags) EXPECT_EQ(flag, 0);
}

}  // namespace
}  // namespace kalvora::engine_transfer_test
