/*
 * Adds a delayed, level-controlled copy of the stereo difference to the left channel and subtracts
 * it from the right, in place, over overlapping blocks. process forms the sum and difference
 * planes and band-limits both; follow_levels tracks their squared levels and follow_gains turns
 * these into one multiplier per sample. The scaled difference is then crossfaded with the previous
 * block's tail and read back through a delay ring. A second lane can take one band limit and the
 * gains, so the two follower halves write separate fields of the state. That state is kept as of
 * the start of the tail, which the next block covers again.
 */
#include "dsp/fft/fft_stereo_stage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kStereoDelayStride = 6144;
// ANDing with the mask replaces a modulo, for negative positions too, and needs kRingLength to be
// a power of two: in a ring of 8, position -3 lands on 5.
constexpr int32_t kStereoRingMask = FftStereoStage::kRingLength - 1;

float restart_if_runaway(float v) { return (v > -4e14f && v < 4e14f) ? v : 1.0f; }

}  // namespace

FftStereoStage::FftStereoStage(const StageWorkspace& workspace, StereoDelaySettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
  reset();
}

// Clears the recurrence states and the signal carried between blocks: the saved tail of the
// difference, the delay ring and the overlap parts of both levels. ring_pos can stay where it is,
// since a ring of zeros reads the same from any position.
void FftStereoStage::restart_running_state() {
  states = States{};
  std::fill(std::begin(tail_side), std::end(tail_side), 0.0f);
  std::fill(std::begin(delay_ring), std::end(delay_ring), 0.0f);
  std::fill(std::begin(overlap_sum), std::end(overlap_sum), 0.0f);
  std::fill(std::begin(overlap_diff), std::end(overlap_diff), 0.0f);
}

void FftStereoStage::reset() {
  ProcessingStage::reset();
  states = States{};
}

void FftStereoStage::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs_ = jobs;
  job_ = job_code;
  set_up({.thread_workspaces = thread_workspaces});
}

// Entry point for the second lane. step_ tells which phase process is in, so process has to set it
// before handing out work: during kFollowers this lane computes gains, otherwise it band-limits
// the difference plane.
void FftStereoStage::run_band_limit_job(int32_t lane) {
  if (lane != 1 || limit_order_ <= 0) return;
  if (step_ == kFollowers) {
    followers_.follow([this](int32_t begin, int32_t end) { follow_gains(begin, end); });
  } else {
    band_limit_lane(1);
  }
}

void FftStereoStage::band_limit_lane(int32_t lane) {
  // Both lanes can be inside a transform at the same moment, so a lane takes its own work buffer
  // where it has one.
  uint8_t* fft_buffer = thread_fft_buffer(lane) != nullptr ? thread_fft_buffer(lane) : fft_work_buffer();
  band_limit(lane == 0 ? sum_plane : diff_plane, limit_order_, sample_rate, fft_buffer);
}

// Zeroes the bins below h1, ramps up to h2, ramps down from l1 and holds lowpass_end_level from l2
// to the last bin. Where these ranges overlap, their factors multiply.
void FftStereoStage::band_limit(float* plane, int32_t order, float rate, uint8_t* fft_buffer) const {
  const StereoDelaySettings& st = *settings;
  const int32_t n = 1 << order;
  const int32_t half = n / 2;
  const double c = static_cast<double>(n) / rate;
  // Nearest bin to a frequency: with n = 4096 at 48000 Hz, 1000 Hz gives 85.33 + 0.5, so bin 85.
  auto bin = [&](float f) { return float_index(std::trunc(c * f + 0.5), 0, half); };
  int32_t h1 = bin(st.highpass_start), h2 = bin(st.highpass_stop);
  const int32_t l1 = bin(st.lowpass_start), l2 = bin(st.lowpass_stop);
  if (n < 512) h1 = h2 = 0;
  const float el = st.lowpass_end_level;
  fft_forward_in_place(plane, fft_spec(order), fft_buffer);
  auto scale = [&](int32_t k, float g) {
    plane[2 * k] *= g;
    plane[2 * k + 1] *= g;
  };
  for (int32_t k = 0; k < h1; ++k) scale(k, 0.0f);
  const int32_t w = std::max(0, h2 - h1);
  // Dividing by w + 1 keeps both end values out of the ramp: three bins get 0.25, 0.5 and 0.75,
  // between the 0 below h1 and the factor 1 from h2 on. If h2 is not above h1 the loop is empty
  // and the edge is a plain step.
  for (int32_t j = 0; j < h2 - h1; ++j) scale(h1 + j, static_cast<float>(j + 1) / static_cast<float>(w + 1));
  const int32_t w2 = std::max(0, l2 - l1);
  // The falling counterpart: three bins and an end level of 0.2 give 0.8, 0.6 and 0.4 before the
  // constant 0.2.
  for (int32_t j = 0; j < l2 - l1; ++j)
    scale(l1 + j, 1.0f - static_cast<float>(j + 1) * (1.0f - el) / static_cast<float>(w2 + 1));
  for (int32_t k = l2; k <= half; ++k) scale(k, el);
  fft_inverse_in_place(plane, fft_spec(order), fft_buffer);
}

