// Enable passes: truth tables of a sample of rules after the driver's three
// walks, on the program's repair and dynamics list and on a small
// configuration list holding the transmitter switches.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chain/processing_chain.h"
#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/fixture_registry.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/interface_items.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"
#include "params/structure_items.h"

namespace kalvora::enable_passes_test {
namespace {

// Fixture on the registry's built-in definition lists: no list argument is passed, unlike in the
// fixtures further down. The registry is built with a reference to the engine, so the engine is
// declared first; members are destroyed in reverse order and the registry goes before it. A test
// changes values, calls update() and only then reads enabled(), because the flags are recomputed
// by that call and not by set_value.
struct ProgramRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  ProgramRegistry() {
    // The result is dropped: the call matters for its side effect, and it comes before this
    // fixture constructs an engine of its own.
    testing::test_engine();  // the FFT tables
    engine = std::make_unique<AudioEngine>();
    registry = std::make_unique<ParameterRegistry>(*engine);
  }
  ParameterRegistry& r() { return *registry; }
  // The lookup result is used unchecked, so an id passed here must exist in the lists the registry
  // was built from.
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void update() { registry->update_enabled_flags(*engine); }
};

// Band b is active when b is at most the band count, with the count held to 0..9. A count of 5
// enables bands 1 to 5; -2 acts like 0 and 40 like 9.
TEST(EnablePass, BandsOfTheDynamicsStageFollowTheBandCount) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  // The stage switch has to be on first; with it off the band items are disabled whatever the
  // count, as the end of the test checks.
  r.find_bool(2176)->set_value(true);
  const struct {
    int64_t bands;
    // Lowest band expected to be disabled, which is the clamped count plus one: 5 gives 6, and -2
    // gives 1, so no band passes b < 1.
    int32_t first_inactive;  // 10 when all nine are active
  } cases[] = {{0, 1}, {-2, 1}, {1, 2}, {5, 6}, {9, 10}, {40, 10}};
  for (const auto& c : cases) {
    r.find_int(2178)->set_value(c.bands);
    x.update();
    for (int32_t b = 1; b <= 9; ++b) {
      const bool active = b < c.first_inactive;
      // Bands count from 1 here, so each base is one below its first id: the monitors are 2194 to
      // 2202, the multipliers 2264 to 2272 and the meters 10865 to 10873.
      EXPECT_EQ(x.enabled(2193 + b), active) << "monitor " << b << " at " << c.bands;
      EXPECT_EQ(x.enabled(2263 + b), active) << "multiplier " << b << " at " << c.bands;
      EXPECT_EQ(x.enabled(10864 + b), active) << "meter " << b << " at " << c.bands;
    }
  }
  // The stage off: nothing of it but its switch.
  r.find_int(2178)->set_value(9);
  // The count was just put back to 9, so band 1's monitor 2194 can only be disabled by the switch.
  r.find_bool(2176)->set_value(false);
  x.update();
  EXPECT_TRUE(x.enabled(2176));
  EXPECT_FALSE(x.enabled(2177));
  EXPECT_FALSE(x.enabled(2194));
}

// Item 10569 is never enabled itself, yet its value decides how many of the columns 2204 to 2212
// are. The rule therefore reads its raw value, where other rules count a disabled item as off.
TEST(EnablePass, ColumnsOfTheBandTableFollowTheHiddenCount) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  r.find_bool(2176)->set_value(true);
  // All nine bands are made active, so that a disabled column can only come from the hidden count.
  r.find_int(2178)->set_value(9);
  x.update();
  EXPECT_FALSE(x.enabled(10569));  // never
  for (int32_t b = 1; b <= 9; ++b) EXPECT_FALSE(x.enabled(2203 + b)) << b;  // the count holds 0

  r.find_int(10569)->set_value(12);  // counts as 9
  x.update();
  for (int32_t b = 1; b <= 9; ++b) EXPECT_TRUE(x.enabled(2203 + b)) << b;
  // A negative count acts like 0, as the band count does, and takes back all nine columns the step
  // before had enabled.
  r.find_int(10569)->set_value(-3);
  x.update();
  for (int32_t b = 1; b <= 9; ++b) EXPECT_FALSE(x.enabled(2203 + b)) << b;

  // "Steepness right" of band b needs a band above it.
  r.find_int(10569)->set_value(9);
  // The hidden count stays at 9, so only the band count decides. With 3 bands, band 3 is the top
  // one and its item 2226 is disabled; a fourth band gives it a neighbour.
  const struct {
    int64_t bands;
    bool band3_right;
  } rights[] = {{3, false}, {4, true}};
  for (const auto& c : rights) {
    r.find_int(2178)->set_value(c.bands);
    x.update();
    EXPECT_EQ(x.enabled(2226), c.band3_right) << c.bands;
  }
}

