#include "dsp/agc/gain_span.h"

#include <algorithm>
#include <cstring>

#include "dsp/dynamics/kernel_lanes.h"
#include "platform/vector_width.h"

// Eight lanes cross no function boundary in a baseline build (the lane steps
// are always inlined into the AVX loop), so the note on how such a build
// would pass them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kalvora {

// Named, not anonymous: a unity batch joins the anonymous namespaces of its
// files, and these lane helpers share names with other files' helpers.
namespace gain_span_detail {

using gain_kernel_detail::Ints4;
using gain_kernel_detail::Ints8;
using gain_kernel_detail::kWidthOf;
using gain_kernel_detail::Lanes4;
using gain_kernel_detail::Lanes8;
using gain_kernel_detail::load_lanes;
using gain_kernel_detail::store_lanes;

constexpr int32_t kMaxSpan = 256;

// One pair's gains from its envelope and ramp, as the plain loop forms them.
template <int kForm, bool kLinked>
[[gnu::always_inline]] inline void pair_gains(const float env[2], const float ramp[2], float gain_scale, float cap,
                                              float blend, float g[2]) {
  float u[2];
  if constexpr (kLinked) {
    const float r = env[1] > 0.0f ? env[0] / env[1] : 1.0f;
    u[0] = std::min(ramp[1] * 1.125f * r, ramp[0]);
    u[1] = r > 0.0f ? std::min(ramp[0] * 1.125f / r, ramp[1]) : ramp[1];
  } else {
    u[0] = std::min(1.0f, ramp[0]);
    u[1] = std::min(1.0f, ramp[1]);
  }
  for (int c = 0; c < 2; ++c) {
    float x = std::min(std::min(u[c], env[c]) * gain_scale, cap);
    if constexpr (kForm == 1) {
      x = blend + (1.0f - blend) * x;
    } else if constexpr (kForm == 2) {
      x = 1.0f / ((1.0f - blend) / x + blend);
    }
    g[c] = x;
  }
}

template <bool kFade>
[[gnu::always_inline]] inline void apply_pair(const float g[2], float crossfade, const float* in, float* out) {
  for (int c = 0; c < 2; ++c) {
    const float y = in[c] * g[c];
    if constexpr (kFade) {
      out[c] = y * crossfade + (1.0f - crossfade) * out[c];
    } else {
      out[c] = y;
    }
  }
}

// The loop as it was written first: every step of a sample before the next.
template <int kForm, bool kLinked, bool kFade>
void span_plain(GainTrack& t, const float* share, const float* step, const SpanArgs& a, int32_t begin, int32_t end) {
  // Locals: the output stores could otherwise alias the carried state.
  float env[2] = {t.env[0], t.env[1]}, ramp[2] = {t.ramp[0], t.ramp[1]}, peak[2] = {t.peak[0], t.peak[1]};
  const float d[2] = {t.d[0], t.d[1]}, sh[2] = {share[0], share[1]}, st[2] = {step[0], step[1]};
  for (int32_t i = begin; i < end; ++i) {
    for (int c = 0; c < 2; ++c) {
      env[c] += d[c] * sh[c];
      ramp[c] += st[c];
    }
    float g[2];
    pair_gains<kForm, kLinked>(env, ramp, a.gain_scale, a.cap, a.blend, g);
    for (int c = 0; c < 2; ++c) peak[c] = std::max(peak[c], g[c]);
    apply_pair<kFade>(g, kFade ? a.crossfade[i] : 0.0f, a.input + 2 * i, a.output + 2 * i);
  }
  for (int c = 0; c < 2; ++c) {
    t.env[c] = env[c];
    t.ramp[c] = ramp[c];
    t.peak[c] = peak[c];
  }
}

// Lane steps spelled as the scalar ones: std::min(a, b) is b < a ? b : a and
// std::max(a, b) is a < b ? b : a, NaN and signed zeros included. No build
// has FMA: nothing is contracted.
template <class T>
[[gnu::always_inline]] inline T lane_min(T a, T b) {
  return b < a ? b : a;
}
template <class T>
[[gnu::always_inline]] inline T lane_max(T a, T b) {
  return a < b ? b : a;
}

// Each pair's two floats swapped.
template <class T>
[[gnu::always_inline]] inline T swap_pairs(T v) {
  if constexpr (kWidthOf<T> == 8) {
    return __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
  } else {
    return __builtin_shufflevector(v, v, 1, 0, 3, 2);
  }
}
// Each pair's first float in both its lanes.
template <class T>
[[gnu::always_inline]] inline T first_twice(T v) {
  if constexpr (kWidthOf<T> == 8) {
    return __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6);
  } else {
    return __builtin_shufflevector(v, v, 0, 0, 2, 2);
  }
}
// p[0], p[0], p[1], p[1], ...: one value per pair.
template <class T>
[[gnu::always_inline]] inline T per_pair(const float* p) {
  if constexpr (kWidthOf<T> == 8) {
    const Lanes4 v = load_lanes<Lanes4>(p);
    return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
  } else {
    const Lanes4 v = {p[0], p[1], 0.0f, 0.0f};
    return __builtin_shufflevector(v, v, 0, 0, 1, 1);
  }
}
// All ones in the lanes of each pair's second channel.
template <class T>
[[gnu::always_inline]] inline auto second_channel() {
  if constexpr (kWidthOf<T> == 8) {
    return Ints8{0, -1, 0, -1, 0, -1, 0, -1};
  } else {
    return Ints4{0, -1, 0, -1};
  }
}

