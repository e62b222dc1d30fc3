// The dispatcher's rows for the FM categories and for GENERIC and WEB.

#include "presets/dispatch_tables.h"

#include <algorithm>

namespace kalvora {

namespace {

// Holds two constant tables that map a command id to the preset body to run and the levels and
// flags that go with it, one for the FM categories and one for GENERIC and WEB. A caller picks the
// table by category, since the same id can stand in both with different content: 8193 names
// preset_unveil_fm in one and preset_unveil in the other. Both lookups go through one shared
// search, and the tables can also be walked whole as spans. Nothing here changes at run time. A
// dash in a level column is a NaN, so it must be tested as NaN: comparing with == is false even
// against kDash itself.
constexpr float kDash = kNoLevel;
// Stands only on rows whose body_75us is null, where one body serves both FM categories. The rows
// that name a 75 us body of their own, 8196 and 143361, leave it out, because adapting is for a 50
// us body that would otherwise run unchanged in the US category.
constexpr uint8_t kFix = kFmFixupFor75us;
// Lets two ids share one body and differ only in the live switch: 8211 and 8212 both run
// preset_diggy_down_fm with the same levels, and only 8212 carries this bit. The flags are
// separate bits, so they combine with |: row 12295 has kFix | kBsOn, which is 1 | 2 = 3.
constexpr uint8_t kBsOn = kFmBs412On;
// The table sets this only together with kBsOn, on rows 8208 and 8209, giving 4 | 2 = 6. The |
// yields an int, and the braces accept it for the uint8_t field because the value is a constant
// that fits.
constexpr uint8_t kPrep = kFmPrepareForBs412;

// Both FM categories; ordered by command id.
constexpr FmRow kFmRows[] = {
    {4101, "preset_nurnberg_2012_bs412", nullptr, kDash, kDash, 0},
    {4103, "preset_analog_pleasure_fm_unveil_mod", nullptr, 1.0f, 0.31f, 0},
    {4104, "preset_analog_pleasure_big_fm_unveil_mod", nullptr, 1.0f, 0.39f, 0},
    {4105, "preset_phantasy_87_fm_dense", nullptr, 1.0f, 0.43f, 0},
    {8193, "preset_unveil_fm", nullptr, 1.0f, 0.47f, 0},
    {8194, "preset_unveil_fm_dutch_edit", nullptr, 1.0f, 0.39f, 0},
    {8195, "preset_ibiza_fm", nullptr, 1.0f, 0.34f, 0},
    {8196, "preset_thorium6_fm_50_us", "preset_thorium6_fm_75_us", 1.0f, 0.49f, 0},
    {8197, "preset_sevdah_fm", nullptr, 1.0f, 0.57f, 0},
    {8199, "preset_kings_fire_2_fm", nullptr, 1.0f, 0.39f, 0},
    {8200, "preset_kings_fire_fm", nullptr, 1.0f, 0.39f, 0},
    {8201, "preset_j_type_fm", nullptr, 1.0f, 0.51f, 0},
    {8203, "preset_enlightened_fm", nullptr, 1.0f, 0.51f, 0},
    {8205, "preset_vendrick_fm", nullptr, 1.0f, 0.35f, 0},
    {8208, "preset_loud_d_fm_bs412", nullptr, kDash, 0.60f, kPrep | kBsOn},
    {8209, "preset_radium_fm_bs412", nullptr, kDash, 0.62f, kPrep | kBsOn},
    {8210, "preset_unveil_fm", nullptr, 1.0f, 0.47f, kBsOn},
    {8211, "preset_diggy_down_fm", nullptr, 1.0f, 0.46f, 0},
    {8212, "preset_diggy_down_fm", nullptr, 1.0f, 0.46f, kBsOn},
    {8213, "preset_unreal_engine_1_fm", nullptr, 1.0f, 0.54f, 0},
    {8214, "preset_unreal_engine_2_fm", nullptr, 1.0f, 0.52f, 0},
    {8215, "preset_7_wonders_fm", nullptr, 1.0f, 0.48f, 0},
    {12289, "preset_vodaziro_fm", nullptr, kDash, 0.53f, kFix},
    {12293, "preset_beamrider_fm", nullptr, kDash, 0.63f, kFix},
    {12295, "preset_vodaziro_fm", nullptr, kDash, 0.53f, kFix | kBsOn},
    {12298, "preset_uptown_fm", nullptr, 0.95f, 0.50f, 0},
    {16385, "preset_roverodiv_fm", nullptr, 1.0f, 0.37f, 0},
    {16387, "preset_beat_this", nullptr, kDash, 0.40f, kFix},
    {16391, "preset_roverodiv_fm", nullptr, 1.0f, 0.37f, kBsOn},
    {16392, "preset_sublime_fm", nullptr, 1.0f, 0.37f, 0},
    {16393, "preset_sublime_2_fm", nullptr, 1.0f, 0.22f, 0},
    {20481, "preset_c_city", nullptr, kDash, 0.75f, kFix},
    {20483, "preset_monkey_b", nullptr, 1.0f, 0.47f, 0},
    {20484, "preset_monkey_b", nullptr, 1.0f, 0.47f, kBsOn},
    {28673, "preset_loud_n_clear", nullptr, kDash, 0.94f, kFmLowpass16400},
    {32773, "preset_ruror4e0r_fm", nullptr, 1.0f, 0.35f, 0},
    {73729, "preset_classic_hits_fm", nullptr, kDash, 0.43f, 0},
    {77825, "preset_rave_fm", nullptr, kDash, 0.92f, 0},
    {86017, "preset_massive_passive_fm_bs412", nullptr, kDash, kDash, 0},
    {86018, "preset_candium_fm", nullptr, kDash, 0.75f, kFix},
    {90113, "preset_rockland_bs412", nullptr, kDash, kDash, 0},
    {98305, "preset_smooth_ride_v2", nullptr, kDash, 0.75f, 0},
    {114689, "preset_omini_fm", nullptr, kDash, 0.36f, 0},
    {122882, "preset_zuveridav_lakes_fm", nullptr, 0.95f, 0.84f, 0},
    {122883, "preset_zuveridav_north_fm", nullptr, 0.95f, 0.82f, 0},
    {122884, "preset_zuveridav_twin_cities_fm", nullptr, 0.95f, 0.76f, 0},
    {131073, "preset_za2_fm", nullptr, 1.0f, 0.32f, 0},
    {143361, "preset_busy_box_50_us", "preset_busy_box_75_us", kDash, 0.46f, 0},
    {147457, "preset_analog_mb_fm", nullptr, kDash, 0.39f, 0},
    {159745, "preset_coastal_dreams", nullptr, 1.0f, 0.26f, 0},
    {159746, "preset_mountain_dreams", nullptr, 1.0f, 0.43f, 0},
    {159747, "preset_potent_dreams", nullptr, 1.0f, 0.28f, 0},
    {159748, "preset_powerhouse_dreams", nullptr, 1.0f, 0.30f, 0},
    {159749, "preset_alpine_dreams", nullptr, 1.0f, 0.66f, 0},
    {163841, "preset_ohio_valley_warm_fm", nullptr, 1.0f, 0.39f, 0},
    {720898, "preset_p2gl_fm", nullptr, kDash, 1.0f, 0},
};

// Marks the rows whose web_body is null, so test for it before using that pointer as a name. Row
// 4098 combines it with two more flags as 1 | 128 | 256 = 385, which is why the flags of this
// table need 16 bits where the FM rows manage with 8.
constexpr uint16_t kWebNone = kNoWebRow;
// A null generic_body already means "run the WEB body", so it can't also say that GENERIC has no
// row. This flag makes the difference: 8201 and 106497 have a null generic_body and the flag,
// while 8193 has the same null without it and runs preset_unveil in both categories.
constexpr uint16_t kGenericNone = kNoGenericRow;
// The two FM-off flags are independent, one for each category. Rows 12298 and 28673 set both, 4 |
// 8 = 12, while 118785, 118787 and 118788 set only this one.
constexpr uint16_t kGenFmOff = kGenericFmOffFirst;
// The alias has a name of its own because the enumerator kWebFmOff is already visible here.
constexpr uint16_t kWebFmOffRow = kWebFmOff;

// GENERIC and WEB; ordered by command id. Without its own GENERIC body a row
// runs the WEB one in both categories.
constexpr GenericWebRow kGenericWebRows[] = {
    {4097, nullptr, nullptr, kDash, kDash, kDash, kWebNone | kConstantVolume},
    {4098, nullptr, nullptr, kDash, kDash, kDash, kWebNone | kConstantVolume | kReducedNoise},
    {4102, nullptr, "preset_microphone_processor_quenby", kDash, kDash, kDash, kWebNone | kGenericNoWrites},
    {4103, "preset_analog_pleasure_unveil_mod_soft", nullptr, 0.95f, 0.92f, 0.4f, 0},
    {8193, "preset_unveil", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {8195, "preset_ibiza", nullptr, 0.95f, 0.92f, 0.5f, 0},
    {8196, "preset_thorium6", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {8197, "preset_sevdah", nullptr, 0.95f, 0.92f, 0.65f, 0},
    {8198, "preset_xmas_sensation", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {8199, "preset_kings_fire_2", nullptr, kDash, 0.92f, 0.6f, 0},
    {8201, "preset_j_type", nullptr, 0.95f, kDash, kDash, kGenericNone | kWebFmOffRow},
    {8203, "preset_enlightened", nullptr, 0.95f, 0.92f, 0.54f, 0},
    {8211, "preset_diggy_down", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {8215, "preset_7_wonders", nullptr, 0.95f, 0.95f, 0.6f, 0},
    {12289, "preset_vodaziro", nullptr, 0.95f, 0.92f, 0.7f, 0},
    {12290, "preset_love_and_joy", nullptr, 0.95f, 0.92f, 0.45f, 0},
    {12291, "preset_los_santos", nullptr, 0.95f, 0.92f, 0.54f, 0},
    {12292, "preset_groove", nullptr, 0.95f, 0.92f, 0.54f, 0},
    {12294, "preset_the_return", nullptr, 0.95f, 0.92f, 0.8f, 0},
    {12297, "preset_velmoor", nullptr, 0.95f, 0.92f, 0.75f, 0},
    {12298, "preset_uptown", nullptr, 0.95f, 0.92f, 0.7f, kGenFmOff | kWebFmOffRow},
    {12299, "preset_orion", nullptr, 0.95f, 0.92f, 1.0f, 0},
    {16385, "preset_roverodiv", nullptr, 0.95f, 0.92f, 0.5f, 0},
    {16387, "preset_beat_this", nullptr, 0.95f, 0.92f, 0.5f, 0},
    {16388, "preset_spideys_web", nullptr, 0.95f, 0.92f, 0.52f, 0},
    {20481, "preset_c_city", nullptr, 0.95f, 0.92f, 0.7f, 0},
    {28673, "preset_loud_n_clear", nullptr, 0.95f, kDash, 0.9f, kGenFmOff | kWebFmOffRow},
    {32772, "preset_knockout", nullptr, 0.95f, 0.92f, 0.7f, 0},
    {32774, "preset_peace", nullptr, 0.95f, 0.92f, 0.8f, 0},
    {36865, "preset_hardrock_2", nullptr, 0.95f, 0.92f, 0.5f, 0},
    {40966, "preset_disco_time_2", nullptr, 0.95f, 0.92f, 0.35f, 0},
    {49156, "preset_filter", "preset_filter_soft", 0.95f, 0.92f, 0.4f, 0},
    {49157, "preset_store_open", nullptr, 0.95f, 0.92f, 0.4f, 0},
    {49158, "preset_squashot", nullptr, 0.95f, 0.92f, 1.1f, 0},
    {53249, "preset_no_4350", nullptr, 0.95f, 0.92f, 0.9f, 0},
    {61441, "preset_version_1", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {69633, "preset_ode_to_k_7_60", nullptr, 0.95f, 0.92f, 0.35f, kWebHardLimitOn},
    {98305, "preset_smooth_ride_v2_dab", "preset_smooth_ride_dab_soft", 0.95f, 0.92f, kDash, kGenericTwoWrites},
    {102402, "preset_expression", nullptr, 0.95f, 0.92f, 1.0f, 0},
    {102403, "preset_liquid", nullptr, 0.95f, 0.92f, 0.55f, 0},
    {106497, "preset_orlemere", nullptr, 0.95f, kDash, kDash, kGenericNone},
    {118785, "preset_the_french_touch", nullptr, 0.95f, kDash, 0.35f, kGenFmOff},
    {118787, "preset_fat_bastard", nullptr, 0.95f, kDash, 0.35f, kGenFmOff},
    {118788, "preset_solar_walk_dub_idm_ambient", nullptr, 0.95f, kDash, 0.4f, kGenFmOff},
    {122882, "preset_zuveridav_lakes", nullptr, 0.95f, 0.92f, 1.0f, 0},
    {122883, "preset_zuveridav_north", nullptr, 0.95f, 0.92f, 1.0f, 0},
    {122884, "preset_zuveridav_twin_cities", nullptr, 0.95f, 0.92f, 1.0f, 0},
    {126977, "preset_french_drive", nullptr, 0.95f, 0.92f, 0.4f, 0},
    {131073, "preset_za2", nullptr, 0.95f, 0.92f, 0.75f, 0},
    {131074, "preset_za2_urban", nullptr, 0.95f, 0.92f, 0.5f, 0},
    {135169, "preset_insignia_ii_deluxe", nullptr, 0.95f, 0.92f, 0.7f, 0},
    {139265, "preset_so6oil_analogus", nullptr, 0.95f, 0.92f, 0.55f, 0},
    {139266, "preset_glassier_booty", nullptr, 0.95f, 0.92f, 0.55f, 0},
    {139267, "preset_mirra", nullptr, 0.95f, 0.92f, 0.55f, 0},
    {139268, "preset_love_and_joy_space", nullptr, 0.95f, 0.92f, 0.55f, 0},
    {139269, "preset_sanyo_hd", nullptr, 0.92f, 0.92f, 0.64f, 0},
    {143361, "preset_busy_box", nullptr, 0.95f, 0.92f, 0.6f, 0},
    {151553, "preset_vintage_hitradio", nullptr, 0.95f, 0.92f, 0.25f, 0},
    {151554, "preset_soul_and_jazz", nullptr, 0.95f, 0.92f, 0.3f, 0},
    {151555, "preset_vintage_voo", nullptr, 0.95f, 0.92f, 0.25f, 0},
    {155649, "preset_chicago", nullptr, 0.95f, 0.95f, 0.55f, 0},
    {159745, "preset_coastal_dreams", nullptr, 1.0f, 1.0f, 0.4f, 0},
    {159746, "preset_mountain_dreams", nullptr, 1.0f, 1.0f, 0.5f, 0},
    {159747, "preset_potent_dreams", nullptr, 1.0f, 1.0f, 0.4f, 0},
    {159748, "preset_powerhouse_dreams", nullptr, 1.0f, 1.0f, 0.4f, 0},
    {159749, "preset_alpine_dreams", nullptr, 1.0f, 1.0f, 0.6f, 0},
    {163842, "preset_warm_open", nullptr, 0.95f, 0.92f, 0.56f, 0},
    {167937, "preset_mark", nullptr, kDash, kDash, 0.6f, 0},
    {720898, "preset_p2gl", nullptr, kDash, kDash, 1.1f, 0},
};

// Works for either row type, needing only a command_id member. Row is deduced from a std::span
// argument, so the callers pass the accessor's span; the bare array would not match the parameter.
template <class Row>
const Row* find_row(std::span<const Row> rows, int32_t command_id) {
  // Scans from the front and stops at the first match, so the result doesn't depend on the tables
  // being sorted, and if an id were entered twice the later row would never be found.
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.command_id == command_id; });
  // The end test has to come before the dereference, as end() refers to no row. The pointer leads
  // into the constant table itself, so it stays valid for the whole run and the caller must not
  // free it.
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// The span takes its length from the array, so a row added to the table is picked up without a
// count to update.
std::span<const FmRow> fm_dispatch_rows() { return kFmRows; }
std::span<const GenericWebRow> generic_web_dispatch_rows() { return kGenericWebRows; }
// Null means the id has no FM row, even if the other table knows it: 4098 gives null here. An id
// with a row gives the whole record, as 12295 does with preset_vodaziro_fm, a dash, 0.53 and flags
// 3.
const FmRow* find_fm_row(int32_t command_id) { return find_row(fm_dispatch_rows(), command_id); }
// One row answers for both categories, so the caller still has to choose its columns: 49156
// returns preset_filter for WEB and preset_filter_soft for GENERIC. An id found only among the FM
// rows, such as 8194, gives null.
const GenericWebRow* find_generic_web_row(int32_t command_id) {
  return find_row(generic_web_dispatch_rows(), command_id);
}

}  // namespace kalvora