void FftStereoStage::process(const BlockContext* context, float* planes) {
  if (context == nullptr || planes == nullptr || settings == nullptr || context->window_masks == nullptr) return;
  const StereoDelaySettings& st = *settings;
  const int32_t order = context->fft_order;
  if (order < 1 || order > 12) return;
  const int32_t n = std::clamp(context->block_length, 0, std::min(kMaxBlockLength, 1 << order));
  // Holding the overlap to half the block keeps head and tail from sharing a sample. follow_levels
  // and the ring loops below depend on that.
  const int32_t ov = std::clamp(context->overlap, 0, n / 2);
  const float fs = context->sample_rate;
  if (!(fs > 0.0f) || n < 1) return;
  set_up({.fft_order = order});
  sample_rate = fs;
  // The sign of the delay does not matter here: 10 ms and -10 ms at 48000 Hz both give 480
  // samples.
  const int32_t delay = float_index(std::trunc(fs * 0.001 * std::fabs(st.delay)), 0, kMaxDelay);

  float* left = planes;
  float* right = planes + kStereoDelayStride;
  const int32_t size = 1 << order;
  // The planes are transformed at full size, so samples from n up to that size must be zero and
  // not left over from the last block. The two extra floats belong to the last bin: size / 2 + 1
  // complex bins take size + 2 floats.
  std::fill(sum_plane, sum_plane + size + 2, 0.0f);
  std::fill(diff_plane, diff_plane + size + 2, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    sum_plane[i] = left[i] + right[i];
    diff_plane[i] = left[i] - right[i];
  }
  // The two band limits share nothing but the settings.
  limit_order_ = order;
  step_ = kBandLimits;
  run_split_channels(split_jobs_, job_, 2, use_workers_, [this](int32_t lane) { band_limit_lane(lane); });

  // This copy becomes block_.start, from which both follower halves set out; states itself is
  // replaced field by field when they reach the tail.
  States x = states;
  for (float* v : {&x.follow_sum, &x.follow_diff, &x.follow_sum_fast, &x.follow_diff_fast, &x.attenuation,
                   &x.width_gain, &x.stereo_speed, &x.punch_gate, &x.punch_sum, &x.punch_diff, &x.punch_sum_slow,
                   &x.punch_sum_prev, &x.punch_diff_prev})
    *v = restart_if_runaway(*v);

  const float k2 = std::isnan(st.secondary_speedup) ? 1.0f : std::clamp(st.secondary_speedup, 1.0f, 1024.0f);
  const float fr = st.peak_follow_release, fa = st.peak_follow_attack;
  const float rf = 1.0f - fr, af = fa;
  // The fast pair does k2 plain steps at once: with fr = fa = 0.1 and k2 = 2, the release factor
  // 0.9 becomes 0.81 and the attack 0.1 becomes 0.19.
  const float rf2 = std::pow(1.0f - fr, k2), af2 = 1.0f - std::pow(1.0f - fa, k2);
  const float rp = 1.0f - st.peak_release_speed;
  const float rp2 = 1.0f - st.peak_release_speed * st.peak_relative_release_for_volume;
  const float pa = st.peak_attack_speed, pf = st.peak_drop_speed, pm = st.peak_speedup_multiplier;
  const float cp = st.peak_contrast_sum, cm = st.peak_contrast_difference, m1 = st.peak_method1_release;
  const float pv = st.peak_volume_effect, b = st.boost, lb = st.limit_below;
  // These offsets decide what happens near silence. With nothing_if_smaller_than at 0.1, cs and cw
  // are 10: zero levels give a width of 0.1 and a speed target of about 1, which follow_gains
  // turns into a multiplier of about 0. The lower limits keep the divisions finite when the
  // setting is 0.
  const float cs = 1.0f / std::max(0.01f, st.nothing_if_smaller_than);
  const float cw = 1.0f / std::max(0.001f, st.nothing_if_smaller_than);
  // Makes width_target fall from 1 at a width of lb to 0 at nothing_if_wider_than: with 0.2 and
  // 1.2, a width of 0.7 gives 0.5.
  const float wr = 1.0f / std::max(0.1f, st.nothing_if_wider_than - lb);

  const float release = 1.0f + st.attenuation_release;
  const float attack = st.attenuation_attack;
  const float speed = st.off_if_stereo_too_fast;
  // Any difference rebuilds, a NaN included.
  if (!(release == built_release) || !(attack == built_attack) || !(speed == built_speed)) {
    // Entry k holds the coefficient for k / 10 steps at once, so index 10 is the plain setting and
    // index 15 moves as far as one and a half samples would. follow_gains looks these up per
    // sample instead of calling pow.
    for (int32_t k = 0; k < kSteps; ++k) {
      const float e = 0.1f * static_cast<float>(k);
      release_steps[k] = std::pow(release, e);
      attack_steps[k] = 1.0f - std::pow(1.0f - attack, e);
      speed_steps[k] = 1.0f - std::pow(1.0f - speed, e);
    }
    built_release = release;
    built_attack = attack;
    built_speed = speed;
  }

  const WindowMasks& masks = *context->window_masks;
  const float* ws = masks.input_window;
  const float* wo = masks.shape_ratio_a;
  const float* wi = masks.inverse_window;
  // Both follower halves read their constants from here, so it is filled before they start. The
  // values are positional and have to keep the order in which Block declares its fields.
  block_ = Block{n, ov, x, rf, af, rf2, af2, rp, rp2, pa, pf, pm, cp, cm, m1, pv, b, lb, cs, cw, wr};
  masks_ = &masks;
  // The gain terms and recurrences follow the levels a chunk behind, on worker 1.
  step_ = kFollowers;
  followers_.run(split_jobs_, job_, use_workers_, n, kFollowChunk,
                 [this](int32_t begin, int32_t end) { follow_levels(begin, end); },
                 [this](int32_t begin, int32_t end) { follow_gains(begin, end); });
  step_ = kBandLimits;
  const int32_t tail_start = n - ov;
  float* d = diff_plane;

  // Look-ahead, rounded up to whole 8-sample steps and kept inside the block.
  int32_t ahead = float_index(std::trunc(0.001 * fs * st.lookahead_time + 0.5), 0, 1 << 20);
  // At 44100 Hz a look-ahead of 1 ms is 44 samples and becomes 48.
  ahead = std::min((ahead + 7) & ~7, n - 1);
  // Scaling waits until the followers are done, because a sample also reads a multiplier from
  // further on. The smaller of the two wins, so the copy is already turned down when a drop
  // arrives and returns only once both are up. The last samples cannot look past the block and use
  // its final multiplier instead.
  for (int32_t i = 0; i < n - ahead; ++i) d[i] *= std::min(multiply_values[i], multiply_values[i + ahead]);
  for (int32_t i = n - ahead; i < n; ++i) d[i] *= std::min(multiply_values[i], multiply_values[n - 1]);

  // Adding to the left what is taken from the right leaves left + right as it was, up to rounding.
  // ws brings the delayed signal under the input window of the block it joins.
  auto output = [&](int32_t i, int32_t read) {
    const float t = ws[i] * delay_ring[read & kStereoRingMask];
    left[i] += t;
    right[i] -= t;
  };
  // Crossfades the head with the tail the previous block left, each weighted by its own part of
  // shape_ratio_a. The saved tail is read before this block's tail takes its slot, and the ring is
  // written before it is read, so a delay of 0 yields the present sample.
  for (int32_t i = 0; i < ov; ++i) {
    delay_ring[ring_pos] = d[i] * wo[i] + tail_side[tail_start + i] * wo[tail_start + i];
    tail_side[tail_start + i] = d[tail_start + i];
    output(i, ring_pos - delay);
    ring_pos = (ring_pos + 1) & kStereoRingMask;
  }
  for (int32_t i = ov; i < tail_start; ++i) {
    delay_ring[ring_pos] = d[i];
    output(i, ring_pos - delay);
    ring_pos = (ring_pos + 1) & kStereoRingMask;
  }
  // ring_pos stands still here. The tail enters the ring so that delays shorter than the overlap
  // can read it, and the next block's head overwrites these slots with the crossfaded signal. With
  // n = 4096 and ov = 1024, a block moves ring_pos on by 1024 + 2048 = 3072, which is n - ov.
  for (int32_t m = 0; m < ov; ++m) {
    const int32_t i = tail_start + m;
    delay_ring[(ring_pos + m) & kStereoRingMask] = d[i] * wi[i];
    output(i, ring_pos + m - delay);
  }
}

