#pragma once
// The general form of the gain kernel as one template over its six switches.
// Included only by the three files that instantiate the members of one
// feedback class each.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <emmintrin.h>

#include "dsp/dynamics/band_kernel_records.h"
#include "dsp/dynamics/gain_curves.h"
#include "dsp/dynamics/gain_kernel.h"

namespace kalvora::gain_kernel_detail {

// Per-call values of the per-sample loops.
struct LoopConstants {
  float feedback;       // F
  float feedback_rest;  // 1 - F
  float knee_low;
  float knee_high;
  float above_knee_scale;  // 128 x threshold
  float knee_scale;        // 1 / knee_high, once per call
  float gate_scale;
  float inertia;
  float limit;
  float limiter_release_factor;
  float dynamic_release_speed;
  float dynamic_release_floor;
  float hold_step;
  const float* static_gain_table;
  const float* knee_gain_table;
};

// The curves, release share and drift factor of one gain path.
struct PathTables {
  const float* attack;
  const float* release;
  float release_step;
  float continuous_factor;  // 1 + the path's continuous step
};

struct PathState {
  float gain;
  float hold;
  float inertia;
};

// Stored gains outside [1e-11, 1e5), NaN included, restart at unity.
inline float sanitized_gain(float gain) { return (gain >= 1e-11f && gain < 1e5f) ? gain : 1.0f; }

[[gnu::always_inline]] inline float static_curve_gain(const LoopConstants& k, float level) {
  if (level >= k.knee_high) return static_curve_value(k.static_gain_table, k.above_knee_scale / level);
  if (level <= k.knee_low) return k.static_gain_table[128];
  return static_curve_value(k.knee_gain_table, (level * 128.0f) * k.knee_scale);
}

// The detector sees F x gain + (1 - F) times the peak: 1 without feedback,
// the gain itself with full feedback.
template <FeedbackMode kFeedback>
inline float feedback_scale(const LoopConstants& k, float gain) {
  if constexpr (kFeedback == FeedbackMode::off) {
    return 1.0f;
  } else if constexpr (kFeedback == FeedbackMode::on) {
    return gain;
  } else {
    return k.feedback * gain + k.feedback_rest;
  }
}

// Rise toward the release target, never past it; with dynamic release the
// table is read against a goal moved toward unity gain and the increment is
// blended with the fixed release share.
template <bool kDynamicRelease>
[[gnu::always_inline]] inline void release_step(PathState& p, const PathTables& t, const LoopConstants& k, float release_target,
                         float smooth_peak) {
  float position;
  if constexpr (kDynamicRelease) {
    const float goal =
        1.0f / ((1.0f / release_target) * (1.0f - k.dynamic_release_floor) + k.dynamic_release_floor);
    position = (64.0f * goal) / p.gain;
  } else {
    position = (64.0f * release_target) / p.gain;
  }
  const float gate = std::min(1.0f, smooth_peak * k.gate_scale);
  const float shaped = (1.0f + p.inertia * k.inertia) * gain_curve_value(t.release, position);
  float increment;
  if constexpr (kDynamicRelease) {
    increment = ((gate * gate) * shaped - t.release_step) * k.dynamic_release_speed + t.release_step;
  } else {
    increment = shaped * (gate * gate);
  }
  const float rise = p.hold * increment;
  p.inertia += rise;
  const float raised = p.gain * (1.0f + rise);
  p.gain = raised < release_target ? raised : release_target;
}

// One sample of one gain path: targets from the static curve, attack or
// release, then the continuous drift. The hold ramp advances in the caller.
template <FeedbackMode kFeedback, GassMode kGass, bool kDynamicRelease, bool kLimitBeforeCompress>
[[gnu::always_inline]] inline void gain_step(PathState& p, const PathTables& t, const LoopConstants& k, float raw_peak,
                      float smooth_peak) {
  const float scale = feedback_scale<kFeedback>(k, p.gain);
  const float raw_level = std::max(1.0f, raw_peak);
  float attack_level = scale * raw_level;
  if constexpr (kLimitBeforeCompress) {
    // Peaks the output limiter will hold at the limit do not deepen the attack.
    const float gained = p.gain * raw_level;
    attack_level = attack_level * (std::min(gained, k.limit) / gained);
  }
  const float attack_target = static_curve_gain(k, attack_level);
  if (p.gain > attack_target) {
    p.gain *= attack_factor(t.attack, (64.0f * p.gain) / attack_target);
    p.hold = 0.0f;
    p.inertia = 0.0f;
  } else if constexpr (has_release_branch(kGass)) {
    const float release_target = static_curve_gain(k, scale * std::max(1.0f, smooth_peak));
    if (release_target > p.gain) release_step<kDynamicRelease>(p, t, k, release_target, smooth_peak);
  }
  if constexpr (has_continuous_release(kGass)) {
    const float lifted = p.gain * t.continuous_factor;
    p.gain = lifted > 1.0f ? 1.0f : lifted;
  }
}

inline void advance_hold(PathState& p, const LoopConstants& k) { p.hold = std::min(1.0f, p.hold + k.hold_step); }

// Backward and forward follower over the raw peaks: the limiter's envelope,
// rising ahead of every peak, and the smoothed peak raised to at least the
// forward envelope.
inline void peak_envelope(const BandKernelPlanes& planes, int32_t count, float release) {
  const float* raw = planes.raw_peak_per_sample;
  float* limiter_envelope = planes.smoothed_raw_peak_per_sample_limiter;
  float* smooth = planes.smooth_peak_per_sample;
  float z = 0.0f;
  for (int32_t i = count - 1; i >= 0; --i) {
    const float r = raw[i];
    z = std::max(r, z - release * std::max(0.0f, z - r));
    limiter_envelope[i] = z;
    smooth[i] = std::max(smooth[i], r);
  }
  for (int32_t i = 0; i < count; ++i) {
    const float r = raw[i];
    z = std::max(r, z - release * std::max(0.0f, z - r));
    smooth[i] = std::max(smooth[i], z);
  }
}

// What the fast path needs beyond its tables.
struct FastPathInputs {
  float entry_main_gain;  // main gain at entry, fixed for the call
  float burst_reference;  // fast gain at the entry of the previous call
  float minimum_drop;
};

// One band's share of a joined call: everything its loops read and write.
struct LaneData {
  LoopConstants k;
  PathTables fast;
  PathTables main;
  FastPathInputs inputs;
  GainKernelChannel* ch;
  BandKernelPlanes planes;
  float fast_start;
  float main_start;
  float fast_attack_ratio;
  float output_gain;
  uint32_t draw;
};

// Four lanes of gain_step at once (lanes past the caller's count repeat
// lane 0). Both branches are computed for every lane and the results picked
// by mask, each lane with the operations and rounding of the scalar step;
// the table reads stay per lane. std::min(a, b) is b < a ? b : a, which is
// minps(b, a); std::max likewise.
struct VectorPath {
  __m128 gain, hold, inertia;
  __m128 feedback, feedback_rest, knee_low, knee_high, above_knee_scale, knee_scale, gate_scale, inertia_share;
  __m128 limit, dynamic_release_speed, dynamic_release_floor, hold_step, release_share, continuous_factor;
  __m128 static_floor;  // the static curve below the knee
  const float* static_table[4];
  const float* knee_table[4];
  const float* attack[4];
  const float* release[4];

