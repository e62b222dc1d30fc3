/*
 * Each setter looks its id up among parameters of one type only and writes through the parameter
 * found, so an unknown id or one of another type writes nothing and reports nothing.
 */
#include "presets/live_settings.h"

#include "params/bool_parameter.h"
#include "params/float_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora {

void LiveSettings::set_flag(int32_t id, bool on) const {
  if (const BoolParameter* item = registry_.find_bool(id)) item->write_live_value(on);
}

void LiveSettings::set_number(int32_t id, float value) const {
  if (const FloatParameter* item = registry_.find_float(id)) item->write_live_value(value);
}

void LiveSettings::set_choice(int32_t id, int32_t row_value) const {
  if (const ListParameter* item = registry_.find_list(id)) item->write_live_value(row_value);
}

}  // namespace kalvora