#if defined(__SSE2__)
// Lanes 0-3: follow_sum, follow_diff, follow_sum_fast, follow_diff_fast;
// lanes 4-6: punch_sum, punch_diff, punch_sum_slow. Each steps as
// y = y r + a max(0, x - y r).
struct FftStereoStage::FollowerLanes {
  __m128 follow, follow_r, follow_a;
  __m128 punch, punch_r, punch_a;

  static FollowerLanes load(const States& x, const Block& k) {
    FollowerLanes l;
    l.follow = _mm_setr_ps(x.follow_sum, x.follow_diff, x.follow_sum_fast, x.follow_diff_fast);
    l.follow_r = _mm_setr_ps(k.rf, k.rf, k.rf2, k.rf2);
    l.follow_a = _mm_setr_ps(k.af, k.af, k.af2, k.af2);
    // punch_sum and punch_sum_slow share input and attack and differ only in their release factor.
    // The fourth lane is padding, which release 0 and attack 0 hold at 0 for finite input.
    l.punch = _mm_setr_ps(x.punch_sum, x.punch_diff, x.punch_sum_slow, 0.0f);
    l.punch_r = _mm_setr_ps(k.rp, k.rp2, k.rp2, 0.0f);
    l.punch_a = _mm_setr_ps(k.pa, k.pa, k.pa, 0.0f);
    return l;
  }
  // With y = 1, r = 0.9 and a = 0.5, an input of 2 gives 0.9 + 0.5 * 1.1 = 1.45 and an input of 0
  // gives 0.9. A NaN input counts as no rise, so the follower just decays for that sample.
  static __m128 follow_step(__m128 y, __m128 r, __m128 a, __m128 in) {
    const __m128 kept = _mm_mul_ps(y, r);
    // max(in - kept, 0) is std::max(0, in - kept), NaN included.
    return _mm_add_ps(kept, _mm_mul_ps(a, _mm_max_ps(_mm_sub_ps(in, kept), _mm_setzero_ps())));
  }
  void step(float sx, float sy) {
    const __m128 in = _mm_setr_ps(sx, sy, sx, sy);
    follow = follow_step(follow, follow_r, follow_a, in);
    punch = follow_step(punch, punch_r, punch_a, in);
  }
  float punch_sum() const { return _mm_cvtss_f32(punch); }
  float punch_diff() const { return _mm_cvtss_f32(_mm_shuffle_ps(punch, punch, _MM_SHUFFLE(1, 1, 1, 1))); }
  float punch_sum_slow() const { return _mm_cvtss_f32(_mm_shuffle_ps(punch, punch, _MM_SHUFFLE(2, 2, 2, 2))); }
  void store_follows(float* four) const { _mm_storeu_ps(four, follow); }
  void store(States& x) const {
    alignas(16) float f[4], p[4];
    _mm_store_ps(f, follow);
    _mm_store_ps(p, punch);
    x.follow_sum = f[0];
    x.follow_diff = f[1];
    x.follow_sum_fast = f[2];
    x.follow_diff_fast = f[3];
    x.punch_sum = p[0];
    x.punch_diff = p[1];
    x.punch_sum_slow = p[2];
  }
};
#else
// Plain counterpart for builds without SSE2. It keeps the same lane order and member functions, so
// follow_levels loads, steps and stores either one alike; a change to the recurrence has to go
// into both.
struct FftStereoStage::FollowerLanes {
  float follow[4], follow_r[4], follow_a[4];
  float punch[3], punch_r[3], punch_a[3];