  [[gnu::always_inline]] static __m128 interpolate_static(const float* const* tables, __m128 position) {
    position = _mm_and_ps(_mm_cmpge_ps(position, _mm_setzero_ps()), position);
    position = _mm_min_ps(_mm_set1_ps(129.0f), position);
    __m128i index = _mm_cvttps_epi32(position);
    const __m128i top = _mm_set1_epi32(128);
    index = _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(index, top), index),
                         _mm_andnot_si128(_mm_cmplt_epi32(index, top), top));
    const __m128 fraction = _mm_sub_ps(position, _mm_cvtepi32_ps(index));
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const __m128 low = _mm_setr_ps(tables[0][at[0]], tables[1][at[1]], tables[2][at[2]], tables[3][at[3]]);
    const __m128 high =
        _mm_setr_ps(tables[0][at[0] + 1], tables[1][at[1] + 1], tables[2][at[2] + 1], tables[3][at[3] + 1]);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), fraction), low), _mm_mul_ps(fraction, high));
  }

  [[gnu::always_inline]] static __m128 select(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
  }

  [[gnu::always_inline]] __m128 static_curve(__m128 level) const {
    const __m128 above = _mm_cmpge_ps(level, knee_high);
    const __m128 below = _mm_cmple_ps(level, knee_low);
    const __m128 position = select(above, _mm_div_ps(above_knee_scale, level),
                                   _mm_mul_ps(_mm_mul_ps(level, _mm_set1_ps(128.0f)), knee_scale));
    const int32_t above_bits = _mm_movemask_ps(above);
    const float* tables[4];
    for (int32_t j = 0; j < 4; ++j) tables[j] = ((above_bits >> j) & 1) != 0 ? static_table[j] : knee_table[j];
    const __m128 value = interpolate_static(tables, position);
    return select(below, static_floor, value);
  }

  [[gnu::always_inline]] static __m128 curve(const float* const* tables, __m128 position) {
    const __m128 inside =
        _mm_and_ps(_mm_cmpge_ps(position, _mm_setzero_ps()), _mm_cmplt_ps(position, _mm_set1_ps(638.0f)));
    const __m128i last = _mm_set1_epi32(638);
    const __m128i mask = _mm_castps_si128(inside);
    const __m128i index =
        _mm_or_si128(_mm_and_si128(mask, _mm_cvttps_epi32(position)), _mm_andnot_si128(mask, last));
    const __m128 fraction = _mm_sub_ps(position, _mm_cvtepi32_ps(index));
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    const __m128 low = _mm_setr_ps(tables[0][at[0]], tables[1][at[1]], tables[2][at[2]], tables[3][at[3]]);
    const __m128 high =
        _mm_setr_ps(tables[0][at[0] + 1], tables[1][at[1] + 1], tables[2][at[2] + 1], tables[3][at[3] + 1]);
    return _mm_add_ps(low, _mm_mul_ps(fraction, _mm_sub_ps(high, low)));
  }

  template <FeedbackMode kFeedback, GassMode kGass, bool kDynamicRelease, bool kLimitBeforeCompress>
  [[gnu::always_inline]] void step(__m128 raw_peak, __m128 smooth_peak) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 sixty_four = _mm_set1_ps(64.0f);
    __m128 scale = one;
    if constexpr (kFeedback == FeedbackMode::on) {
      scale = gain;
    } else if constexpr (kFeedback == FeedbackMode::partial) {
      scale = _mm_add_ps(_mm_mul_ps(feedback, gain), feedback_rest);
    }
    const __m128 raw_level = _mm_max_ps(raw_peak, one);
    __m128 attack_level = _mm_mul_ps(scale, raw_level);
    if constexpr (kLimitBeforeCompress) {
      const __m128 gained = _mm_mul_ps(gain, raw_level);
      attack_level = _mm_mul_ps(attack_level, _mm_div_ps(_mm_min_ps(limit, gained), gained));
    }
    const __m128 attack_target = static_curve(attack_level);
    const __m128 attacking = _mm_cmpgt_ps(gain, attack_target);
    const __m128 attack_position = _mm_div_ps(_mm_mul_ps(sixty_four, gain), attack_target);
    __m128 factor = curve(attack, attack_position);
    factor = select(_mm_cmple_ps(factor, zero), _mm_set1_ps(kAttackFactorFloor), factor);
    const __m128 attacked = _mm_mul_ps(gain, factor);
    __m128 next_gain = attacked;
    __m128 next_inertia = zero;
    if constexpr (has_release_branch(kGass)) {
      const __m128 release_target = static_curve(_mm_mul_ps(scale, _mm_max_ps(smooth_peak, one)));
      const __m128 releasing = _mm_andnot_ps(attacking, _mm_cmpgt_ps(release_target, gain));
      __m128 position;
      if constexpr (kDynamicRelease) {
        const __m128 goal = _mm_div_ps(
            one, _mm_add_ps(_mm_mul_ps(_mm_div_ps(one, release_target), _mm_sub_ps(one, dynamic_release_floor)),
                            dynamic_release_floor));
        position = _mm_div_ps(_mm_mul_ps(sixty_four, goal), gain);
      } else {
        position = _mm_div_ps(_mm_mul_ps(sixty_four, release_target), gain);
      }
      const __m128 gate = _mm_min_ps(_mm_mul_ps(smooth_peak, gate_scale), one);
      const __m128 shaped = _mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(inertia, inertia_share)), curve(release, position));
      __m128 increment;
      if constexpr (kDynamicRelease) {
        increment = _mm_add_ps(
            _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_mul_ps(gate, gate), shaped), release_share), dynamic_release_speed),
            release_share);
      } else {
        increment = _mm_mul_ps(shaped, _mm_mul_ps(gate, gate));
      }
      const __m128 rise = _mm_mul_ps(hold, increment);
      const __m128 raised = _mm_mul_ps(gain, _mm_add_ps(one, rise));
      const __m128 released = select(_mm_cmplt_ps(raised, release_target), raised, release_target);
      next_gain = select(attacking, attacked, select(releasing, released, gain));
      next_inertia = select(attacking, zero, select(releasing, _mm_add_ps(inertia, rise), inertia));
    } else {
      next_gain = select(attacking, attacked, gain);
      next_inertia = select(attacking, zero, inertia);
    }
    hold = _mm_andnot_ps(attacking, hold);
    inertia = next_inertia;
    gain = next_gain;
    if constexpr (has_continuous_release(kGass)) {
      const __m128 lifted = _mm_mul_ps(gain, continuous_factor);
      gain = select(_mm_cmpgt_ps(lifted, one), one, lifted);
    }
  }

  [[gnu::always_inline]] void advance_hold() { hold = _mm_min_ps(_mm_add_ps(hold, hold_step), _mm_set1_ps(1.0f)); }
};

