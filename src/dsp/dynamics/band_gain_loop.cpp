#include "dsp/dynamics/band_gain_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <immintrin.h>

#include "dsp/dynamics/lane_interleave.h"

// Eight lanes cross no function boundary in a baseline build (the helpers and
// the loop body are always inlined into the AVX pass), so the compiler's note
// on how such a build would pass them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kalvora {

namespace {

// Four chains side by side, one per lane, or eight where AVX is there. Every
// lane operation is the float operation of the one-chain loop, so each lane
// keeps the bits a chain run alone gets. (Neither build has FMA: nothing is
// contracted.)
typedef float Lanes __attribute__((vector_size(16)));
typedef float WideLanes __attribute__((vector_size(32)));
typedef int32_t WideInts __attribute__((vector_size(32)));
constexpr int kWideLanes = 8;
static_assert(kWideLanes == kInterleavedLanes);

// The selects take the zero they compare with as an argument: the loop
// passes one the compiler cannot see through, because against a known zero
// it builds an eight-lane select from a compare and a mask where one max or
// min instruction gives the same result.
inline float loop_pos(float v, float zero) { return v > zero ? v : zero; }
inline float loop_neg(float v, float zero) { return v < zero ? v : zero; }
inline float loop_min(float a, float b) { return b < a ? b : a; }
inline float loop_max(float a, float b) { return a < b ? b : a; }
// The attack reset's threshold is 0 where it is on and +infinity where it is
// off: no drive, NaN included, exceeds infinity.
inline float reset_slope(float slope, float drive, float threshold, float zero) {
  if (drive > threshold) slope = loop_max(slope, zero);
  return slope;
}

// The same selects lane by lane: maxps(a, b) is a > b ? a : b and minps(a,
// b) is a < b ? a : b, NaN included.
inline Lanes loop_pos(Lanes v, Lanes zero) { return _mm_max_ps(v, zero); }
inline Lanes loop_neg(Lanes v, Lanes zero) { return _mm_min_ps(v, zero); }
inline Lanes loop_min(Lanes a, Lanes b) { return _mm_min_ps(b, a); }
inline Lanes loop_max(Lanes a, Lanes b) { return _mm_max_ps(b, a); }
inline Lanes reset_slope(Lanes slope, Lanes drive, Lanes threshold, Lanes zero) {
  return _mm_andnot_ps(_mm_and_ps(_mm_cmpgt_ps(drive, threshold), _mm_cmplt_ps(slope, zero)), slope);
}

// Eight lanes are written with the compiler's vector operations, not the
// AVX intrinsics, so that the loop body serves every width and is built for
// AVX only inside run_wide_band_loop_pass; the selects are those of the four
// lanes above, lane by lane.
[[gnu::always_inline]] inline WideLanes loop_pos(WideLanes v, WideLanes zero) { return v > zero ? v : zero; }
[[gnu::always_inline]] inline WideLanes loop_neg(WideLanes v, WideLanes zero) { return v < zero ? v : zero; }
[[gnu::always_inline]] inline WideLanes loop_min(WideLanes a, WideLanes b) { return b < a ? b : a; }
[[gnu::always_inline]] inline WideLanes loop_max(WideLanes a, WideLanes b) { return b > a ? b : a; }
[[gnu::always_inline]] inline WideLanes reset_slope(WideLanes slope, WideLanes drive, WideLanes threshold,
                                                    WideLanes zero) {
  return ((drive > threshold) & (slope < zero)) ? zero : slope;
}

// Multiplies a negative v by 1 - c and leaves a positive v unchanged.
template <class T>
inline T loop_cut(T v, T c, T zero) {
  return v - c * loop_neg(v, zero);
}

// Linear interpolation between entries j and j + 1. The position is clamped
// to the table in float before the conversion, so a NaN or a level at or
// below zero (a reference level <= 0 gives such a floor) still reads inside
// it; in range the clamp changes nothing.
inline float loop_lookup(const float* const* tables, float position, float top, float zero) {
  const float* table = tables[0];
  float p = position < top ? position : top;
  p = p > zero ? p : zero;
  const int j = static_cast<int>(p);
  const float f = p - static_cast<float>(j);
  return table[j] + f * (table[j + 1] - table[j]);
}

// Entries j and j + 1 of a lane's table are neighbours: one 8-byte load
// takes both, two lanes' pairs fill four floats, and the shuffles part them
// into the low and high entries. The positions (0 .. 256) are read unsigned,
// so that no sign extension is spent on them.
[[gnu::always_inline]] inline double table_pair(const float* table, uint32_t at) {
  double pair;
  std::memcpy(&pair, table + at, sizeof pair);
  return pair;
}

[[gnu::always_inline]] inline Lanes table_pairs(const float* first_table, uint32_t first_at,
                                                const float* second_table, uint32_t second_at) {
  const __m128d both = _mm_set_pd(table_pair(second_table, second_at), table_pair(first_table, first_at));
  Lanes pairs;
  std::memcpy(&pairs, &both, sizeof both);
  return pairs;
}

inline Lanes loop_lookup(const float* const* tables, Lanes position, Lanes top, Lanes zero) {
  const Lanes p = loop_pos(loop_min(top, position), zero);
  const __m128i j = _mm_cvttps_epi32(p);
  const Lanes f = p - _mm_cvtepi32_ps(j);
  alignas(16) uint32_t at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
  const Lanes pairs_01 = table_pairs(tables[0], at[0], tables[1], at[1]);
  const Lanes pairs_23 = table_pairs(tables[2], at[2], tables[3], at[3]);
  const Lanes low = __builtin_shufflevector(pairs_01, pairs_23, 0, 2, 4, 6);
  const Lanes high = __builtin_shufflevector(pairs_01, pairs_23, 1, 3, 5, 7);
  return low + f * (high - low);
}

[[gnu::always_inline]] inline WideLanes loop_lookup(const float* const* tables, WideLanes position, WideLanes top,
                                                    WideLanes zero) {
  const WideLanes p = loop_pos(loop_min(top, position), zero);
  const WideInts j = __builtin_convertvector(p, WideInts);
  const WideLanes f = p - __builtin_convertvector(j, WideLanes);
  alignas(32) uint32_t at[kWideLanes];
  std::memcpy(at, &j, sizeof at);
  // Lanes 0, 1, 4, 5 in front and 2, 3, 6, 7 behind, so that one shuffle
  // within each half parts all eight.
  const WideLanes front = __builtin_shufflevector(table_pairs(tables[0], at[0], tables[1], at[1]),
                                                  table_pairs(tables[4], at[4], tables[5], at[5]), 0, 1, 2, 3, 4,
                                                  5, 6, 7);
  const WideLanes back = __builtin_shufflevector(table_pairs(tables[2], at[2], tables[3], at[3]),
                                                 table_pairs(tables[6], at[6], tables[7], at[7]), 0, 1, 2, 3, 4, 5,
                                                 6, 7);
  const WideLanes low = __builtin_shufflevector(front, back, 0, 2, 8, 10, 4, 6, 12, 14);
  const WideLanes high = __builtin_shufflevector(front, back, 1, 3, 9, 11, 5, 7, 13, 15);
  return low + f * (high - low);
}

template <class T>
inline T gate_factor_lanes(T smoothed_input, T gate_stop, T gate_scale, T one, T zero) {
  return loop_min(one, loop_pos(smoothed_input - gate_stop, zero) * gate_scale);
}

inline float gate_factor_of(float smoothed_input, float gate_stop, float gate_scale) {
  return gate_factor_lanes(smoothed_input, gate_stop, gate_scale, 1.0f, 0.0f);
}

// Chains a T carries: one, four or eight.
template <class T>
constexpr int kChainsOf = sizeof(T) / sizeof(float);

// A call's constants and running state of one chain (T = float) or of one
// chain a lane.
template <class T>
struct LoopChains {
  const float* gain_curve_table[kChainsOf<T>];
  const float* level_shape_table[kChainsOf<T>];
  const float* input[kChainsOf<T>];
  const float* weights[kChainsOf<T>];
  float* gains[kChainsOf<T>];
  T release_decay, release_blend_offset, release_blend_weight, limit_level, feedback;
  T gate_smoothing, gate_stop, gate_scale, peak_mode_negative, peak_mode_rebound, attack_decay;
  T attack_temperature_effect, release_temperature_effect, max_release_step;
  T attack_temperature_rise, release_temperature_rise, level_floor, curve_index_scale;
  T release_scale, attack_bound_scale, attack_rise, release_fall, inverse_release_scale;
  T level, slope, release_heat, attack_heat, gain, smoothed_input;
  // The switches tested a sample at a time (the others pick the pass): the
  // attack reset as its threshold, the peak mode and limit as bits of
  // `terms`.
  T reset_threshold;
  unsigned terms;
  // Constants the selects compare with, held here so that the compiler
  // cannot see their values (see loop_pos).
  T zero, one, table_top;
};

constexpr unsigned kPeakModeTerm = 1;
constexpr unsigned kLimitTerm = 2;

// The switches that pick a pass, as bits of its form, and the feedback mode
// as the form's multiple of kFeedbackForm.
constexpr int kReleaseLimitForm = 1;
constexpr int kAttackLimitForm = 2;
constexpr int kExponentialForm = 4;
constexpr int kReleaseGateForm = 8;
constexpr int kFeedbackForm = 16;
constexpr int kBandLoopPassForms = 3 * kFeedbackForm;

int pass_form_of(const BandLoopSwitches& s) {
  return (s.release_speed_limit ? kReleaseLimitForm : 0) | (s.attack_speed_limit ? kAttackLimitForm : 0) |
         (s.exponential_release ? kExponentialForm : 0) | (s.release_gate ? kReleaseGateForm : 0) |
         static_cast<int>(s.feedback_mode) * kFeedbackForm;
}

// What one chain brings to a run.
struct ChainStart {
  const BandLoopCoefficients* c;
  BandLoopTables tables;
  BandState state;
  const float* input;
  const float* weights;
  float release_scale;
  float* gains;
};

// Lane j of a field: the float itself, or lane j of the vector.
inline float& lane(float& v, int) { return v; }
inline float& lane(Lanes& v, int j) { return reinterpret_cast<float*>(&v)[j]; }
inline float& lane(WideLanes& v, int j) { return reinterpret_cast<float*>(&v)[j]; }
inline float lane(const float& v, int) { return v; }
inline float lane(const Lanes& v, int j) { return reinterpret_cast<const float*>(&v)[j]; }
inline float lane(const WideLanes& v, int j) { return reinterpret_cast<const float*>(&v)[j]; }

template <class T>
void load_chain(LoopChains<T>& k, int j, const ChainStart& s) {
  const BandLoopCoefficients& c = *s.c;
  k.gain_curve_table[j] = s.tables.gain_curve_table;
  k.level_shape_table[j] = s.tables.level_shape_table;
  k.input[j] = s.input;
  k.weights[j] = s.weights;
  k.gains[j] = s.gains;
  lane(k.release_decay, j) = c.release_decay;
  lane(k.release_blend_offset, j) = c.release_blend_offset;
  lane(k.release_blend_weight, j) = c.release_blend_weight;
  lane(k.limit_level, j) = c.limit_level;
  lane(k.feedback, j) = c.feedback;
  lane(k.gate_smoothing, j) = c.gate_smoothing;
  lane(k.gate_stop, j) = c.gate_stop;
  lane(k.gate_scale, j) = c.gate_scale;
  lane(k.peak_mode_negative, j) = c.peak_mode_negative;
  lane(k.peak_mode_rebound, j) = c.peak_mode_rebound;
  lane(k.attack_decay, j) = c.attack_decay;
  lane(k.attack_temperature_effect, j) = c.attack_temperature_effect;
  lane(k.release_temperature_effect, j) = c.release_temperature_effect;
  lane(k.max_release_step, j) = c.max_release_step;
  lane(k.attack_temperature_rise, j) = c.attack_temperature_rise;
  lane(k.release_temperature_rise, j) = c.release_temperature_rise;
  lane(k.level_floor, j) = c.level_floor;
  lane(k.curve_index_scale, j) = c.curve_index_scale;
  lane(k.release_scale, j) = s.release_scale;
  lane(k.attack_bound_scale, j) = c.max_attack_step * c.attack_rate_inverse;
  lane(k.attack_rise, j) = c.attack_step * c.attack_rate;
  lane(k.release_fall, j) = c.release_step * s.release_scale;
  lane(k.inverse_release_scale, j) = 1.0f / s.release_scale;
  lane(k.level, j) = s.state.band_level;
  lane(k.slope, j) = s.state.level_slope;
  lane(k.release_heat, j) = s.state.aux_state_1;
  lane(k.attack_heat, j) = s.state.aux_state_2;
  lane(k.gain, j) = s.state.band_gain;
  lane(k.smoothed_input, j) = s.state.smoothed_input;
}

template <class T>
void load_switches(LoopChains<T>& k, const BandLoopSwitches& switches) {
  k.reset_threshold = T{} + (switches.attack_reset ? 0.0f : std::numeric_limits<float>::infinity());
  k.terms = (switches.peak_mode ? kPeakModeTerm : 0u) | (switches.limit_before_compress ? kLimitTerm : 0u);
  k.zero = T{};
  k.one = T{} + 1.0f;
  k.table_top = T{} + kBandLoopTableTop;
}

template <class T>
BandState chain_state(const LoopChains<T>& k, int j) {
  BandState state;
  state.band_level = lane(k.level, j);
  state.level_slope = lane(k.slope, j);
  state.aux_state_1 = lane(k.release_heat, j);
  state.aux_state_2 = lane(k.attack_heat, j);
  state.band_gain = lane(k.gain, j);
  state.smoothed_input = lane(k.smoothed_input, j);
  return state;
}

// Where the loop body reads its inputs and release weights and writes its
// gains: the one chain's own planes ...
struct PlaneIo {
  const LoopChains<float>& chains;
  [[gnu::always_inline]] float input_at(int i) const { return chains.input[0][i]; }
  [[gnu::always_inline]] float weight_at(int i) const { return chains.weights[0][i]; }
  [[gnu::always_inline]] void store_gain(int i, float v) const { chains.gains[0][i] = v; }
};

// ... or one stretch of them interleaved (lane_interleave.h), sample i at
// kWidth (i - first). The three arrays of a stretch in one block, so that
// the loop reaches all of them from one register.
constexpr int kStretch = 64;

template <class T>
struct Stretch {
  static constexpr int kWidth = kChainsOf<T>;
  alignas(32) float input[kStretch * kWidth];
  alignas(32) float weights[kStretch * kWidth];
  alignas(32) float gains[kStretch * kWidth];
};

template <class T>
struct InterleavedIo {
  static constexpr int kWidth = kChainsOf<T>;
  Stretch<T>* stretch;
  int first;
  [[gnu::always_inline]] static T load(const float* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] T input_at(int i) const { return load(stretch->input + kWidth * (i - first)); }
  [[gnu::always_inline]] T weight_at(int i) const { return load(stretch->weights + kWidth * (i - first)); }
  [[gnu::always_inline]] void store_gain(int i, T v) const {
    std::memcpy(stretch->gains + kWidth * (i - first), &v, sizeof v);
  }
};

// The drive, the reset slope and the carry and demand it gives, with the
// peak mode's cuts or without them.
template <bool kPeakMode, class T>
[[gnu::always_inline]] inline T slope_demand(const LoopChains<T>& k, T error, T release_carry, T& slope) {
  const T zero = k.zero;
  T drive = error;
  if constexpr (kPeakMode) drive = loop_cut(error, k.peak_mode_negative, zero);
  slope = reset_slope(slope, drive, k.reset_threshold, zero);
  T carry = k.attack_decay * loop_pos(slope, zero) + release_carry * loop_neg(slope, zero);
  if constexpr (kPeakMode) carry = loop_cut(carry, k.peak_mode_negative, zero);
  T demand = carry + drive;
  if constexpr (kPeakMode) demand = loop_cut(demand, k.peak_mode_rebound, zero);
  return demand;
}

template <class T, int kForm, class Io>
[[gnu::always_inline]] inline void band_loop_body(LoopChains<T>& chains, const Io& io, int lo, int hi) {
  constexpr bool kExponential = (kForm & kExponentialForm) != 0;
  constexpr bool kAttackLimit = (kForm & kAttackLimitForm) != 0;
  constexpr bool kReleaseLimit = (kForm & kReleaseLimitForm) != 0;
  constexpr bool kGate = (kForm & kReleaseGateForm) != 0;
  constexpr auto kFeedback = static_cast<BandLoopFeedback>(kForm / kFeedbackForm);
  LoopChains<T> k = chains;
  T level = k.level;
  T slope = k.slope;
  T release_heat = k.release_heat;
  T attack_heat = k.attack_heat;
  T gain = k.gain;
  T smoothed_input = k.smoothed_input;
  const T zero = k.zero;
  const T one = k.one;

  for (int i = lo; i < hi; ++i) {
    const T x = io.input_at(i);

    T ratio = one;
    T release_carry = k.release_decay;
    if constexpr (kExponential) {
      ratio = level / (k.release_blend_offset + k.release_blend_weight * level);
      release_carry = loop_lookup(k.level_shape_table, ratio, k.table_top, zero);
    }

    T limited = x;
    if ((k.terms & kLimitTerm) != 0) {
      const T gained = loop_max(gain * x, one);
      limited = x * (loop_min(gained, k.limit_level) / gained);
    }

    T detector = limited;
    if constexpr (kFeedback == BandLoopFeedback::kMixed) detector = limited * (1.0f + k.feedback * (gain - 1.0f));
    if constexpr (kFeedback == BandLoopFeedback::kFeedback) detector = limited * gain;

    T fall = k.release_fall * io.weight_at(i);
    if constexpr (kGate) {
      smoothed_input = k.gate_smoothing * smoothed_input + (1.0f - k.gate_smoothing) * detector;
      fall *= gate_factor_lanes(smoothed_input, k.gate_stop, k.gate_scale, one, zero);
    }
    if constexpr (kExponential) fall *= ratio * ratio;

    const T error = detector - level;
    const bool peak_mode = (k.terms & kPeakModeTerm) != 0;
    const T demand = peak_mode ? slope_demand<true>(k, error, release_carry, slope)
                               : slope_demand<false>(k, error, release_carry, slope);

    const T inverse_level = 1.0f / level;
    slope = demand;
    if constexpr (kAttackLimit) {
      slope = loop_min(slope, k.attack_bound_scale * level * (1.0f + k.attack_temperature_effect * attack_heat));
    }
    if constexpr (kReleaseLimit) {
      T divisor = k.inverse_release_scale;
      if constexpr (kExponential) divisor = 1.0f / (k.release_scale * ratio);
      const T bound = -(1.0f + k.release_temperature_effect * release_heat) * k.max_release_step * level * divisor;
      slope = loop_max(bound, slope);
    }
    if constexpr (kAttackLimit || kReleaseLimit) {
      const T excess = demand - slope;
      if constexpr (kReleaseLimit) {
        const T t = release_heat;
        const T rise = k.release_temperature_rise * (loop_pos(-excess, zero) * inverse_level - t);
        release_heat = loop_min(loop_max(t + rise, t), loop_pos(-0.01f * demand, zero));
      }
      if constexpr (kAttackLimit) {
        const T t = attack_heat;
        const T rise = k.attack_temperature_rise * (loop_pos(excess, zero) * inverse_level - t);
        attack_heat = loop_min(loop_max(t + rise, t), loop_pos(0.01f * demand, zero));
      }
    }

    const T rising = level + k.attack_rise * loop_pos(slope, zero);
    const T next_level = loop_max(rising + fall * loop_neg(slope, zero), k.level_floor);

    // The gain lags the level by one sample: it is read at the level of the
    // start of the sample.
    gain = loop_lookup(k.gain_curve_table, k.curve_index_scale * inverse_level, k.table_top, zero);
    io.store_gain(i, gain);
    level = next_level;
  }

  chains.level = level;
  chains.slope = slope;
  chains.release_heat = release_heat;
  chains.attack_heat = attack_heat;
  chains.gain = gain;
  chains.smoothed_input = smoothed_input;
}

// Four or eight lanes in stretches: the stretch's inputs and weights
// interleaved first and its gains taken back after, in place of four or
// eight loads or stores of scattered floats a sample each. A lane without a
// member writes what lane 0 writes, to the same plane.
template <class T, int kForm>
[[gnu::always_inline]] inline void run_interleaved_pass(LoopChains<T>& chains, int lo, int hi) {
  constexpr int kWidth = kChainsOf<T>;
  Stretch<T> stretch;
  for (int first = lo; first < hi; first += kStretch) {
    const int end = std::min(hi, first + kStretch);
    interleave_planes<kWidth>(chains.input, first, end, stretch.input);
    interleave_planes<kWidth>(chains.weights, first, end, stretch.weights);
    band_loop_body<T, kForm>(chains, InterleavedIo<T>{&stretch, first}, first, end);
    deinterleave_planes<kWidth>(stretch.gains, first, end, chains.gains);
  }
}

template <class T, int kForm>
void run_band_loop_pass(LoopChains<T>& chains, int lo, int hi) {
  if constexpr (std::is_same_v<T, Lanes>) {
    run_interleaved_pass<T, kForm>(chains, lo, hi);
  } else {
    band_loop_body<T, kForm>(chains, PlaneIo{chains}, lo, hi);
  }
}

template <int kForm>
[[gnu::target("avx")]] void run_wide_band_loop_pass(LoopChains<WideLanes>& chains, int lo, int hi) {
  run_interleaved_pass<WideLanes, kForm>(chains, lo, hi);
}

template <class T>
using BandLoopPass = void (*)(LoopChains<T>&, int, int);

template <class T, int kForm>
constexpr BandLoopPass<T> band_loop_pass_of() {
  if constexpr (std::is_same_v<T, WideLanes>) {
    return &run_wide_band_loop_pass<kForm>;
  } else {
    return &run_band_loop_pass<T, kForm>;
  }
}

template <class T, int... kForms>
constexpr std::array<BandLoopPass<T>, sizeof...(kForms)> make_band_loop_passes(std::integer_sequence<int, kForms...>) {
  return {band_loop_pass_of<T, kForms>()...};
}

template <class T>
constexpr auto kBandLoopPasses = make_band_loop_passes<T>(std::make_integer_sequence<int, kBandLoopPassForms>{});

ChainStart chain_start_of(const BandLoopMember& m) {
  ChainStart s;
  s.c = m.coefficients;
  s.tables = m.tables;
  if (m.call.start == 0) {
    s.state = m.channel->checkpoint;
    // A stored level below a floor that has since risen, or NaN, starts at the floor.
    if (!(s.state.band_level >= m.coefficients->level_floor)) s.state.band_level = m.coefficients->level_floor;
  } else {
    s.state = m.channel->run_ahead;
  }
  s.input = m.call.input_planes;
  s.weights = m.call.release_weights;
  s.release_scale = m.call.release_multiplier * m.coefficients->release_rate;
  s.gains = m.call.raw_gains;
  return s;
}

// One member alone, or up to one a lane. A lane without a member repeats the
// first member: it computes the same values and writes them to the same
// places, and its state is dropped.
template <class T>
void run_members(const BandLoopMember* members, int count, const BandLoopSwitches& switches, int split_index) {
  LoopChains<T> chains;
  constexpr int kLanes = kChainsOf<T>;
  for (int j = 0; j < kLanes; ++j) load_chain(chains, j, chain_start_of(members[j < count ? j : 0]));
  load_switches(chains, switches);
  const BandLoopPass<T> pass = kBandLoopPasses<T>[static_cast<std::size_t>(pass_form_of(switches))];
  const int start = members[0].call.start;
  const int end = members[0].call.end;
  const int split = split_index;
  int first_end = end;
  if (start < split && split < end) first_end = split;
  if (start < first_end) pass(chains, start, first_end);
  if (first_end == split && split >= 1) {
    for (int j = 0; j < count; ++j) {
      BandLoopChannel& channel = *members[j].channel;
      channel.checkpoint = chain_state(chains, j);
      const BandLoopCoefficients& c = *members[j].coefficients;
      const float gate = switches.release_gate
                             ? gate_factor_of(channel.checkpoint.smoothed_input, c.gate_stop, c.gate_scale)
                             : 1.0f;
      channel.gate_at_split = gate * members[j].call.release_weights[split - 1];
    }
  }
  if (first_end < end) pass(chains, first_end, end);
  for (int j = 0; j < count; ++j) members[j].channel->run_ahead = chain_state(chains, j);
}

// Whether the eight-lane build runs here (checked once), and the test switch
// that holds it back.
bool wide_loops_available() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}
std::atomic<bool> g_baseline_loops{false};

}  // namespace

