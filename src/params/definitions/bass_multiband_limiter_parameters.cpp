// The bass, multiband and limiter list; it closes the processing settings and
// the scopes.

#include <optional>
#include <string>

#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/parameter_registry.h"

namespace kalvora {

namespace bass_multiband_limiter {

void declare_list(RowDeclarer& d) {
  declare_duro_zizi(d);
  // "Multiband Compressor 3", with the old compressor inside its group.
  declare_multiband_head(d, kMultiband3);
  declare_multiband_overview(d, kMultiband3);
  declare_multiband_speeds(d);
  declare_multiband_first_levels(d);
  declare_multiband_times(d, kMultiband3);
  declare_multiband_levels(d, kMultiband3);
  declare_multiband_bands(d, kMultiband3);
  declare_multiband_coupling(d, kMultiband3);
  declare_multiband_detection(d);
  declare_old_multiband(d);
  declare_multiband_head(d, kMultiband5);  // "Multiband 2"
  declare_multiband_overview(d, kMultiband5);
  declare_multiband_times(d, kMultiband5);
  declare_multiband_levels(d, kMultiband5);
  declare_multiband_bands(d, kMultiband5);
  declare_multiband_coupling(d, kMultiband5);
  declare_vuriviza_vuzer(d);
  declare_bandpass(d);
  declare_bass_boost(d);
  declare_singleband(d);
  declare_limiting_and_clipping(d);
}

}  // namespace bass_multiband_limiter

void ParameterRegistry::define_bass_multiband_limiter_parameters(AudioEngine& engine, int32_t& position, int32_t,
                                                                 int32_t&) {
  namespace list = bass_multiband_limiter;
  list::RowDeclarer d(*this, engine, position);
  list::declare_list(d);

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