  static FollowerLanes load(const States& x, const Block& k) {
    return FollowerLanes{{x.follow_sum, x.follow_diff, x.follow_sum_fast, x.follow_diff_fast},
                         {k.rf, k.rf, k.rf2, k.rf2},
                         {k.af, k.af, k.af2, k.af2},
                         {x.punch_sum, x.punch_diff, x.punch_sum_slow},
                         {k.rp, k.rp2, k.rp2},
                         {k.pa, k.pa, k.pa}};
  }
  static float follow_step(float y, float r, float a, float in) {
    return y * r + a * std::max(0.0f, in - y * r);
  }
  void step(float sx, float sy) {
    const float in[4] = {sx, sy, sx, sy};
    for (int32_t j = 0; j < 4; ++j) follow[j] = follow_step(follow[j], follow_r[j], follow_a[j], in[j]);
    for (int32_t j = 0; j < 3; ++j) punch[j] = follow_step(punch[j], punch_r[j], punch_a[j], in[j]);
  }
  float punch_sum() const { return punch[0]; }
  float punch_diff() const { return punch[1]; }
  float punch_sum_slow() const { return punch[2]; }
  void store_follows(float* four) const { std::copy(follow, follow + 4, four); }
  void store(States& x) const {
    x.follow_sum = follow[0];
    x.follow_diff = follow[1];
    x.follow_sum_fast = follow[2];
    x.follow_diff_fast = follow[3];
    x.punch_sum = punch[0];
    x.punch_diff = punch[1];
    x.punch_sum_slow = punch[2];
  }
};
#endif