TEST(EnablePass, PostAgcCompressorRules) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  // Both switches are needed: with 25 off, 1260 is disabled and its items go with it, as the next
  // test shows.
  r.find_bool(25)->set_value(true);
  r.find_bool(1260)->set_value(true);
  // For "New" the gate level is enabled only when it lies above the stop: 0.5 against 0.4 passes,
  // 0.5 against 0.9 does not. "Old" skips that comparison. In these rows the speed item is enabled
  // once the stop or the gate reaches 1.0: 1.0 with 0.5 is on, 0.9 with 0.5 is off, and 0.9 with
  // 1.0 is on again.
  const struct {
    int32_t type;  // 1 "Old", 2 "New"
    float stop;    // 3722 "Release Gate Stop"
    float gate;    // 1266 "Gate level"
    bool gate_enabled;
    bool speed_enabled;  // 3721 "Release Gate Speed"
  } cases[] = {
      {1, 2.0f, 0.5f, true, true},   {2, 2.0f, 0.5f, false, true}, {2, 0.4f, 0.5f, true, false},
      {2, 1.0f, 0.5f, false, true},  {2, 0.9f, 0.5f, false, false}, {2, 0.9f, 1.0f, true, true},
  };
  for (const auto& c : cases) {
    r.find_list(3709)->set_selected_value(c.type);
    r.find_float(3722)->set_value(c.stop);
    r.find_float(1266)->set_value(c.gate);
    x.update();
    EXPECT_EQ(x.enabled(1266), c.gate_enabled) << c.type << " " << c.stop << " " << c.gate;
    EXPECT_EQ(x.enabled(3721), c.speed_enabled) << c.type << " " << c.stop << " " << c.gate;
  }

  // The bound is exclusive: 998.99 still enables 4006, while 999 itself and anything above it
  // disable it.
  const struct {
    float ratio;
    bool db_style;
  } ratios[] = {{999.0f, false}, {998.99f, true}, {1000.0f, false}};
  for (const auto& c : ratios) {
    r.find_float(4005)->set_value(c.ratio);
    x.update();
    EXPECT_EQ(x.enabled(4006), c.db_style) << c.ratio;
  }
}

// A rule may read the flag of an item later in the list, which a single forward walk would see in
// its old state. Item 10454 depends on 1260 behind it, so it comes out right only because the
// driver walks the list more than once. Both directions are checked, switching on and switching
// off.
TEST(EnablePass, ASwitchedOffChainSettlesWithinTheWalks) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  r.find_bool(25)->set_value(true);
  r.find_bool(1260)->set_value(true);
  r.find_bool(1808)->set_value(true);
  x.update();
  EXPECT_TRUE(x.enabled(1809));
  EXPECT_TRUE(x.enabled(10454));  // placed before 1260: settled by the later walks

  // Only 25 is changed. The switches below it keep their YES, so every change that follows has to
  // travel through the enabled flags.
  r.find_bool(25)->set_value(false);
  x.update();
  EXPECT_FALSE(x.enabled(1260));
  EXPECT_FALSE(x.enabled(1261));
  EXPECT_FALSE(x.enabled(1808));
  EXPECT_FALSE(x.enabled(1809));  // 1808 still holds YES but is disabled, so it counts as off
  EXPECT_FALSE(x.enabled(10454));
  // The passes change flags and leave values alone: the setting of a disabled switch is still
  // there afterwards.
  EXPECT_TRUE(r.find_bool(1808)->value());
}

TEST(EnablePass, NoiseProfileItemsNeedAnAnalysis) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  // These fields belong to the engine's settings and are written directly, without a parameter in
  // between; the rules read them at the next update().
  PnrSettings& pnr = x.engine->settings.pnr;
  r.find_bool(2868)->set_value(true);
  const struct {
    uint8_t loaded, flag, collecting;
    bool ready;
  } cases[] = {{1, 1, 0, true}, {0, 1, 0, false}, {1, 0, 0, false}, {1, 1, 1, false}};
  // The first row meets all three conditions and each later row breaks exactly one: no profile
  // loaded, flag clear, or data still being collected.
  for (const auto& c : cases) {
    pnr.profile_loaded[0] = c.loaded;
    pnr.profiles[0].flag = c.flag;
    pnr.collect_data = c.collecting;
    x.update();
    EXPECT_EQ(x.enabled(2870), c.ready);
    // This item depends on the loaded mark alone, so it stays enabled in the last row, where
    // collecting has already disabled 2870.
    EXPECT_EQ(x.enabled(10703), c.loaded != 0);  // "RESET ANALYSIS DATA"
    // Enabled in every row, which shows that the switch 2868 is still in effect and that 2870 is
    // disabled by the profile state.
    EXPECT_TRUE(x.enabled(2877));
  }
}

// ---- configuration list -------------------------------------------------------

constexpr ListRow kDummyRows[] = {{0, "0", "0"}, {1023, "Use mask", "Use mask"}};

// Fixture with a configuration list of its own. The two string items are bound to this object's
// buffers, and the list callback captures this, so the object must stay where it was constructed;
// a moved one would leave the registry pointing into the old object.
struct TransmitterRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  // Both buffers start zeroed and so read as empty strings. They are initialised before the
  // constructor body runs, so the items are bound to valid text. Tests write into them directly.
  char password[32] = {};
  char log_in[32] = {};

  TransmitterRegistry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    // p is the running list position, passed by reference. This callback sets it to 0 before
    // adding items, and the order of the emplace calls is the order in which the passes meet the
    // items.
    lists.configuration = [this](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      p = 0;
      r.emplace<StringParameter>(p, 3003, 20, "", "", "Kalvora Configuration", "Password", CaptionSet("x"))
          .bind(password, sizeof password);
      r.emplace<BoolParameter>(p, 3004, false, false, "", "Kalvora Configuration", "Password protection enabled",
                               CaptionSet("x"));
      r.emplace<StringParameter>(p, 10717, 20, "", "", "Kalvora Configuration", "", CaptionSet("x"))
          .bind(log_in, sizeof log_in);
      r.emplace<ActionButton>(p, 10718, CaptionSet("Log in"));
      r.emplace<ActionButton>(p, 10719, CaptionSet("Log out"));
      r.emplace<ListParameter>(p, 3005, kDummyRows, false, 2, 1, 0, "", "Kalvora Configuration", "Affinity list",
                               CaptionSet("x"));
      r.emplace<HexMaskParameter>(p, 2846, 8, 0, "", "Kalvora Configuration", "Affinity Processing main",
                                  CaptionSet("x"));
      r.emplace<ParameterLabel>(p, 10056, "General", 0, 0, 0, 0);  // reads 109, placed before it
      // List order matters here more than the numbers do: these switches have to stay behind the
      // label above for the label to need a later walk. The names are built from the ids so that
      // no two are the same.
      for (const int32_t id : {109, 110, 112, 113, 114, 3955, 2168, 119, 3838, 501, 3826, 422, 2787}) {
        r.emplace<BoolParameter>(p, id, false, false, "", "FM Transmitter", r.format_with_int("Switch %d", id),
                                 CaptionSet("x"));
      }
      // The constructor takes no id; the tests look this display up as 10251.
      r.emplace<OutputWaveformDisplay>(p, SampleHistoryView());
      r.emplace<FloatParameter>(p, 3839, 0.0f, 65535.0f, 65535.0f, 4001.0f, 0, 1.0f, "", "FM Transmitter",
                                "UECP Port", CaptionSet("x"));
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void set(int32_t id, bool v) { registry->find_bool(id)->set_value(v); }
  void update() { registry->update_enabled_flags(*engine); }
};

