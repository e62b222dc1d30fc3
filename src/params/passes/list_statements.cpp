#include "params/passes/list_statements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/definitions/bass_multiband_limiter_groups.h"
#include "params/definitions/bass_multiband_limiter_rows.h"
#include "params/definitions/configuration_rows.h"
#include "params/definitions/gui_item_rows.h"
#include "params/definitions/repair_and_dynamics_rows.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/parameter_registry.h"
#include "params/passes/pass_lookup.h"

namespace kalvora {

namespace {

struct MessageSwitch {
  int32_t message;
  int32_t choice_switch;
  bool reads_back;
};

constexpr std::array<MessageSwitch, 16> kMessageSwitches = {{
    {10698, 2859, true},  {10431, 417, true},   {10429, 497, true},   {10430, 496, true},
    {10428, 541, true},   {10432, 498, true},   {10520, 2162, true},  {10894, 3945, true},
    {11003, 3981, true},  {10501, 1883, false}, {10830, 3708, false}, {10597, 2454, false},
    {10680, 2830, false}, {10609, 2591, false}, {10887, 3937, true},  {10888, 3938, true},
}};

const MessageSwitch* message_switch(int32_t message_id) {
  for (const MessageSwitch& m : kMessageSwitches) {
    if (m.message == message_id) return &m;
  }
  return nullptr;
}

constexpr float kWaveformIntervalMinimum = 0.0025f;
constexpr int32_t kWaveformIntervalId = 2612;
constexpr int32_t kUecpConnectedId = 10864;

bool deprecated_shown(const AudioEngine& engine) { return engine.configuration.force_display_deprecated != 0; }

// ---- bass, multiband and limiter list ------------------------------------------

constexpr int32_t kClipPositionFirst = 65;
constexpr int32_t kAttackSpeedFirst = 45;
constexpr int32_t kDecaySpeedFirst = 55;
constexpr int32_t kOldMultibandBands = 10;
constexpr int32_t kAttackLinkedId = 88;
constexpr int32_t kDecayLinkedId = 89;

// A relative clip position below 0 means "no clipping": it becomes the top
// of the range and the item is disabled. Runs whatever changed.
void relative_clip_positions(ParameterRegistry& registry) {
  for (int32_t k = 0; k < kOldMultibandBands; ++k) {
    FloatParameter* position = registry.find_float(kClipPositionFirst + k);
    if (position == nullptr) continue;
    bass_multiband_limiter::apply_clip_position_rule(*position);
  }
}

// With the link switch on, the most recently declared band whose value
// changed gives its value to all ten; a change of the switch itself
// propagates nothing.
void linked_speeds(ParameterRegistry& registry, int32_t switch_id, int32_t first) {
  BoolParameter* link = registry.find_bool(switch_id);
  if (link == nullptr || !link->is_enabled_and_on()) return;
  float last = -1.0f;
  bool any = false;
  for (int32_t k = 0; k < kOldMultibandBands; ++k) {
    FloatParameter* speed = registry.find_float(first + k);
    if (speed != nullptr && speed->take_changed(kListPassView, 0.0f)) {
      last = speed->value();
      any = true;
    }
  }
  if (!any || link->take_changed(kListPassView, 0.0f)) return;
  for (int32_t k = 0; k < kOldMultibandBands; ++k) {
    if (FloatParameter* speed = registry.find_float(first + k)) speed->set_value(last);
  }
}

constexpr int32_t kHighsGateThresholdId = 4018;

// The seven band levels of the absolute-highs gate follow the gate
// threshold's live field: max(0.1, 3276.8 x t x band level x 0.125). The
// floor holds for a product that is no number too, so a bad setting cannot
// reach the gate as a NaN.
void highs_gate_levels(ParameterRegistry& registry, AudioEngine& engine) {
  if (registry.find_float(kHighsGateThresholdId) == nullptr) return;
  NoiseGateLevels& levels = engine.settings.noise_gate_levels;
  NoiseGateSettings& gate = engine.settings.noise_gates[1];
  for (int32_t m = 1; m <= kNoiseGateBands; ++m) {
    const float level = 3276.8f * levels.highs_gate_threshold * levels.highs_relative_level[m - 1] * 0.125f;
    gate.maximum_volume[m] = level >= 0.1f ? level : 0.1f;
  }
}

constexpr int32_t kControlledDistortionBaseId = 2585;
constexpr int32_t kPerCurveId = 2520;

// The "PER" curve's lower bound follows the controlled distortion base, in dB.
void per_extra_value(ParameterRegistry& registry, AudioEngine& engine) {
  auto* per = dynamic_cast<EqCurveParameter*>(registry.find_parameter(kPerCurveId));
  if (per == nullptr) return;
  const float v = PassLookup(registry, engine).value(kControlledDistortionBaseId);
  const float above_zero = v < 0.0f ? 0.0f : v;  // a NaN stays a NaN
  const float x = std::log(1.0f + above_zero) * 20.0f * 0.4342944622f;
  if (EqCurve* live = per->live_curve()) live->set_extra_value(x);
  per->set_extra_value(x);
}

struct LinkCaptions {
  int32_t band_count_id;
  int32_t lower_id;
  int32_t upper_id;
};

constexpr LinkCaptions kMultiband3Links{829, 3013, 3014};
constexpr LinkCaptions kMultiband5Links{3193, 3205, 3206};

void set_link_caption(ParameterRegistry& registry, int32_t id, int32_t a, int32_t b) {
  Parameter* item = registry.find_parameter(id);
  if (item == nullptr) return;
  char first[64];
  char second[64];
  std::snprintf(first, sizeof first, "Link %d->%d|%%.0f%%%%", a, b);
  std::snprintf(second, sizeof second, "%d->%d|%%.0f%%%%", a, b);
  item->set_display_captions(CaptionSet(first, second));
}

// The two "last bands" coupling items are captioned with the band numbers
// they couple; rebuilt only when the engine's band count changed.
void link_captions(ParameterRegistry& registry, const LinkCaptions& links, int32_t& cached_count) {
  const IntParameter* count = registry.find_int(links.band_count_id);
  if (count == nullptr) return;
  const int64_t live = count->engine_value().value_or(count->value());
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(live)));
  if (n == cached_count) return;
  cached_count = n;
  // n - 2 of the lowest int would overflow; such a count captions band 1.
  const int32_t m = std::max(n, 1);
  set_link_caption(registry, links.lower_id, std::max(1, m - 2), std::max(1, m - 1));
  set_link_caption(registry, links.upper_id, std::max(1, m - 1), m);
}