// The envelope and ramp run on one sample at a time into pair tracks; then
// the gains and products go `T`'s lanes at a time, the floats interleaved as
// the pairs are, and the last pairs one at a time.
template <class T, int kForm, bool kLinked, bool kFade>
[[gnu::always_inline]] inline void span_lanes(GainTrack& t, const float* share, const float* step, const SpanArgs& a,
                                              int32_t begin, int32_t end) {
  constexpr int32_t W = kWidthOf<T>;
  const auto odd = second_channel<T>();
  const int32_t count = std::min(end - begin, kMaxSpan);
  if (count <= 0) return;
  float env_track[2 * kMaxSpan], ramp_track[2 * kMaxSpan];
  {
    // d x share is the same product at every sample.
    Lanes4 state = {t.env[0], t.env[1], t.ramp[0], t.ramp[1]};
    const Lanes4 rise = {t.d[0] * share[0], t.d[1] * share[1], step[0], step[1]};
    for (int32_t k = 0; k < count; ++k) {
      state += rise;
      std::memcpy(env_track + 2 * k, &state, 2 * sizeof(float));
      std::memcpy(ramp_track + 2 * k, reinterpret_cast<const float*>(&state) + 2, 2 * sizeof(float));
    }
    t.env[0] = state[0];
    t.env[1] = state[1];
    t.ramp[0] = state[2];
    t.ramp[1] = state[3];
  }
  const float gain_scale = a.gain_scale, cap = a.cap, blend = a.blend;
  const float* input = a.input + 2 * begin;
  float* output = a.output + 2 * begin;
  const float* crossfade = a.crossfade + begin;
  const T one = T{} + 1.0f;
  T peak = odd ? T{} + t.peak[1] : T{} + t.peak[0];
  const int32_t floats = 2 * count / W * W;
  for (int32_t j = 0; j < floats; j += W) {
    const T env = load_lanes<T>(env_track + j);
    const T ramp = load_lanes<T>(ramp_track + j);
    T u;
    if constexpr (kLinked) {
      const T env_other = swap_pairs(env);
      const T ramp_other = swap_pairs(ramp);
      // Each pair's env[0] / env[1], from its first lane.
      const T r = first_twice(env_other > T{} ? env / env_other : one);
      const T first = lane_min(ramp_other * 1.125f * r, ramp);
      const T second = r > T{} ? lane_min(ramp_other * 1.125f / r, ramp) : ramp;
      u = odd ? second : first;
    } else {
      u = lane_min(one, ramp);
    }
    T x = lane_min(lane_min(u, env) * gain_scale, T{} + cap);
    if constexpr (kForm == 1) {
      x = blend + (1.0f - blend) * x;
    } else if constexpr (kForm == 2) {
      x = one / ((1.0f - blend) / x + blend);
    }
    peak = lane_max(peak, x);
    const T y = load_lanes<T>(input + j) * x;
    T out;
    if constexpr (kFade) {
      const T f = per_pair<T>(crossfade + j / 2);
      out = y * f + (one - f) * load_lanes<T>(output + j);
    } else {
      out = y;
    }
    store_lanes(output + j, out);
  }
  // The largest gain of each channel: no NaN enters a maximum, so the lanes
  // may take their samples apart.
  for (int32_t l = 0; l < W; ++l) t.peak[l & 1] = std::max(t.peak[l & 1], peak[l]);
  for (int32_t k = floats / 2; k < count; ++k) {
    float g[2];
    pair_gains<kForm, kLinked>(env_track + 2 * k, ramp_track + 2 * k, gain_scale, cap, blend, g);
    for (int c = 0; c < 2; ++c) t.peak[c] = std::max(t.peak[c], g[c]);
    apply_pair<kFade>(g, kFade ? crossfade[k] : 0.0f, input + 2 * k, output + 2 * k);
  }
}

