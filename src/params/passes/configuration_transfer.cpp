/*
 * Copies the RDS settings between the registry's items and the engine's RDS encoder, one function
 * for each direction. Both look an item up by id, skip it when the registry has none, and return
 * at once when the engine has no encoder. Toward the encoder a value is compared first, so an
 * unchanged setting does not reach its setter; toward the items the values are written without a
 * comparison. The two functions share the table of flags and the range of frequency slots, so a
 * setting handled outside these needs a statement in each.
 */
#include "params/passes/configuration_transfer.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/audio_engine.h"
#include "fm/rds_encoder.h"
#include "params/bool_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/string_parameter.h"

namespace kalvora {

namespace {

// Slot n is item 127 + n: slot 0 is item 127 and slot 3 is item 130. The ids must stay consecutive
// for both slot loops.
constexpr int32_t kAlternativeFrequencyItemBase = 127;

// One RDS flag item with the encoder's getter and setter.
struct RdsSwitch {
  int32_t id;
  int32_t (RdsEncoder::*get)() const;
  void (RdsEncoder::*set)(uint8_t, uint8_t);
};

// Both directions loop over this table, so one row gives a flag its transfer each way. The order
// of rows is the order in which the setters run.
constexpr RdsSwitch kRdsSwitches[] = {
    {118, &RdsEncoder::dynamic_pty, &RdsEncoder::set_dynamic_pty},
    {125, &RdsEncoder::radiotext_enabled, &RdsEncoder::set_radiotext_enabled},
    {120, &RdsEncoder::tp_flag, &RdsEncoder::set_tp_flag},
    {121, &RdsEncoder::ta_flag, &RdsEncoder::set_ta_flag},
    {122, &RdsEncoder::music_flag, &RdsEncoder::set_music_flag},
    {123, &RdsEncoder::artificial_head_flag, &RdsEncoder::set_artificial_head_flag},
    {124, &RdsEncoder::compressed_flag, &RdsEncoder::set_compressed_flag},
};

constexpr int32_t kQuadratureId = 3912;
constexpr int32_t kPiId = 119;
constexpr int32_t kPtyId = 117;
constexpr int32_t kWindows1252Id = 544;
constexpr int32_t kClockTimeId = 126;

}  // namespace

void transfer_configuration_specials_to_engine(ParameterRegistry& registry, AudioEngine& engine) {
  RdsEncoder* rds = engine.rds_encoder.get();
  if (rds == nullptr) return;
  if (BoolParameter* item = registry.find_bool(kQuadratureId); item && item->value() != (rds->quadrature_mode() != 0)) {
    rds->set_quadrature_mode(item->value() ? 1 : 0);
  }
  if (IntParameter* item = registry.find_int(kPiId); item && item->value() != rds->pi_code()) {
    rds->set_pi_code(static_cast<int32_t>(item->value()), 0);
  }
  if (ListParameter* item = registry.find_list(kPtyId); item && item->selected_value() != rds->pty()) {
    rds->set_pty(item->selected_value(), 0);
  }
  if (BoolParameter* item = registry.find_bool(kWindows1252Id)) rds->set_decode_windows_1252(item->value() ? 1 : 0);
  for (const RdsSwitch& s : kRdsSwitches) {
    BoolParameter* item = registry.find_bool(s.id);
    // The getter's number is reduced to on or off before the comparison: a stored 2 equals an item
    // that is on, so the setter is not called and the 2 stays.
    if (item != nullptr && item->value() != ((rds->*s.get)() != 0)) (rds->*s.set)(item->value() ? 1 : 0, 0);
  }
  if (BoolParameter* item = registry.find_bool(kClockTimeId);
      item && item->value() != (rds->clock_time_enabled() != 0)) {
    rds->set_clock_time_enabled(item->value() ? 1 : 0);
  }
  for (uint32_t slot = 0; slot < RdsEncoder::kAlternativeFrequencySlots; ++slot) {
    ListParameter* item = registry.find_list(kAlternativeFrequencyItemBase + static_cast<int32_t>(slot));
    if (item != nullptr && item->selected_value() != rds->alternative_frequency(slot)) {
      rds->set_alternative_frequency(slot, item->selected_value(), 0);
    }
  }
}

void read_configuration_specials_from_engine(ParameterRegistry& registry, AudioEngine& engine) {
  const RdsEncoder* rds = engine.rds_encoder.get();
  // Without an encoder the items keep the values they have.
  if (rds == nullptr) return;
  if (BoolParameter* item = registry.find_bool(kQuadratureId)) item->set_value(rds->quadrature_mode() != 0);
  if (IntParameter* item = registry.find_int(kPiId)) item->set_value(rds->pi_code());
  if (ListParameter* item = registry.find_list(kPtyId)) item->set_selected_value(rds->pty());
  if (BoolParameter* item = registry.find_bool(kWindows1252Id)) item->set_value(rds->decode_windows_1252() != 0);
  for (const RdsSwitch& s : kRdsSwitches) {
    if (BoolParameter* item = registry.find_bool(s.id)) item->set_value((rds->*s.get)() != 0);
  }
  if (BoolParameter* item = registry.find_bool(kClockTimeId)) item->set_value(rds->clock_time_enabled() != 0);
  for (uint32_t slot = 0; slot < RdsEncoder::kAlternativeFrequencySlots; ++slot) {
    ListParameter* item = registry.find_list(kAlternativeFrequencyItemBase + static_cast<int32_t>(slot));
    if (item != nullptr) item->set_selected_value(rds->alternative_frequency(slot));
  }
}

}  // namespace kalvora
