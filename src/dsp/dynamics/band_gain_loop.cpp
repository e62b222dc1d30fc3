#include "dsp/dynamics/band_gain_loop.h"

#include <array>
#include <cstddef>
#include <utility>

namespace kalvora {

namespace {

inline float loop_pos(float v) { return v > 0.0f ? v : 0.0f; }
inline float loop_neg(float v) { return v < 0.0f ? v : 0.0f; }
// Multiplies a negative v by 1 - c and leaves a positive v unchanged.
inline float loop_cut(float v, float c) { return v - c * loop_neg(v); }
inline float loop_min(float a, float b) { return b < a ? b : a; }
inline float loop_max(float a, float b) { return a < b ? b : a; }

// Linear interpolation between entries j and j + 1. The position is clamped
// to the table in float before the conversion, so a NaN or a level at or
// below zero (a reference level <= 0 gives such a floor) still reads inside
// it; in range the clamp changes nothing.
inline float loop_lookup(const float* table, float position) {
  float p = position < kBandLoopTableTop ? position : kBandLoopTableTop;
  p = p > 0.0f ? p : 0.0f;
  const int j = static_cast<int>(p);
  const float f = p - static_cast<float>(j);
  return table[j] + f * (table[j + 1] - table[j]);
}

inline float gate_factor_of(float smoothed_input, float gate_stop, float gate_scale) {
  return loop_min(1.0f, loop_pos(smoothed_input - gate_stop) * gate_scale);
}

template <bool kExponential, bool kAttackLimit, bool kReleaseLimit, BandLoopFeedback kFeedback, bool kAttackReset,
          bool kPeakMode, bool kGate, bool kLimit>
void run_band_loop_pass(const BandLoopCoefficients& c, const BandLoopTables& tables, BandState& state,
                        const float* input, const float* weights, float release_scale, int lo, int hi, float* gains) {
  float level = state.band_level;
  float slope = state.level_slope;
  float release_heat = state.aux_state_1;
  float attack_heat = state.aux_state_2;
  float gain = state.band_gain;
  float smoothed_input = state.smoothed_input;

  const float attack_bound_scale = c.max_attack_step * c.attack_rate_inverse;
  const float attack_rise = c.attack_step * c.attack_rate;
  const float release_fall = c.release_step * release_scale;
  const float inverse_release_scale = 1.0f / release_scale;

  for (int i = lo; i < hi; ++i) {
    const float x = input[i];

    float ratio = 1.0f;
    float release_carry = c.release_decay;
    if constexpr (kExponential) {
      ratio = level / (c.release_blend_offset + c.release_blend_weight * level);
      release_carry = loop_lookup(tables.level_shape_table, ratio);
    }

    float limited = x;
    if constexpr (kLimit) {
      const float gained = loop_max(gain * x, 1.0f);
      limited = x * (loop_min(gained, c.limit_level) / gained);
    }

    float detector = limited;
    if constexpr (kFeedback == BandLoopFeedback::kMixed) detector = limited * (1.0f + c.feedback * (gain - 1.0f));
    if constexpr (kFeedback == BandLoopFeedback::kFeedback) detector = limited * gain;

    float gate = 1.0f;
    if constexpr (kGate) {
      smoothed_input = c.gate_smoothing * smoothed_input + (1.0f - c.gate_smoothing) * detector;
      gate = gate_factor_of(smoothed_input, c.gate_stop, c.gate_scale);
    }

    const float error = detector - level;
    float drive = error;
    if constexpr (kPeakMode) drive = loop_cut(error, c.peak_mode_negative);

    if constexpr (kAttackReset) {
      if (drive > 0.0f) slope = loop_max(slope, 0.0f);
    }

    float carry = c.attack_decay * loop_pos(slope) + release_carry * loop_neg(slope);
    if constexpr (kPeakMode) carry = loop_cut(carry, c.peak_mode_negative);
    float demand = carry + drive;
    if constexpr (kPeakMode) demand = loop_cut(demand, c.peak_mode_rebound);

    const float inverse_level = 1.0f / level;
    slope = demand;
    if constexpr (kAttackLimit) {
      slope = loop_min(slope, attack_bound_scale * level * (1.0f + c.attack_temperature_effect * attack_heat));
    }
    if constexpr (kReleaseLimit) {
      const float divisor = kExponential ? 1.0f / (release_scale * ratio) : inverse_release_scale;
      const float bound = -(1.0f + c.release_temperature_effect * release_heat) * c.max_release_step * level * divisor;
      slope = loop_max(bound, slope);
    }
    if constexpr (kAttackLimit || kReleaseLimit) {
      const float excess = demand - slope;
      if constexpr (kReleaseLimit) {
        const float t = release_heat;
        release_heat = loop_min(loop_max(t + c.release_temperature_rise * (loop_pos(-excess) * inverse_level - t), t),
                                loop_pos(-0.01f * demand));
      }
      if constexpr (kAttackLimit) {
        const float t = attack_heat;
        attack_heat = loop_min(loop_max(t + c.attack_temperature_rise * (loop_pos(excess) * inverse_level - t), t),
                               loop_pos(0.01f * demand));
      }
    }

    float fall = release_fall * weights[i] * gate;
    if constexpr (kExponential) fall *= ratio * ratio;
    const float next_level = loop_max(level + attack_rise * loop_pos(slope) + fall * loop_neg(slope), c.level_floor);

    // The gain lags the level by one sample: it is read at the level of the
    // start of the sample.
    gain = loop_lookup(tables.gain_curve_table, c.curve_index_scale * inverse_level);
    gains[i] = gain;
    level = next_level;
  }

  state.band_level = level;
  state.level_slope = slope;
  state.aux_state_1 = release_heat;
  state.aux_state_2 = attack_heat;
  state.band_gain = gain;
  state.smoothed_input = smoothed_input;
}

using BandLoopPass = void (*)(const BandLoopCoefficients&, const BandLoopTables&, BandState&, const float*,
                              const float*, float, int, int, float*);

template <int kVariant>
constexpr BandLoopPass band_loop_pass_of() {
  constexpr int kLimitBit = kVariant & 1;
  constexpr int kGateBit = (kVariant >> 1) & 1;
  constexpr int kPeakBit = (kVariant >> 2) & 1;
  constexpr int kResetBit = (kVariant >> 3) & 1;
  constexpr int kReleaseBit = (kVariant >> 4) & 1;
  constexpr int kAttackBit = (kVariant >> 5) & 1;
  constexpr int kExponentialBit = (kVariant >> 6) & 1;
  constexpr int kFeedbackValue = kVariant >> 7;
  return &run_band_loop_pass<kExponentialBit != 0, kAttackBit != 0, kReleaseBit != 0,
                             static_cast<BandLoopFeedback>(kFeedbackValue), kResetBit != 0, kPeakBit != 0,
                             kGateBit != 0, kLimitBit != 0>;
}

template <int... kVariants>
constexpr std::array<BandLoopPass, sizeof...(kVariants)> make_band_loop_passes(
    std::integer_sequence<int, kVariants...>) {
  return {band_loop_pass_of<kVariants>()...};
}

constexpr auto kBandLoopPasses = make_band_loop_passes(std::make_integer_sequence<int, kBandLoopVariants>{});

}  // namespace

int BandLoopSwitches::variant() const {
  return (limit_before_compress ? 1 : 0) | (release_gate ? 2 : 0) | (peak_mode ? 4 : 0) | (attack_reset ? 8 : 0) |
         (release_speed_limit ? 16 : 0) | (attack_speed_limit ? 32 : 0) | (exponential_release ? 64 : 0) |
         (static_cast<int>(feedback_mode) << 7);
}

BandLoopSwitches BandLoopSwitches::from_variant(int variant) {
  BandLoopSwitches s;
  s.limit_before_compress = (variant & 1) != 0;
  s.release_gate = (variant & 2) != 0;
  s.peak_mode = (variant & 4) != 0;
  s.attack_reset = (variant & 8) != 0;
  s.release_speed_limit = (variant & 16) != 0;
  s.attack_speed_limit = (variant & 32) != 0;
  s.exponential_release = (variant & 64) != 0;
  const int mode = (variant >> 7) & 3;
  s.feedback_mode = mode >= 2 ? BandLoopFeedback::kFeedback : static_cast<BandLoopFeedback>(mode);
  return s;
}

BandLoopSwitches evaluate_band_loop_switches(const BandLoopSwitchSettings& settings) {
  BandLoopSwitches s;
  s.exponential_release = settings.exponential_release != 0.0f;
  s.attack_speed_limit = !(settings.max_attack_speed > 49.0f);
  s.release_speed_limit = !(settings.max_release_speed > 49.0f);
  if (settings.feedback < 0.001f) {
    s.feedback_mode = BandLoopFeedback::kFeedForward;
  } else if (settings.feedback < 0.999f) {
    s.feedback_mode = BandLoopFeedback::kMixed;
  } else {
    s.feedback_mode = BandLoopFeedback::kFeedback;  // NaN lands here too
  }
  s.attack_reset = settings.detection_type == 0;
  s.peak_mode = settings.peak_mode > 1.01f;
  s.release_gate = settings.release_gate_stop >= 1.0f || settings.gate_level >= 1.0f;
  s.limit_before_compress = settings.limit_before_compress && settings.limit_level < 2000000.0f;
  return s;
}

void compute_band_gains(const BandLoopCoefficients& coefficients, const BandLoopTables& tables,
                        const BandLoopSwitches& switches, int split_index, BandLoopChannel& channel,
                        const BandLoopCall& call) {
  const float* weights = call.release_weights;
  BandState state;
  if (call.start == 0) {
    state = channel.checkpoint;
    // A stored level below a floor that has since risen, or NaN, starts at the floor.
    if (!(state.band_level >= coefficients.level_floor)) state.band_level = coefficients.level_floor;
  } else {
    state = channel.run_ahead;
  }
  const float release_scale = call.release_multiplier * coefficients.release_rate;
  const BandLoopPass pass = kBandLoopPasses[static_cast<std::size_t>(switches.variant())];

  const int split = split_index;
  int first_end = call.end;
  if (call.start < split && split < call.end) first_end = split;
  if (call.start < first_end) {
    pass(coefficients, tables, state, call.input_planes, weights, release_scale, call.start, first_end, call.raw_gains);
  }
  if (first_end == split && split >= 1) {
    channel.checkpoint = state;
    const float gate = switches.release_gate
                           ? gate_factor_of(state.smoothed_input, coefficients.gate_stop, coefficients.gate_scale)
                           : 1.0f;
    channel.gate_at_split = gate * weights[split - 1];
  }
  if (first_end < call.end) {
    pass(coefficients, tables, state, call.input_planes, weights, release_scale, first_end, call.end, call.raw_gains);
  }
  channel.run_ahead = state;
}

int band_split_index(int block_length, int lookahead_length) {
  int lookahead = lookahead_length < 0 ? 0 : lookahead_length;
  if (lookahead > block_length) lookahead = block_length;
  const int split = block_length - lookahead;
  return split < 1 ? 1 : split;
}

}  // namespace kalvora
