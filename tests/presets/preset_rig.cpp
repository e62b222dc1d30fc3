#include "preset_rig.h"

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "presets/preset_manager.h"

namespace kalvora::preset_test {

AudioEngine& engine() {
  static AudioEngine* shared = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *shared;
}

ParameterRegistry& registry() {
  static ParameterRegistry* shared = new ParameterRegistry(engine());
  return *shared;
}

PresetManager& presets() {
  static PresetManager* shared = new PresetManager();
  return *shared;
}

float float_value(int32_t id) { return registry().find_float(id)->value(); }
bool flag_value(int32_t id) { return registry().find_bool(id)->value(); }
int32_t choice_value(int32_t id) { return registry().find_list(id)->selected_value(); }
std::string value_text(int32_t id, int32_t index) {
  return std::string(registry().find_parameter(id)->value_text(index).value_or("<none>"));
}

}  // namespace kalvora::preset_test
