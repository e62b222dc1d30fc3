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
// GENERIC and WEB bodies: 7 Wonders, Orlemere, Filter, J-Type, Microphone
// processor "Quenby".
std::span<const BodyRecord> seven_wonders_body();
std::span<const BodyRecord> orlemere_body();
std::span<const BodyRecord> filter_body();
std::span<const BodyRecord> j_type_body();
std::span<const BodyRecord> microphone_processor_quenby_body();

}  // namespace kalvora