// The followers of the band-limited sum and difference, the punch rise and
// the punch envelopes: every recurrence that needs no table step. The seven
// followers of the same form step side by side in two vectors, each lane
// with the float steps of its own scalar recurrence.
void FftStereoStage::follow_levels(int32_t first, int32_t end) {
  const Block& k = block_;
  const int32_t n = k.n;
  const int32_t ov = k.ov;
  const float* s = sum_plane;
  const float* d = diff_plane;
  const float* wo = masks_->shape_ratio_a;
  const float* wl = masks_->inverse_floored_window;
  const int32_t tail_start = n - ov;
  // The squared levels first: plain loops over the chunk's part in the
  // overlap faded in, the middle and the tail.
  const int32_t middle = std::clamp(ov, first, end);
  const int32_t tail = std::clamp(tail_start, middle, end);
  // In the head the level is that of both blocks' weighted parts added up, the earlier one saved
  // in overlap_sum and overlap_diff. As ov is at most n / 2, these slots are read before the tail
  // loop refills them.
  for (int32_t i = first; i < middle; ++i) {
    const float lx = s[i] * wo[i] + overlap_sum[i];
    const float ly = d[i] * wo[i] + overlap_diff[i];
    squared_sum_[i] = lx * lx;
    squared_diff_[i] = ly * ly;
  }
  for (int32_t i = middle; i < tail; ++i) {
    squared_sum_[i] = s[i] * s[i];
    squared_diff_[i] = d[i] * d[i];
  }
  // The next block's share of the tail is not there yet, so the level comes from this block alone
  // through inverse_floored_window, while the part weighted by wo is kept for the next block to
  // complete.
  for (int32_t i = tail; i < end; ++i) {
    overlap_sum[i - tail_start] = s[i] * wo[i];
    overlap_diff[i - tail_start] = d[i] * wo[i];
    const float lx = s[i] * wl[i];
    const float ly = d[i] * wl[i];
    squared_sum_[i] = lx * lx;
    squared_diff_[i] = ly * ly;
  }
  // Chunks have to arrive in order from 0: the first takes the block's start state and each later
  // one goes on from where level_state_ stopped.
  States x = first == 0 ? k.start : level_state_;
  FollowerLanes lanes = FollowerLanes::load(x, k);
#if defined(__SSE2__)
  // The two punch envelopes step side by side in lanes 1 and 2, beside the
  // punch followers they read (punch_diff, punch_sum_slow); lanes 0 and 3
  // are spare. std::max(a, b) is _mm_max_ps(b, a), NaN included.
  const __m128 zero = _mm_setzero_ps();
  const __m128 rp = _mm_set1_ps(k.rp);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 env_floor = _mm_set1_ps(1e-9f);
  const float keep_rise = 1.0f - k.pf;
  __m128 env = _mm_setr_ps(0.0f, x.punch_diff_env, x.punch_sum_env, 0.0f);
  __m128 prev = _mm_setr_ps(0.0f, x.punch_diff_prev, x.punch_sum_prev, 0.0f);
  float rise = x.punch_rise;
  const auto store_envelopes = [&](States& into) {
    alignas(16) float e[4], p[4];
    _mm_store_ps(e, env);
    _mm_store_ps(p, prev);
    into.punch_rise = rise;
    into.punch_diff_env = e[1];
    into.punch_sum_env = e[2];
    into.punch_diff_prev = p[1];
    into.punch_sum_prev = p[2];
  };
  LevelTracks& t = levels_;
  for (int32_t i = first; i < end; ++i) {
    // The states are kept before the first tail sample is stepped. The next block runs over the
    // same samples again with both parts present, so carrying the state from the block's end would
    // count the tail twice.
    if (i == tail_start) {
      lanes.store(x);
      store_envelopes(x);
      keep_level_states(x);
    }
    const float previous_sum = lanes.punch_sum();
    lanes.step(squared_sum_[i], squared_diff_[i]);
    const __m128 punch = lanes.punch;
    const float punch_sum = _mm_cvtss_f32(punch);
    // Relative rise of the punch level, kept finite from silence by the 1 added on both sides.
    // Going from 0 to 1 gives 2 / 1 - 1 = 1, while going from 99 to 100 gives only 0.01.
    const float rise_step = (punch_sum + 1.0f) / (previous_sum + 1.0f) - 1.0f;
    rise = rise * keep_rise + _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(rise_step), zero));
    // If punch jumps from 0 to 4, held is 2 and the rise adds 4, so the envelope becomes 6. While
    // punch then stays at 4, the envelope decays by rp until it rests on half the level, 2. An
    // onset thus shows as a high ratio of envelope to punch, whatever the level.
    const __m128 held = _mm_max_ps(_mm_mul_ps(half, punch), _mm_mul_ps(env, rp));
    env = _mm_max_ps(_mm_add_ps(held, _mm_max_ps(_mm_sub_ps(punch, prev), zero)), env_floor);
    prev = punch;
    lanes.store_follows(t.follows[i]);
    t.punch_rise[i] = rise;
    _mm_store_ss(t.punch_sum_env + i, _mm_shuffle_ps(env, env, _MM_SHUFFLE(2, 2, 2, 2)));
    _mm_store_ss(t.punch_sum_slow + i, _mm_shuffle_ps(punch, punch, _MM_SHUFFLE(2, 2, 2, 2)));
    _mm_store_ss(t.punch_diff_env + i, _mm_shuffle_ps(env, env, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(t.punch_diff + i, _mm_shuffle_ps(punch, punch, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  store_envelopes(x);
#else
  for (int32_t i = first; i < end; ++i) {
    // In this build x itself holds the envelopes and the rise, so only the lanes need storing
    // before the states are kept.
    if (i == tail_start) {
      lanes.store(x);
      keep_level_states(x);
    }
    const float sx = squared_sum_[i], sy = squared_diff_[i];
    const float previous_sum = lanes.punch_sum();
    lanes.step(sx, sy);
    const float punch_sum = lanes.punch_sum();
    const float punch_diff = lanes.punch_diff();
    const float punch_sum_slow = lanes.punch_sum_slow();
    x.punch_rise = x.punch_rise * (1.0f - k.pf) + std::max(0.0f, (punch_sum + 1.0f) / (previous_sum + 1.0f) - 1.0f);
    x.punch_sum_env = std::max(1e-9f, std::max(x.punch_sum_env * k.rp, 0.5f * punch_sum_slow) +
                                          std::max(0.0f, punch_sum_slow - x.punch_sum_prev));
    x.punch_sum_prev = punch_sum_slow;
    x.punch_diff_env = std::max(1e-9f, std::max(x.punch_diff_env * k.rp, 0.5f * punch_diff) +
                                           std::max(0.0f, punch_diff - x.punch_diff_prev));
    x.punch_diff_prev = punch_diff;
    LevelTracks& t = levels_;
    lanes.store_follows(t.follows[i]);
    t.punch_rise[i] = x.punch_rise;
    t.punch_sum_env[i] = x.punch_sum_env;
    t.punch_sum_slow[i] = punch_sum_slow;
    t.punch_diff_env[i] = x.punch_diff_env;
    t.punch_diff[i] = punch_diff;
  }
#endif
  lanes.store(x);
  level_state_ = x;
  // Without an overlap tail_start equals n and the loop never meets it, so the states are kept at
  // the block's end.
  if (end == n && ov == 0) keep_level_states(x);
}

// What the gain recurrences take from the levels of each sample.
void FftStereoStage::level_terms(int32_t first, int32_t end) {
  const Block& k = block_;
  const LevelTracks& t = levels_;
  GainTerms& g = terms_;
  int32_t i = first;
#if defined(__x86_64__)
  // Takes eight samples at a time, then four, then one: a chunk of 15 needs one round of eight,
  // one of four and three single samples. level_terms_of_eight is built with AVX instructions,
  // hence the width check at run time.
  if (vector_width() >= 256)
    for (; i + 8 <= end; i += 8) level_terms_of_eight(i);
#endif
#if defined(__SSE2__)
  for (; i + 4 <= end; i += 4) level_terms_of_four(i);
#endif
  for (; i < end; ++i) {
    const float e1 = std::min(1.0f, t.punch_sum_env[i] / std::max(0.1f, t.punch_sum_slow[i]));
    const float e2 = std::min(1.0f, t.punch_diff_env[i] / std::max(0.1f, t.punch_diff[i]));
    // Right after an onset the ratio is capped at 1, and 2 * 1 - 1 passes the full contrast
    // setting. At a steady level the envelope rests at half the punch, and 2 * 0.5 - 1 gives a
    // target of 0.
    g.gate_target[i] = std::min({1.0f, (2.0f * e1 - 1.0f) * k.cp, (2.0f * e2 - 1.0f) * k.cm});
    const float rs = std::sqrt(t.follows[i][0]), rd = std::sqrt(t.follows[i][1]);
    const float rs2 = std::sqrt(t.follows[i][2]), rd2 = std::sqrt(t.follows[i][3]);
    const float width = std::min((1.0f + rd2) / (rs2 + k.cs), (1.0f + rd) / (rs + k.cs));
    // Without a punch rise this is trunc(0.5 + 10) = 10, the table entry for one plain step. If
    // k.pm times the rise is 0.5, it is 15.
    g.step[i] = float_index(std::trunc(0.5 + 10.0 * std::min(20.0f, 1.0f + k.pm * t.punch_rise[i])), 0, kSteps - 1);
    const float wb = std::max(k.lb, std::min((1.0f + k.b * rd) / (k.cs + rs), (1.0f + k.b * rd2) / (rs2 + k.cs)));
    // wb is at least lb, so a positive lb gives a ratio of at most 1: lb = 0.5 and wb = 2 give
    // 0.25, the attenuation that brings the boosted width back down to the limit.
    g.floor_ratio[i] = k.lb / wb;
    g.width_target[i] = 1.0f - (width - k.lb) * k.wr;
    g.speed_target[i] = std::min(24.0f, width * k.cw);
  }
}

#if defined(__SSE2__)
// The loop above for four samples, each lane with its sample's float steps:
// std::min(a, b) is _mm_min_ps(b, a) and std::max(a, b) _mm_max_ps(b, a),
// NaN and signed zeros included; std::min of a list keeps the first of equal
// values as the pairs do. The step's double sum is exact, and its value stays
// below 201, where the truncating conversion is trunc.
void FftStereoStage::level_terms_of_four(int32_t i) {
  const Block& k = block_;
  const LevelTracks& t = levels_;
  GainTerms& g = terms_;
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 cs = _mm_set1_ps(k.cs);
  const __m128 lb = _mm_set1_ps(k.lb);
  const __m128 e1 = _mm_min_ps(
      _mm_div_ps(_mm_loadu_ps(t.punch_sum_env + i), _mm_max_ps(_mm_loadu_ps(t.punch_sum_slow + i), _mm_set1_ps(0.1f))),
      one);
  const __m128 e2 = _mm_min_ps(
      _mm_div_ps(_mm_loadu_ps(t.punch_diff_env + i), _mm_max_ps(_mm_loadu_ps(t.punch_diff + i), _mm_set1_ps(0.1f))),
      one);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 gate_sum = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, e1), one), _mm_set1_ps(k.cp));
  const __m128 gate_diff = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(two, e2), one), _mm_set1_ps(k.cm));
  _mm_storeu_ps(g.gate_target + i, _mm_min_ps(gate_diff, _mm_min_ps(gate_sum, one)));

  // Until the transpose each register holds the four followers of one sample, so the names fit
  // only after it.
  __m128 rs = _mm_loadu_ps(t.follows[i]);
  __m128 rd = _mm_loadu_ps(t.follows[i + 1]);
  __m128 rs2 = _mm_loadu_ps(t.follows[i + 2]);
  __m128 rd2 = _mm_loadu_ps(t.follows[i + 3]);
  _MM_TRANSPOSE4_PS(rs, rd, rs2, rd2);
  rs = _mm_sqrt_ps(rs);
  rd = _mm_sqrt_ps(rd);
  rs2 = _mm_sqrt_ps(rs2);
  rd2 = _mm_sqrt_ps(rd2);
  const __m128 width_fast = _mm_div_ps(_mm_add_ps(one, rd2), _mm_add_ps(rs2, cs));
  const __m128 width_slow = _mm_div_ps(_mm_add_ps(one, rd), _mm_add_ps(rs, cs));
  const __m128 width = _mm_min_ps(width_slow, width_fast);

  // _mm_min_ps returns its second operand on NaN, so a NaN rise becomes 20 and step 200, as in the
  // scalar loop. No upper clamp follows, so the step tables need at least 201 entries.
  const __m128 rise = _mm_min_ps(_mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(k.pm), _mm_loadu_ps(t.punch_rise + i))),
                                 _mm_set1_ps(20.0f));
  const __m128d ten = _mm_set1_pd(10.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low = _mm_add_pd(half, _mm_mul_pd(ten, _mm_cvtps_pd(rise)));
  const __m128d high = _mm_add_pd(half, _mm_mul_pd(ten, _mm_cvtps_pd(_mm_movehl_ps(rise, rise))));
  // Each conversion leaves two integers in its low half; joining those halves restores the sample
  // order.
  const __m128i steps = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
  // Below 0 (as far down as -inf, which converts to INT_MIN) is step 0.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g.step + i),
                   _mm_and_si128(steps, _mm_cmpgt_epi32(steps, _mm_setzero_si128())));

  const __m128 b = _mm_set1_ps(k.b);
  const __m128 boost_slow = _mm_div_ps(_mm_add_ps(one, _mm_mul_ps(b, rd)), _mm_add_ps(cs, rs));
  const __m128 boost_fast = _mm_div_ps(_mm_add_ps(one, _mm_mul_ps(b, rd2)), _mm_add_ps(rs2, cs));
  const __m128 wb = _mm_max_ps(_mm_min_ps(boost_fast, boost_slow), lb);
  _mm_storeu_ps(g.floor_ratio + i, _mm_div_ps(lb, wb));
  _mm_storeu_ps(g.width_target + i, _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(width, lb), _mm_set1_ps(k.wr))));
  _mm_storeu_ps(g.speed_target + i, _mm_min_ps(_mm_mul_ps(width, _mm_set1_ps(k.cw)), _mm_set1_ps(24.0f)));
}
#endif