// The vector path of up to four lanes (lanes past `count` repeat lane 0).
inline VectorPath vector_path(const LaneData* lanes, int32_t count, bool fast, const PathState* states) {
  alignas(16) float v[17][4];
  VectorPath w;
  for (int32_t j = 0; j < 4; ++j) {
    const int32_t src = j < count ? j : 0;
    const LaneData& l = lanes[src];
    const PathTables& t = fast ? l.fast : l.main;
    const float values[17] = {states[src].gain,     states[src].hold,     states[src].inertia,
                              l.k.feedback,         l.k.feedback_rest,    l.k.knee_low,
                              l.k.knee_high,        l.k.above_knee_scale, l.k.knee_scale,
                              l.k.gate_scale,       l.k.inertia,          l.k.limit,
                              l.k.dynamic_release_speed, l.k.dynamic_release_floor, l.k.hold_step,
                              t.release_step,       t.continuous_factor};
    for (int32_t m = 0; m < 17; ++m) v[m][j] = values[m];
    w.static_table[j] = l.k.static_gain_table;
    w.knee_table[j] = l.k.knee_gain_table;
    w.attack[j] = t.attack;
    w.release[j] = t.release;
  }
  __m128* fields[17] = {&w.gain,          &w.hold,           &w.inertia,         &w.feedback,    &w.feedback_rest,
                        &w.knee_low,      &w.knee_high,      &w.above_knee_scale, &w.knee_scale, &w.gate_scale,
                        &w.inertia_share, &w.limit,          &w.dynamic_release_speed, &w.dynamic_release_floor,
                        &w.hold_step,     &w.release_share,  &w.continuous_factor};
  for (int32_t m = 0; m < 17; ++m) *fields[m] = _mm_load_ps(v[m]);
  w.static_floor = _mm_setr_ps(w.static_table[0][128], w.static_table[1][128], w.static_table[2][128],
                               w.static_table[3][128]);
  return w;
}

