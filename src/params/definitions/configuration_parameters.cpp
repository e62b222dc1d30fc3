// The configuration list: window and display values, the general
// configuration, then the transmitter settings.

#include "params/parameter_registry.h"

namespace kalvora {

void ParameterRegistry::define_configuration_parameters(AudioEngine&, int32_t& position, int32_t, int32_t&) {
  position = 0;
  add_scope_marker(kMarkerAllSettingsStart, "---ALLSETTINGS START---", position);
  // The transmitter part starts here, right before the group "FM Transmitter".
  add_scope_marker(kMarkerAudioFmStart, "---AUDIO/FM START---", position);
}

}  // namespace kalvora
