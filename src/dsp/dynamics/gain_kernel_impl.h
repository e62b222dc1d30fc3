#pragma once
// The general form of the gain kernel as one template over four of its six
// switches, the other two tested as the loops run (KernelSwitches). Included
// only by the three files that instantiate the members of one feedback class
// each.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "dsp/dynamics/band_kernel_records.h"
#include "dsp/dynamics/gain_curves.h"
#include "dsp/dynamics/gain_kernel.h"
#include "dsp/dynamics/kernel_lanes.h"
#include "dsp/dynamics/lane_interleave.h"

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

// The two switches the loops test as they run: each adds a few operations to
// a step of a recurrence that waits on its divisions, so a test of the
// call's value costs a few instructions a step and no measurable time, and
// one instantiation serves both settings of each. The fast path never limits
// before compressing.
struct KernelSwitches {
  bool dynamic_release;
  bool limit_before_compress;
  KernelSwitches fast_path() const { return KernelSwitches{dynamic_release, false}; }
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
[[gnu::always_inline]] inline void release_step(PathState& p, const PathTables& t, const LoopConstants& k,
                                                float release_target, float smooth_peak, bool dynamic_release) {
  float position;
  if (dynamic_release) {
    const float goal =
        1.0f / ((1.0f / release_target) * (1.0f - k.dynamic_release_floor) + k.dynamic_release_floor);
    position = (64.0f * goal) / p.gain;
  } else {
    position = (64.0f * release_target) / p.gain;
  }
  const float gate = std::min(1.0f, smooth_peak * k.gate_scale);
  const float shaped = (1.0f + p.inertia * k.inertia) * gain_curve_value(t.release, position);
  float increment;
  if (dynamic_release) {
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
template <FeedbackMode kFeedback, GassMode kGass>
[[gnu::always_inline]] inline void gain_step(PathState& p, const PathTables& t, const LoopConstants& k, float raw_peak,
                                             float smooth_peak, KernelSwitches switches) {
  const float scale = feedback_scale<kFeedback>(k, p.gain);
  const float raw_level = std::max(1.0f, raw_peak);
  float attack_level = scale * raw_level;
  if (switches.limit_before_compress) {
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
    if (release_target > p.gain) release_step(p, t, k, release_target, smooth_peak, switches.dynamic_release);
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

// The lanes of gain_step at once (lanes past the caller's count repeat
// lane 0). Both branches are computed for every lane and the results picked
// lane by lane; the table reads stay per lane.
template <class T>
struct VectorPath {
  static constexpr int32_t kWidth = kWidthOf<T>;
  using Ints = LaneInts<T>;
  T gain, hold, inertia;
  T feedback, feedback_rest, knee_low, knee_high, above_knee_scale, knee_scale, gate_scale, inertia_share;
  T limit, dynamic_release_speed, dynamic_release_floor, hold_step, release_share, continuous_factor;
  T static_floor;  // the static curve below the knee
  const float* static_table[kWidth];  // the knee curve follows each

  const float* attack[kWidth];
  const float* release[kWidth];

  // The static curve at `position` of each lane's table, which starts
  // `offset` floats after static_table (0: the static curve, one curve
  // length: the knee curve). The index is clamped and offset as a float,
  // where these whole numbers are exact: AVX has no eight-lane integer
  // minimum or sum, and lane-by-lane ones cost more than the table reads.
  [[gnu::always_inline]] T interpolate_static(T position, T offset) const {
    position = position >= T{} ? position : T{};
    position = lane_min(splat<T>(129.0f), position);
    T index = __builtin_convertvector(__builtin_convertvector(position, Ints), T);
    index = lane_min(index, splat<T>(128.0f));
    const T fraction = position - index;
    T low, high;
    gather_pairs(static_table, __builtin_convertvector(index + offset, Ints), low, high);
    return (splat<T>(1.0f) - fraction) * low + fraction * high;
  }

  [[gnu::always_inline]] T static_curve(T level) const {
    const Ints above = level >= knee_high;
    const Ints below = level <= knee_low;
    const T position = above ? above_knee_scale / level : (level * splat<T>(128.0f)) * knee_scale;
    const T knee_offset = splat<T>(static_cast<float>(kStaticCurveLength));
    const T value = interpolate_static(position, above ? T{} : knee_offset);
    return below ? static_floor : value;
  }

  // The index stops at 638 outside [0, 638), NaN included.
  [[gnu::always_inline]] static T curve(const float* const* tables, T position) {
    const Ints inside = (position >= T{}) & (position < splat<T>(638.0f));
    const Ints index = __builtin_convertvector(inside ? position : splat<T>(638.0f), Ints);
    const T fraction = position - __builtin_convertvector(index, T);
    T low, high;
    gather_pairs(tables, index, low, high);
    return low + fraction * (high - low);
  }

  template <FeedbackMode kFeedback, GassMode kGass>
  [[gnu::always_inline]] void step(T raw_peak, T smooth_peak, KernelSwitches switches) {
    const T one = splat<T>(1.0f);
    const T zero{};
    const T sixty_four = splat<T>(64.0f);
    T scale = one;
    if constexpr (kFeedback == FeedbackMode::on) {
      scale = gain;
    } else if constexpr (kFeedback == FeedbackMode::partial) {
      scale = feedback * gain + feedback_rest;
    }
    const T raw_level = lane_max(raw_peak, one);
    T attack_level = scale * raw_level;
    if (switches.limit_before_compress) {
      const T gained = gain * raw_level;
      attack_level = attack_level * (lane_min(limit, gained) / gained);
    }
    const T attack_target = static_curve(attack_level);
    const Ints attacking = gain > attack_target;
    const T attack_position = (sixty_four * gain) / attack_target;
    T factor = curve(attack, attack_position);
    factor = factor <= zero ? splat<T>(kAttackFactorFloor) : factor;
    const T attacked = gain * factor;
    T next_gain = attacked;
    T next_inertia = zero;
    if constexpr (has_release_branch(kGass)) {
      const T release_target = static_curve(scale * lane_max(smooth_peak, one));
      const Ints releasing = ~attacking & (release_target > gain);
      T position;
      if (switches.dynamic_release) {
        const T goal = one / ((one / release_target) * (one - dynamic_release_floor) + dynamic_release_floor);
        position = (sixty_four * goal) / gain;
      } else {
        position = (sixty_four * release_target) / gain;
      }
      const T gate = lane_min(smooth_peak * gate_scale, one);
      const T shaped = (one + inertia * inertia_share) * curve(release, position);
      T increment;
      if (switches.dynamic_release) {
        increment = ((gate * gate) * shaped - release_share) * dynamic_release_speed + release_share;
      } else {
        increment = shaped * (gate * gate);
      }
      const T rise = hold * increment;
      const T raised = gain * (one + rise);
      const T released = raised < release_target ? raised : release_target;
      next_gain = attacking ? attacked : (releasing ? released : gain);
      next_inertia = attacking ? zero : (releasing ? inertia + rise : inertia);
    } else {
      next_gain = attacking ? attacked : gain;
      next_inertia = attacking ? zero : inertia;
    }
    hold = attacking ? zero : hold;
    inertia = next_inertia;
    gain = next_gain;
    if constexpr (has_continuous_release(kGass)) {
      const T lifted = gain * continuous_factor;
      gain = lifted > one ? one : lifted;
    }
  }

  [[gnu::always_inline]] void advance_hold() { hold = lane_min(hold + hold_step, splat<T>(1.0f)); }
};

// The vector path of the lanes (lanes past `count` repeat lane 0).
template <class T>
[[gnu::always_inline]] inline VectorPath<T> vector_path(const LaneData* lanes, int32_t count, bool fast,
                                                        const PathState* states) {
  constexpr int32_t kWidth = kWidthOf<T>;
  float v[17][kWidth];
  VectorPath<T> w;
  float floor[kWidth];
  for (int32_t j = 0; j < kWidth; ++j) {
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
    w.attack[j] = t.attack;
    w.release[j] = t.release;
    floor[j] = l.k.static_gain_table[128];
  }
  T* fields[17] = {&w.gain,          &w.hold,           &w.inertia,         &w.feedback,    &w.feedback_rest,
                   &w.knee_low,      &w.knee_high,      &w.above_knee_scale, &w.knee_scale, &w.gate_scale,
                   &w.inertia_share, &w.limit,          &w.dynamic_release_speed, &w.dynamic_release_floor,
                   &w.hold_step,     &w.release_share,  &w.continuous_factor};
  for (int32_t m = 0; m < 17; ++m) *fields[m] = load_lanes<T>(v[m]);
  w.static_floor = load_lanes<T>(floor);
  return w;
}

// The path state of each lane back from the vector path.
template <class T>
[[gnu::always_inline]] inline void store_path(const VectorPath<T>& w, PathState* states, int32_t count) {
  constexpr int32_t kWidth = kWidthOf<T>;
  float gain[kWidth], hold[kWidth], inertia[kWidth];
  store_lanes(gain, w.gain);
  store_lanes(hold, w.hold);
  store_lanes(inertia, w.inertia);
  for (int32_t j = 0; j < count; ++j) states[j] = PathState{gain[j], hold[j], inertia[j]};
}

// The raw and smooth peak planes of the lanes (lanes past `count` repeat
// lane 0).
struct PeakLanes {
  const float* raw[kMostLanes];
  const float* smooth[kMostLanes];
};

inline PeakLanes peak_lanes(const LaneData* lanes, int32_t count) {
  PeakLanes p;
  for (int32_t j = 0; j < kMostLanes; ++j) {
    p.raw[j] = lanes[j < count ? j : 0].planes.raw_peak_per_sample;
    p.smooth[j] = lanes[j < count ? j : 0].planes.smooth_peak_per_sample;
  }
  return p;
}

// The burst weight of the lanes at once: the lanes' gains in, the held
// weight updated, the weight to store out. Lane for lane the scalar steps:
// drop = reference / (g x minimum drop) - 1, burst = 0 below 0, else at most
// 1/2, engage = max(0, min(entry / g - 1, max(2 burst, engage))).
template <class T>
struct BurstLanes {
  T reference;
  T minimum_drop;
  T entry;
  T engage;

  [[gnu::always_inline]] T step(T g) {
    const T zero{};
    const T one = splat<T>(1.0f);
    const T drop = reference / (g * minimum_drop) - one;
    const T burst = drop < zero ? zero : lane_min(drop, splat<T>(0.5f));
    const T held = lane_max(engage, splat<T>(2.0f) * burst);
    engage = lane_max(lane_min(held, entry / g - one), zero);
    return lane_max(engage - splat<T>(0.1f), zero) * splat<T>(1.1111112f);
  }
};

// The fast path over the whole block for one band: its gain into
// gain_track, its burst weight into engage_track; state committed at the
// split.
template <FeedbackMode kFeedback, GassMode kGass>
void fast_loop_one(const LaneData& l, int32_t split, int32_t count, KernelSwitches switches) {
  const GainKernelChannelState& start = l.ch->state;
  PathState p{l.fast_start, start.fast_hold, start.fast_inertia};
  float engage = start.fast_engage;
  const int32_t bounds[3] = {0, split, count};
  for (int32_t part = 0; part < 2; ++part) {
    for (int32_t i = bounds[part]; i < bounds[part + 1]; ++i) {
      gain_step<kFeedback, kGass>(p, l.fast, l.k, l.planes.raw_peak_per_sample[i], l.planes.smooth_peak_per_sample[i],
                                  switches.fast_path());
      const float g = p.gain;
      const float drop = l.inputs.burst_reference / (g * l.inputs.minimum_drop) - 1.0f;
      const float b = drop < 0.0f ? 0.0f : std::min(0.5f, drop);
      const float held = std::max(2.0f * b, engage);
      engage = std::max(0.0f, std::min(l.inputs.entry_main_gain / g - 1.0f, held));
      l.ch->gain_track[static_cast<size_t>(i)] = g;
      l.ch->engage_track[static_cast<size_t>(i)] = std::max(0.0f, engage - 0.1f) * 1.1111112f;
      advance_hold(p, l.k);
    }
    if (part == 0) {
      GainKernelChannelState& s = l.ch->state;
      s.fast_gain = p.gain;
      s.fast_hold = p.hold;
      s.fast_engage = engage;
      s.fast_inertia = p.inertia;
    }
  }
}

// fast_loop_one of `used` bands side by side, the gain steps and burst
// weights in vector lanes (lanes past `used` repeat lane 0 and are not
// stored).
template <class T, FeedbackMode kFeedback, GassMode kGass>
[[gnu::always_inline]] inline void fast_loop_lanes(const LaneData* lanes, int32_t used, int32_t split, int32_t count,
                                                   KernelSwitches switches) {
  constexpr int32_t kWidth = kWidthOf<T>;
  PathState p[kWidth] = {};
  float engage[kWidth];
  float reference[kWidth];
  float minimum_drop[kWidth];
  float entry[kWidth];
  for (int32_t j = 0; j < kWidth; ++j) {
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
  BurstLanes<T> burst{load_lanes<T>(reference), load_lanes<T>(minimum_drop), load_lanes<T>(entry),
                      load_lanes<T>(engage)};
  const PeakLanes peaks = peak_lanes(lanes, used);
  float* gain_tracks[kWidth];
  float* engage_tracks[kWidth];
  for (int32_t j = 0; j < kWidth; ++j) {
    gain_tracks[j] = lanes[j < used ? j : 0].ch->gain_track.data();
    engage_tracks[j] = lanes[j < used ? j : 0].ch->engage_track.data();
  }
  VectorPath<T> w = vector_path<T>(lanes, used, true, p);
  const int32_t bounds[3] = {0, split, count};
  for (int32_t part = 0; part < 2; ++part) {
    // The peaks interleaved a stretch at a time, the gains and weights
    // taken back to the tracks after.
    constexpr int32_t kStretch = 64;
    alignas(32) float raw[kStretch * kWidth];
    alignas(32) float smooth[kStretch * kWidth];
    alignas(32) float gains[kStretch * kWidth];
    alignas(32) float weights[kStretch * kWidth];
    for (int32_t first = bounds[part]; first < bounds[part + 1]; first += kStretch) {
      const int32_t end = std::min(bounds[part + 1], first + kStretch);
      interleave_planes<kWidth>(peaks.raw, first, end, raw);
      interleave_planes<kWidth>(peaks.smooth, first, end, smooth);
      for (int32_t k = 0; k < end - first; ++k) {
        w.template step<kFeedback, kGass>(load_lanes<T>(raw + kWidth * k), load_lanes<T>(smooth + kWidth * k),
                                          switches.fast_path());
        store_lanes(weights + kWidth * k, burst.step(w.gain));
        w.advance_hold();
        store_lanes(gains + kWidth * k, w.gain);
      }
      deinterleave_planes<kWidth>(gains, first, end, gain_tracks, used);
      deinterleave_planes<kWidth>(weights, first, end, engage_tracks, used);
    }
    if (part == 0) {
      store_lanes(engage, burst.engage);
      store_path(w, p, used);
      for (int32_t j = 0; j < used; ++j) {
        GainKernelChannelState& s = lanes[j].ch->state;
        s.fast_gain = p[j].gain;
        s.fast_hold = p[j].hold;
        s.fast_engage = engage[j];
        s.fast_inertia = p[j].inertia;
      }
    }
  }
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

// One lane's running values of the main loop beside its path.
struct MainLane {
  float limiter;
  float limiter_minimum;
  float combined;
};

// After the lane's gain step: the fast-attack blend and the limiter.
template <bool kFastAttack, MainOutput kOutput>
[[gnu::always_inline]] inline void finish_main_sample(const LaneData& l, MainLane& m, int32_t i, float a) {
  const LoopConstants& k = l.k;
  const float smooth = l.planes.smooth_peak_per_sample[i];
  float* gain_track = l.ch->gain_track.data();
  float* engage_track = l.ch->engage_track.data();
  float c = a;
  if constexpr (kFastAttack) {
    // Pulled toward the scaled fast gain by the burst weight, never above the main gain.
    c = std::min(a, a + engage_track[i] * (l.fast_attack_ratio * gain_track[i] - a));
  }
  m.combined = c;
  if constexpr (kOutput == MainOutput::combined_to_engage_track) {
    engage_track[i] = c;
  } else {
    float limited = std::min(1.0f, m.limiter * k.limiter_release_factor);
    limited = std::min(limited, k.limit / std::max(1.0f, l.planes.smoothed_raw_peak_per_sample_limiter[i] * c));
    limited = std::max(limited, k.limit / std::max(k.limit, smooth * c));
    m.limiter = limited;
    m.limiter_minimum = std::min(m.limiter_minimum, limited);
    if constexpr (kOutput == MainOutput::limited_to_gain_track) {
      gain_track[i] = limited * c;
    } else {
      float* audio = l.planes.audio;
      audio[i] = audio[i] * ((limited * l.output_gain) * c);
    }
  }
}

// The main path's state of each lane committed at the split.
inline void commit_main_lanes(const LaneData* lanes, const PathState* p, const MainLane* m, int32_t used,
                              int32_t split) {
  for (int32_t j = 0; j < used; ++j) {
    GainKernelChannel& ch = *lanes[j].ch;
    GainKernelChannelState& s = ch.state;
    s.main_gain = p[j].gain;
    s.split_main_gain = p[j].gain;
    s.split_gain = split > 0 ? m[j].combined : 1.0f;
    s.main_hold = p[j].hold;
    s.limiter_gain = m[j].limiter;
    s.main_inertia = p[j].inertia;
    ch.gain_histogram[gain_histogram_bin(p[j].gain, lanes[j].draw)] += 1;
    ch.gain_histogram_total += 1;
  }
}

// The main path of `used` bands (one band: the plain step; more: the gain
// steps in vector lanes of type T, lanes past `used` repeating lane 0), each
// lane's blend and limiter after its step.
template <class T, FeedbackMode kFeedback, GassMode kGass, bool kFastAttack, MainOutput kOutput>
[[gnu::always_inline]] inline void main_loop_lanes(const LaneData* lanes, int32_t used, int32_t split, int32_t count,
                                                   KernelSwitches switches) {
  constexpr int32_t kWidth = kWidthOf<T>;
  PathState p[kWidth] = {};
  MainLane m[kWidth];
  for (int32_t j = 0; j < used; ++j) {
    const GainKernelChannelState& s = lanes[j].ch->state;
    p[j] = PathState{lanes[j].main_start, s.main_hold, s.main_inertia};
    m[j] = MainLane{s.limiter_gain, s.limiter_gain_min, 1.0f};
  }
  const int32_t bounds[3] = {0, split, count};
  if constexpr (kWidth == 1) {
    const LaneData& l = lanes[0];
    for (int32_t part = 0; part < 2; ++part) {
      for (int32_t i = bounds[part]; i < bounds[part + 1]; ++i) {
        gain_step<kFeedback, kGass>(p[0], l.main, l.k, l.planes.raw_peak_per_sample[i],
                                    l.planes.smooth_peak_per_sample[i], switches);
        finish_main_sample<kFastAttack, kOutput>(l, m[0], i, p[0].gain);
        advance_hold(p[0], l.k);
      }
      if (part == 0) commit_main_lanes(lanes, p, m, 1, split);
    }
  } else if constexpr (kOutput == MainOutput::combined_to_engage_track) {
    // Only the gain steps, the fast-attack blend and a store a lane: the
    // planes are interleaved a stretch at a time and the combined gains taken
    // back to the engage tracks after, instead of scattered loads and stores
    // a sample. The blend is finish_main_sample's, lane by lane
    // (std::min(a, x) is x < a ? x : a).
    constexpr int32_t kStretch = 64;
    const PeakLanes peaks = peak_lanes(lanes, used);
    VectorPath<T> w = vector_path<T>(lanes, used, false, p);
    float* tracks[kWidth];
    const float* fast_gains[kWidth];
    float ratios[kWidth];
    for (int32_t j = 0; j < kWidth; ++j) {
      const LaneData& l = lanes[j < used ? j : 0];
      tracks[j] = l.ch->engage_track.data();
      fast_gains[j] = l.ch->gain_track.data();
      ratios[j] = l.fast_attack_ratio;
    }
    const T ratio = load_lanes<T>(ratios);
    alignas(32) float raw[kStretch * kWidth];
    alignas(32) float smooth[kStretch * kWidth];
    alignas(32) float fast[kStretch * kWidth];
    alignas(32) float combined[kStretch * kWidth];
    T c{};
    for (int32_t part = 0; part < 2; ++part) {
      for (int32_t first = bounds[part]; first < bounds[part + 1]; first += kStretch) {
        const int32_t end = std::min(bounds[part + 1], first + kStretch);
        interleave_planes<kWidth>(peaks.raw, first, end, raw);
        interleave_planes<kWidth>(peaks.smooth, first, end, smooth);
        if constexpr (kFastAttack) {
          interleave_planes<kWidth>(fast_gains, first, end, fast);
          interleave_planes<kWidth>(tracks, first, end, combined);
        }
        for (int32_t k = 0; k < end - first; ++k) {
          w.template step<kFeedback, kGass>(load_lanes<T>(raw + kWidth * k), load_lanes<T>(smooth + kWidth * k),
                                            switches);
          const T a = w.gain;
          c = a;
          if constexpr (kFastAttack) {
            const T weight = load_lanes<T>(combined + kWidth * k);
            c = lane_min(a + weight * (ratio * load_lanes<T>(fast + kWidth * k) - a), a);
          }
          store_lanes(combined + kWidth * k, c);
          w.advance_hold();
        }
        deinterleave_planes<kWidth>(combined, first, end, tracks, used);
      }
      if (part == 0) {
        // The commit reads the last combined gain before the split.
        if (bounds[1] > bounds[0]) {
          float last[kWidth];
          store_lanes(last, c);
          for (int32_t j = 0; j < used; ++j) m[j].combined = last[j];
        }
        store_path(w, p, used);
        commit_main_lanes(lanes, p, m, used, split);
      }
    }
  } else {
    const PeakLanes peaks = peak_lanes(lanes, used);
    VectorPath<T> w = vector_path<T>(lanes, used, false, p);
    for (int32_t part = 0; part < 2; ++part) {
      for (int32_t i = bounds[part]; i < bounds[part + 1]; ++i) {
        w.template step<kFeedback, kGass>(lanes_at<T>(peaks.raw, i), lanes_at<T>(peaks.smooth, i), switches);
        const T a = w.gain;
        for (int32_t j = 0; j < used; ++j) finish_main_sample<kFastAttack, kOutput>(lanes[j], m[j], i, a[j]);
        w.advance_hold();
      }
      if (part == 0) {
        store_path(w, p, used);
        commit_main_lanes(lanes, p, m, used, split);
      }
    }
  }
  for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain_min = m[j].limiter_minimum;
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

// combined[j][min(i + ahead[j], last)] of every lane.
template <class T, size_t... kLane>
[[gnu::always_inline]] inline T lanes_ahead(const float* const* combined, const int32_t* ahead, int32_t i,
                                            int32_t last, std::index_sequence<kLane...>) {
  return T{combined[kLane][std::min(i + ahead[kLane], last)]...};
}

// One sample of the look-ahead limiter in every lane: the gain now and the
// gain look_ahead samples later in, the sample's output out (for the audio,
// `band` times the gain; otherwise `band` is not read).
template <class T, LimitedOutput kOutput>
struct LimiterLanes {
  T limiter;
  T limiter_minimum;
  T release_factor;
  T limit;
  T output_gain;

  [[gnu::always_inline]] T step(T now, T later, T limiter_envelope, T smooth, T band) {
    const T one = splat<T>(1.0f);
    const T windowed = lane_min(later, now);
    limiter = lane_min(limiter * release_factor, one);
    limiter = lane_min(limit / lane_max(windowed * limiter_envelope, one), limiter);
    limiter = lane_max(limit / lane_max(windowed * smooth, limit), limiter);
    limiter_minimum = lane_min(limiter, limiter_minimum);
    if constexpr (kOutput == LimitedOutput::audio) {
      return band * ((output_gain * limiter) * windowed);
    } else {
      return limiter * windowed;
    }
  }
};

// look_ahead_limit of `used` lanes side by side in the lanes of T (lanes
// past `used` repeat lane 0 and write nothing): the limiter waits on the
// sample before, several lanes side by side do not. Each lane has the
// operations and rounding of its own call. Where no lane's later gain is
// held at the block's last, the planes are interleaved 64 samples at a time
// and the outputs taken back after, instead of scattered loads and stores a
// sample; all of a stretch is read before any of it is written, as the
// in-place steps read the later gains before writing over them.
template <class T, LimitedOutput kOutput>
[[gnu::always_inline]] inline void look_ahead_limit_lanes(const LaneData* lanes, const int32_t* look_ahead,
                                                          int32_t used, int32_t split, int32_t count) {
  constexpr int32_t kWidth = kWidthOf<T>;
  constexpr int32_t kStretch = 64;
  const float* combined[kWidth];
  const float* limiter_envelope[kWidth];
  const float* smooth[kWidth];
  float* target[kWidth];
  int32_t ahead_of[kWidth];
  float values[5][kWidth];
  int32_t most_ahead = 0;
  for (int32_t j = 0; j < kWidth; ++j) {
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
    most_ahead = std::max(most_ahead, ahead_of[j]);
    values[0][j] = ch.state.limiter_gain;
    values[1][j] = ch.state.limiter_gain_min;
    values[2][j] = l.k.limiter_release_factor;
    values[3][j] = l.k.limit;
    values[4][j] = l.output_gain;
  }
  LimiterLanes<T, kOutput> lim{load_lanes<T>(values[0]), load_lanes<T>(values[1]), load_lanes<T>(values[2]),
                               load_lanes<T>(values[3]), load_lanes<T>(values[4])};
  const int32_t last = count - 1;
  // Below this sample every lane's later gain is inside the block.
  const int32_t unheld_end = most_ahead > last ? 0 : last - most_ahead + 1;
  const int32_t bounds[3] = {0, split, count};
  alignas(32) float now[kStretch * kWidth];
  alignas(32) float later[kStretch * kWidth];
  alignas(32) float envelope[kStretch * kWidth];
  alignas(32) float smoothed[kStretch * kWidth];
  alignas(32) float out[kStretch * kWidth];
  for (int32_t part = 0; part < 2; ++part) {
    int32_t i = bounds[part];
    const int32_t stretched_end = std::min(bounds[part + 1], unheld_end);
    while (i < stretched_end) {
      const int32_t end = std::min(stretched_end, i + kStretch);
      const float* ahead[kWidth];
      for (int32_t j = 0; j < kWidth; ++j) ahead[j] = combined[j] + ahead_of[j];
      interleave_planes<kWidth>(combined, i, end, now);
      interleave_planes<kWidth>(ahead, i, end, later);
      interleave_planes<kWidth>(limiter_envelope, i, end, envelope);
      interleave_planes<kWidth>(smooth, i, end, smoothed);
      if constexpr (kOutput == LimitedOutput::audio) interleave_planes<kWidth>(target, i, end, out);
      for (int32_t k = 0; k < end - i; ++k) {
        const T band = kOutput == LimitedOutput::audio ? load_lanes<T>(out + kWidth * k) : T{};
        store_lanes(out + kWidth * k,
                    lim.step(load_lanes<T>(now + kWidth * k), load_lanes<T>(later + kWidth * k),
                             load_lanes<T>(envelope + kWidth * k), load_lanes<T>(smoothed + kWidth * k), band));
      }
      deinterleave_planes<kWidth>(out, i, end, target, used);
      i = end;
    }
    for (; i < bounds[part + 1]; ++i) {
      const T band = kOutput == LimitedOutput::audio ? lanes_at<T>(target, i) : T{};
      const T result = lim.step(lanes_at<T>(combined, i),
                                lanes_ahead<T>(combined, ahead_of, i, last, std::make_index_sequence<kWidth>{}),
                                lanes_at<T>(limiter_envelope, i), lanes_at<T>(smooth, i), band);
      for (int32_t j = 0; j < used; ++j) target[j][i] = result[j];
    }
    if (part == 0) {
      for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain = lim.limiter[j];
    }
  }
  for (int32_t j = 0; j < used; ++j) lanes[j].ch->state.limiter_gain_min = lim.limiter_minimum[j];
}

// The slope passes of `used` lanes in groups of four.
inline void slope_limit_apply_groups(float* const* gains, float* const* audio, const float* output_gains,
                                     int32_t used, int32_t count) {
  for (int32_t first = 0; first < used; first += 4) {
    slope_limit_apply_lanes(gains + first, audio + first, output_gains + first, std::min<int32_t>(4, used - first),
                            count);
  }
}

inline void slope_limit_in_place_groups(float* const* gains, int32_t used, int32_t count) {
  for (int32_t first = 0; first < used; first += 4) {
    slope_limit_in_place_lanes(gains + first, std::min<int32_t>(4, used - first), count);
  }
}

// finish() of joined lanes that agree on what it does (gains only or not,
// slope mode, look-ahead or not), their limiters and slope passes side by
// side; false, doing nothing, when they do not agree.
template <class T>
[[gnu::always_inline]] inline bool finish_lanes(const LaneData* lanes, const BandKernelCall* calls, int32_t used,
                                                int32_t split, int32_t count) {
  constexpr int32_t kWidth = kWidthOf<T>;
  const BandKernelCoefficients& c0 = calls[0].coefficients;
  const bool gains_only = calls[0].gains_only;
  int32_t look_ahead[kWidth] = {};
  for (int32_t j = 0; j < used; ++j) {
    const BandKernelCoefficients& c = calls[j].coefficients;
    if (calls[j].gains_only != gains_only || c.slope_mode != c0.slope_mode ||
        (c.look_ahead_samples > 0) != (c0.look_ahead_samples > 0)) {
      return false;
    }
    look_ahead[j] = c.look_ahead_samples;
  }
  float* gains[kWidth];
  float* limited[kWidth];
  float* audio[kWidth];
  float output_gains[kWidth];
  for (int32_t j = 0; j < used; ++j) {
    gains[j] = lanes[j].ch->gain_track.data();
    limited[j] = lanes[j].ch->engage_track.data();
    audio[j] = lanes[j].planes.audio;
    output_gains[j] = lanes[j].output_gain;
  }
  if (c0.look_ahead_samples > 0) {
    if (gains_only) {
      look_ahead_limit_lanes<T, LimitedOutput::gains>(lanes, look_ahead, used, split, count);
    } else if (c0.slope_mode) {
      look_ahead_limit_lanes<T, LimitedOutput::combined>(lanes, look_ahead, used, split, count);
      slope_limit_apply_groups(limited, audio, output_gains, used, count);
    } else {
      look_ahead_limit_lanes<T, LimitedOutput::audio>(lanes, look_ahead, used, split, count);
    }
    return true;
  }
  if (!c0.slope_mode) return false;
  if (gains_only) {
    slope_limit_in_place_groups(gains, used, count);
  } else {
    slope_limit_apply_groups(gains, audio, output_gains, used, count);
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
  k.static_gain_table = shared.static_gain_table();
  k.knee_gain_table = shared.knee_gain_table();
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

// finish() of every lane: lanes that agree on what it does run side by
// side, in the lanes of T when more than four (five lanes of eight cost less
// than four and one on its own) or else in groups of up to four; the others
// one by one.
template <class T>
[[gnu::always_inline]] inline void finish_all_lanes(const LaneData* lanes, const BandKernelCall* calls, int32_t used,
                                                    int32_t split, int32_t count) {
  if constexpr (kWidthOf<T> > 4) {
    if (used > 4 && finish_lanes<T>(lanes, calls, used, split, count)) return;
  }
  for (int32_t first = 0; first < used; first += 4) {
    const int32_t group = std::min<int32_t>(4, used - first);
    if (group > 1 && finish_lanes<Lanes4>(lanes + first, calls + first, group, split, count)) continue;
    for (int32_t j = first; j < first + group; ++j) {
      const BandKernelCoefficients& c = calls[j].coefficients;
      finish(lanes[j].k, *lanes[j].ch, lanes[j].planes, lanes[j].output_gain, c.look_ahead_samples, c.slope_mode,
             calls[j].gains_only, split, count);
    }
  }
}

// finish_all_lanes at each width, built once per file rather than inside
// every body: what it does depends on none of the members' switches.
using FinishLanesFn = void (*)(const LaneData* lanes, const BandKernelCall* calls, int32_t used, int32_t split,
                               int32_t count);

[[gnu::noinline]] inline void finish_lanes_four(const LaneData* lanes, const BandKernelCall* calls, int32_t used,
                                                int32_t split, int32_t count) {
  finish_all_lanes<Lanes4>(lanes, calls, used, split, count);
}

[[gnu::target("avx"), gnu::noinline]] inline void finish_lanes_four_avx(const LaneData* lanes,
                                                                        const BandKernelCall* calls, int32_t used,
                                                                        int32_t split, int32_t count) {
  finish_all_lanes<Lanes4>(lanes, calls, used, split, count);
}

[[gnu::target("avx"), gnu::noinline]] inline void finish_lanes_eight_avx(const LaneData* lanes,
                                                                         const BandKernelCall* calls, int32_t used,
                                                                         int32_t split, int32_t count) {
  finish_all_lanes<Lanes8>(lanes, calls, used, split, count);
}

// `used` calls of one member whose blocks have the same length, overlap and
// look-ahead mode (see can_join_band_kernels): the loops run them side by
// side, each lane with its own values, so every lane's bits match a call of
// its own. T is float (one call, the plain loops), four lanes (2 to 4
// calls) or eight (5 to 8 calls); `finish_lanes` is the finish of the lanes
// at T's width and the caller's build.
template <class T, FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::always_inline]] inline void band_gain_kernel_body(const BandKernelCall* calls, int32_t used,
                                                         KernelSwitches switches, FinishLanesFn finish_lanes) {
  constexpr int32_t kWidth = kWidthOf<T>;
  LaneData lanes[kWidth];
  for (int32_t j = 0; j < used; ++j) lanes[j] = lane_data(calls[j]);
  const BandKernelCoefficients& c0 = calls[0].coefficients;
  const int32_t count = c0.block_length;
  const int32_t split = c0.block_length - c0.overlap_length;

  if constexpr (kFastAttack) {
    if constexpr (kWidth == 1) {
      fast_loop_one<kFeedback, kGass>(lanes[0], split, count, switches);
    } else {
      fast_loop_lanes<T, kFeedback, kGass>(lanes, used, split, count, switches);
    }
    for (int32_t j = 0; j < used; ++j) {
      engage_hold(lanes[j].ch->engage_track.data(), count, calls[j].coefficients.overlap_length);
    }
  }

  if constexpr (kLookAhead) {
    if (c0.look_ahead_samples > 0) {
      main_loop_lanes<T, kFeedback, kGass, kFastAttack, MainOutput::combined_to_engage_track>(lanes, used, split,
                                                                                             count, switches);
    } else {
      main_loop_lanes<T, kFeedback, kGass, kFastAttack, MainOutput::limited_to_gain_track>(lanes, used, split, count,
                                                                                          switches);
    }
    if constexpr (kWidth == 1) {
      const BandKernelCoefficients& c = calls[0].coefficients;
      finish(lanes[0].k, *lanes[0].ch, lanes[0].planes, lanes[0].output_gain, c.look_ahead_samples, c.slope_mode,
             calls[0].gains_only, split, count);
    } else {
      finish_lanes(lanes, calls, used, split, count);
    }
  } else {
    main_loop_lanes<T, kFeedback, kGass, kFastAttack, MainOutput::limited_to_audio>(lanes, used, split, count,
                                                                                   switches);
  }
}

// The bodies at each width, one for every setting of the run-time switches;
// never inlined into the members, so that the members stay a call each.
template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::noinline]] void band_gain_kernel_one(const BandKernelCall& call, KernelSwitches switches) {
  band_gain_kernel_body<float, kFeedback, kGass, kLookAhead, kFastAttack>(&call, 1, switches, nullptr);
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::noinline]] void band_gain_kernel_four(const BandKernelCall* calls, int32_t count, KernelSwitches switches) {
  band_gain_kernel_body<Lanes4, kFeedback, kGass, kLookAhead, kFastAttack>(calls, count, switches,
                                                                           &finish_lanes_four);
}

// The same lanes built for AVX: four (the operations the same, in the
// three-operand forms) or eight.
template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::target("avx"), gnu::noinline]] void band_gain_kernel_four_avx(const BandKernelCall* calls, int32_t count,
                                                                     KernelSwitches switches) {
  band_gain_kernel_body<Lanes4, kFeedback, kGass, kLookAhead, kFastAttack>(calls, count, switches,
                                                                           &finish_lanes_four_avx);
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::target("avx"), gnu::noinline]] void band_gain_kernel_eight_avx(const BandKernelCall* calls, int32_t count,
                                                                      KernelSwitches switches) {
  band_gain_kernel_body<Lanes8, kFeedback, kGass, kLookAhead, kFastAttack>(calls, count, switches,
                                                                           &finish_lanes_eight_avx);
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack>
[[gnu::noinline]] void band_gain_kernel_lanes(const BandKernelCall* calls, int32_t count, KernelSwitches switches) {
  const bool wide = wide_band_kernels();
  int32_t first = 0;
  while (first < count) {
    const int32_t rest = count - first;
    if (rest == 1) {
      band_gain_kernel_one<kFeedback, kGass, kLookAhead, kFastAttack>(calls[first], switches);
      return;
    }
    if (wide && rest > 4) {
      const int32_t taken = std::min<int32_t>(rest, kMostLanes);
      band_gain_kernel_eight_avx<kFeedback, kGass, kLookAhead, kFastAttack>(calls + first, taken, switches);
      first += taken;
      continue;
    }
    const int32_t taken = std::min<int32_t>(rest, 4);
    if (wide) {
      band_gain_kernel_four_avx<kFeedback, kGass, kLookAhead, kFastAttack>(calls + first, taken, switches);
    } else {
      band_gain_kernel_four<kFeedback, kGass, kLookAhead, kFastAttack>(calls + first, taken, switches);
    }
    first += taken;
  }
}

// The members: one function each, so that calls of different members are
// never joined (can_join_band_kernels compares them), each handing its
// switches to the bodies.
template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress>
void band_gain_kernel(const BandKernelCall& call) {
  band_gain_kernel_one<kFeedback, kGass, kLookAhead, kFastAttack>(
      call, KernelSwitches{kDynamicRelease, kLimitBeforeCompress});
}

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress>
void band_gain_kernel_joined(const BandKernelCall* calls, int32_t count) {
  band_gain_kernel_lanes<kFeedback, kGass, kLookAhead, kFastAttack>(
      calls, count, KernelSwitches{kDynamicRelease, kLimitBeforeCompress});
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
