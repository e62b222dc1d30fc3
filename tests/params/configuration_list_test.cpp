/*
 * Pins down the list of configuration settings: how many items it has and in what order, their
 * settings file keys and defaults, and how values move between items, engine and settings text. A
 * registry takes its defaults and its edition-dependent items from the engine while it is being
 * built, so a test changes the engine first and builds the registry afterwards. Tests of the list
 * itself mostly use a registry reduced to it, while those of scopes, transfers, export and the
 * password use the full one. There, values go out with transfer_parameters_to_engine and come back
 * with read_parameters_from_engine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "fixture_registry.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/definitions/configuration_rows.h"
#include "params/definitions/rds_list_tables.h"
#include "params/display_items.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/password_digest.h"
#include "params/settings_file.h"
#include "params/string_parameter.h"
#include "platform/threads.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

// Returns a new engine on each call, so edition bytes or settings that one test or case changes do
// not carry over to the next. The shared test engine is fetched only for its side effect.
std::unique_ptr<AudioEngine> fresh_engine() {
  testing::test_engine();  // sets up the FFT tables once
  return std::make_unique<AudioEngine>();
}

// A registry that holds the configuration list alone.
std::unique_ptr<ParameterRegistry> configuration_only(AudioEngine& engine) {
  // Only the configuration list is filled in and the others stay as default-constructed, so sizes
  // and positions in this registry count configuration items alone.
  ParameterRegistry::DefinitionLists lists;
  lists.configuration = ParameterRegistry::DefinitionLists::built_in().configuration;
  return std::make_unique<ParameterRegistry>(engine, lists);
}

// GoogleTest builds a new fixture object for each test, so the engine member below is created anew
// every time and a test may change it freely.
class ConfigurationList : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Digests are then made at the lowest cost, which
  // keeps the password test quick.
  static void SetUpTestSuite() { set_password_hash_cost(PasswordHashCost::kMinimum); }

  std::unique_ptr<AudioEngine> engine = fresh_engine();
};

// Positions count from 0, so a stretch starts at the sum of the lengths before it: 84, then 84 +
// 36 = 120, then 120 + 107 = 227, and the last item is at 317.
TEST_F(ConfigurationList, CountsAndPositionsOfEachStretch) {
  auto registry = configuration_only(*engine);
  // 84 general items, 36 plug-in to web items, 107 FM items, 91 BS.412 to AM items.
  EXPECT_EQ(registry->size(), 84 + 36 + 107 + 91);
  struct Case {
    int32_t id;
    int32_t position;
  };
  // The rows include both sides of each border: 10667 at 83 and 10182 at 84, 10170 at 119 and the
  // FM marker at 120, 505 at 226 and 10249 at 227. An item added or lost in one stretch therefore
  // shows up at the next border.
  const Case cases[] = {
      {265, 0},     {2612, 5},
      {9054, 8},    {9073, 27},
      {532, 28},    {kMarkerAllSettingsStart, 29},
      {530, 30},    {10178, 31},
      {3003, 53},   {10667, 83},
      {10182, 84},  {234, 86},
      {10170, 119}, {kMarkerAudioFmStart, 120},
      {10245, 121}, {117, 160},
      {127, 174},   {151, 198},
      {505, 226},   {10249, 227},
      {3951, 255},  {10525, 298},
      {262, 317},
  };
  for (const Case& c : cases) EXPECT_EQ(registry->index_of_id(c.id), c.position) << "id " << c.id;
}

// With the edition bytes as a new engine has them, these items are not declared at all, so looking
// them up gives null instead of a hidden item.
TEST_F(ConfigurationList, ItemsOfOtherEditionsAreAbsentAndKeepLaterPositionsInStep) {
  auto registry = configuration_only(*engine);
  for (int32_t id : {232, 233, 526, 10185, 10439}) EXPECT_EQ(registry->find_parameter(id), nullptr) << id;
  // References are never found by id; 3837 names no item at all.
  EXPECT_EQ(registry->find_parameter(3837), nullptr);
  // A reference repeats the id of another item and comes earlier in the list here. If the lookup
  // matched references too, it would return that earlier position.
  EXPECT_EQ(registry->index_of_id(10256), 239);  // the display, not the earlier reference
}

// The counts compare with the 318 items of the plain list. Winamp and VST share the same two
// items, 232 and 233, so either byte or both give 320, and with both set the Winamp caption wins.
// The sound card byte adds six items, giving 324.
TEST_F(ConfigurationList, EditionBytesDeclareTheirItemsWithTheirCaptions) {
  struct Case {
    uint8_t winamp;
    uint8_t vst;
    uint8_t sound_card;
    int32_t count;
    const char* caption;
  };
  const Case cases[] = {
      {1, 0, 0, 320, "Winamp bug fix: Clean buffer at start of new track|%s"},
      {0, 1, 0, 320, "VST workaround: Clean buffer at start of new track|%s"},
      {1, 1, 0, 320, "Winamp bug fix: Clean buffer at start of new track|%s"},
      {0, 0, 1, 324, nullptr},
  };
  for (const Case& c : cases) {
    // A new engine for each case, with its bytes set before the registry is built, because the
    // items are declared during construction.
    auto edition_engine = fresh_engine();
    edition_engine->configuration.winamp_edition = c.winamp;
    edition_engine->configuration.vst_edition = c.vst;
    edition_engine->configuration.sound_card_edition = c.sound_card;
    auto registry = configuration_only(*edition_engine);
    EXPECT_EQ(registry->size(), c.count);
    // A null caption marks the sound card case, which has no item 232 to look at and checks its
    // own items instead.
    if (c.caption != nullptr) {
      ASSERT_NE(registry->find_bool(232), nullptr);
      EXPECT_EQ(registry->find_bool(232)->captions().variants[0], c.caption);
      EXPECT_EQ(registry->index_of_id(233), registry->index_of_id(232) + 1);
    } else {
      ASSERT_NE(registry->find_list(526), nullptr);
      EXPECT_EQ(registry->find_list(526)->display_text(), "Normal output");
      // The stretch still ends right before "---AUDIO/FM START---".
      EXPECT_EQ(registry->index_of_id(kMarkerAudioFmStart), registry->index_of_id(10439) + 2);
    }
  }
}

// Section and name together form the key in a settings file, and both are compared letter by
// letter, spelling included. A changed name here means a changed key in the exported text.
TEST_F(ConfigurationList, SampleRowsKeepTheirKeysAndDefaults) {
  auto registry = configuration_only(*engine);
  struct Case {
    int32_t id;
    const char* section;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {265, "Kalvora Configuration", "Main Window position X", "-1000"},
      {527, "Kalvora Configuration", "Startup window top", "10707"},
      {528, "Kalvora Configuration", "Startup window bottom", "10340"},
      {9061, "Presets", "Recent file 8", ""},
      {532, "Presets", "Preset active", "-1"},
      {2607, "Kalvora Configuration", "Language", "Standard (English)"},
      {1545, "Kalvora Configuration", "Operating mode", "Basic"},
      {263, "Common", "Latency (samples)", "4096"},
      {264, "Common", "CPU usage - Quality (new style)", "1"},
      {3827, "Kalvora Configuration", "Ignore high frequencies above", "19000"},
      {3005, "Kalvora Configuration", "Affinity Processing main - list", "Any"},
      {2855, "Kalvora Configuration", "Affinity Server", "4294967295"},
      {234, "Kalvora Configuration", "Display synchronization - External delay before audio is played ()", "0"},
      {495, "Kalvora Configuration", "Display - Ghosting", "1"},
      {9046, "Kalvora Dynamic Settings", "Poll KVX Enabled", "0"},
      {525, "Kalvora Configuration", "Port", "8080"},
      {542, "Kalvora Configuration", "Gain", "1"},
      {109, "FM Transmitter", "Enabled", "0"},
      {111, "FM Transmitter", "Pre-emphasis time", "50"},
      {119, "FM Transmitter", "RDS PI", "65535"},
      {117, "FM Transmitter", "RDS PTY", "0"},
      {122, "FM Transmitter", "RDS Music", "1"},
      {544, "FM Transmitter", "RDS decode Windows-1252", "1"},
      {126, "FM Transmitter", "RDS ClockTime Enabled", "1"},
      {129, "FM Transmitter", "RDS Alternative frequency 3", "0"},
      {4007, "FM Transmitter", "Mode", "UECP"},
      {3839, "FM Transmitter", "UECP Port", "4001"},
      {2797, "Side Channels", "Channel 1 Frequency", "67000"},
      {505, "Side Channels", "Lowpass frequency", "7000"},
      {454, "BS412", "Max MPX deviation", "75"},
      {451, "Singleband Compressor", "BS412 Decay speed", "0.000252777"},
      {2160, "BS412", "Compposite clipping - Extra loudness", "1"},
      {2161, "BS412", "Composite clipping - Extra loudness - Clipping strictness", "15"},
      {2156, "BS412", "Composite clipper - Single sideband type", "Steep Optimal"},
      {4004, "BS412", "No phase difference above", "6000"},
      {2863, "AM Transmitter", "AM lowpass frequency", "4500"},
      {2172, "AM Transmitter", "Asymmetry Direction", "Top"},
      {2791, "AM Transmitter", "AM mono output", "1"},
      {262, "Common", "Extra loudness - Forcibly remove DC component caused by Loudness", "0"},
  };
  for (const Case& c : cases) {
    // Adds the id to the message of any check that fails in this pass, as the checks themselves do
    // not name the item.
    SCOPED_TRACE(c.id);
    Parameter* item = registry->find_parameter(c.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->section_name(), c.section);
    EXPECT_EQ(item->long_name(), c.name);
    // The fallback differs from every expected text, so an item that has no text fails even where
    // an empty text is expected, as for 9061.
    EXPECT_EQ(item->value_text(0).value_or("(none)"), c.value);
  }
  // Captions carry the micro sign as one byte.
  EXPECT_EQ(registry->find_list(111)->item_text(1), "75 \xB5s");
  // A hex escape takes in all hex digits that follow it. It ends after B5 here because "s" is not
  // one; a letter from a to f in that place would have to go into a separate string literal.
  EXPECT_EQ(registry->find_bool(2788)->captions().variants[1], "NRSC 75 \xB5s AM Standard Preemphasis (US)|%s");
  // The alternative frequency items start at id 127, so 130 is the fourth, which is the number its
  // caption shows.
  EXPECT_EQ(registry->find_list(130)->captions().variants[2], "AF{ 4}|%s");
}

TEST_F(ConfigurationList, AttributeStatements) {
  auto registry = configuration_only(*engine);
  EXPECT_FALSE(registry->find_parameter(265)->is_visible());
  EXPECT_TRUE(registry->find_parameter(265)->aux_flag());
  EXPECT_FALSE(registry->find_parameter(265)->is_resettable());
  EXPECT_FALSE(registry->find_parameter(161)->is_persisted());
  EXPECT_EQ(registry->find_list(161)->selected_value(), 2);
  EXPECT_FALSE(registry->find_parameter(10864)->is_persisted());
  EXPECT_FALSE(registry->find_parameter(10717)->is_persisted());
  // This item reports no value although its text reads "8080" in the sample rows, so has_value
  // does not tell whether value_text returns something.
  EXPECT_FALSE(registry->find_parameter(525)->has_value());
  EXPECT_TRUE(registry->find_parameter(2612)->is_enabled());
  for (int32_t id : {3951, 3822, 2161, 2786}) EXPECT_TRUE(registry->find_parameter(id)->is_deprecated()) << id;
  // An item can hold two defaults that differ: this one is true as a preset default and false as
  // its ordinary default.
  EXPECT_TRUE(registry->find_bool(3951)->preset_default());
  EXPECT_FALSE(registry->find_bool(3951)->default_value());
  // Items 2454 and 2830 never share a key.
  EXPECT_NE(registry->find_parameter(2454)->long_name(), registry->find_parameter(2830)->long_name());

  // Set before the second registry is built. The same four items that were deprecated above must
  // then report that they are not.
  engine->configuration.force_display_deprecated = 1;
  auto forced = configuration_only(*engine);
  for (int32_t id : {3951, 3822, 2161, 2786}) EXPECT_FALSE(forced->find_parameter(id)->is_deprecated()) << id;
}

// These engine fields must be set before the registry is built, since construction is when the
// items take their defaults from them.
TEST_F(ConfigurationList, DefaultsComeFromTheEngineAtConstruction) {
  engine->configuration.ignore_high_frequencies_above = 18500.75f;
  engine->configuration.affinity[0].selector = 5;
  engine->settings.bs412.headroom = 0.25f;
  engine->rds_encoder->set_pi_code(0x1234, 0);
  // The index counts from 0, so 2 is the item named "RDS Alternative frequency 3", id 129. Code
  // 219 is LF/MF code 219 - 204 = 15, which is 153 + 9 * 14 = 279 kHz, the text expected below.
  engine->rds_encoder->set_alternative_frequency(2, 219, 0);
  auto registry = configuration_only(*engine);
  EXPECT_EQ(registry->find_int(3827)->value(), 18500);  // truncated toward zero
  EXPECT_EQ(registry->find_list(3005)->display_text(), "Core 5");
  EXPECT_FLOAT_EQ(registry->find_float(453)->value(), 0.25f);
  EXPECT_EQ(registry->find_int(119)->value(), 0x1234);
  EXPECT_EQ(registry->find_list(129)->value_text(0).value_or(""), "279");
}

TEST_F(ConfigurationList, ScreenRefreshAutomaticFollowsTheProcessorCount) {
  struct Case {
    const char* processors;
    bool automatic;
  };
  // The argument is judged as text: "01" gives false although its number is 1.
  const Case cases[] = {{"1", true}, {"2", true}, {"3", false}, {"16", false}, {"01", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(configuration_items::screen_refresh_auto_default(c.processors), c.automatic) << c.processors;
  }
  // The machine's count, whatever NUMBER_OF_PROCESSORS says.
  test::ScopedEnvironment processors("NUMBER_OF_PROCESSORS", "16");
  auto registry = configuration_only(*engine);
  // The expected value is worked out from the real processor count, so the test holds on a machine
  // of any size.
  EXPECT_EQ(registry->find_bool(3914)->value(), processor_count() <= 2);
}

TEST_F(ConfigurationList, ScopeMarkersBoundTheSettingsScopes) {
  // The full registry is needed here, because the end of the configuration list and the scopes
  // that reach it are checked against the list that follows.
  ParameterRegistry registry(*engine);
  int32_t first = 0;
  int32_t end = 0;
  registry.scope_index_range(kScopeAllSettings, first, end);
  // A scope opened by a marker starts at the marker's own position, 29 here and 120 for the FM
  // scope. A scope named by a group item starts one after it: 10525 is at 298 and its range begins
  // at 299.
  EXPECT_EQ(first, 29);
  EXPECT_GT(registry.index_of_id(265), -1);
  EXPECT_LT(registry.index_of_id(532), first);  // window and recent files lie outside
  EXPECT_GT(registry.index_of_id(237), first);
  registry.scope_index_range(kScopeAudioFm, first, end);
  EXPECT_EQ(first, 120);
  EXPECT_LT(registry.index_of_id(10170), first);
  EXPECT_GT(registry.index_of_id(262), first);
  EXPECT_LT(registry.index_of_id(262), end);
  // The configuration list ends right before the next list's first item.
  EXPECT_EQ(registry.list_end(0), 318);
  // "AM Transmitter" (level 1) reaches to the end of the configuration list,
  // and the level-2 groups each end at the next one.
  registry.scope_index_range(10525, first, end);
  EXPECT_EQ(first, 299);
  // Only a lower bound, since no later group within the configuration list closes this one.
  EXPECT_GE(end, 318);
  registry.scope_index_range(10249, first, end);
  EXPECT_EQ(end, registry.index_of_id(10425));
  registry.scope_index_range(10245, first, end);
  // This level-1 group runs from 121 to the next level-1 group at 298. It passes over the level-2
  // group 10249 at 227, which must not end it.
  EXPECT_EQ(end, registry.index_of_id(10525));
}

// The pre-emphasis time selects the regional tables: 50 gives the European texts and 75 the North
// American ones. The selected row stays the same and only its text changes.
TEST_F(ConfigurationList, ProgrammeTypesAndFrequenciesFollowThePreEmphasisRegion) {
  ParameterRegistry registry(*engine);
  ListParameter* pty = registry.find_list(117);
  ListParameter* af = registry.find_list(129);
  pty->set_value_text(0, "10");
  EXPECT_EQ(pty->display_text(), "Pop Music (Pop M)");
  af->set_value_text(0, "1602");
  // Row 339 is LF/MF code 339 - 204 = 135. In Europe that is 531 + 9 * 119 = 1602 kHz, in North
  // America 530 + 10 * 119 = 1720 kHz, which is why the same selection reads 1720 further down.
  EXPECT_EQ(af->selected_value(), 339);

  registry.find_list(111)->set_value_text(0, "75");
  registry.update_enabled_flags(*engine);
  EXPECT_EQ(pty->display_text(), "Country");
  EXPECT_EQ(pty->value_text(0).value_or(""), "10");
  EXPECT_EQ(af->value_text(0).value_or(""), "1720");
  af->set_value_text(0, "279");
  // Row 219 is the last LF code, 15, whose 279 kHz is the same in both regions.
  EXPECT_EQ(af->selected_value(), 219);
}

// Frequency in kHz that an alternative-frequency code names: codes 1..204
// FM 87.6..107.9 MHz in 100 kHz steps; LF/MF codes 1..15 153..279 kHz and
// 16..135 from 531 kHz in 9 kHz steps (Europe) or from 530 kHz in 10 kHz
// steps (North America).
double code_frequency_khz(int32_t row, bool north_american) {
  // Row 0 stands for no frequency and must not be passed in. Row 1 gives 87600 and row 204 gives
  // 107900; row 205 becomes code 1 with 153, and row 220 becomes code 16 with 531 or 530.
  if (row <= 204) return 87500.0 + 100.0 * row;
  const int32_t code = row - 204;
  if (code <= 15) return 153.0 + 9.0 * (code - 1);
  return north_american ? 530.0 + 10.0 * (code - 16) : 531.0 + 9.0 * (code - 16);
}

TEST(RdsListTables, RowsNameTheFrequenciesAndTypesOfTheirCodes) {
  for (bool north_american : {false, true}) {
    const auto& rows = north_american ? kNorthAmericanFrequencyRows : kEuropeanFrequencyRows;
    EXPECT_STREQ(rows[0].file_text, "0");
    EXPECT_STREQ(rows[0].display_text, "--.-");
    for (int32_t r = 1; r < kAlternativeFrequencyRows; ++r) {
      // The row index has to equal the code, since the tables are indexed by code. This is an
      // ASSERT because the frequency check after it means nothing for a misplaced row.
      ASSERT_EQ(rows[r].value, r);
      // File texts up to row 204 are in MHz and the later ones in kHz, so the first group is
      // scaled: row 100 reads 97.5, which becomes 97500.
      const double shown = std::stod(rows[r].file_text) * (r <= 204 ? 1000.0 : 1.0);
      EXPECT_NEAR(shown, code_frequency_khz(r, north_american), 1e-6) << rows[r].file_text;
      EXPECT_STREQ(rows[r].file_text, rows[r].display_text);
    }
  }
  // Programme types: codes 0..31 stored as their number.
  const int32_t codes[] = {0, 1, 4, 15, 29, 31};
  const char* european[] = {
      "None", "News", "Sport", "Other Music (Other M)", "Documentary (Document)", "Alarm - Alarm ! (Alarm !)"};
  const char* north_american[] = {"None", "News", "Talk", "Classical", "Weather", "Emergency"};
  for (size_t i = 0; i < std::size(codes); ++i) {
    const int32_t v = codes[i];
    EXPECT_EQ(kEuropeanProgrammeTypeRows[v].value, v);
    EXPECT_EQ(std::stoi(kEuropeanProgrammeTypeRows[v].file_text), v);
    // Both regions store the same file text for a code, so a saved programme type keeps its code
    // when the region changes, though its display text may differ.
    EXPECT_STREQ(kNorthAmericanProgrammeTypeRows[v].file_text, kEuropeanProgrammeTypeRows[v].file_text);
    EXPECT_STREQ(kEuropeanProgrammeTypeRows[v].display_text, european[i]);
    EXPECT_STREQ(kNorthAmericanProgrammeTypeRows[v].display_text, north_american[i]);
  }
}

// Follows item values out to the encoder and back. The second argument of the encoder's setters
// matters: 1 changes only what is on air, while 0 is used where the stored value is to change as
// well.
TEST_F(ConfigurationList, RdsItemsReachTheEncoderOnlyWhereTheyDiffer) {
  ParameterRegistry registry(*engine);
  RdsEncoder& rds = *engine->rds_encoder;
  registry.find_int(119)->set_value(0x2345);
  registry.find_string(9041)->set_text("8s:STATION");
  registry.find_list(117)->set_selected_value(5);
  registry.find_list(127)->set_selected_value(205);
  registry.find_bool(122)->set_value(false);
  registry.find_bool(544)->set_value(false);
  registry.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(rds.pi_code(), 0x2345);
  EXPECT_STREQ(rds.ps_text(), "8s:STATION");
  EXPECT_EQ(rds.pty(), 5);
  EXPECT_EQ(rds.alternative_frequency(0), 205);
  EXPECT_EQ(rds.group_source(2).alternative_frequencies[0], 205);
  EXPECT_EQ(rds.music_flag(), 0);
  EXPECT_EQ(rds.decode_windows_1252(), 0);

  // An unchanged item calls no setter: a live-only value stays on air.
  rds.set_pi_code(0x7777, 1);
  // The item still holds 0x2345, the same as the stored code, so this transfer makes no call and
  // 0x7777 stays. Calling the setter regardless would wipe out the live value.
  registry.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(rds.group_source(0).pi, 0x7777);

  // The read-back takes the stored values.
  rds.set_pty(9, 0);
  // Index 24 belongs to item 127 + 24 = 151, the one read back below.
  rds.set_alternative_frequency(24, 17, 0);
  engine->uecp.connected = 1;
  registry.read_parameters_from_engine(*engine);
  EXPECT_EQ(registry.find_list(117)->selected_value(), 9);
  EXPECT_EQ(registry.find_list(151)->selected_value(), 17);
  EXPECT_TRUE(registry.find_bool(10864)->value());
  // The connected state is only ever copied into its item.
  registry.find_bool(10864)->set_value(false);
  // Nothing reads from the engine between here and the checks, so the transfer itself must put the
  // item back to true and leave the engine's flag alone.
  registry.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(engine->uecp.connected, 1);
  EXPECT_TRUE(registry.find_bool(10864)->value());
}

// Plain text given to the item is turned into a digest at once. From there the engine, the
// exported text and a second registry must hold that same digest, character for character.
TEST_F(ConfigurationList, ThePasswordTravelsAsOneWholeDigest) {
  ParameterRegistry registry(*engine);
  registry.find_string(3003)->set_value_text(0, "open sesame");
  const std::string digest = registry.find_string(3003)->text();
  ASSERT_TRUE(is_password_digest(digest));
  EXPECT_GT(digest.size(), 20u);
  registry.transfer_parameters_to_engine(*engine);
  EXPECT_EQ(std::string(engine->configuration.interface_state.password), digest);

  const std::string exported = registry.settings_text(*engine);
  EXPECT_NE(exported.find("Password=" + digest + "\r\n"), std::string::npos);
  EXPECT_EQ(exported.find("open sesame"), std::string::npos);

  auto other_engine = fresh_engine();
  ParameterRegistry loaded(*other_engine);
  // Loading must recognise the digest and keep it as it is; hashing it again would give a text
  // that no longer matches the password. The load also brings the value to the engine, which is
  // checked without a separate transfer.
  ASSERT_TRUE(loaded.load_settings_text(exported, kScopeEverything, *other_engine, false));
  EXPECT_EQ(loaded.find_string(3003)->text(), digest);
  EXPECT_EQ(std::string(other_engine->configuration.interface_state.password), digest);
  loaded.read_parameters_from_engine(*other_engine);
  EXPECT_EQ(loaded.find_string(3003)->text(), digest);
  EXPECT_TRUE(password_matches(loaded.find_string(3003)->text(), "open sesame"));
  EXPECT_FALSE(password_matches(loaded.find_string(3003)->text(), "open sesam"));

  // The login entry is held the same way and survives its own round trip.
  loaded.find_string(10717)->set_text("open sesame");
  const std::string entry = loaded.find_string(10717)->text();
  loaded.transfer_parameters_to_engine(*other_engine);
  loaded.read_parameters_from_engine(*other_engine);
  EXPECT_EQ(loaded.find_string(10717)->text(), entry);
  EXPECT_TRUE(password_matches(entry, "open sesame"));
}

TEST_F(ConfigurationList, ExportHoldsThePersistedItemsOnly) {
  ParameterRegistry registry(*engine);
  const std::string text = registry.settings_text(*engine);
  // Most of these texts end with the line break, so the whole value is compared: "Preset
  // active=-1" would not match a line that goes on with more digits.
  for (const char* line : {"[FM Transmitter]\r\n", "RDS PI=65535\r\n", "Pre-emphasis time=50\r\n",
                           "Affinity GUI - list=Any\r\n", "Latency (samples)=4096\r\n",
                           "Composite clipper - Single sideband type=Steep Optimal\r\n", "Preset active=-1\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The entry made of a line break and "=" catches an item without a name being written out, which
  // would leave a line with an empty key.
  for (const char* key : {"MPX Oversampling mode=", "Tilt correction - waveform display=", "\r\n=", "Winamp bugfix"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace kalvora
