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
// Roda Zedi and the four Dreams bodies: Coastal, Mountain, Potent Dreams and
// Veveruruvi Vadida.
std::span<const BodyRecord> warm_open_body();
std::span<const BodyRecord> coastal_dreams_body();
std::span<const BodyRecord> mountain_dreams_body();
std::span<const BodyRecord> potent_dreams_body();
std::span<const BodyRecord> powerhouse_dreams_body();

}  // namespace kalvora
