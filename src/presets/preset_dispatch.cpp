// Applying a preset: the scope reset, the category values, the row's body,
// the transfer into the engine and the direct live writes.

#include <cmath>

#include "chain/processing_chain.h"
#include "dsp/dynamics/multiband_engine.h"
#include "engine/audio_engine.h"
#include "params/float_parameter.h"
#include "params/parameter_registry.h"
#include "presets/dispatch_tables.h"
#include "presets/live_settings.h"
#include "presets/preset_fixups.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

// Parameters the dispatcher writes itself.
constexpr int32_t kPostAmplifierId = 7;
constexpr int32_t kHardLimitId = 10;
constexpr int32_t kLowpassId = 99;
constexpr int32_t kFinalLimiterId = 105;
constexpr int32_t kFinalLimiterPreAmpId = 107;
constexpr int32_t kFmEnabledId = 109;
constexpr int32_t kPreEmphasizeId = 110;
constexpr int32_t kPreEmphasisTimeId = 111;
constexpr int32_t kPhaseRotatorId = 257;
constexpr int32_t kLatencyId = 263;
constexpr int32_t kLossyOptimisationId = 278;
constexpr int32_t kBs412EnabledId = 422;
constexpr int32_t kBs412InputId = 424;
constexpr int32_t kPrepareForBs412Id = 431;
constexpr int32_t kExtraLoudnessEnabledId = 539;
constexpr int32_t kAmEnabledId = 2787;
constexpr int32_t kDebasserCompatibilityId = 3951;

// Row values of the pre-emphasis time choice.
constexpr int32_t kEmphasis50us = 0;
constexpr int32_t kEmphasis75us = 1;
constexpr float kGenericPostAmplifier = 0.92f;
constexpr float kFmLowpassHz = 16400.0f;

// Writes element 0 through the parameter's own text parser; an id the registry does not know sets
// nothing.
void set_text(ParameterRegistry& registry, int32_t id, std::string_view text) {
  if (Parameter* item = registry.find_parameter(id)) item->set_value_text(0, text);
}

// NaN marks a row that gives no level, so 0.0 still counts as a level and is written.
bool has_level(float x) { return !std::isnan(x); }

}  // namespace

// Both FM regions share one kind; callers tell them apart by comparing the index with fm_us_index.
// An index that matches no category gives kNone.
PresetManager::CategoryKind PresetManager::kind_of(int32_t p) const {
  // Later matches override earlier ones.
  CategoryKind kind = CategoryKind::kNone;
  if (p == generic_index) kind = CategoryKind::kGeneric;
  if (p == web_index) kind = CategoryKind::kWeb;
  if (p == fm_europe_index) kind = CategoryKind::kFm;
  if (p == fm_us_index) kind = CategoryKind::kFm;
  if (p == am_index) kind = CategoryKind::kAm;
  return kind;
}

// Has to run after the scope reset, which would undo these values, and before the body, which may
// replace them.
void PresetManager::set_category_values(ParameterRegistry& registry, CategoryKind kind, bool us_emphasis) {
  if (kind == CategoryKind::kFm) {
    set_text(registry, kPreEmphasizeId, "1");
    // The registry takes the choice as its row's text, "50" or "75", while the live write in
    // apply_preset takes the row number, 0 or 1.
    set_text(registry, kPreEmphasisTimeId, us_emphasis ? "75" : "50");
    set_text(registry, kFmEnabledId, "1");
    if (Parameter* item = registry.find_parameter(kDebasserCompatibilityId))
      item->reset_to_default(kResetToPresetDefault);
  } else {
    set_text(registry, kFmEnabledId, "0");
  }
  set_text(registry, kAmEnabledId, "0");
  set_text(registry, kLatencyId, "4096");
}

// The order matters: the fixup scales what the body left, the row's post amplifier replaces the
// body's, and the transfer hands over the result. Callers make their live writes after this
// returns, or the transfer could overwrite them. An empty body name still transfers the defaults
// and category values.
void PresetManager::run_body_and_transfer(ParameterRegistry& target, AudioEngine& engine, std::string_view body,
                                          bool us_fixup, float post_amplifier) {
  // The body's setters reach the registry through this member, so it must be set before run_body;
  // it is cleared again at the end.
  registry = &target;
  if (!body.empty()) run_body(find_preset_body(body));
  if (us_fixup) adapt_preset_for_75us(target);
  if (has_level(post_amplifier))
    if (FloatParameter* post = target.find_float(kPostAmplifierId)) post->set_value(post_amplifier);
  target.transfer_parameters_to_engine(engine);
  registry = nullptr;
}

void PresetManager::apply_fm_row(ParameterRegistry& target, AudioEngine& engine, int32_t command_id,
                                 bool us_emphasis) {
  const FmRow* row = find_fm_row(command_id);
  // An unknown id leaves before the transfer, so nothing from the registry is handed over here.
  if (row == nullptr) return;
  // A 75 us row without a body of its own falls back to the 50 us one. The fixup depends on its
  // flag alone, whichever body was picked.
  const char* body = us_emphasis && row->body_75us != nullptr ? row->body_75us : row->body;
  // A string_view must not be built from a null pointer; the empty name means "run no body".
  if (body == nullptr) body = "";
  run_body_and_transfer(target, engine, body, us_emphasis && (row->flags & kFmFixupFor75us) != 0,
                        row->post_amplifier);
  const LiveSettings live(target);
  if (has_level(row->bs412_input)) live.set_number(kBs412InputId, row->bs412_input);
  if (row->flags & kFmPrepareForBs412) live.set_flag(kPrepareForBs412Id, true);
  if (row->flags & kFmBs412On) live.set_flag(kBs412EnabledId, true);
  if (row->flags & kFmLowpass16400) live.set_number(kLowpassId, kFmLowpassHz);
}

