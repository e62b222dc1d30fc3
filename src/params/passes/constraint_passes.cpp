// Constraint pass: after a settings load, a value that changed since the
// last pass is clamped against the values it depends on (band centres in
// ascending order, filter corners in order with their gaps). An unchanged
// value is never moved, even when its bounds moved past it.

#include <cstdint>

#include "engine/audio_engine.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/parameter_registry.h"
#include "params/passes/list_statements.h"
#include "params/passes/pass_lookup.h"

namespace kalvora {

namespace {

// Ordered comparisons: a NaN on either side gives the bound.
float at_least(float v, float bound) { return v > bound ? v : bound; }
float at_most(float v, float bound) { return v < bound ? v : bound; }

bool take_pass_flag(Parameter& item) { return item.take_changed(kListPassView, 0.0f); }

// Shown band count of a multiband section: values above 9 count as 9, the
// rest by their low 32 bits.
int32_t shown_band_count(const PassLookup& lookup, int32_t id) {
  const int64_t v = lookup.integer(id);
  if (v > 9) return 9;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A band centre: at least the band below (from band 2), then at most the
// band above (while `has_upper`), each written in turn.
void clamp_band_centre(const PassLookup& lookup, FloatParameter& item, bool has_lower, bool has_upper) {
  if (!take_pass_flag(item)) return;
  if (has_lower) item.set_value(at_least(item.value(), lookup.value(item.id() - 1)));
  if (has_upper) item.set_value(at_most(item.value(), lookup.value(item.id() + 1)));
  if (take_pass_flag(item)) item.mark_refresh();
}

// One write of a value computed from the item's own.
template <class Rule>
void clamp_with(FloatParameter& item, Rule rule) {
  if (!take_pass_flag(item)) return;
  item.set_value(rule(item.value()));
  if (take_pass_flag(item)) item.mark_refresh();
}

constexpr float kTwoThirds = 0.6666667f;
constexpr float kBassBoostGap = 50.0f;

void constrain_repair_and_dynamics_item(const PassLookup& lookup, FloatParameter& item, int32_t band_columns) {
  const int32_t id = item.id();
  if (id >= 2204 && id <= 2212) {  // "Razediz Uvazaduv 2" / "Center frequency band %d"
    const int32_t b = id - 2203;
    clamp_band_centre(lookup, item, b >= 2, b < band_columns);
    return;
  }
  switch (id) {
    case 2804:  // "Stereo Delay" / "Limit below"
      clamp_with(item, [&](float v) { return at_most(v, lookup.value(2805) * kTwoThirds); });
      break;
    case 2805:  // "Do nothing if wider than"
      clamp_with(item, [&](float v) { return at_least(v, lookup.value(2804) * 1.5f); });
      break;
    case 2813:  // "Highpass start frequency"
      clamp_with(item, [&](float v) { return at_most(v, lookup.value(2814)); });
      break;
    case 2814:  // "Highpass stop frequency"
      clamp_with(item, [&](float v) { return at_least(v, lookup.value(2813)); });
      break;
    case 2815:  // "Lowpass start frequency"
      clamp_with(item, [&](float v) { return at_most(v, lookup.value(2816)); });
      break;
    case 2816:  // "Lowpass stop frequency"
      clamp_with(item, [&](float v) { return at_least(v, lookup.value(2815)); });
      break;
    default:
      break;
  }
}

void constrain_bass_multiband_limiter_item(const PassLookup& lookup, FloatParameter& item, int32_t shown3,
                                           int32_t shown5) {
  const int32_t id = item.id();
  if (id >= 833 && id <= 841) {  // "Multiband Compressor 3" / "Center frequency band %d"
    const int32_t b = id - 832;
    clamp_band_centre(lookup, item, b >= 2, b < shown3);
    return;
  }
  if (id >= 320 && id <= 329) {  // "Multiband Compressor" / "Center frequency - Band %d"
    const int32_t b = id - 319;
    clamp_band_centre(lookup, item, b >= 2, b <= 9);
    return;
  }
  if (id >= 3207 && id <= 3215) {  // "Multiband Compressor 5" / "Center frequency band %d"
    const int32_t b = id - 3206;
    clamp_band_centre(lookup, item, b >= 2, b < shown5);
    return;
  }
  // "Bass Boost": the input filter's lowpass from 247 to 248 and the output
  // filter's from 249 to 250, in order, each span at least 50 Hz; where the
  // bounds cross, the upper one wins.
  switch (id) {
    case 247:
      clamp_with(item, [&](float v) {
        float top = lookup.value(248) - kBassBoostGap;
        if (top < 0.0f) top = 0.0f;
        return at_most(v, top);
      });
      break;
    case 248:
      clamp_with(item, [&](float v) {
        return at_most(at_least(v, lookup.value(247) + kBassBoostGap), lookup.value(249));
      });
      break;
    case 249:
      clamp_with(item, [&](float v) {
        return at_most(at_least(v, lookup.value(248)), lookup.value(250) - kBassBoostGap);
      });
      break;
    case 250:
      clamp_with(item, [&](float v) { return at_least(v, lookup.value(249) + kBassBoostGap); });
      break;
    default:
      break;
  }
}

// Calls visit(item) for every float item of list k, in walk order, and
// leaves `position` at the list's end.
template <class Visit>
void walk_float_items(ParameterRegistry& registry, int32_t list, int32_t& position, Visit visit) {
  const int32_t end = registry.list_end(list);
  for (; position < end; ++position) {
    Parameter* item = registry.at(position);
    if (item == nullptr || item->type_code() == kTypeReference) continue;
    if (auto* number = dynamic_cast<FloatParameter*>(item)) visit(*number);
  }
}

}  // namespace

void ParameterRegistry::enforce_constraints(AudioEngine& engine, bool force) {
  constraints_running_.store(true);
  // A pass that starts during a settings load without force does nothing:
  // the load runs it, forced, when it is done.
  if (!loading_settings_.load() || force) {
    int32_t position = 0;
    int32_t layout_class = -1;
    list_pass_constrain_configuration(engine, position, layout_class);
    list_pass_constrain_repair_and_dynamics(engine, position, layout_class);
    list_pass_constrain_bass_multiband_limiter(engine, position, layout_class);
    list_pass_constrain_gui_items(engine, position);
  }
  constraints_running_.store(false);
}

void ParameterRegistry::list_pass_constrain_configuration(AudioEngine& engine, int32_t& position,
                                                          int32_t& layout_class) {
  // No rules here: only the list's statements.
  position = 0;
  layout_class = layout_class_;
  repeat_configuration_statements(*this, engine);
  position = list_end(0);
}

void ParameterRegistry::list_pass_constrain_repair_and_dynamics(AudioEngine& engine, int32_t& position,
                                                                int32_t&) {
  const int32_t first = position;
  const PassLookup lookup(*this, engine);
  // Columns of the band table: only these centres have an upper bound.
  const int32_t band_columns = find_int(10569) != nullptr ? shown_band_count(lookup, 10569) : 0;
  walk_float_items(*this, 1, position, [&](FloatParameter& item) {
    constrain_repair_and_dynamics_item(lookup, item, band_columns);
  });
  repeat_repair_and_dynamics_list_statements(*this, engine, first);
}

void ParameterRegistry::list_pass_constrain_bass_multiband_limiter(AudioEngine& engine, int32_t& position,
                                                                   int32_t&) {
  take_automatic_couplings(*this, engine);
  const PassLookup lookup(*this, engine);
  const int32_t shown3 = find_int(10483) != nullptr ? shown_band_count(lookup, 10483) : 0;
  const int32_t shown5 = find_int(10805) != nullptr ? shown_band_count(lookup, 10805) : 0;
  walk_float_items(*this, 2, position, [&](FloatParameter& item) {
    constrain_bass_multiband_limiter_item(lookup, item, shown3, shown5);
  });
  repeat_bass_multiband_limiter_statements(*this, engine);
}

void ParameterRegistry::list_pass_constrain_gui_items(AudioEngine&, int32_t& position) {
  // Presentation only: no clamp, no value, no engine field.
  repeat_gui_items_statements(*this);
  position = list_end(3);
}

}  // namespace kalvora
