// The Roverodiv, Zude Rovo, Raroru'd Edi, Zuveridav Lakes and Zuveridav North
// bodies through their catalogue rows as -p applies them: given values read
// back from the registry, what the dispatcher writes after each body on the
// GENERIC, WEB/DAB/HD and Zude Rovo's FM rows, and what a body leaves alone.

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "body_expectations.h"
#include "params/parameter.h"
#include "params/parameter_registry.h"
#include "params/reset_modes.h"
#include "presets/bodies/preset_bodies.h"
#include "presets/dispatch_tables.h"
#include "presets/preset_body.h"
#include "presets/preset_catalogue.h"

namespace kalvora {
namespace velsmar_lindqvar_bodies_test {
namespace {

using preset_test::apply_titled_row;
using preset_test::BodyValue;
using preset_test::band_run;
using preset_test::joined;
using preset_test::expect_body_value;
using preset_test::presets;
using preset_test::registry;
using preset_test::row_titled;

struct VelsmarLindqvarCase {
  const char* title;            // WEB/DAB/HD title; the GENERIC row adds " (soft)"
  const char* generic_pre_amp;  // live "Final Limiter" "Pre-amp" of the GENERIC row
  bool older;                   // advanced clipper and phase rotator on, simple clipper off
  const char* hard_limit;       // the body's own "Hard limit output"
  std::vector<BodyValue> values;
};
// Zude Rovo's transmitter-side items: outside the audio reset.
const std::vector<BodyValue>& zude_rovo_bs412() {
  static const std::vector<BodyValue> values = {
      {422, "no"}, {454, "75"}, {451, "0.000252777"}, {2151, "yes"}, {2160, "1.05"}, {2161, "15"},
      {2153, "no"}, {2156, "Hilbert"}, {2155, "2"},
  };
  return values;
}

// In catalogue order, so that each body runs after the one before it.
const std::vector<VelsmarLindqvarCase>& velsmar_lindqvar_bodies() {
  static const std::vector<VelsmarLindqvarCase> cases = {
      {"Velsmar - Roverodiv", "0.5", true, "no",
       joined(
           {
               {6, "3.979"}, {540, "no"}, {356, "yes"}, {354, "29"}, {2784, "2.5"}, {218, "1.3665146"},
               // Four bands in use, all nine set; the slopes are its own.
               {2178, "4"}, {2517, "0.49924213"}, {2208, "10413.718"}, {2212, "14765"}, {2215, "44"},
               {2224, "55"}, {2344, "0.015699999"}, {2352, "0.0018"}, {2244, "Peak"},
               // Pre compressor and its side chain, phase equaliser.
               {27, "86266.45"}, {31, "0.003472501"}, {2594, "Follow latency"}, {2754, "57.04107"},
               {1548, "-9.387754", 10}, {1548, "0", 85}, {1548, "5.2244897", 200}, {1548, "-7.510204", 255},
               {1894, "yes"}, {1895, "10", 0}, {1895, "-2.8571427", 76}, {1895, "0", 99},
               // Post Agc Compressor: side chain on the 4/49 dB steps.
               {1263, "24.139196"}, {1532, "Peak"}, {1275, "2.7755103", 1}, {1275, "0", 22},
               {1275, "-6.8571424", 73}, {1275, "0", 166}, {1275, "1.9591831", 212}, {1275, "-12", 255},
               {3709, "Old"}, {2800, "yes"}, {2802, "7.6"}, {2828, "0.000155998"}, {97, "0.039"},
               // Equalizer, both multiband compressors, output filter.
               {1003, "yes"}, {1004, "9", 0}, {1004, "5.6326528", 89}, {1004, "1.5918372", 235},
               {1004, "-8.938776", 255}, {830, "100"}, {831, "0.02"}, {829, "9"}, {3181, "Old"},
               // Below the item's minimum of 1.1, stored as given.
               {1828, "0"}, {993, "64"}, {1000, "64"}, {991, "64"}, {2779, "0.5"},
               {455, "1"}, {74, "1.7173886"}, {243, "No"}, {379, "8"}, {3915, "no"},
               // Single-band compressors and the Common tail.
               {555, "44.35521"}, {565, "0", 128}, {289, "1.5"}, {279, "19.759119"}, {2835, "1024"},
               {2844, "1.42"}, {262, "no"}, {397, "20"}, {2585, "0.97"}, {2520, "0", 63},
           },
           band_run(903, {"15.733832", "4.949912", "4.0855484", "3.379596", "3.078793", "2.9402578", "2.8092089",
                          "2.568348", "2.2557888"}))},
      {"Velsmar - Zude Rovo", "0.5", true, "yes",
       joined(joined(
                  {
                      {6, "12.749"}, {356, "yes"}, {354, "25"}, {2782, "no"}, {2178, "9"}, {2204, "26"},
                      {2212, "14765"}, {2769, "yes"}, {2265, "0.88"},
                      {330, "yes"}, {2748, "yes"}, {1548, "0", 100}, {1894, "no"},
                      // The phase equaliser is off, its curve set all the same.
                      {1895, "9.564626", 1}, {1895, "2.329932", 86}, {1895, "-1.496599", 99}, {1895, "0", 255},
                      {1263, "4.9096265"}, {1275, "0", 0}, {225, "yes"}, {228, "2.41"}, {2800, "no"},
                      {1004, "-8.877551", 0}, {1004, "8.755102", 70}, {1004, "0", 91}, {1004, "-9", 245},
                      {829, "6"}, {2781, "yes"}, {2770, "no"}, {839, "17250"}, {1816, "no"}, {100, "40"},
                      {529, "0.45"}, {553, "6"}, {8, "1.16"}, {443, "0.148"}, {262, "yes"},
                      {2585, "0.1"},
                  },
                  band_run(984, {"6", "32", "39", "27", "32", "32", "27", "32"})),
              zude_rovo_bs412())},
      {"Velsmar - Raroru'd Edi", "0.52", true, "no",
       joined(
           {
               {6, "6.486"}, {356, "no"}, {2179, "0.3"}, {2625, "5.013363"}, {2425, "1.05"},
               {340, "yes"}, {2593, "no"}, {277, "0.35"}, {2751, "6614"}, {1895, "10", 20},
               {1003, "yes"}, {1004, "-8.938776", 30}, {1004, "6.2448983", 53}, {1004, "0.0612249", 110},
               {1004, "-0.1836734", 180}, {1004, "1.7142856", 230}, {1004, "0.122448", 255},
               {1882, "2.9963562"}, {2507, "0.03"}, {913, "59.665745"}, {1810, "no"},
               {243, "Yes"}, {407, "no"}, {99, "15000"}, {251, "1.1"}, {8, "0.96"}, {279, "23.67"},
               {404, "yes"},
           },
           band_run(903, {"37.847206", "11.817525", "4.1372824", "4.1372824", "4.1372824", "4.1372824", "4.1372824",
                          "4.1372824", "4.1372824"}))},
      {"Lindqvar - Zuveridav Lakes", "1", false, "yes",
       joined(
           {
               {2868, "no"}, {2873, "3"},
               // Set on, but it has no live field: the read-back leaves it off.
               {2878, "no"}, {3030, "yes"}, {3031, "16"}, {3802, "All"},
               {354, "39.999996"}, {13, "0.099964075"}, {540, "yes"},
               // Above the slider's maximum of 4, stored as given.
               {2364, "10"}, {2344, "0.029999999"}, {2352, "0.0001"}, {2651, "1"}, {2653, "0"},
               {258, "700.00006"}, {3016, "1"}, {1895, "0", 40}, {25, "no"}, {1548, "-9.877552", 250},
               {3709, "Old"}, {1532, "RMS"}, {1263, "3.0000002"}, {14, "yes"}, {2800, "yes"},
               {1003, "no"}, {1004, "0", 60},
               // Multiband Compressor 3 runs band processor B on three bands.
               {3181, "New"}, {829, "3"}, {873, "RMS (improved)"}, {3131, "yes"}, {3134, "no"}, {3091, "0.4954142"},
               {2881, "1"}, {2882, "0"}, {3848, "yes"},
               // Multiband Compressor 5, Duro Zizi, bass boost.
               {3182, "yes"}, {3193, "9"}, {3617, "32639.064"}, {3687, "yes"}, {3357, "RMS (improved)"},
               {3555, "1"}, {3468, "0"}, {3915, "no"}, {3916, "yes"}, {3930, "85"},
               {2857, "0.5"}, {250, "250.00002"}, {243, "Yes"},
               // Single-band compressors and the Common tail with the composite mask.
               {3699, "Old"}, {822, "RMS (improved)"}, {565, "-10.938775", 251}, {289, "99"},
               {2835, "32"}, {2585, "0.099999994"}, {3814, "1"}, {434, "no"}, {2590, "2"}, {3813, "0.75"},
           },
           band_run(2434, {"0.000060473", "0.00000987", "0.000005", "0.000002636", "0.000001485", "0.000001144",
                           "0.000001043", "0.000001013", "0.000001001"}))},
      {"Lindqvar - Zuveridav North", "1", false, "yes",
       joined(
           {
               {2868, "no"}, {13, "0.031502675"}, {3030, "yes"}, {25, "yes"}, {27, "6167.7363"},
               {31, "0.000225639"}, {3181, "Old"}, {829, "9"}, {1804, "6.4620485"}, {2770, "yes"},
               {3848, "no"}, {3849, "yes"}, {1856, "5.0126715"}, {1864, "3.1626465"},
               {3182, "no"}, {3185, "3.998234"}, {3187, "10"}, {3687, "no"}, {3287, "133.25923"},
               {3420, "200"}, {3880, "no"}, {3882, "2.5"}, {565, "-11.67347", 255}, {2835, "32"},
           },
           band_run(1840, {"1.9969617", "1.9969752", "1.9967726", "1.997004", "2.5029774", "4.998418", "10.004662",
                           "15.012376", "19.999136"}))},
  };
  return cases;
}

// Every WEB/DAB/HD and GENERIC row, with what the dispatcher writes after the body.
TEST(VelsmarLindqvarBodies, RowsLeaveTheBodysValuesAndTheDispatchersWrites) {
  for (const VelsmarLindqvarCase& c : velsmar_lindqvar_bodies()) {
    // Zude Rovo's transmitter-side items lie outside the reset: they still
    // stand after the bodies that follow it.
    const bool after_zude_rovo = std::string_view(c.title) != "Velsmar - Roverodiv";
    {
      SCOPED_TRACE(c.title);
      apply_titled_row(kWebCategory, c.title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      if (after_zude_rovo)
        for (const BodyValue& e : zude_rovo_bs412()) expect_body_value(e);
      // The body's own stage switches stand on the WEB/DAB/HD row.
      expect_body_value({7, "0.95"});
      expect_body_value({10, c.hard_limit});
      expect_body_value({539, c.older ? "yes" : "no"});
      expect_body_value({278, c.older ? "yes" : "no"});
      expect_body_value({257, c.older ? "yes" : "no"});
      expect_body_value({105, c.older ? "no" : "yes"});
      expect_body_value({109, "no"});
      expect_body_value({2787, "no"});
      expect_body_value({263, "4096"});
    }
    {
      const std::string title = std::string(c.title) + " (soft)";
      SCOPED_TRACE(title);
      apply_titled_row(kGenericCategory, title);
      for (const BodyValue& e : c.values) expect_body_value(e);
      if (after_zude_rovo)
        for (const BodyValue& e : zude_rovo_bs412()) expect_body_value(e);
      expect_body_value({7, "0.92"});
      expect_body_value({10, "no"});
      expect_body_value({539, "no"});
      expect_body_value({278, "no"});
      expect_body_value({257, "no"});
      expect_body_value({105, "yes"});
      expect_body_value({107, c.generic_pre_amp});
      expect_body_value({109, "no"});
    }
  }
}

// Zude Rovo's FM rows keep the body's post amplifier, write the live BS412
// input level and emphasis, and the US row scales the clipper for 75 us.
TEST(VelsmarLindqvarBodies, ZudeRovoFmRows) {
  const std::vector<BodyValue> values = {
      {6, "12.749"}, {7, "1"}, {10, "yes"}, {539, "yes"}, {278, "yes"}, {257, "yes"}, {105, "no"},
      {107, "0.9971428"}, {2769, "yes"}, {829, "6"}, {1895, "2.329932", 86}, {262, "yes"},
  };
  for (const int32_t category : {kFmEuropeCategory, kFmUsCategory}) {
    const bool us = category == kFmUsCategory;
    const std::string title = std::string("Velsmar - Zude Rovo! FM") + (us ? " (75 \u00b5s)" : " (50 \u00b5s)");
    SCOPED_TRACE(title);
    apply_titled_row(category, title);
    for (const BodyValue& e : values) expect_body_value(e);
    for (const BodyValue& e : zude_rovo_bs412()) expect_body_value(e);
    expect_body_value({424, "0.4"});
    expect_body_value({8, us ? "1.0086956" : "1.16"});
    expect_body_value({443, us ? "0.222" : "0.148"});
    expect_body_value({109, "yes"});
    expect_body_value({110, "yes"});
    expect_body_value({111, us ? "75" : "50"});
    expect_body_value({2787, "no"});
  }
  // On the WEB/DAB/HD row the body's own input level stands.
  apply_titled_row(kWebCategory, "Velsmar - Zude Rovo");
  expect_body_value({424, "0.47"});
}

// Audio items a body leaves alone come back to the reset's value, even right
// after a body of the same family that sets them.
TEST(VelsmarLindqvarBodies, ItemsABodyLeavesAloneHoldTheResetValue) {
  struct LeftAlone {
    const char* before;  // WEB/DAB/HD row that sets the items
    const char* after;   // WEB/DAB/HD row whose body leaves them alone
    std::vector<int32_t> ids;
  };
  const LeftAlone cases[] = {
      // PNR numbers, the composite mask.
      {"Lindqvar - Zuveridav Lakes", "Lindqvar - Zuveridav North", {2873, 2875, 2879, 434, 2590}},
      // Stereo Delay, the pre-limiter, "Protect weird shapes" of both band splits.
      {"Velsmar - Roverodiv", "Velsmar - Zude Rovo", {2800, 2802, 2833, 2835, 2844}},
      {"Velsmar - Zude Rovo", "Velsmar - Roverodiv", {2769, 2781}},
      // Newer-table items: compressor types, Multiband Compressor 5, Duro Zizi.
      {"Lindqvar - Zuveridav Lakes", "Velsmar - Raroru'd Edi",
       {3181, 3699, 3016, 3018, 3182, 3193, 3915, 3916, 2857, 3030, 3031, 3802, 3131, 2881, 3814}},
  };
  for (const LeftAlone& c : cases) {
    SCOPED_TRACE(c.after);
    apply_titled_row(kWebCategory, c.before);
    std::vector<std::string> reset_values;
    for (const int32_t id : c.ids) {
      Parameter* item = registry().find_parameter(id);
      ASSERT_NE(item, nullptr) << id;
      item->reset_to_default(kResetToPresetDefault);
      reset_values.emplace_back(item->value_text(0).value_or(""));
    }
    apply_titled_row(kWebCategory, c.before);
    apply_titled_row(kWebCategory, c.after);
    for (size_t i = 0; i < c.ids.size(); ++i)
      EXPECT_EQ(registry().find_parameter(c.ids[i])->value_text(0).value_or(""), reset_values[i]) << c.ids[i];
  }
}

struct VelsmarLindqvarRow {
  int32_t category;
  const char* title;
  std::span<const BodyRecord> (*body)();
};

TEST(VelsmarLindqvarBodies, EveryRowReachesItsOwnBody) {
  const VelsmarLindqvarRow rows[] = {
      {kGenericCategory, "Velsmar - Roverodiv (soft)", roverodiv_body},
      {kWebCategory, "Velsmar - Roverodiv", roverodiv_body},
      {kGenericCategory, "Velsmar - Zude Rovo (soft)", zude_rovo_body},
      {kWebCategory, "Velsmar - Zude Rovo", zude_rovo_body},
      {kFmEuropeCategory, "Velsmar - Zude Rovo! FM (50 \u00b5s)", zude_rovo_body},
      {kFmUsCategory, "Velsmar - Zude Rovo! FM (75 \u00b5s)", zude_rovo_body},
      {kGenericCategory, "Velsmar - Raroru'd Edi (soft)", raroru_d_edi_body},
      {kWebCategory, "Velsmar - Raroru'd Edi", raroru_d_edi_body},
      {kGenericCategory, "Lindqvar - Zuveridav Lakes (soft)", zuveridav_lakes_body},
      {kWebCategory, "Lindqvar - Zuveridav Lakes", zuveridav_lakes_body},
      {kGenericCategory, "Lindqvar - Zuveridav North (soft)", zuveridav_north_body},
      {kWebCategory, "Lindqvar - Zuveridav North", zuveridav_north_body},
  };
  for (const VelsmarLindqvarRow& row : rows) {
    SCOPED_TRACE(row.title);
    const int32_t entry = row_titled(row.category, row.title);
    ASSERT_GE(entry, 0);
    const int32_t command_id = presets().command_id_of(row.category, entry);
    const char* name = nullptr;
    if (row.category == kFmEuropeCategory || row.category == kFmUsCategory) {
      const FmRow* fm = find_fm_row(command_id);
      ASSERT_NE(fm, nullptr);
      EXPECT_EQ(fm->body_75us, nullptr);
      name = fm->body;
    } else {
      const GenericWebRow* gw = find_generic_web_row(command_id);
      ASSERT_NE(gw, nullptr);
      name = row.category == kGenericCategory && gw->generic_body != nullptr ? gw->generic_body : gw->web_body;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(find_preset_body(name).data(), row.body().data()) << name;
  }
}

}  // namespace
}  // namespace velsmar_lindqvar_bodies_test
}  // namespace kalvora