// Old settings kept for older files are marked unless the configuration
// forces them into view; a group stays shown while its own switch is on.
void bass_multiband_limiter_deprecation(ParameterRegistry& registry, const AudioEngine& engine) {
  const bool deprecated = !deprecated_shown(engine);
  for (const int32_t id : {3181, 3699, 3811, 3812, 212, 213, 214, 215, 436, 437, 438, 439, 2880, 3819, 3847}) {
    if (Parameter* item = registry.find_parameter(id)) item->set_deprecated(deprecated);
  }
  struct GroupSwitch {
    int32_t group;
    int32_t switch_id;
  };
  constexpr GroupSwitch kGroups[] = {{10223, 33}, {10233, 281}, {10681, 2833}, {10130, 212}};
  for (const GroupSwitch& g : kGroups) {
    Parameter* group = registry.find_parameter(g.group);
    if (group == nullptr) continue;
    const BoolParameter* on = registry.find_bool(g.switch_id);
    group->set_deprecated_state(deprecated, on != nullptr && on->is_enabled_and_on());
  }
}

void bass_multiband_limiter_preset_defaults(ParameterRegistry& registry) {
  for (const int32_t id : {3181, 3699}) {
    if (ListParameter* type = registry.find_list(id)) type->set_preset_default(1);
  }
  for (const int32_t id : {438, 439}) {
    if (BoolParameter* gap = registry.find_bool(id)) gap->set_preset_default(true);
  }
}

}  // namespace