TEST(EnablePass, TransmitterSwitchesOfTheConfiguration) {
  TransmitterRegistry x;
  // The dependent switches are stored as on while 109 is off, so the checks below show that a
  // stored YES does not enable anything under a transmitter that is off.
  for (const int32_t id : {110, 113, 114, 3838, 501, 422}) x.set(id, true);
  x.set(109, false);
  x.update();
  for (const int32_t id : {110, 113, 114, 119, 3838, 3839, 501, 422, 2168}) EXPECT_FALSE(x.enabled(id)) << id;
  EXPECT_TRUE(x.enabled(10056));  // follows whether 109 is enabled, not its value
  // 2787 works the other way round from the rest: it is enabled while 109 is off and disabled once
  // 109 is on. While enabled and set, it turns the waveform 10251 on.
  EXPECT_TRUE(x.enabled(2787));
  EXPECT_FALSE(x.enabled(10251));
  x.set(2787, true);
  x.update();
  EXPECT_TRUE(x.enabled(10251));

  x.set(109, true);
  x.update();
  for (const int32_t id : {10056, 110, 113, 114, 119, 3838, 3839, 501, 422}) EXPECT_TRUE(x.enabled(id)) << id;
  EXPECT_FALSE(x.enabled(2787));
  // View RF output needs the stereo encoder; with it on, "Output is
  // pre-emphasized" (112) is disabled and so counts as off whatever it holds.
  const struct {
    // In these rows the result equals the stereo column. The second row differs from the first
    // only in 112, which stereo disables, so its stored YES changes nothing; the last row shows
    // that pre-emphasis is not needed either.
    bool stereo, pre_emphasis, output_pre_emphasized;
    bool view_rf;
  } rf[] = {{true, true, false, true}, {true, true, true, true}, {false, true, true, false}, {true, false, false, true}};
  for (const auto& c : rf) {
    x.set(113, c.stereo);
    x.set(110, c.pre_emphasis);
    x.set(112, c.output_pre_emphasized);
    x.update();
    EXPECT_EQ(x.enabled(2168), c.view_rf) << c.stereo << c.pre_emphasis << c.output_pre_emphasized;
    // This can only fail in rows with stereo on; without stereo the condition is false from the
    // start.
    EXPECT_FALSE(x.enabled(112) && c.stereo);
  }
  // 112 is enabled only without stereo and RDS, so with them on it counts as off.
  x.set(113, false);
  // 114 has been on since the start of the test, so switching off stereo alone would leave 112
  // disabled.
  x.set(114, false);
  x.set(112, true);
  // The last row of the table left pre-emphasis off, so it is switched on again here.
  x.set(110, true);
  x.update();
  EXPECT_TRUE(x.enabled(112));
}

TEST(EnablePass, PasswordAndLogInItems) {
  TransmitterRegistry x;
  // Nothing has been written to the buffers yet, so this is the state with both texts empty.
  x.update();
  EXPECT_FALSE(x.enabled(3004));
  EXPECT_FALSE(x.enabled(10718));
  EXPECT_FALSE(x.enabled(10719));
  // Both buffers are filled before a single update(), so the test shows that the three items need
  // text, but not which buffer each of them reads. The copies must fit the 32 bytes, terminator
  // included.
  std::strcpy(x.password, "digest");
  std::strcpy(x.log_in, "typed");
  x.update();
  EXPECT_TRUE(x.enabled(3004));
  EXPECT_TRUE(x.enabled(10718));
  EXPECT_TRUE(x.enabled(10719));
  // Affinity masks only with "Use mask".
  EXPECT_FALSE(x.enabled(2846));
  // 1023 is the value of the "Use mask" row, not its position in the list.
  x.r().find_list(3005)->set_selected_value(1023);
  x.update();
  EXPECT_TRUE(x.enabled(2846));
}

// ---- bass, multiband and limiter list ----------------------------------------------