// The path state of each lane back from the vector path.
inline void store_path(const VectorPath& w, PathState* states, int32_t count) {
  alignas(16) float gain[4], hold[4], inertia[4];
  _mm_store_ps(gain, w.gain);
  _mm_store_ps(hold, w.hold);
  _mm_store_ps(inertia, w.inertia);
  for (int32_t j = 0; j < count; ++j) states[j] = PathState{gain[j], hold[j], inertia[j]};
}

[[gnu::always_inline]] inline __m128 lanes_at(const float* const* planes, int32_t i) {
  return _mm_setr_ps(planes[0][i], planes[1][i], planes[2][i], planes[3][i]);
}

// The raw and smooth peak planes of four lanes (lanes past `count` repeat
// lane 0).
struct PeakLanes {
  const float* raw[4];
  const float* smooth[4];
};

inline PeakLanes peak_lanes(const LaneData* lanes, int32_t count) {
  PeakLanes p;
  for (int32_t j = 0; j < 4; ++j) {
    p.raw[j] = lanes[j < count ? j : 0].planes.raw_peak_per_sample;
    p.smooth[j] = lanes[j < count ? j : 0].planes.smooth_peak_per_sample;
  }
  return p;
}

// The burst weight of four lanes at once: the lanes' gains in, the held
// weight updated, the weight to store out. Lane for lane the scalar steps:
// drop = reference / (g x minimum drop) - 1, burst = 0 below 0, else at most
// 1/2, engage = max(0, min(entry / g - 1, max(2 burst, engage))).
struct BurstLanes {
  __m128 reference;
  __m128 minimum_drop;
  __m128 entry;
  __m128 engage;

  [[gnu::always_inline]] __m128 step(__m128 g) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 drop = _mm_sub_ps(_mm_div_ps(reference, _mm_mul_ps(g, minimum_drop)), one);
    // std::min(a, b) is b < a ? b : a, which is minps(b, a); std::max likewise.
    const __m128 burst = _mm_andnot_ps(_mm_cmplt_ps(drop, zero), _mm_min_ps(drop, _mm_set1_ps(0.5f)));
    const __m128 held = _mm_max_ps(engage, _mm_mul_ps(_mm_set1_ps(2.0f), burst));
    engage = _mm_max_ps(_mm_min_ps(held, _mm_sub_ps(_mm_div_ps(entry, g), one)), zero);
    return _mm_mul_ps(_mm_max_ps(_mm_sub_ps(engage, _mm_set1_ps(0.1f)), zero), _mm_set1_ps(1.1111112f));
  }
};

// The fast path over the whole block for `used` bands side by side: each
// lane's gain into gain_track, its burst weight into engage_track; state
// committed at the split. With two or more lanes the gain steps and burst
// weights run in vector lanes (lanes past `used` repeat lane 0 and are not
// stored).
template <FeedbackMode kFeedback, GassMode kGass, bool kDynamicRelease, int32_t kLanes>
void fast_loop(const LaneData* lanes, int32_t used, int32_t split, int32_t count) {
  PathState p[kLanes] = {};
  alignas(16) float engage[4];
  alignas(16) float reference[4];
  alignas(16) float minimum_drop[4];
  alignas(16) float entry[4];
  for (int32_t j = 0; j < 4; ++j) {
    const LaneData& l = lanes[j < used ? j : 0];
    engage[j] = l.ch->state.fast_engage;
    reference[j] = l.inputs.burst_reference;
    minimum_drop[j] = l.inputs.minimum_drop;
    entry[j] = l.inputs.entry_main_gain;
  }
  for (int32_t j = 0; j < used; ++j) {
    const GainKernelChannelState& s = lanes[j].ch->state;
    p[j] = PathState{lanes[j].fast_start, s.fast_hold, s.fast_inertia};
  }
  BurstLanes burst{_mm_load_ps(reference), _mm_load_ps(minimum_drop), _mm_load_ps(entry), _mm_load_ps(engage)};
  const PeakLanes peaks = peak_lanes(lanes, used);
  VectorPath w = vector_path(lanes, used, true, p);
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      if constexpr (kLanes == 1) {
        const LaneData& l = lanes[0];
        gain_step<kFeedback, kGass, kDynamicRelease, false>(p[0], l.fast, l.k, l.planes.raw_peak_per_sample[i],
                                                            l.planes.smooth_peak_per_sample[i]);
        const float g = p[0].gain;
        const float drop = l.inputs.burst_reference / (g * l.inputs.minimum_drop) - 1.0f;
        const float b = drop < 0.0f ? 0.0f : std::min(0.5f, drop);
        const float held = std::max(2.0f * b, engage[0]);
        engage[0] = std::max(0.0f, std::min(l.inputs.entry_main_gain / g - 1.0f, held));
        l.ch->gain_track[static_cast<size_t>(i)] = g;
        l.ch->engage_track[static_cast<size_t>(i)] = std::max(0.0f, engage[0] - 0.1f) * 1.1111112f;
        advance_hold(p[0], l.k);
      } else {
        w.step<kFeedback, kGass, kDynamicRelease, false>(lanes_at(peaks.raw, i), lanes_at(peaks.smooth, i));
        alignas(16) float g[4];
        _mm_store_ps(g, w.gain);
        alignas(16) float weights[4];
        _mm_store_ps(weights, burst.step(w.gain));
        w.advance_hold();
#pragma GCC unroll 4
        for (int32_t j = 0; j < used; ++j) {
          lanes[j].ch->gain_track[static_cast<size_t>(i)] = g[j];
          lanes[j].ch->engage_track[static_cast<size_t>(i)] = weights[j];
        }
      }
    }
  };
  run(0, split);
  if constexpr (kLanes > 1) {
    _mm_store_ps(engage, burst.engage);
    store_path(w, p, used);
  }
  for (int32_t j = 0; j < used; ++j) {
    GainKernelChannelState& s = lanes[j].ch->state;
    s.fast_gain = p[j].gain;
    s.fast_hold = p[j].hold;
    s.fast_engage = engage[j];
    s.fast_inertia = p[j].inertia;
  }
  run(split, count);
}