void take_automatic_couplings(ParameterRegistry& registry, AudioEngine& engine) {
  struct Matrix {
    uint8_t* ready;
    int32_t first_item;      // band 1 coupling to band 1
    int32_t first_switch;    // "Band 1 coupling automatic"
  };
  const Matrix matrices[] = {{&engine.mb3_auto_coupling_ready, 2881, 2981},
                             {&engine.mb5_auto_coupling_ready, 3467, 3567}};
  for (const Matrix& m : matrices) {
    const bool ready = *m.ready != 0;
    if (!ready) continue;
    *m.ready = 0;
    for (int32_t row = 0; row < 9; ++row) {
      const BoolParameter* automatic = registry.find_bool(m.first_switch + row);
      if (automatic == nullptr || !automatic->is_enabled_and_on()) continue;
      for (int32_t column = 0; column < 9; ++column) {
        FloatParameter* coupling = registry.find_float(m.first_item + 10 * row + column);
        if (coupling == nullptr || coupling->engine_field() == nullptr) continue;
        const float live = *coupling->engine_field();
        coupling->set_value(live);
        coupling->set_default(live);
      }
    }
  }
}

void repeat_gui_items_statements(ParameterRegistry& registry) {
  if (registry.list_begin(3) == registry.list_end(3)) return;
  gui_items::repeat_gui_rows(registry);
}

namespace {

constexpr int32_t kBassMultibandLimiterFirstId = 10880;
constexpr int32_t kBassMultibandLimiterPositions = 2870;

// The rows' own statements at their places, with the values of the moment:
// display factors and the working values they come from, marks and
// derivations. A registry built from other lists (tests) is left alone.
void repeat_bass_multiband_limiter_rows(ParameterRegistry& registry, AudioEngine& engine) {
  int32_t position = registry.list_begin(2);
  const Parameter* first = registry.at(position);
  if (first == nullptr || first->id() != kBassMultibandLimiterFirstId ||
      registry.list_end(2) - position != kBassMultibandLimiterPositions) {
    return;
  }
  bass_multiband_limiter::RowDeclarer rows(registry, engine, position,
                                           bass_multiband_limiter::RowDeclarer::Mode::kRepeat);
  bass_multiband_limiter::declare_list(rows);
}

}  // namespace

void repeat_configuration_statements(ParameterRegistry& registry, AudioEngine& engine) {
  if (BoolParameter* connected = registry.find_bool(kUecpConnectedId)) {
    connected->set_value(engine.uecp.connected != 0);
  }
  const bool deprecated = !deprecated_shown(engine);
  for (const int32_t id : {3951, 3822, 2161, 2786}) {
    if (Parameter* item = registry.find_parameter(id)) item->set_deprecated(deprecated);
  }
  if (BoolParameter* compatibility = registry.find_bool(3951)) compatibility->set_preset_default(true);
  if (Parameter* interval = registry.find_parameter(kWaveformIntervalId)) {
    const WaveformDisplay* display = registry.find_waveform_display(kWaveformIntervalId);
    interval->set_enabled(display != nullptr && display->effective_value() >= kWaveformIntervalMinimum);
  }
  // The PTY and alternative-frequency rows follow the pre-emphasis region;
  // both tables of a pair carry the same codes, so no value changes.
  configuration_items::apply_regional_tables(registry);
}

void repeat_repair_and_dynamics_list_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t first) {
  // A registry built from other lists (tests) has nothing at these places.
  if (!registry.repair_and_dynamics_rows_in_step()) return;
  int32_t position = first;
  definitions::repeat_repair_and_dynamics_statements(registry, engine, position);
}

void repeat_bass_multiband_limiter_statements(ParameterRegistry& registry, AudioEngine& engine) {
  repeat_bass_multiband_limiter_rows(registry, engine);
  link_captions(registry, kMultiband3Links, registry.link_caption_bands(0));
  relative_clip_positions(registry);
  linked_speeds(registry, kAttackLinkedId, kAttackSpeedFirst);
  linked_speeds(registry, kDecayLinkedId, kDecaySpeedFirst);
  link_captions(registry, kMultiband5Links, registry.link_caption_bands(1));
  highs_gate_levels(registry, engine);
  per_extra_value(registry, engine);
  bass_multiband_limiter_deprecation(registry, engine);
  bass_multiband_limiter_preset_defaults(registry);
}

int32_t message_switch_id(int32_t message_id) {
  const MessageSwitch* m = message_switch(message_id);
  return m != nullptr ? m->choice_switch : 0;
}

bool message_choice_reads_back(int32_t message_id) {
  const MessageSwitch* m = message_switch(message_id);
  return m != nullptr && m->reads_back;
}

}  // namespace kalvora