struct MultibandRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
  // Plays the part of the engine's band count: item 829 is bound to it. The link captions are made
  // from this number, while the enable rules use the item's own value, so tests can set the two
  // apart. It must hold 9 before the registry is built, because the first captions are made then.
  int32_t live_bands = 9;

  MultibandRegistry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    // An empty configuration list that only sets the position to 0. The list below goes on from p
    // without setting it.
    lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
    lists.bass_multiband_limiter = [this](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<BoolParameter>(p, 828, false, true, "", "Multiband Compressor 3", "Enabled", CaptionSet("x"));
      r.emplace<IntParameter>(p, 829, 1, 9, 9, 9, "", "Multiband Compressor 3", "Number of bands", CaptionSet("n"))
          .bind(&live_bands);
      r.emplace<BoolParameter>(p, 2770, false, false, "", "Multiband Compressor 3", "Flat band tops", CaptionSet("x"));
      r.emplace<FloatParameter>(p, 2480, 0.0f, 1.0f, 1.0f, 0.5f, 2, 1.0f, "", "Multiband Compressor 3",
                                "Flat frequency response new", CaptionSet("x"));
      r.emplace<BoolParameter>(p, 3811, false, false, "", "Multiband Compressor 3", "compatibility", CaptionSet("x"));
      // The caption text given here does not last for 3013 and 3014: both are given band numbers
      // that follow live_bands.
      for (const int32_t id : {3011, 3012, 3013, 3014}) {
        r.emplace<FloatParameter>(p, id, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, "", "Multiband Compressor 3",
                                  r.format_with_int("Link %d", id), CaptionSet("Link|%.0f%%"));
      }
      // Starts on, so a test can see it disabled by 828 while it still holds YES, without setting
      // it first.
      r.emplace<BoolParameter>(p, 33, true, true, "", "Multiband Compressor", "Enabled", CaptionSet("x"));
      r.emplace<BoolParameter>(p, 34, false, false, "", "Multiband Compressor", "Difference", CaptionSet("x"));
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void update() { registry->update_enabled_flags(*engine); }
};

TEST(EnablePass, MultibandLinksFollowTheBandCount) {
  MultibandRegistry x;
  x.r().find_bool(828)->set_value(true);
  // The upper two links are counted from the top band. With 3 bands they would be 1->2 and 2->3,
  // so 3014 already covers the step from 2 to 3 and 3012 is disabled, as is 3013, whose step 3011
  // covers. From 4 bands on all four differ and are enabled; a single band has nothing to link.
  const struct {
    int64_t bands;
    bool l21, l32, l_n2, l_n1;
  } cases[] = {{3, true, false, false, true}, {4, true, true, true, true}, {1, false, false, false, false}};
  for (const auto& c : cases) {
    x.r().find_int(829)->set_value(c.bands);
    x.update();
    EXPECT_EQ(x.enabled(3011), c.l21) << c.bands;
    EXPECT_EQ(x.enabled(3012), c.l32) << c.bands;
    EXPECT_EQ(x.enabled(3013), c.l_n2) << c.bands;
    EXPECT_EQ(x.enabled(3014), c.l_n1) << c.bands;
  }
  // With the newer compressor on, the old one is disabled and counts as off.
  EXPECT_FALSE(x.enabled(33));
  EXPECT_FALSE(x.enabled(34));
  EXPECT_TRUE(x.r().find_bool(33)->value());
  // The compatibility mode follows the flat response's enabled flag.
  EXPECT_TRUE(x.enabled(3811));
  // One switch moves both groups: 2480 is disabled and takes 3811 with it, while the old
  // compressor's 33 becomes available again.
  x.r().find_bool(828)->set_value(false);
  x.update();
  EXPECT_FALSE(x.enabled(2480));
  EXPECT_FALSE(x.enabled(3811));
  EXPECT_TRUE(x.enabled(33));
}

TEST(EnablePass, OldSettingsAreMarkedUnlessForcedIntoView) {
  MultibandRegistry x;
  // Read before any update() in the test: the mark is already set once the registry is built.
  EXPECT_TRUE(x.r().find_parameter(3811)->is_deprecated());
  // Written to the engine's configuration directly; the mark is dropped at the update() that
  // follows.
  x.engine->configuration.force_display_deprecated = 1;
  x.update();
  EXPECT_FALSE(x.r().find_parameter(3811)->is_deprecated());
}

TEST(EnablePass, LinkCaptionsFollowTheEnginesBandCount) {
  MultibandRegistry x;
  const auto caption = [&](int32_t id) { return x.r().find_parameter(id)->display_captions().variants[0]; };
  EXPECT_EQ(caption(3013), "Link 7->8|%.0f%%");  // built with the registry
  // For n live bands 3013 reads n-2 -> n-1 and 3014 reads n-1 -> n, with each number raised to at
  // least 1. So 5 gives 3->4 and 4->5; 2 would give 0->1 for the lower link and shows 1->1; with 1
  // both links show 1->1.
  const struct {
    int32_t live;
    const char* lower;
    const char* upper;
  } cases[] = {{5, "Link 3->4|%.0f%%", "Link 4->5|%.0f%%"},
               {2, "Link 1->1|%.0f%%", "Link 1->2|%.0f%%"},
               {1, "Link 1->1|%.0f%%", "Link 1->1|%.0f%%"}};
  for (const auto& c : cases) {
    x.live_bands = c.live;
    x.update();
    EXPECT_EQ(caption(3013), c.lower) << c.live;
    EXPECT_EQ(caption(3014), c.upper) << c.live;
  }
  // The item's own value does not count until it reaches the engine.
  x.r().find_int(829)->set_value(7);
  x.update();
  // live_bands is still 1 from the last row. Had the item's 7 counted, the caption would read
  // 6->7.
  EXPECT_EQ(caption(3014), "Link 1->1|%.0f%%");
}