template <int kForm, bool kLinked, bool kFade>
void span_narrow(GainTrack& t, const float* share, const float* step, const SpanArgs& a, int32_t begin,
                 int32_t end) {
  span_lanes<Lanes4, kForm, kLinked, kFade>(t, share, step, a, begin, end);
}

template <int kForm, bool kLinked, bool kFade>
[[gnu::target("avx")]] void span_wide(GainTrack& t, const float* share, const float* step, const SpanArgs& a,
                                      int32_t begin, int32_t end) {
  span_lanes<Lanes8, kForm, kLinked, kFade>(t, share, step, a, begin, end);
}

using SpanKernel = void (*)(GainTrack&, const float*, const float*, const SpanArgs&, int32_t, int32_t);

// [form][linked][fade], one table per kind of loop.
#define KALVORA_SPAN_TABLE(fn)                                                                         \
  {{{&fn<0, false, false>, &fn<0, false, true>}, {&fn<0, true, false>, &fn<0, true, true>}},         \
    {{&fn<1, false, false>, &fn<1, false, true>}, {&fn<1, true, false>, &fn<1, true, true>}},         \
    {{&fn<2, false, false>, &fn<2, false, true>}, {&fn<2, true, false>, &fn<2, true, true>}}}

constexpr SpanKernel kPlainKernels[3][2][2] = KALVORA_SPAN_TABLE(span_plain);
constexpr SpanKernel kNarrowKernels[3][2][2] = KALVORA_SPAN_TABLE(span_narrow);
constexpr SpanKernel kWideKernels[3][2][2] = KALVORA_SPAN_TABLE(span_wide);

#undef KALVORA_SPAN_TABLE

inline int32_t form_index(GainForm form) { return std::clamp(static_cast<int32_t>(form), 0, 2); }

}  // namespace gain_span_detail

void apply_gain_span(GainForm form, bool linked, bool fade, GainTrack& t, const float* share, const float* step,
                     const SpanArgs& a, int32_t begin, int32_t end) {
  using namespace gain_span_detail;
  const auto& table = vector_width() >= 256 ? kWideKernels : kNarrowKernels;
  // A span is never longer than a chunk; anything longer takes the plain loop.
  if (end - begin > kMaxSpan) {
    kPlainKernels[form_index(form)][linked][fade](t, share, step, a, begin, end);
    return;
  }
  table[form_index(form)][linked][fade](t, share, step, a, begin, end);
}

void apply_gain_span_plain(GainForm form, bool linked, bool fade, GainTrack& t, const float* share,
                           const float* step, const SpanArgs& a, int32_t begin, int32_t end) {
  using namespace gain_span_detail;
  kPlainKernels[form_index(form)][linked][fade](t, share, step, a, begin, end);
}

}  // namespace kalvora