void PresetManager::apply_generic_or_web_row(ParameterRegistry& target, AudioEngine& engine, int32_t command_id,
                                             bool generic) {
  const GenericWebRow* row = find_generic_web_row(command_id);
  if (row == nullptr || (row->flags & (generic ? kNoGenericRow : kNoWebRow)) != 0) return;
  const LiveSettings live(target);
  if (row->flags & kConstantVolume) {
    // These presets write live fields and skip the transfer, so they need the engine's own
    // defaults beneath them instead of values from the registry.
    engine.reset_stages_and_settings();
    preset_constant_volume(target, engine, (row->flags & kReducedNoise) != 0);
    return;
  }
  // The fallback goes one way: a generic row may borrow the web body, but a web row without a body
  // runs none.
  const char* body = generic && row->generic_body != nullptr ? row->generic_body : row->web_body;
  if (body == nullptr) body = "";
  run_body_and_transfer(target, engine, body, false,
                        generic ? row->generic_post_amplifier : row->web_post_amplifier);
  if (!generic) {
    if (row->flags & kWebFmOff) live.set_flag(kFmEnabledId, false);
    if (row->flags & kWebHardLimitOn) live.set_flag(kHardLimitId, true);
    return;
  }
  // The flags pick how much is written: nothing, the post amplifier and hard limit, or those two
  // and five more. kGenericNoWrites also suppresses the FM switch-off below.
  if (row->flags & kGenericNoWrites) return;
  if (row->flags & kGenericFmOffFirst) live.set_flag(kFmEnabledId, false);
  // Replaces the post amplifier just transferred, so the row's own generic level lasts only where
  // kGenericNoWrites is set.
  live.set_number(kPostAmplifierId, kGenericPostAmplifier);
  live.set_flag(kHardLimitId, false);
  if (row->flags & kGenericTwoWrites) return;
  live.set_flag(kExtraLoudnessEnabledId, false);
  live.set_flag(kLossyOptimisationId, false);
  live.set_flag(kPhaseRotatorId, false);
  live.set_flag(kFinalLimiterId, true);
  // This value is not tested for NaN as the post amplifiers are, so a row that gets this far must
  // hold a real number.
  live.set_number(kFinalLimiterPreAmpId, row->generic_final_pre_amp);
}

void PresetManager::apply_preset(ParameterRegistry& target, AudioEngine& engine, int32_t category_index,
                                 int32_t command_id) {
  const CategoryKind kind = kind_of(category_index);
  const bool us_emphasis = category_index == fm_us_index;
  if (kind != CategoryKind::kNone) {
    target.reset_scope_to_defaults(kScopeAudio, engine, kResetToPresetDefault);
    // AM rows only write live fields over the engine's defaults, so the reset must come before the
    // row.
    if (kind == CategoryKind::kAm) engine.reset_stages_and_settings();
    set_category_values(target, kind, us_emphasis);
    switch (kind) {
      case CategoryKind::kGeneric:
      case CategoryKind::kWeb:
        apply_generic_or_web_row(target, engine, command_id, kind == CategoryKind::kGeneric);
        break;
      case CategoryKind::kFm:
        apply_fm_row(target, engine, command_id, us_emphasis);
        break;
      case CategoryKind::kAm:
        preset_am_transmitter(target, engine, command_id);
        break;
      case CategoryKind::kNone:
        break;
    }
    // A body may have changed the emphasis or FM parameters, so the category's choice is written
    // again over the transferred values. This also happens when the command id matched no row.
    if (kind == CategoryKind::kFm) {
      const LiveSettings live(target);
      const int32_t emphasis = us_emphasis ? kEmphasis75us : kEmphasis50us;
      live.set_flag(kPreEmphasizeId, true);
      live.set_choice(kPreEmphasisTimeId, emphasis);
      // This field is written directly, not by parameter id, and must hold the same row number as
      // the choice above, such as 1 for 75 us.
      engine.settings.emphasis_slot_2.mode = emphasis;
      live.set_flag(kFmEnabledId, true);
    }
  }
  // Both updates run for every call, even when the category is unknown and nothing was reset.
  target.update_all_crossover_frequencies(false);
  engine.update_agc_startup_gain();
}

void PresetManager::apply_preset_by_index(ParameterRegistry& target, AudioEngine& engine, int32_t category_index,
                                          int32_t entry_index) {
  // Both positions are checked here because command_id_of uses at(), which throws when out of
  // range.
  if (category_index < 0 || static_cast<size_t>(category_index) >= categories.size()) return;
  const PresetCategory& category = categories[static_cast<size_t>(category_index)];
  if (entry_index < 0 || static_cast<size_t>(entry_index) >= category.entries.size()) return;
  apply_preset(target, engine, category_index, command_id_of(category_index, entry_index));
  if (engine.chain && engine.chain->dynamics.mb3_engine != nullptr) engine.chain->dynamics.mb3_engine->clear_band_states();
  // Must come last: live writes bypass the parameters, which would otherwise keep values that
  // differ from the engine's.
  target.read_parameters_from_engine(engine);
}

}  // namespace kalvora