// Fixture for the second multiband compressor with its bands counted from 0: the item of band j
// has the id base + j. Nothing is bound, so the rules tested here work on the parameters' own
// values. The hidden column count 10805 starts at 0.
struct Multiband2Registry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;

  Multiband2Registry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
    lists.bass_multiband_limiter = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<BoolParameter>(p, 3182, false, true, "", "Multiband Compressor 5", "Enabled", CaptionSet("x"));
      r.emplace<IntParameter>(p, 3193, 1, 9, 9, 9, "", "Multiband Compressor 5", "Number of bands", CaptionSet("n"));
      r.emplace<IntParameter>(p, 10805, -100, 100, 1, 0, "", "Multiband Compressor 5", "", CaptionSet("n"));
      for (int32_t j = 0; j < 9; ++j) {
        // The bases lie far enough apart for nine bands each: 3607 runs to 3615 and the next
        // begins at 3617. The upper limit of 3000000 leaves room for the limit levels around
        // 2000000 that the test sets.
        for (const int32_t base : {3207, 3227, 3247, 3617, 3607, 3447}) {
          r.emplace<FloatParameter>(p, base + j, 0.0f, 3000000.0f, 3000000.0f, 1.0f, 2, 1.0f, "", "Multiband 5",
                                    r.format_with_int("Item %d", base + j), CaptionSet("x"));
        }
        r.emplace<LevelMeterDisplay>(p, 10806 + j, 1.0f, MeterHistoryView(), MeterHistoryView(), false, false, "");
      }
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void update() { registry->update_enabled_flags(*engine); }
};

TEST(EnablePass, SecondMultibandBandsAndColumns) {
  Multiband2Registry x;
  ParameterRegistry& r = x.r();
  r.find_bool(3182)->set_value(true);
  r.find_int(3193)->set_value(5);
  x.update();
  for (int32_t j = 0; j < 9; ++j) {
    EXPECT_EQ(x.enabled(3207 + j), j < 5) << j;
    EXPECT_EQ(x.enabled(10806 + j), j < 5) << j;
    // The ninth band is left out, since no band can lie above it for "Steepness right".
    if (j < 8) {
      EXPECT_FALSE(x.enabled(3447 + j)) << j;  // no columns shown: the count holds 0
    }
  }
  // Oil temperature needs a maximum attack speed of at most 49; the limiter
  // items need a limit level below 2000000.
  const struct {
    float max_attack, limit;
    bool oil, limiter;
  } cases[] = {{49.0f, 1999999.0f, true, true}, {49.5f, 2000000.0f, false, false}};
  for (const auto& c : cases) {
    // Only the inputs of band 0 are changed, and only the items of band 0 are read back.
    r.find_float(3227)->set_value(c.max_attack);
    r.find_float(3617)->set_value(c.limit);
    x.update();
    EXPECT_EQ(x.enabled(3247), c.oil) << c.max_attack;
    EXPECT_EQ(x.enabled(3607), c.limiter) << c.limit;
  }
  // With columns shown, "Steepness right" of band j needs a band above it.
  r.find_int(10805)->set_value(9);
  x.update();
  // Five bands are still set, so j = 4 is the top one and has no neighbour. The column count of 9
  // does not limit anything here.
  for (int32_t j = 0; j < 8; ++j) EXPECT_EQ(x.enabled(3447 + j), j < 4) << j;
  r.find_bool(3182)->set_value(false);
  x.update();
  EXPECT_FALSE(x.enabled(3207));
  EXPECT_FALSE(x.enabled(3447));
  // The stage's own switch stays enabled when it is off; otherwise it could not be switched on
  // again.
  EXPECT_TRUE(x.enabled(3182));
}

// The first number of a row is the value that set_selected_value takes: 1 for "Old" and 2 for
// "New". Two fixtures share these rows.
constexpr ListRow kCompressorTypeRows[] = {{1, "Old", "Old"}, {2, "New", "New"}};

// Declares 828 and 829 as the link fixture does, but leaves 829 unbound and adds the per-band
// items, with bands counted from 0 and ids of base + j.
struct Multiband3BandsRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;

  Multiband3BandsRegistry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [](ParameterRegistry&, AudioEngine&, int32_t& p, int32_t&) { p = 0; };
    lists.bass_multiband_limiter = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<BoolParameter>(p, 828, false, true, "", "Multiband Compressor 3", "Enabled", CaptionSet("x"));
      r.emplace<IntParameter>(p, 829, 1, 9, 9, 9, "", "Multiband Compressor 3", "Number of bands", CaptionSet("n"));
      r.emplace<ListParameter>(p, 3181, kCompressorTypeRows, false, 2, 1, 2, "", "Multiband Compressor 3",
                               "Compressor Type", CaptionSet("Type|%s"));
      for (int32_t j = 0; j < 9; ++j) {
        for (const int32_t base : {903, 3637, 953, 963, 3647, 1820}) {
          r.emplace<FloatParameter>(p, base + j, 0.0f, 3000000.0f, 3000000.0f, 1.0f, 2, 1.0f, "", "Multiband 3",
                                    r.format_with_int("Item %d", base + j), CaptionSet("x"));
        }
        r.emplace<BoolParameter>(p, 1810 + j, false, false, "", "Multiband 3", r.format_with_int("Fast %d", j),
                                 CaptionSet("x"));
      }
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  ParameterRegistry& r() { return *registry; }
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void update() { registry->update_enabled_flags(*engine); }
};