// Spread the burst weights backward so that the blend starts before a burst.
// The last overlap/100 entries are left out of the spread.
inline void engage_hold(float* weights, int32_t count, int32_t overlap) {
  const int32_t end = count - overlap / 100;
  for (int32_t j = end - 2; j >= 0; --j) weights[j] = std::max(weights[j], 0.9996f * weights[j + 1]);
}

// Where the main loop leaves each sample's gain.
enum class MainOutput {
  combined_to_engage_track,  // look-ahead: the limiter runs after the loop
  limited_to_gain_track,     // look-ahead of 0 samples: limiter in the loop
  limited_to_audio,          // no look-ahead: limiter in the loop, gain applied at once
};

template <FeedbackMode kFeedback, GassMode kGass, bool kFastAttack, bool kDynamicRelease, bool kLimitBeforeCompress,
          MainOutput kOutput, int32_t kLanes>
void main_loop(const LaneData* lanes, int32_t used, int32_t split, int32_t count) {
  PathState p[kLanes] = {};
  float limiter[kLanes];
  float limiter_minimum[kLanes];
  float combined[kLanes];
  for (int32_t j = 0; j < used; ++j) {
    const GainKernelChannelState& s = lanes[j].ch->state;
    p[j] = PathState{lanes[j].main_start, s.main_hold, s.main_inertia};
    limiter[j] = s.limiter_gain;
    limiter_minimum[j] = s.limiter_gain_min;
    combined[j] = 1.0f;
  }
  // After the lane's gain step: the fast-attack blend and the limiter.
  const auto finish_sample = [&](int32_t j, int32_t i, float a) {
    const LaneData& l = lanes[j];
    const LoopConstants& k = l.k;
    const float smooth = l.planes.smooth_peak_per_sample[i];
    float* gain_track = l.ch->gain_track.data();
    float* engage_track = l.ch->engage_track.data();
    float c = a;
        if constexpr (kFastAttack) {
          // Pulled toward the scaled fast gain by the burst weight, never above the main gain.
          c = std::min(a, a + engage_track[i] * (l.fast_attack_ratio * gain_track[i] - a));
        }
    combined[j] = c;
    if constexpr (kOutput == MainOutput::combined_to_engage_track) {
      engage_track[i] = c;
    } else {
      float m = std::min(1.0f, limiter[j] * k.limiter_release_factor);
      m = std::min(m, k.limit / std::max(1.0f, l.planes.smoothed_raw_peak_per_sample_limiter[i] * c));
      m = std::max(m, k.limit / std::max(k.limit, smooth * c));
      limiter[j] = m;
      limiter_minimum[j] = std::min(limiter_minimum[j], m);
      if constexpr (kOutput == MainOutput::limited_to_gain_track) {
        gain_track[i] = m * c;
      } else {
        float* audio = l.planes.audio;
        audio[i] = audio[i] * ((m * l.output_gain) * c);
      }
    }
  };
  const PeakLanes peaks = peak_lanes(lanes, used);
  VectorPath w = vector_path(lanes, used, false, p);
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      if constexpr (kLanes == 1) {
        const LaneData& l = lanes[0];
        gain_step<kFeedback, kGass, kDynamicRelease, kLimitBeforeCompress>(
            p[0], l.main, l.k, l.planes.raw_peak_per_sample[i], l.planes.smooth_peak_per_sample[i]);
        finish_sample(0, i, p[0].gain);
        advance_hold(p[0], l.k);
      } else {
        w.step<kFeedback, kGass, kDynamicRelease, kLimitBeforeCompress>(lanes_at(peaks.raw, i), lanes_at(peaks.smooth, i));
        alignas(16) float a[4];
        _mm_store_ps(a, w.gain);
#pragma GCC unroll 4
        for (int32_t j = 0; j < used; ++j) finish_sample(j, i, a[j]);
        w.advance_hold();
      }
    }
  };
  run(0, split);
  if constexpr (kLanes > 1) store_path(w, p, used);
  for (int32_t j = 0; j < used; ++j) {
    GainKernelChannel& ch = *lanes[j].ch;
    GainKernelChannelState& s = ch.state;
    s.main_gain = p[j].gain;
    s.split_main_gain = p[j].gain;
    s.split_gain = split > 0 ? combined[j] : 1.0f;
    s.main_hold = p[j].hold;
    s.limiter_gain = limiter[j];
    s.main_inertia = p[j].inertia;
    ch.gain_histogram[gain_histogram_bin(p[j].gain, lanes[j].draw)] += 1;
    ch.gain_histogram_total += 1;
  }
  run(split, count);
  for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain_min = limiter_minimum[j];
}

