// The built preset bodies under the names the dispatch tables use.

#include <algorithm>

#include "presets/bodies/preset_bodies.h"
#include "presets/preset_body.h"

namespace kalvora {

std::span<const NamedBody> built_preset_bodies() {
  static const NamedBody kBodies[] = {
      {"preset_analog_pleasure_unveil_mod_soft", analog_pleasure_unveil_mod_soft_body()},
      {"preset_7_wonders_fm", seven_wonders_fm_body()},
      {"preset_massive_passive_fm_bs412", massive_passive_fm_bs412_body()},
      {"preset_nurnberg_2012_bs412", nurnberg_2012_bs412_body()},
      {"preset_rockland_bs412", rockland_bs412_body()},
      {"preset_loud_d_fm_bs412", loud_d_fm_bs412_body()},
      {"preset_radium_fm_bs412", radium_fm_bs412_body()},
      // FM bodies: Roverodiv FM, Vozodav 2 FM, Vozodav FM, ZA2 FM, Ruror4E0r FM,
      // the three Zuveridav FM.
      {"preset_roverodiv_fm", roverodiv_fm_body()},
      {"preset_sublime_2_fm", sublime_2_fm_body()},
      {"preset_sublime_fm", sublime_fm_body()},
      {"preset_za2_fm", za2_fm_body()},
      {"preset_ruror4e0r_fm", ruror4e0r_fm_body()},
      {"preset_zuveridav_lakes_fm", zuveridav_lakes_fm_body()},
      {"preset_zuveridav_north_fm", zuveridav_north_fm_body()},
      {"preset_zuveridav_twin_cities_fm", zuveridav_twin_cities_fm_body()},
      // FM bodies: Dozevo R, Zedoda Voveraza FM, Zedoda Voveraza Big FM, Zodirere
      // 87 FM (dense), Vava Rirovi Warm FM.
      {"preset_monkey_b", monkey_b_body()},
      {"preset_analog_pleasure_fm_unveil_mod", analog_pleasure_fm_unveil_mod_body()},
      {"preset_analog_pleasure_big_fm_unveil_mod", analog_pleasure_big_fm_unveil_mod_body()},
      {"preset_phantasy_87_fm_dense", phantasy_87_fm_dense_body()},
      {"preset_ohio_valley_warm_fm", ohio_valley_warm_fm_body()},
      // FM station bodies from Classic Hits to Enlightened
      {"preset_classic_hits_fm", classic_hits_fm_body()},
      {"preset_vodaziro_fm", vodaziro_fm_body()},
      {"preset_uptown_fm", uptown_fm_body()},
      {"preset_beamrider_fm", beamrider_fm_body()},
      {"preset_candium_fm", candium_fm_body()},
      {"preset_analog_mb_fm", analog_mb_fm_body()},
      {"preset_omini_fm", omini_fm_body()},
      {"preset_rave_fm", rave_fm_body()},
      {"preset_p2gl_fm", p2gl_fm_body()},
      {"preset_busy_box_75_us", busy_box_75_us_body()},
      {"preset_busy_box_50_us", busy_box_50_us_body()},
      {"preset_unreal_engine_2_fm", unreal_engine_2_fm_body()},
      {"preset_unreal_engine_1_fm", unreal_engine_1_fm_body()},
      {"preset_diggy_down_fm", diggy_down_fm_body()},
      {"preset_unveil_fm", varize_fm_body()},
      {"preset_vendrick_fm", vendrick_fm_body()},
      {"preset_enlightened_fm", enlightened_fm_body()},
      // Pelmar FM bodies: J-Type FM, King's Fire FM, Riro'r Orar 2 FM, Sevdah FM,
      // Thorium6 FM (75 us and 50 us), Ibiza FM, Varize FM (Dutch edit).
      {"preset_j_type_fm", j_type_fm_body()},
      {"preset_kings_fire_fm", kings_fire_fm_body()},
      {"preset_kings_fire_2_fm", kings_fire_2_fm_body()},
      {"preset_sevdah_fm", sevdah_fm_body()},
      {"preset_thorium6_fm_75_us", thorium6_fm_75_us_body()},
      {"preset_thorium6_fm_50_us", thorium6_fm_50_us_body()},
      {"preset_ibiza_fm", ibiza_fm_body()},
      {"preset_unveil_fm_dutch_edit", unveil_fm_dutch_edit_body()},
      // GENERIC and WEB bodies: 7 Wonders, Orlemere, Filter, J-Type,
      // Microphone processor "Quenby".
      {"preset_7_wonders", seven_wonders_body()},
      {"preset_orlemere", orlemere_body()},
      {"preset_filter", filter_body()},
      {"preset_j_type", j_type_body()},
      {"preset_microphone_processor_quenby", microphone_processor_quenby_body()},
      // Roda Zedi and the four Dreams bodies: Coastal, Mountain, Potent Dreams and
      // Veveruruvi Vadida.
      {"preset_warm_open", warm_open_body()},
      {"preset_coastal_dreams", coastal_dreams_body()},
      {"preset_mountain_dreams", mountain_dreams_body()},
      {"preset_potent_dreams", potent_dreams_body()},
      {"preset_powerhouse_dreams", powerhouse_dreams_body()},
      // Vodavo Roruvi (also FM), Zizevor Oduduziz, Vudazev UDE, Divi & Zuva,
      // Der Oruraz
      {"preset_alpine_dreams", vodavo_roruvi_body()},
      {"preset_vintage_hitradio", zizevor_oduduziz_body()},
      {"preset_vintage_voo", vudazev_ude_body()},
      {"preset_soul_and_jazz", divi_and_zuva_body()},
      {"preset_the_return", der_oruraz_body()},

      // Marlo GENERIC and WEB bodies: Vodaziro, Love & Joy, Los Santos, Groove!, Uptown, Orion.
      {"preset_vodaziro", vodaziro_body()},
      {"preset_love_and_joy", love_and_joy_body()},
      {"preset_los_santos", los_santos_body()},
      {"preset_groove", groove_body()},
      {"preset_uptown", uptown_body()},
      {"preset_orion", orion_body()},

      // Roverodiv, Zude Rovo, Raroru'd Edi, Zuveridav Lakes and Zuveridav North bodies.
      {"preset_roverodiv", roverodiv_body()},
      {"preset_beat_this", zude_rovo_body()},
      {"preset_spideys_web", raroru_d_edi_body()},
      {"preset_zuveridav_lakes", zuveridav_lakes_body()},
      {"preset_zuveridav_north", zuveridav_north_body()},

      // Zuveridav Twin Cities, French Drive, Chicago, C-City and Liquid bodies.
      {"preset_zuveridav_twin_cities", zuveridav_twin_cities_body()},
      {"preset_french_drive", french_drive_body()},
      {"preset_chicago", chicago_body()},
      {"preset_c_city", c_city_body()},
      {"preset_liquid", liquid_body()},

      // Expression, Velmoor, The French Touch, Fat Bastard and Solar Walk bodies.
      {"preset_expression", expression_body()},
      {"preset_velmoor", velmoor_body()},
      {"preset_the_french_touch", the_french_touch_body()},
      {"preset_fat_bastard", fat_bastard_body()},
      {"preset_solar_walk_dub_idm_ambient", solar_walk_body()},

      // Loud 'n Clear, P2GL, Mark, ZA2 and ZA2 Urban bodies.
      {"preset_loud_n_clear", loud_n_clear_body()},
      {"preset_p2gl", p2gl_body()},
      {"preset_mark", mark_body()},
      {"preset_za2", za2_body()},
      {"preset_za2_urban", za2_urban_body()},

      // Insignia II Deluxe, Zoder UR, Love & Joy Space, Glassier Booty and Mirra bodies.
      {"preset_insignia_ii_deluxe", insignia_ii_deluxe_body()},
      {"preset_sanyo_hd", zoder_ur_body()},
      {"preset_love_and_joy_space", love_and_joy_space_body()},
      {"preset_glassier_booty", glassier_booty_body()},
      {"preset_mirra", mirra_body()},

      // SO6Oil Analogus, KnockOut, Peace, Hardrock 2 and Disco Time 2 bodies.
      {"preset_so6oil_analogus", so6oil_analogus_body()},
      {"preset_knockout", knockout_body()},
      {"preset_peace", peace_body()},
      {"preset_hardrock_2", hardrock_2_body()},
      {"preset_disco_time_2", disco_time_2_body()},

      // Filter (soft), Store Open, Squashot, No 4350 and Busy Box bodies.
      {"preset_filter_soft", filter_soft_body()},
      {"preset_store_open", store_open_body()},
      {"preset_squashot", squashot_body()},
      {"preset_no_4350", no_4350_body()},
      {"preset_busy_box", busy_box_body()},

      // Version 1, Diggy Down, Enlightened, Riro'r Orar 2 and Zuva Zovazarad bodies.
      {"preset_version_1", version_1_body()},
      {"preset_diggy_down", diggy_down_body()},
      {"preset_enlightened", enlightened_body()},
      {"preset_kings_fire_2", kings_fire_2_body()},
      {"preset_xmas_sensation", xmas_sensation_body()},

      // Sevdah, Thorium6, Ibiza, Varize and Dud Od O 7.60 bodies.
      {"preset_sevdah", sevdah_body()},
      {"preset_thorium6", thorium6_body()},
      {"preset_ibiza", ibiza_body()},
      {"preset_unveil", varize_body()},
      {"preset_ode_to_k_7_60", ode_to_k_7_60_body()},

      // Vizudi Duvi bodies.
      {"preset_smooth_ride_dab_soft", smooth_ride_dab_soft_body()},
      {"preset_smooth_ride_v2_dab", smooth_ride_v2_dab_body()},
      {"preset_smooth_ride_v2", smooth_ride_v2_body()},
  };
  return kBodies;
}

std::span<const BodyRecord> find_preset_body(std::string_view name) {
  const auto bodies = built_preset_bodies();
  const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const NamedBody& b) { return b.name == name; });
  return it == bodies.end() ? std::span<const BodyRecord>() : it->records;
}

}  // namespace kalvora