void use_baseline_band_loops(bool baseline) { g_baseline_loops.store(baseline); }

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
  const BandLoopMember member{&coefficients, tables, &channel, call};
  run_members<float>(&member, 1, switches, split_index);
}

void compute_band_gains_together(const BandLoopMember* members, int count, const BandLoopSwitches& switches,
                                 int split_index) {
  const bool wide = wide_loops_available() && !g_baseline_loops.load(std::memory_order_relaxed);
  const int most = wide ? kWideLanes : kChainsOf<Lanes>;
  int first = 0;
  while (first < count) {
    // Members whose range differs from the first run in a later group.
    int taken = 1;
    while (taken < most && first + taken < count &&
           members[first + taken].call.start == members[first].call.start &&
           members[first + taken].call.end == members[first].call.end) {
      ++taken;
    }
    if (taken == 1) {
      run_members<float>(members + first, 1, switches, split_index);
    } else if (taken <= kChainsOf<Lanes>) {
      run_members<Lanes>(members + first, taken, switches, split_index);
    } else {
      run_members<WideLanes>(members + first, taken, switches, split_index);
    }
    first += taken;
  }
}

int band_split_index(int block_length, int lookahead_length) {
  int lookahead = lookahead_length < 0 ? 0 : lookahead_length;
  if (lookahead > block_length) lookahead = block_length;
  const int split = block_length - lookahead;
  return split < 1 ? 1 : split;
}

}  // namespace kalvora