TEST(EnablePass, PerBandSectionsOfTheThirdMultiband) {
  Multiband3BandsRegistry x;
  ParameterRegistry& r = x.r();
  r.find_bool(828)->set_value(true);
  r.find_int(829)->set_value(4);
  x.update();
  for (int32_t j = 0; j < 9; ++j) EXPECT_EQ(x.enabled(903 + j), j < 4) << j;

  // Gate level: always with the old type; with the new one only above the
  // release gate stop.
  const struct {
    // The comparison is between gate and stop of the same band: 1.0 is below 5.0 and disables the
    // gate level, while 1.0 above 0.5 enables it. The first row has the same numbers as the second
    // and differs only in the type.
    int32_t type;
    float stop, gate;
    bool enabled;
  } gates[] = {{1, 5.0f, 1.0f, true}, {2, 5.0f, 1.0f, false}, {2, 0.5f, 1.0f, true}};
  for (const auto& c : gates) {
    r.find_list(3181)->set_selected_value(c.type);
    r.find_float(3637)->set_value(c.stop);
    r.find_float(953)->set_value(c.gate);
    x.update();
    EXPECT_EQ(x.enabled(953), c.enabled) << c.type << " " << c.stop;
  }
  // 963 belongs to band 0 and 2000000 is the first level that no longer counts as a limit, so 3647
  // is disabled. 3648 belongs to the next band, whose level was not touched.
  r.find_float(963)->set_value(2000000.0f);
  // 1811 is 1810 + 1, the switch at j = 1, and so enables 1821. The switch at j = 0 is still off,
  // which keeps 1820 disabled.
  r.find_bool(1811)->set_value(true);
  x.update();
  EXPECT_FALSE(x.enabled(3647));
  EXPECT_TRUE(x.enabled(3648));
  EXPECT_TRUE(x.enabled(1821));   // follows band 2's fast attack switch
  EXPECT_FALSE(x.enabled(1820));

  r.find_bool(828)->set_value(false);
  x.update();
  for (int32_t j = 0; j < 9; ++j) EXPECT_FALSE(x.enabled(903 + j)) << j;
  EXPECT_FALSE(x.enabled(1821));  // its switch is disabled now, so it counts as off
}

// Switches of several lists that the rules after the multiband compressors
// read, each in the list that declares it.
struct ClipperRegistry {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;

  ClipperRegistry() {
    testing::test_engine();
    engine = std::make_unique<AudioEngine>();
    // Adds plain switches that all start off. The lambda holds no state and the lists capture it
    // by value, so they do not refer to a local variable of this constructor.
    const auto add = [](ParameterRegistry& r, int32_t& p, std::initializer_list<int32_t> ids) {
      for (const int32_t id : ids) {
        r.emplace<BoolParameter>(p, id, false, false, "", "Test", r.format_with_int("Switch %d", id), CaptionSet("x"));
      }
    };
    ParameterRegistry::DefinitionLists lists;
    lists.configuration = [add](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      p = 0;
      add(r, p, {109, 113, 114, 422, 2151, 2787});
    };
    lists.bass_multiband_limiter = [add](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      add(r, p, {549, 281, 10, 278, 3941, 539, 434, 3847});
      r.emplace<ListParameter>(p, 3699, kCompressorTypeRows, false, 2, 1, 1, "", "Singleband Compressor 2",
                               "Compressor Type", CaptionSet("Type|%s"));
      r.emplace<FloatParameter>(p, 8, 1.0f, 10.0f, 10.0f, 1.0f, 2, 1.0f, "", "Common", "Extra loudness",
                                CaptionSet("x"));
    };
    lists.gui_items = [](ParameterRegistry& r, AudioEngine&, int32_t& p, int32_t&) {
      r.emplace<ParameterLabel>(p, 10352, "SB", 0, 0, 0, 0);
      r.emplace<ParameterLabel>(p, 10451, "SB", 0, 0, 0, 0);
    };
    registry = std::make_unique<ParameterRegistry>(*engine, lists);
  }
  bool enabled(int32_t id) { return registry->find_parameter(id)->is_enabled(); }
  void set(int32_t id, bool v) { registry->find_bool(id)->set_value(v); }
  void update() { registry->update_enabled_flags(*engine); }
};

TEST(EnablePass, ClipperAndStreamProtectionRules) {
  ClipperRegistry x;
  // The classic singleband compressor only while the newer one is off.
  x.set(549, true);
  x.update();
  EXPECT_FALSE(x.enabled(281));
  x.set(549, false);
  x.update();
  EXPECT_TRUE(x.enabled(281));

  // Lossy stream protection: with the clipper or peak remover on, the plain
  // one without a transmitter, the FM one with a transmitter but no encoder.
  const struct {
    // The first row shows that neither item is enabled without the clipper, and the last that a
    // transmitter with the encoder on disables both. No row enables the two together.
    bool clipper, fm, stereo;
    bool plain, fm_stream;
  } streams[] = {
      {false, false, false, false, false},
      {true, false, false, true, false},
      {true, true, false, false, true},
      {true, true, true, false, false},
  };
  for (const auto& c : streams) {
    x.set(539, c.clipper);
    x.set(109, c.fm);
    x.set(113, c.stereo);
    x.update();
    EXPECT_EQ(x.enabled(278), c.plain) << c.clipper << c.fm << c.stereo;
    EXPECT_EQ(x.enabled(3941), c.fm_stream) << c.clipper << c.fm << c.stereo;
  }

  // "Extra loudness" needs the clipper, and not FM with BS.412 limiting.
  const struct {
    // Only the combination of both switches disables the item. In the first row 422 is set, but
    // with 109 off it is disabled and counts as off.
    bool fm, bs412;
    bool loudness;
  } loudness[] = {{false, true, true}, {true, false, true}, {true, true, false}};
  x.set(539, true);
  // The last row of the stream table left the encoder on; it is cleared so that it plays no part
  // here.
  x.set(113, false);
  for (const auto& c : loudness) {
    x.set(109, c.fm);
    x.set(422, c.bs412);
    x.update();
    EXPECT_EQ(x.enabled(8), c.loudness) << c.fm << c.bs412;
  }

  // The mask without composite clipping reads the mask switch's raw value.
  x.set(109, true);
  x.set(2151, false);
  x.set(434, true);
  x.update();
  // An exception to the rule that a disabled switch counts as off: 434 is disabled itself, yet its
  // stored YES is enough to enable 3847.
  EXPECT_TRUE(x.enabled(3847));
  EXPECT_FALSE(x.enabled(434));  // neither composite clipping nor the override switch on
}