#if defined(__x86_64__)
// level_terms_of_four for eight samples: the same steps lane by lane. Each
// 128-bit half of the follows turns four samples as _MM_TRANSPOSE4_PS does.
[[gnu::target("avx")]] void FftStereoStage::level_terms_of_eight(int32_t i) {
  const Block& k = block_;
  const LevelTracks& t = levels_;
  GainTerms& g = terms_;
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 cs = _mm256_set1_ps(k.cs);
  const __m256 lb = _mm256_set1_ps(k.lb);
  const __m256 tenth = _mm256_set1_ps(0.1f);
  const __m256 e1 = _mm256_min_ps(
      _mm256_div_ps(_mm256_loadu_ps(t.punch_sum_env + i), _mm256_max_ps(_mm256_loadu_ps(t.punch_sum_slow + i), tenth)),
      one);
  const __m256 e2 = _mm256_min_ps(
      _mm256_div_ps(_mm256_loadu_ps(t.punch_diff_env + i), _mm256_max_ps(_mm256_loadu_ps(t.punch_diff + i), tenth)),
      one);
  const __m256 two = _mm256_set1_ps(2.0f);
  const __m256 gate_sum = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(two, e1), one), _mm256_set1_ps(k.cp));
  const __m256 gate_diff = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(two, e2), one), _mm256_set1_ps(k.cm));
  _mm256_storeu_ps(g.gate_target + i, _mm256_min_ps(gate_diff, _mm256_min_ps(gate_sum, one)));

  // AVX unpacks and shuffles within 128-bit halves, so each row pairs sample i + j with sample i +
  // 4 + j. The transpose then leaves samples i to i + 3 in the low half and i + 4 to i + 7 in the
  // high half, already in order.
  __m256 row[4];
  for (int32_t j = 0; j < 4; ++j) {
    const __m256 first_four = _mm256_castps128_ps256(_mm_loadu_ps(t.follows[i + j]));
    row[j] = _mm256_insertf128_ps(first_four, _mm_loadu_ps(t.follows[i + 4 + j]), 1);
  }
  const __m256 t0 = _mm256_unpacklo_ps(row[0], row[1]);
  const __m256 t1 = _mm256_unpackhi_ps(row[0], row[1]);
  const __m256 t2 = _mm256_unpacklo_ps(row[2], row[3]);
  const __m256 t3 = _mm256_unpackhi_ps(row[2], row[3]);
  const __m256 rs = _mm256_sqrt_ps(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
  const __m256 rd = _mm256_sqrt_ps(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m256 rs2 = _mm256_sqrt_ps(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
  const __m256 rd2 = _mm256_sqrt_ps(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m256 width_fast = _mm256_div_ps(_mm256_add_ps(one, rd2), _mm256_add_ps(rs2, cs));
  const __m256 width_slow = _mm256_div_ps(_mm256_add_ps(one, rd), _mm256_add_ps(rs, cs));
  const __m256 width = _mm256_min_ps(width_slow, width_fast);

  const __m256 rise = _mm256_min_ps(
      _mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(k.pm), _mm256_loadu_ps(t.punch_rise + i))),
      _mm256_set1_ps(20.0f));
  const __m256d ten = _mm256_set1_pd(10.0);
  const __m256d half = _mm256_set1_pd(0.5);
  // The steps stay in two 128-bit halves because 256-bit integer compares need AVX2, while this
  // function is built for AVX only.
  const __m128i low = _mm256_cvttpd_epi32(
      _mm256_add_pd(half, _mm256_mul_pd(ten, _mm256_cvtps_pd(_mm256_castps256_ps128(rise)))));
  const __m128i high = _mm256_cvttpd_epi32(
      _mm256_add_pd(half, _mm256_mul_pd(ten, _mm256_cvtps_pd(_mm256_extractf128_ps(rise, 1)))));
  // Below 0 (as far down as -inf, which converts to INT_MIN) is step 0.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g.step + i),
                   _mm_and_si128(low, _mm_cmpgt_epi32(low, _mm_setzero_si128())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g.step + i + 4),
                   _mm_and_si128(high, _mm_cmpgt_epi32(high, _mm_setzero_si128())));

  const __m256 b = _mm256_set1_ps(k.b);
  const __m256 boost_slow = _mm256_div_ps(_mm256_add_ps(one, _mm256_mul_ps(b, rd)), _mm256_add_ps(cs, rs));
  const __m256 boost_fast = _mm256_div_ps(_mm256_add_ps(one, _mm256_mul_ps(b, rd2)), _mm256_add_ps(rs2, cs));
  const __m256 wb = _mm256_max_ps(_mm256_min_ps(boost_fast, boost_slow), lb);
  _mm256_storeu_ps(g.floor_ratio + i, _mm256_div_ps(lb, wb));
  _mm256_storeu_ps(g.width_target + i,
                   _mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(width, lb), _mm256_set1_ps(k.wr))));
  _mm256_storeu_ps(g.speed_target + i,
                   _mm256_min_ps(_mm256_mul_ps(width, _mm256_set1_ps(k.cw)), _mm256_set1_ps(24.0f)));
}
#endif

