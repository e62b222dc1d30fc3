// The bass, multiband and limiter list; it closes the processing settings and
// the scopes.

#include <optional>
#include <string>

#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::define_bass_multiband_limiter_parameters(AudioEngine& engine, int32_t& position, int32_t,
                                                                 int32_t&) {
  namespace list = bass_multiband_limiter;
  list::RowDeclarer d(*this, engine, position);
  list::declare_duro_zizi(d);
  // "Multiband Compressor 3", with the old compressor inside its group.
  list::declare_multiband_head(d, list::kMultiband3);
  list::declare_multiband_overview(d, list::kMultiband3);
  list::declare_multiband_speeds(d);
  list::declare_multiband_first_levels(d);
  list::declare_multiband_times(d, list::kMultiband3);
  list::declare_multiband_levels(d, list::kMultiband3);
  list::declare_multiband_bands(d, list::kMultiband3);
  list::declare_multiband_coupling(d, list::kMultiband3);
  list::declare_multiband_detection(d);
  list::declare_old_multiband(d);
  list::declare_multiband_head(d, list::kMultiband5);  // "Multiband 2"
  list::declare_multiband_overview(d, list::kMultiband5);
  list::declare_multiband_times(d, list::kMultiband5);
  list::declare_multiband_levels(d, list::kMultiband5);
  list::declare_multiband_bands(d, list::kMultiband5);
  list::declare_multiband_coupling(d, list::kMultiband5);
  list::declare_vuriviza_vuzer(d);
  list::declare_bandpass(d);
  list::declare_bass_boost(d);
  list::declare_singleband(d);
  list::declare_limiting_and_clipping(d);

  // Everything up to here is saved with all settings; the graphical items
  // that follow this list are not.
  set_settings_item_count(size());
  add_scope_marker(kMarkerProcessingEnd, "---PROCESSING END---", position);
  add_scope_marker(kMarkerAudioEnd, "---AUDIO END---", position);
  add_scope_marker(kMarkerAudioFmEnd, "---AUDIO/FM END---", position);
  add_scope_marker(kMarkerAllSettingsEnd, "---ALLSETTINGS END---", position);
  load_language(std::string(), std::nullopt);
}

}  // namespace kalvora