// Look-ahead limiter over the combined gains in engage_track: each sample
// takes the lower of its gain and the gain look_ahead samples later, and the
// limiter holds both envelopes at the limit. `sink`(i, limiter, windowed) uses
// the result; it may overwrite engage_track[i].
template <class Sink>
void look_ahead_limit(const LoopConstants& k, GainKernelChannel& ch, const BandKernelPlanes& planes,
                      int32_t look_ahead, int32_t split, int32_t count, Sink sink) {
  GainKernelChannelState& s = ch.state;
  const float* combined = ch.engage_track.data();
  const float* limiter_envelope = planes.smoothed_raw_peak_per_sample_limiter;
  const float* smooth = planes.smooth_peak_per_sample;
  float limiter = s.limiter_gain;
  float limiter_minimum = s.limiter_gain_min;
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const int32_t ahead = std::min(i + look_ahead, count - 1);
      const float windowed = std::min(combined[i], combined[ahead]);
      limiter = std::min(1.0f, limiter * k.limiter_release_factor);
      limiter = std::min(limiter, k.limit / std::max(1.0f, windowed * limiter_envelope[i]));
      limiter = std::max(limiter, k.limit / std::max(k.limit, windowed * smooth[i]));
      limiter_minimum = std::min(limiter_minimum, limiter);
      sink(i, limiter, windowed);
    }
  };
  run(0, split);
  s.limiter_gain = limiter;
  run(split, count);
  s.limiter_gain_min = limiter_minimum;
}

// The band processor's look-ahead output limiter: limits, slope-limits when
// slope_mode asks for it, and applies the gains with output_gain.
inline void apply_gain_floor(const LoopConstants& k, GainKernelChannel& ch, const BandKernelPlanes& planes,
                             float output_gain, int32_t look_ahead, bool slope_mode, int32_t split,
                             int32_t count) {
  float* audio = planes.audio;
  float* limited = ch.engage_track.data();
  if (slope_mode) {
    look_ahead_limit(k, ch, planes, look_ahead, split, count,
                     [limited](int32_t i, float limiter, float windowed) { limited[i] = limiter * windowed; });
    slope_limit_apply(limited, audio, output_gain, count);
  } else {
    look_ahead_limit(k, ch, planes, look_ahead, split, count,
                     [audio, output_gain](int32_t i, float limiter, float windowed) {
                       audio[i] = audio[i] * ((output_gain * limiter) * windowed);
                     });
  }
}

// After the main loop of a look-ahead member: the final gains reach the band
// signal or stay in gain_track for the caller.
inline void finish(const LoopConstants& k, GainKernelChannel& ch, const BandKernelPlanes& planes, float output_gain,
                   int32_t look_ahead, bool slope_mode, bool gains_only, int32_t split, int32_t count) {
  float* gain_track = ch.gain_track.data();
  if (gains_only) {
    if (look_ahead > 0) {
      look_ahead_limit(k, ch, planes, look_ahead, split, count,
                       [gain_track](int32_t i, float limiter, float windowed) { gain_track[i] = limiter * windowed; });
    } else if (slope_mode) {
      slope_limit_in_place(gain_track, count);
    }
    return;
  }
  if (look_ahead > 0) {
    apply_gain_floor(k, ch, planes, output_gain, look_ahead, slope_mode, split, count);
  } else if (slope_mode) {
    slope_limit_apply(gain_track, planes.audio, output_gain, count);
  } else {
    float* audio = planes.audio;
    for (int32_t i = 0; i < count; ++i) audio[i] = (output_gain * gain_track[i]) * audio[i];
  }
}

// Where the look-ahead limiter of joined lanes leaves each sample's gain.
enum class LimitedOutput {
  gains,     // limiter x windowed into gain_track
  combined,  // limiter x windowed over the combined gain in engage_track
  audio,     // the band signal times (output gain x limiter) x windowed
};

