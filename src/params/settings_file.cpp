#include "params/settings_file.h"

namespace kalvora {

bool load_settings_from_command_line(AudioEngine&, ParameterRegistry&, const std::string&, bool) {
  return false;
}

bool save_settings(AudioEngine&, ParameterRegistry&, const std::string&, bool) { return true; }

}  // namespace kalvora