// The graphical list's panels show by position: it needs the program's own
// list.
TEST(EnablePass, TheGraphicalListShowsTheMetersOfTheCompressorInUse) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  const auto set = [&r](int32_t id, bool v) { r.find_bool(id)->set_value(v); };
  set(281, false);
  set(549, true);
  // The choice combines the switch and the type: 1 stands for the classic compressor 281, while
  // 549 gives 2 with type "Old" and 3 with type "New".
  r.find_list(3699)->set_selected_value(1);
  x.update();
  EXPECT_EQ(r.compressor_meter_choice(), 2);  // the second compressor's "Old" meters
  set(549, true);
  r.find_list(3699)->set_selected_value(2);
  x.update();
  EXPECT_EQ(r.compressor_meter_choice(), 3);
  set(549, false);
  // No update() has run since 549 was cleared, so these three lines still read the flags of the
  // previous walk. The next update() brings in both switch changes together.
  EXPECT_TRUE(r.find_parameter(10451)->is_enabled());
  EXPECT_TRUE(r.find_parameter(10451)->is_visible());
  EXPECT_FALSE(r.find_parameter(10352)->is_visible());
  set(281, true);
  x.update();
  EXPECT_EQ(r.compressor_meter_choice(), 1);
  EXPECT_TRUE(r.find_parameter(10352)->is_visible());
  EXPECT_TRUE(r.find_parameter(10352)->is_enabled());
  EXPECT_FALSE(r.find_parameter(10451)->is_visible());
  EXPECT_FALSE(r.find_parameter(10451)->is_enabled());  // 549 is off
  set(281, false);
  x.update();
  EXPECT_EQ(r.compressor_meter_choice(), 1);  // neither on: the last choice stays
}

// References of the graphical list with this id, in list order.
std::vector<Parameter*> gui_references(ParameterRegistry& r, int32_t id) {
  // Collects from the half-open range of list 3. A position may hold no item, hence the null check
  // before the type is read. References share the id of the item they point to, so find_parameter
  // cannot be used to tell them apart. The pointers are good only as long as the registry lives,
  // and an id without references gives an empty vector, on which front() must not be called.
  std::vector<Parameter*> found;
  for (int32_t p = r.list_begin(3); p < r.list_end(3); ++p) {
    Parameter* item = r.at(p);
    if (item != nullptr && item->type_code() == kTypeReference && item->id() == id) found.push_back(item);
  }
  return found;
}

TEST(EnablePass, GraphicalBandReferencesFollowTheirCountsAtEveryPlace) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  // Visibility of each reference in list order. Comparing the result with a vector of two also
  // checks that there are exactly two references, so a missing or additional one fails the test.
  const auto shown = [&r](int32_t id) {
    std::vector<bool> v;
    for (Parameter* ref : gui_references(r, id)) v.push_back(ref->is_visible());
    return v;
  };
  const std::vector<bool> both_shown{true, true};
  const std::vector<bool> both_hidden{false, false};

  // Bands i = 0 to 2, ids 10464 to 10466, show at both places. The ids 10024 to 10033 and item
  // 10359 belong to a count of exactly 0 and stay hidden.
  r.find_int(10482)->set_value(3);
  x.update();
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(shown(10464 + i), i < 3 ? both_shown : both_hidden) << i;
  for (int32_t id = 10024; id <= 10033; ++id) EXPECT_EQ(shown(id), both_hidden) << id;
  for (int32_t id : {10478, 10618, 10827}) EXPECT_TRUE(r.find_parameter(id)->is_visible()) << id;
  for (int32_t id : {10359, 10617}) EXPECT_FALSE(r.find_parameter(id)->is_visible()) << id;

  // A count below 0 shows no band, and it is no count of 0 either.
  r.find_int(10482)->set_value(-3);
  // With a negative count both groups are hidden: the bands need i below the count, and the other
  // group tests for 0 and not for "no bands".
  x.update();
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(shown(10464 + i), both_hidden) << i;
  for (int32_t id = 10024; id <= 10033; ++id) EXPECT_EQ(shown(id), both_hidden) << id;
  EXPECT_FALSE(r.find_parameter(10359)->is_visible());

  r.find_int(10482)->set_value(0);
  x.update();
  for (int32_t id = 10024; id <= 10033; ++id) EXPECT_EQ(shown(id), both_shown) << id;
  EXPECT_TRUE(r.find_parameter(10359)->is_visible());
  EXPECT_FALSE(r.find_parameter(10478)->is_visible());

  // The dynamics stage's references in the top panel and in its own panel.
  r.find_int(10569)->set_value(2);
  x.update();
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(shown(10865 + i), i < 2 ? both_shown : both_hidden) << i;

  // Neither count is saved.
  EXPECT_FALSE(r.find_parameter(10482)->is_persisted());
  EXPECT_FALSE(r.find_parameter(10689)->is_persisted());
}