// The gain terms, then the attenuation, width gain, stereo speed and punch
// gate, and from them each sample's multiplier of the delayed difference.
void FftStereoStage::follow_gains(int32_t first, int32_t end) {
  // Reads levels_ for the whole range, so follow_levels must have finished this chunk before it
  // starts.
  level_terms(first, end);
  const Block& k = block_;
  const int32_t n = k.n;
  const int32_t tail_start = n - k.ov;
  States x = first == 0 ? k.start : gain_state_;
  // The constants in locals: the stores to multiply_values would otherwise
  // reload them from the block every sample.
  const float gate_keep = 1.0f - k.m1;
  const float b = k.b;
  const float pv = k.pv;
  const float pv_keep = 1.0f - k.pv;
  const GainTerms& g = terms_;
  for (int32_t i = first; i < end; ++i) {
    if (i == tail_start && k.ov > 0) keep_gain_states(x);
    // The gate jumps up to a higher target at once and otherwise decays by the factor 1 - m1 per
    // sample.
    x.punch_gate = std::max(x.punch_gate * gate_keep, g.gate_target[i]);
    const int32_t j = g.step[i];
    const float a = std::min(1.0f, x.attenuation * release_steps[j]);
    // Recovers by the release factor up to 1, then moves part of the way down to the floor ratio
    // if it lies above it: from 1 with a floor of 0.25 and an attack step of 0.5, the result is 1
    // - 0.75 * 0.5 = 0.625.
    x.attenuation = a - std::max(0.0f, a - g.floor_ratio[i]) * attack_steps[j];
    x.width_gain =
        std::min(1.0f, std::max(0.0f, x.width_gain * (1.0f - speed_steps[j]) + g.width_target[i] * speed_steps[j]));
    // The cap of 3 limits how far a high target can wind this up. The multiplier below uses only
    // the part from 1 to 2: at 1 or less the copy is silent, from 2 on it is at full level.
    x.stereo_speed = std::min(3.0f, x.stereo_speed * (1.0f - speed_steps[j]) + g.speed_target[i] * speed_steps[j]);
    // The 0.5 turns left - right into half the difference, the amount each channel gains or loses.
    // pv blends the gate in: at 0 the last factor is 1 whatever the gate does, at 1 it is the gate
    // alone, limited to 1.
    multiply_values[i] = x.attenuation * 0.5f * b * x.width_gain *
                         std::max(0.0f, std::min(1.0f, x.stereo_speed - 1.0f)) *
                         (pv_keep + pv * std::min(1.0f, x.punch_gate));
  }
  gain_state_ = x;
  if (end == n && k.ov == 0) keep_gain_states(x);
}

// Copies just the fields the level recurrences own. follow_gains can be storing its own four
// fields of states on the other lane meanwhile, so neither half may assign the whole struct.
void FftStereoStage::keep_level_states(const States& x) {
  states.follow_sum = x.follow_sum;
  states.follow_diff = x.follow_diff;
  states.follow_sum_fast = x.follow_sum_fast;
  states.follow_diff_fast = x.follow_diff_fast;
  states.punch_rise = x.punch_rise;
  states.punch_sum = x.punch_sum;
  states.punch_diff = x.punch_diff;
  states.punch_sum_slow = x.punch_sum_slow;
  states.punch_sum_prev = x.punch_sum_prev;
  states.punch_diff_prev = x.punch_diff_prev;
  states.punch_sum_env = x.punch_sum_env;
  states.punch_diff_env = x.punch_diff_env;
}

// x comes from follow_gains, where the level fields still hold the block's start values; copying
// more than these four would undo keep_level_states.
void FftStereoStage::keep_gain_states(const States& x) {
  states.attenuation = x.attenuation;
  states.width_gain = x.width_gain;
  states.stereo_speed = x.stereo_speed;
  states.punch_gate = x.punch_gate;
}

}  // namespace kalvora
