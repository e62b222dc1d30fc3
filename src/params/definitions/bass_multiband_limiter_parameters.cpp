// The bass, multiband and limiter list; it closes the processing settings and
// the scopes.

#include <optional>
#include <string>

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::define_bass_multiband_limiter_parameters(AudioEngine&, int32_t& position, int32_t,
                                                                 int32_t&) {
  set_settings_item_count(size());
  add_scope_marker(kMarkerProcessingEnd, "---PROCESSING END---", position);
  add_scope_marker(kMarkerAudioEnd, "---AUDIO END---", position);
  add_scope_marker(kMarkerAudioFmEnd, "---AUDIO/FM END---", position);
  add_scope_marker(kMarkerAllSettingsEnd, "---ALLSETTINGS END---", position);
  load_language(std::string(), std::nullopt);
}

}  // namespace kalvora
