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
      // Roda Zedi and the four Dreams bodies: Coastal, Mountain, Potent Dreams and
      // Veveruruvi Vadida.
      {"preset_warm_open", warm_open_body()},
      {"preset_coastal_dreams", coastal_dreams_body()},
      {"preset_mountain_dreams", mountain_dreams_body()},
      {"preset_potent_dreams", potent_dreams_body()},
      {"preset_powerhouse_dreams", powerhouse_dreams_body()},
  };
  return kBodies;
}

std::span<const BodyRecord> find_preset_body(std::string_view name) {
  const auto bodies = built_preset_bodies();
  const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const NamedBody& b) { return b.name == name; });
  return it == bodies.end() ? std::span<const BodyRecord>() : it->records;
}

}  // namespace kalvora
