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
      // GENERIC and WEB bodies: 7 Wonders, Orlemere, Filter, J-Type,
      // Microphone processor "Quenby".
      {"preset_7_wonders", seven_wonders_body()},
      {"preset_orlemere", orlemere_body()},
      {"preset_filter", filter_body()},
      {"preset_j_type", j_type_body()},
      {"preset_microphone_processor_quenby", microphone_processor_quenby_body()},
  };
  return kBodies;
}

std::span<const BodyRecord> find_preset_body(std::string_view name) {
  const auto bodies = built_preset_bodies();
  const auto it = std::find_if(bodies.begin(), bodies.end(), [&](const NamedBody& b) { return b.name == name; });
  return it == bodies.end() ? std::span<const BodyRecord>() : it->records;
}

}  // namespace kalvora