TEST(EnablePass, GraphicalFmPanelAndWaveformReferences) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  const auto visible = [&r](int32_t id) { return r.find_parameter(id)->is_visible(); };
  x.update();
  EXPECT_FALSE(visible(10683));
  // The reference has a visibility of its own, which starts hidden along with the panel and has to
  // be checked apart from the item's.
  EXPECT_FALSE(gui_references(r, 10686).front()->is_visible());
  r.find_bool(10689)->set_value(true);
  x.update();
  for (int32_t id : {10683, 10684}) EXPECT_TRUE(visible(id)) << id;
  for (int32_t id : {10685, 10686, 10687}) {
    EXPECT_FALSE(visible(id)) << id;  // the bar meters themselves never show
    // ASSERT and not EXPECT: a wrong count ends the test here, before front() is called on a
    // vector that may be empty.
    ASSERT_EQ(gui_references(r, id).size(), 1u) << id;
    EXPECT_TRUE(gui_references(r, id).front()->is_visible()) << id;
  }

  // The four references to the FM waveform follow the interval, whatever
  // the FM switch says.
  ASSERT_EQ(gui_references(r, 10251).size(), 4u);
  const struct {
    // The limit is inclusive: 0.0025 enables the waveform items and 0.0024 disables them. The text
    // goes through the parameter's own parsing.
    const char* interval;
    bool enabled;
  } cases[] = {{"0.0025", true}, {"0.0024", false}, {"0.0125", true}};
  r.find_bool(109)->set_value(false);
  for (const auto& c : cases) {
    r.find_parameter(2612)->set_value_text(0, c.interval);
    x.update();
    for (Parameter* ref : gui_references(r, 10251)) EXPECT_EQ(ref->is_enabled(), c.enabled) << c.interval;
    EXPECT_EQ(r.find_parameter(10252)->is_enabled(), c.enabled) << c.interval;
    EXPECT_EQ(r.find_parameter(10327)->is_enabled(), c.enabled) << c.interval;
  }
}

// Display factors of the third list are repeated by every walk with the
// values of the moment.
TEST(EnablePass, DisplayFactorsOfTheThirdListFollowTheirSources) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  const auto caption = [&r](int32_t id) { return std::string(r.find_parameter(id)->caption_text(0, 0).value()); };
  // The scale is the inverse of the value, and the 0.01 stands in for zero so that nothing is
  // divided by it: 1 / 0.01 = 100.
  r.find_float(1891)->set_value(0.0f);  // counts as 0.01: the release scale is 100
  r.find_float(3920)->set_value(100.0f);
  // 3922 is shown multiplied by the value of 3920: 2.0 x 100 = 200.0 Hz.
  r.find_float(3922)->set_value(2.0f);
  r.find_float(1888)->set_value(10.0f);  // release scale 0.1
  // Written to the engine and not to a parameter, yet the caption of 3051 shows it after the walk:
  // the captions draw on engine state as well.
  x.engine->settings.multiband3.band_envelopes[0]->shape_factor_attack = 3.0f;
  x.update();
  EXPECT_EQ(caption(923), "Release Time|10000.00 ms");  // 250 x 0.4 x 100
  EXPECT_EQ(caption(3922), "Look at frequencies upto|200.0 Hz");
  EXPECT_EQ(caption(554), "Release (time to raise 10 dB)|10.00 ms");  // 250 x 0.4 x 0.1
  EXPECT_EQ(caption(3051), "Attack Shape| 3.0");
  // A transfer walks the list too.
  r.find_float(1891)->set_value(1.0f);
  // No update() is called after the change, so the new caption can only come from the transfer.
  // The scale is now 1, which gives 250 x 0.4 x 1 = 100 ms.
  r.transfer_parameters_to_engine(*x.engine);
  EXPECT_EQ(caption(923), "Release Time|100.00 ms");
}

TEST(EnablePass, RulesThatReadTheChainsState) {
  ProgramRegistry x;
  ParameterRegistry& r = x.r();
  // The fields below are state of the running chain. The test writes them by hand, in place of
  // processing audio, and the rules read them at the next update().
  ProcessingChain& chain = *x.engine->chain;
  r.find_bool(3915)->set_value(true);
  chain.filters.true_bass_highpass = 0.0f;
  x.update();
  EXPECT_FALSE(x.enabled(3950));  // the high-pass did not run
  chain.filters.true_bass_highpass = 40.0f;
  x.update();
  EXPECT_TRUE(x.enabled(3950));
  // The high-pass value stays at 40, so it is the switch alone that disables 3950 here: both
  // conditions are needed.
  r.find_bool(3915)->set_value(false);
  x.update();
  EXPECT_FALSE(x.enabled(3950));

  // Lossy-output protection with a transmitter on needs the chain's mode flag.
  r.find_bool(539)->set_value(true);
  r.find_bool(109)->set_value(true);
  x.update();
  EXPECT_FALSE(x.enabled(278));
  chain.filters.chain_mode6_flag = 1;
  x.update();
  EXPECT_TRUE(x.enabled(278));
  // Flag and transmitter are cleared together: without a transmitter the item is enabled even
  // though the flag is 0, so the flag matters only while 109 is on.
  chain.filters.chain_mode6_flag = 0;
  r.find_bool(109)->set_value(false);
  x.update();
  EXPECT_TRUE(x.enabled(278));
}

}  // namespace
}  // namespace kalvora::enable_passes_test