// look_ahead_limit of `used` lanes side by side (lanes past `used` repeat
// lane 0 and write nothing): the limiter waits on the sample before, four
// lanes in vector lanes do not. Each lane has the operations and rounding of
// its own call. std::min(a, b) is minps(b, a) and std::max(a, b) maxps(b, a).
template <LimitedOutput kOutput>
void look_ahead_limit_lanes(const LaneData* lanes, const int32_t* look_ahead, int32_t used, int32_t split,
                            int32_t count) {
  const float* combined[4];
  const float* limiter_envelope[4];
  const float* smooth[4];
  float* target[4];
  int32_t ahead_of[4];
  alignas(16) float values[5][4];
  for (int32_t j = 0; j < 4; ++j) {
    const int32_t src = j < used ? j : 0;
    const LaneData& l = lanes[src];
    GainKernelChannel& ch = *l.ch;
    combined[j] = ch.engage_track.data();
    limiter_envelope[j] = l.planes.smoothed_raw_peak_per_sample_limiter;
    smooth[j] = l.planes.smooth_peak_per_sample;
    if constexpr (kOutput == LimitedOutput::gains) {
      target[j] = ch.gain_track.data();
    } else if constexpr (kOutput == LimitedOutput::combined) {
      target[j] = ch.engage_track.data();
    } else {
      target[j] = l.planes.audio;
    }
    ahead_of[j] = look_ahead[src];
    values[0][j] = ch.state.limiter_gain;
    values[1][j] = ch.state.limiter_gain_min;
    values[2][j] = l.k.limiter_release_factor;
    values[3][j] = l.k.limit;
    values[4][j] = l.output_gain;
  }
  __m128 limiter = _mm_load_ps(values[0]);
  __m128 limiter_minimum = _mm_load_ps(values[1]);
  const __m128 release_factor = _mm_load_ps(values[2]);
  const __m128 limit = _mm_load_ps(values[3]);
  const __m128 output_gain = _mm_load_ps(values[4]);
  const __m128 one = _mm_set1_ps(1.0f);
  const int32_t last = count - 1;
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const __m128 now = lanes_at(combined, i);
      const __m128 later =
          _mm_setr_ps(combined[0][std::min(i + ahead_of[0], last)], combined[1][std::min(i + ahead_of[1], last)],
                      combined[2][std::min(i + ahead_of[2], last)], combined[3][std::min(i + ahead_of[3], last)]);
      const __m128 windowed = _mm_min_ps(later, now);
      limiter = _mm_min_ps(_mm_mul_ps(limiter, release_factor), one);
      limiter = _mm_min_ps(_mm_div_ps(limit, _mm_max_ps(_mm_mul_ps(windowed, lanes_at(limiter_envelope, i)), one)),
                           limiter);
      limiter =
          _mm_max_ps(_mm_div_ps(limit, _mm_max_ps(_mm_mul_ps(windowed, lanes_at(smooth, i)), limit)), limiter);
      limiter_minimum = _mm_min_ps(limiter, limiter_minimum);
      __m128 out;
      if constexpr (kOutput == LimitedOutput::audio) {
        out = _mm_mul_ps(lanes_at(target, i), _mm_mul_ps(_mm_mul_ps(output_gain, limiter), windowed));
      } else {
        out = _mm_mul_ps(limiter, windowed);
      }
      alignas(16) float lane[4];
      _mm_store_ps(lane, out);
#pragma GCC unroll 4
      for (int32_t j = 0; j < used; ++j) target[j][i] = lane[j];
    }
  };
  run(0, split);
  _mm_store_ps(values[0], limiter);
  for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain = values[0][j];
  run(split, count);
  _mm_store_ps(values[1], limiter_minimum);
  for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain_min = values[1][j];
}

// finish() of joined lanes that agree on what it does (gains only or not,
// slope mode, look-ahead or not), their limiters and slope passes side by
// side; false, doing nothing, when they do not agree.
inline bool finish_lanes(const LaneData* lanes, const BandKernelCall* calls, int32_t used, int32_t split,
                         int32_t count) {
  const BandKernelCoefficients& c0 = calls[0].coefficients;
  const bool gains_only = calls[0].gains_only;
  int32_t look_ahead[4] = {};
  for (int32_t j = 0; j < used; ++j) {
    const BandKernelCoefficients& c = calls[j].coefficients;
    if (calls[j].gains_only != gains_only || c.slope_mode != c0.slope_mode ||
        (c.look_ahead_samples > 0) != (c0.look_ahead_samples > 0)) {
      return false;
    }
    look_ahead[j] = c.look_ahead_samples;
  }
  float* gains[4];
  float* limited[4];
  float* audio[4];
  float output_gains[4];
  for (int32_t j = 0; j < used; ++j) {
    gains[j] = lanes[j].ch->gain_track.data();
    limited[j] = lanes[j].ch->engage_track.data();
    audio[j] = lanes[j].planes.audio;
    output_gains[j] = lanes[j].output_gain;
  }
  if (c0.look_ahead_samples > 0) {
    if (gains_only) {
      look_ahead_limit_lanes<LimitedOutput::gains>(lanes, look_ahead, used, split, count);
    } else if (c0.slope_mode) {
      look_ahead_limit_lanes<LimitedOutput::combined>(lanes, look_ahead, used, split, count);
      slope_limit_apply_lanes(limited, audio, output_gains, used, count);
    } else {
      look_ahead_limit_lanes<LimitedOutput::audio>(lanes, look_ahead, used, split, count);
    }
    return true;
  }
  if (!c0.slope_mode) return false;
  if (gains_only) {
    slope_limit_in_place_lanes(gains, used, count);
  } else {
    slope_limit_apply_lanes(gains, audio, output_gains, used, count);
  }
  return true;
}

inline LoopConstants loop_constants(const BandKernelCoefficients& c, const BandKernelShared& shared) {
  const BandKernelArguments& a = c.arguments;
  LoopConstants k;
  k.feedback = c.feedback;
  k.feedback_rest = 1.0f - c.feedback;
  k.knee_low = a.knee_low;
  k.knee_high = a.knee_high;
  k.above_knee_scale = 128.0f * a.threshold;
  k.knee_scale = 1.0f / a.knee_high;
  k.gate_scale = a.gate_scale;
  k.inertia = c.inertia;
  k.limit = c.limit;
  k.limiter_release_factor = c.limiter_release_factor;
  k.dynamic_release_speed = c.dynamic_release_speed;
  k.dynamic_release_floor = c.dynamic_release_floor;
  k.hold_step = a.hold_step;
  k.static_gain_table = shared.static_gain_table.data();
  k.knee_gain_table = shared.knee_gain_table.data();
  return k;
}

