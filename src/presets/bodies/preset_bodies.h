#pragma once
// The preset bodies built so far, each an ordered list of records.

#include <span>

#include "presets/preset_body.h"

namespace kalvora {

// "Maudrin - Zedoda Voveraza (Varize mod) (soft)", GENERIC and WEB, command
// id 4103: the program's default preset.
std::span<const BodyRecord> analog_pleasure_unveil_mod_soft_body();
// "Pelmar - 7 Wonders FM", both FM categories, command id 8215.
std::span<const BodyRecord> seven_wonders_fm_body();
// The five BS412 rows of FM Europe.
std::span<const BodyRecord> massive_passive_fm_bs412_body();
std::span<const BodyRecord> nurnberg_2012_bs412_body();
std::span<const BodyRecord> rockland_bs412_body();
std::span<const BodyRecord> loud_d_fm_bs412_body();
std::span<const BodyRecord> radium_fm_bs412_body();
// FM bodies: Roverodiv FM, Vozodav 2 FM, Vozodav FM, ZA2 FM, Ruror4E0r FM,
// the three Zuveridav FM.
std::span<const BodyRecord> roverodiv_fm_body();
std::span<const BodyRecord> sublime_2_fm_body();
std::span<const BodyRecord> sublime_fm_body();
std::span<const BodyRecord> za2_fm_body();
std::span<const BodyRecord> ruror4e0r_fm_body();
std::span<const BodyRecord> zuveridav_lakes_fm_body();
std::span<const BodyRecord> zuveridav_north_fm_body();
std::span<const BodyRecord> zuveridav_twin_cities_fm_body();
// FM bodies: Dozevo R, Zedoda Voveraza FM, Zedoda Voveraza Big FM, Zodirere 87
// FM (dense), Vava Rirovi Warm FM.
std::span<const BodyRecord> monkey_b_body();
std::span<const BodyRecord> analog_pleasure_fm_unveil_mod_body();
std::span<const BodyRecord> analog_pleasure_big_fm_unveil_mod_body();
std::span<const BodyRecord> phantasy_87_fm_dense_body();
std::span<const BodyRecord> ohio_valley_warm_fm_body();
// FM station bodies: Classic Hits, Vodaziro, Uptown, BeamRider, Candium,
// Analog MB, Omini, Rave, P2GL, Busy Box (50 and 75 us), Unreal Engine 1
// and 2, Diggy Down, Varize, Vendrick, Enlightened.
std::span<const BodyRecord> classic_hits_fm_body();
std::span<const BodyRecord> vodaziro_fm_body();
std::span<const BodyRecord> uptown_fm_body();
std::span<const BodyRecord> beamrider_fm_body();
std::span<const BodyRecord> candium_fm_body();
std::span<const BodyRecord> analog_mb_fm_body();
std::span<const BodyRecord> omini_fm_body();
std::span<const BodyRecord> rave_fm_body();
std::span<const BodyRecord> p2gl_fm_body();
std::span<const BodyRecord> busy_box_75_us_body();
std::span<const BodyRecord> busy_box_50_us_body();
std::span<const BodyRecord> unreal_engine_2_fm_body();
std::span<const BodyRecord> unreal_engine_1_fm_body();
std::span<const BodyRecord> diggy_down_fm_body();
std::span<const BodyRecord> varize_fm_body();
std::span<const BodyRecord> vendrick_fm_body();
std::span<const BodyRecord> enlightened_fm_body();
// Pelmar FM bodies: J-Type FM, King's Fire FM, Riro'r Orar 2 FM, Sevdah FM,
// Thorium6 FM (75 us and 50 us), Ibiza FM, Varize FM (Dutch edit).
std::span<const BodyRecord> j_type_fm_body();
std::span<const BodyRecord> kings_fire_fm_body();
std::span<const BodyRecord> kings_fire_2_fm_body();
std::span<const BodyRecord> sevdah_fm_body();
std::span<const BodyRecord> thorium6_fm_75_us_body();
std::span<const BodyRecord> thorium6_fm_50_us_body();
std::span<const BodyRecord> ibiza_fm_body();
std::span<const BodyRecord> unveil_fm_dutch_edit_body();
// GENERIC and WEB bodies: 7 Wonders, Orlemere, Filter, J-Type, Microphone
// processor "Quenby".
std::span<const BodyRecord> seven_wonders_body();
std::span<const BodyRecord> orlemere_body();
std::span<const BodyRecord> filter_body();
std::span<const BodyRecord> j_type_body();
std::span<const BodyRecord> microphone_processor_quenby_body();
// Roda Zedi and the four Dreams bodies: Coastal, Mountain, Potent Dreams and
// Veveruruvi Vadida.
std::span<const BodyRecord> warm_open_body();
std::span<const BodyRecord> coastal_dreams_body();
std::span<const BodyRecord> mountain_dreams_body();
std::span<const BodyRecord> potent_dreams_body();
std::span<const BodyRecord> powerhouse_dreams_body();
// Generic and web bodies: Vodavo Roruvi (also FM), Zizevor Oduduziz, Vudazev
// UDE, Divi & Zuva, Der Oruraz.
std::span<const BodyRecord> vodavo_roruvi_body();
std::span<const BodyRecord> zizevor_oduduziz_body();
std::span<const BodyRecord> vudazev_ude_body();
std::span<const BodyRecord> divi_and_zuva_body();
std::span<const BodyRecord> der_oruraz_body();

// Marlo GENERIC and WEB bodies: Vodaziro, Love & Joy, Los Santos, Groove!, Uptown, Orion.
std::span<const BodyRecord> vodaziro_body();
std::span<const BodyRecord> love_and_joy_body();
std::span<const BodyRecord> los_santos_body();
std::span<const BodyRecord> groove_body();
std::span<const BodyRecord> uptown_body();
std::span<const BodyRecord> orion_body();

// Roverodiv, Zude Rovo, Raroru'd Edi, Zuveridav Lakes and Zuveridav North bodies.
std::span<const BodyRecord> roverodiv_body();
std::span<const BodyRecord> zude_rovo_body();
std::span<const BodyRecord> raroru_d_edi_body();
std::span<const BodyRecord> zuveridav_lakes_body();
std::span<const BodyRecord> zuveridav_north_body();

// Zuveridav Twin Cities, French Drive, Chicago, C-City and Liquid bodies.
std::span<const BodyRecord> zuveridav_twin_cities_body();
std::span<const BodyRecord> french_drive_body();
std::span<const BodyRecord> chicago_body();
std::span<const BodyRecord> c_city_body();
std::span<const BodyRecord> liquid_body();

// Expression, Velmoor, The French Touch, Fat Bastard and Solar Walk bodies.
std::span<const BodyRecord> expression_body();
std::span<const BodyRecord> velmoor_body();
std::span<const BodyRecord> the_french_touch_body();
std::span<const BodyRecord> fat_bastard_body();
std::span<const BodyRecord> solar_walk_body();

// Loud 'n Clear, P2GL, Mark, ZA2 and ZA2 Urban bodies.
std::span<const BodyRecord> loud_n_clear_body();
std::span<const BodyRecord> p2gl_body();
std::span<const BodyRecord> mark_body();
std::span<const BodyRecord> za2_body();
std::span<const BodyRecord> za2_urban_body();

// Insignia II Deluxe, Zoder UR, Love & Joy Space, Glassier Booty and Mirra bodies.
std::span<const BodyRecord> insignia_ii_deluxe_body();
std::span<const BodyRecord> zoder_ur_body();
std::span<const BodyRecord> love_and_joy_space_body();
std::span<const BodyRecord> glassier_booty_body();
std::span<const BodyRecord> mirra_body();

// SO6Oil Analogus, KnockOut, Peace, Hardrock 2 and Disco Time 2 bodies.
std::span<const BodyRecord> so6oil_analogus_body();
std::span<const BodyRecord> knockout_body();
std::span<const BodyRecord> peace_body();
std::span<const BodyRecord> hardrock_2_body();
std::span<const BodyRecord> disco_time_2_body();

// Filter (soft), Store Open, Squashot, No 4350 and Busy Box bodies.
std::span<const BodyRecord> filter_soft_body();
std::span<const BodyRecord> store_open_body();
std::span<const BodyRecord> squashot_body();
std::span<const BodyRecord> no_4350_body();
// GENERIC and WEB/DAB/HD Busy Box; the FM rows run the two bodies above.
std::span<const BodyRecord> busy_box_body();

// Version 1, Diggy Down, Enlightened, Riro'r Orar 2 and Zuva Zovazarad bodies.
std::span<const BodyRecord> version_1_body();
std::span<const BodyRecord> diggy_down_body();
std::span<const BodyRecord> enlightened_body();
std::span<const BodyRecord> kings_fire_2_body();
std::span<const BodyRecord> xmas_sensation_body();

// Sevdah, Thorium6, Ibiza, Varize and Dud Od O 7.60 bodies.
std::span<const BodyRecord> sevdah_body();
std::span<const BodyRecord> thorium6_body();
std::span<const BodyRecord> ibiza_body();
std::span<const BodyRecord> varize_body();
std::span<const BodyRecord> ode_to_k_7_60_body();

// Vizudi Duvi bodies.
std::span<const BodyRecord> smooth_ride_dab_soft_body();
std::span<const BodyRecord> smooth_ride_v2_dab_body();
std::span<const BodyRecord> smooth_ride_v2_body();

}  // namespace kalvora
