#pragma once
// The general form of the gain kernel as one template over its six switches.
// Included only by the three files that instantiate the members of one
// feedback class each.

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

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

// The fast path over the whole block: its gain into gain_track, its burst
// weight into engage_track; state committed at the split.
template <FeedbackMode kFeedback, GassMode kGass, bool kDynamicRelease>
void fast_loop(const LoopConstants& k, const PathTables& t, const FastPathInputs& in, GainKernelChannel& ch,
               const BandKernelPlanes& planes, float start_gain, int32_t split, int32_t count) {
  GainKernelChannelState& s = ch.state;
  PathState p{start_gain, s.fast_hold, s.fast_inertia};
  float engage = s.fast_engage;
  const float* raw = planes.raw_peak_per_sample;
  const float* smooth = planes.smooth_peak_per_sample;
  float* fast_gains = ch.gain_track.data();
  float* weights = ch.engage_track.data();
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      gain_step<kFeedback, kGass, kDynamicRelease, false>(p, t, k, raw[i], smooth[i]);
      const float g = p.gain;
      const float drop = in.burst_reference / (g * in.minimum_drop) - 1.0f;
      const float burst = drop < 0.0f ? 0.0f : std::min(0.5f, drop);
      const float held = std::max(2.0f * burst, engage);
      engage = std::max(0.0f, std::min(in.entry_main_gain / g - 1.0f, held));
      fast_gains[i] = g;
      weights[i] = std::max(0.0f, engage - 0.1f) * 1.1111112f;
      advance_hold(p, k);
    }
  };
  run(0, split);
  s.fast_gain = p.gain;
  s.fast_hold = p.hold;
  s.fast_engage = engage;
  s.fast_inertia = p.inertia;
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
          MainOutput kOutput>
void main_loop(const LoopConstants& k, const PathTables& t, GainKernelChannel& ch, const BandKernelPlanes& planes,
               float start_gain, float fast_attack_ratio, float output_gain, uint32_t draw, int32_t split,
               int32_t count) {
  GainKernelChannelState& s = ch.state;
  PathState p{start_gain, s.main_hold, s.main_inertia};
  float limiter = s.limiter_gain;
  float limiter_minimum = s.limiter_gain_min;
  float combined = 1.0f;
  const float* raw = planes.raw_peak_per_sample;
  const float* limiter_envelope = planes.smoothed_raw_peak_per_sample_limiter;
  const float* smooth = planes.smooth_peak_per_sample;
  float* audio = planes.audio;
  float* gain_track = ch.gain_track.data();
  float* engage_track = ch.engage_track.data();
  auto run = [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      gain_step<kFeedback, kGass, kDynamicRelease, kLimitBeforeCompress>(p, t, k, raw[i], smooth[i]);
      const float a = p.gain;
      combined = a;
      if constexpr (kFastAttack) {
        // Pulled toward the scaled fast gain by the burst weight, never above the main gain.
        combined = std::min(a, a + engage_track[i] * (fast_attack_ratio * gain_track[i] - a));
      }
      if constexpr (kOutput == MainOutput::combined_to_engage_track) {
        engage_track[i] = combined;
      } else {
        limiter = std::min(1.0f, limiter * k.limiter_release_factor);
        limiter = std::min(limiter, k.limit / std::max(1.0f, limiter_envelope[i] * combined));
        limiter = std::max(limiter, k.limit / std::max(k.limit, smooth[i] * combined));
        limiter_minimum = std::min(limiter_minimum, limiter);
        if constexpr (kOutput == MainOutput::limited_to_gain_track) {
          gain_track[i] = limiter * combined;
        } else {
          audio[i] = audio[i] * ((limiter * output_gain) * combined);
        }
      }
      advance_hold(p, k);
    }
  };
  run(0, split);
  s.main_gain = p.gain;
  s.split_main_gain = p.gain;
  s.split_gain = split > 0 ? combined : 1.0f;
  s.main_hold = p.hold;
  s.limiter_gain = limiter;
  s.main_inertia = p.inertia;
  ch.gain_histogram[gain_histogram_bin(p.gain, draw)] += 1;
  ch.gain_histogram_total += 1;
  run(split, count);
  s.limiter_gain_min = limiter_minimum;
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