// Everything of one call before the loops: entry gains, envelopes, constants.
inline LaneData lane_data(const BandKernelCall& call) {
  const BandKernelCoefficients& c = call.coefficients;
  const BandKernelShared& shared = call.shared;
  GainKernelChannelState& s = call.channel.state;
  LaneData l;
  l.main_start = sanitized_gain(s.main_gain);
  l.fast_start = sanitized_gain(s.fast_gain);
  const float burst_reference = sanitized_gain(s.fast_gain_prev);
  s.fast_gain_prev = l.fast_start;
  if (!call.envelope_ready) peak_envelope(call.planes, c.block_length, c.envelope_release);
  l.k = loop_constants(c, shared);
  l.fast = PathTables{shared.fast_attack_table.values.data(), shared.fast_release_table.values.data(),
                      c.arguments.fast_release_step, 1.0f + c.fast_continuous_step};
  l.main = PathTables{shared.main_attack_table.values.data(), shared.main_release_table.values.data(),
                      c.arguments.main_release_step, 1.0f + c.main_continuous_step};
  l.inputs = FastPathInputs{l.main_start, burst_reference, c.loud_burst_minimum_drop};
  l.ch = &call.channel;
  l.planes = call.planes;
  l.fast_attack_ratio = c.fast_attack_ratio;
  l.output_gain = c.arguments.output_gain;
  l.draw = shared.histogram_draw[static_cast<size_t>(call.channel_index)];
  return l;
}

// `used` calls of one member whose blocks have the same length, overlap and
// look-ahead mode (see can_join_band_kernels): the loops run them side by
// side, each lane with its own values, so every lane's bits match a call of
// its own. kLanes is 1 (the plain loops) or 4 (vector lanes for 2 to 4
// calls; one build for all three counts keeps the kernel's build time down).
template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress, int32_t kLanes>
void band_gain_kernel_lanes(const BandKernelCall* calls, int32_t used) {
  LaneData lanes[kLanes];
  for (int32_t j = 0; j < used; ++j) lanes[j] = lane_data(calls[j]);
  const BandKernelCoefficients& c0 = calls[0].coefficients;
  const int32_t count = c0.block_length;
  const int32_t split = c0.block_length - c0.overlap_length;

  if constexpr (kFastAttack) {
    fast_loop<kFeedback, kGass, kDynamicRelease, kLanes>(lanes, used, split, count);
    for (int32_t j = 0; j < used; ++j) {
      engage_hold(lanes[j].ch->engage_track.data(), count, calls[j].coefficients.overlap_length);
    }
  }

  if constexpr (kLookAhead) {
    if (c0.look_ahead_samples > 0) {
      main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress,
                MainOutput::combined_to_engage_track, kLanes>(lanes, used, split, count);
    } else {
      main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress,
                MainOutput::limited_to_gain_track, kLanes>(lanes, used, split, count);
    }
    if constexpr (kLanes > 1) {
      if (finish_lanes(lanes, calls, used, split, count)) return;
    }
    for (int32_t j = 0; j < used; ++j) {
      const BandKernelCoefficients& c = calls[j].coefficients;
      finish(lanes[j].k, *lanes[j].ch, lanes[j].planes, lanes[j].output_gain, c.look_ahead_samples, c.slope_mode,
             calls[j].gains_only, split, count);
    }
  } else {
    main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress, MainOutput::limited_to_audio,
              kLanes>(lanes, used, split, count);
  }
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress>
void band_gain_kernel(const BandKernelCall& call) {
  band_gain_kernel_lanes<kFeedback, kGass, kLookAhead, kFastAttack, kDynamicRelease, kLimitBeforeCompress, 1>(&call, 1);
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress>
void band_gain_kernel_joined(const BandKernelCall* calls, int32_t count) {
  if (count >= 2 && count <= 4) {
    band_gain_kernel_lanes<kFeedback, kGass, kLookAhead, kFastAttack, kDynamicRelease, kLimitBeforeCompress, 4>(
        calls, count);
    return;
  }
  for (int32_t j = 0; j < count; ++j) {
    band_gain_kernel<kFeedback, kGass, kLookAhead, kFastAttack, kDynamicRelease, kLimitBeforeCompress>(calls[j]);
  }
}

// Member `kIndex` of a feedback class, in the order of KernelFlags::index().
// With full continuous release there is no release branch, so the two
// dynamic-release members are one computation.
template <FeedbackMode kFeedback, int32_t kIndex>
constexpr BandKernelMember member() {
  constexpr auto gass = static_cast<GassMode>(kIndex / 16);
  constexpr bool look_ahead = (kIndex / 8) % 2 != 0;
  constexpr bool fast_attack = (kIndex / 4) % 2 != 0;
  constexpr bool dynamic_release = (kIndex / 2) % 2 != 0 && has_release_branch(gass);
  constexpr bool limit_before_compress = kIndex % 2 != 0;
  return BandKernelMember{
      &band_gain_kernel<kFeedback, gass, look_ahead, fast_attack, dynamic_release, limit_before_compress>,
      &band_gain_kernel_joined<kFeedback, gass, look_ahead, fast_attack, dynamic_release, limit_before_compress>};
}

template <FeedbackMode kFeedback, int32_t... kIndex>
constexpr std::array<BandKernelMember, 48> members_of(std::integer_sequence<int32_t, kIndex...>) {
  return {member<kFeedback, kIndex>()...};
}

template <FeedbackMode kFeedback>
constexpr std::array<BandKernelMember, 48> members_of_class() {
  return members_of<kFeedback>(std::make_integer_sequence<int32_t, 48>{});
}

}  // namespace kalvora::gain_kernel_detail