template <FeedbackMode kFeedback, GassMode kGass, bool kLookAhead, bool kFastAttack, bool kDynamicRelease,
          bool kLimitBeforeCompress>
void band_gain_kernel(const BandKernelCall& call) {
  const BandKernelCoefficients& c = call.coefficients;
  const BandKernelShared& shared = call.shared;
  GainKernelChannel& ch = call.channel;
  GainKernelChannelState& s = ch.state;
  const int32_t count = c.block_length;
  const int32_t split = c.block_length - c.overlap_length;

  const float main_start = sanitized_gain(s.main_gain);
  const float fast_start = sanitized_gain(s.fast_gain);
  const float burst_reference = sanitized_gain(s.fast_gain_prev);
  s.fast_gain_prev = fast_start;

  if (!call.envelope_ready) peak_envelope(call.planes, count, c.envelope_release);
  const LoopConstants k = loop_constants(c, shared);

  if constexpr (kFastAttack) {
    const PathTables fast{shared.fast_attack_table.values.data(), shared.fast_release_table.values.data(),
                          c.arguments.fast_release_step, 1.0f + c.fast_continuous_step};
    const FastPathInputs inputs{main_start, burst_reference, c.loud_burst_minimum_drop};
    fast_loop<kFeedback, kGass, kDynamicRelease>(k, fast, inputs, ch, call.planes, fast_start, split, count);
    engage_hold(ch.engage_track.data(), count, c.overlap_length);
  }

  const PathTables main{shared.main_attack_table.values.data(), shared.main_release_table.values.data(),
                        c.arguments.main_release_step, 1.0f + c.main_continuous_step};
  const uint32_t draw = shared.histogram_draw[static_cast<size_t>(call.channel_index)];
  const float output_gain = c.arguments.output_gain;
  if constexpr (kLookAhead) {
    if (c.look_ahead_samples > 0) {
      main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress,
                MainOutput::combined_to_engage_track>(k, main, ch, call.planes, main_start, c.fast_attack_ratio,
                                                      output_gain, draw, split, count);
    } else {
      main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress,
                MainOutput::limited_to_gain_track>(k, main, ch, call.planes, main_start, c.fast_attack_ratio,
                                                   output_gain, draw, split, count);
    }
    finish(k, ch, call.planes, output_gain, c.look_ahead_samples, c.slope_mode, call.gains_only, split, count);
  } else {
    main_loop<kFeedback, kGass, kFastAttack, kDynamicRelease, kLimitBeforeCompress, MainOutput::limited_to_audio>(
        k, main, ch, call.planes, main_start, c.fast_attack_ratio, output_gain, draw, split, count);
  }
}

// Member `kIndex` of a feedback class, in the order of KernelFlags::index().
// With full continuous release there is no release branch, so the two
// dynamic-release members are one computation.
template <FeedbackMode kFeedback, int32_t kIndex>
constexpr BandKernelFn member() {
  constexpr auto gass = static_cast<GassMode>(kIndex / 16);
  constexpr bool look_ahead = (kIndex / 8) % 2 != 0;
  constexpr bool fast_attack = (kIndex / 4) % 2 != 0;
  constexpr bool dynamic_release = (kIndex / 2) % 2 != 0 && has_release_branch(gass);
  constexpr bool limit_before_compress = kIndex % 2 != 0;
  return &band_gain_kernel<kFeedback, gass, look_ahead, fast_attack, dynamic_release, limit_before_compress>;
}

template <FeedbackMode kFeedback, int32_t... kIndex>
constexpr std::array<BandKernelFn, 48> members_of(std::integer_sequence<int32_t, kIndex...>) {
  return {member<kFeedback, kIndex>()...};
}

template <FeedbackMode kFeedback>
constexpr std::array<BandKernelFn, 48> members_of_class() {
  return members_of<kFeedback>(std::make_integer_sequence<int32_t, 48>{});
}

}  // namespace kalvora::gain_kernel_detail
