/*
 * Splits a stereo block into five crossover bands, widens the upper four according to gains that
 * follow their levels, and sums all five back into the planes. process takes the per-block weights
 * and overlap from the context, and process_spectrum then runs the steps: split both channels,
 * follow levels and gains, write the bands. With SSE2 the followers run in chunks over shared
 * slots that hold first levels, then gains; process_bands does the same work band by band, or
 * passes the bands through when widening is off. Blocks are linked by band_signal, whose two
 * halves alternate between current and previous, and by saved_state, the follower state the next
 * block resumes from.
 */
#include "dsp/fft/stereo_band_stage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/math_constants.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

// Distance in floats from the left channel's plane to the right one's. The largest block, 1 << 12
// = 4096 samples, fits inside it.
constexpr int32_t kBoostPlaneStride = 6144;
constexpr int32_t kBoostStartOrder = 11;
constexpr int32_t kBoostLargestOrder = 12;
// Edges of bands 1 to 5 in Hz: fade-in start, fade-in end, fade-out start,
// fade-out end (multiples of 44100/2048 Hz); band 5 runs to Nyquist.
constexpr double kBoostEdgesHz[StereoBandStage::kBands][4] = {
    {0.0, 0.0, 64.599609375, 215.33203125},
    {64.599609375, 215.33203125, 258.3984375, 861.328125},
    {258.3984375, 861.328125, 1033.59375, 3445.3125},
    {1033.59375, 3445.3125, 4134.375, 13781.25},
    {4134.375, 13781.25, -1.0, -1.0},
};
// Input copy scale for the reverb protection's reference.
constexpr float kReverbReferenceGain = 1.175f;

// The gain slot update: pulled down by the fraction `attack` of the overshoot
// of (level + threshold) x gain over the threshold, then recovering at
// `release` with a counter that restarts at each reduction.
void update_slot(float level, float threshold, float attack, float release, float& g, float& q) {
  // Under a steady level the gain heads for threshold / (level + threshold). With level and
  // threshold both 8192, g = 1 and attack = 0.03, load is 16384 and g drops to 0.97 + 0.03 * 0.5 =
  // 0.985 in this sample, tending towards 0.5 over many.
  const float load = (level + threshold) * g;
  if (load > threshold) {
    g = g * ((1.0f - attack) + attack * threshold / load);
    q = 0.0f;
  }
  // The counter makes recovery start slowly after a reduction: at release 0.00005 it grows by
  // 0.0002 a sample and needs 5000 samples to reach 1. The next line then moves g towards 1 by the
  // fraction q * release.
  q = std::min(q + 4.0f * release, 1.0f);
  g = q * release + g * (1.0f - q * release);
  // Degenerate settings (zero thresholds, runaway rates) must keep the gain
  // ratio finite.
  if (!(g > 1e-20f)) g = 1e-20f;
  // A NaN gain does not get this far, since the negated test above has already turned it into
  // 1e-20.
  if (g > 1e20f) g = 1e20f;
}

}  // namespace

// Levels are scaled so that a band's recent peak sits at 32768, which puts the 8192 thresholds at
// a quarter of it. band_release serves twice: as the recovery rate of the gain slots and as the
// decay of the level envelope.
void StereoBandSettings::reset_defaults() {
  std::fill_n(band_threshold, kBands, 8192.0f);
  std::fill_n(band_release, kBands, 0.00005f);
  std::fill_n(band_attack, kBands, 0.03f);
  band_stereo_sensitivity = 1.0f;
  band_stereo_max_gain = 3.0f;
  band_stereo_amount = 1.0f;
  band_stereo_no_narrowing = 1;
  band_stereo_enable = 1;
}

StereoBandStage::StereoBandStage(const StageWorkspace& workspace, const uint8_t* reverb_protect_flag)
    : reverb_protect(reverb_protect_flag) {
  set_up({.workspace = &workspace, .overlap_shift = 0});
  core = std::make_unique<StereoFftCore>(workspace);
  core->limit_enabled = 1;
  set_fft_order(kBoostStartOrder);
  // reset_kernel below lowers any gain above 1 to 1, so this start value makes both slots begin at
  // unity whatever BandState holds by default.
  for (BandState& b : bands) b.g1 = b.g2 = 10000.0f;
  reset_kernel();
  reset();
}

// Beyond the base class call this restores settings alone; the followers and the stored band
// signals are restarted by restart_running_state.
void StereoBandStage::reset() {
  ProcessingStage::reset();
  band_settings.reset_defaults();
  band_settings.band_stereo_enable = 1;
}

void StereoBandStage::restart_running_state() {
  for (BandState& b : bands) b = BandState{};
  for (BandState& b : saved_state) b = BandState{};
  reset_kernel();
}

// Clears both halves of the band history, so the next block's overlap blends with silence, and
// releases the recovery counters. Gains below 1 are kept, which is why restart_running_state
// replaces the states first.
void StereoBandStage::reset_kernel() {
  for (auto& half : band_signal)
    for (auto& band : half)
      for (auto& channel : band) std::fill(std::begin(channel), std::end(channel), 0.0f);
  overlap = 0;
  for (BandState& b : bands) {
    b.g1 = std::min(b.g1, 1.0f);
    b.g2 = std::min(b.g2, 1.0f);
    b.q1 = b.q2 = 1.0f;
  }
  // process_spectrum reloads bands from saved_state, so the restart takes effect through this
  // copy. A zero envelope cannot cause a division by zero later, because the follower raises it to
  // at least 1e-7 before dividing.
  for (int32_t b = 0; b < kBands; ++b) {
    saved_state[b] = bands[b];
    saved_state[b].e = 0.0f;
  }
  // No accepted sample rate equals -1, so the next block rebuilds the crossover tables.
  cached_rate = -1.0f;
}

// Band edges are bin numbers and depend on the FFT size as well as the rate, so a change of order
// must invalidate the tables too.
void StereoBandStage::set_fft_order(int32_t order) {
  set_up({.fft_order = std::clamp(order, 1, kBoostLargestOrder), .overlap_shift = 0});
  cached_rate = -1.0f;
}

void StereoBandStage::process(const BlockContext* context, float* planes) {
  // On unusable input the planes are left as they are and no follower state advances.
  if (context == nullptr || planes == nullptr || context->window_masks == nullptr) return;
  const int32_t order = context->fft_order;
  // The negated comparison also turns away a NaN sample rate.
  if (order < 1 || order > kBoostLargestOrder || !(context->sample_rate > 0.0f)) return;
  if (order != fft_order()) set_fft_order(order);
  core->sample_rate = context->sample_rate;
  const int32_t n = 1 << order;

  ScratchPool* pool = context->scratch_pool;
  float* incoming_before = nullptr;
  if (reverb_protect != nullptr && *reverb_protect && pool != nullptr) {
    // The reference has to be copied before process_spectrum overwrites the planes. If the pool
    // returns null the block is still widened, but the envelope limit at the end is skipped.
    incoming_before = claim_scratch_a(pool, "incoming_before");
    if (incoming_before != nullptr)
      for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i)
          incoming_before[c * kBoostPlaneStride + i] = planes[c * kBoostPlaneStride + i] * kReverbReferenceGain;
  }
  frame_weight = context->window_masks->shape_ratio_a;
  stereo_weight = context->window_masks->inverse_floored_window;
  // Keeping the overlap within 0..n keeps the previous-block index n - overlap + i inside the band
  // signals.
  overlap = std::clamp(context->overlap, 0, n);
  sample_rate = context->sample_rate;
  process_spectrum(planes);
  if (incoming_before != nullptr) {
    core->split_jobs = split_jobs;
    core->job = job;
    core->use_workers = use_workers;
    // Must be set before limit_block hands out work, because run_lane_job picks the core's frame
    // job by this value.
    step_ = kLimitFrames;
    core->limit_block(pool, planes, incoming_before, order, context->overlap, context->second_overlap);
    release_scratch_a(pool, incoming_before);
  }
}

// Turns the edges in Hz into bins and fills the crossover weights. At 44100 Hz and n = 2048 a bin
// is 21.533203125 Hz wide, so band 1 gets the edges 0, 0, 3, 10 and band 2 gets 3, 10, 12, 40.
void StereoBandStage::build_band_tables() {
  const int32_t n = fft_size();
  const int32_t top = n / 2 + 1;
  const double fs = sample_rate;
  // The loops below write only between a band's own edges, so weights left from another rate or
  // size would otherwise stay active outside them.
  for (auto& weights : crossover_weight) std::fill(std::begin(weights), std::end(weights), 0.0f);
  // Without a usable rate all ranges become empty, and split_band then produces silent bands.
  if (!(fs > 0.0)) {
    for (auto& edges : band_edges) std::fill(std::begin(edges), std::end(edges), 0);
    for (auto& ranges : rounded_ranges) std::fill(std::begin(ranges), std::end(ranges), 0);
    return;
  }
  auto bin = [&](double hz) {
    // A negative edge stands for one past the Nyquist bin, so band 5 has no fade-out.
    if (hz < 0.0) return top;
    return float_index(hz * n / fs, 0, top, top);
  };
  for (int32_t b = 0; b < kBands; ++b) {
    int32_t* e = band_edges[b];
    for (int32_t k = 0; k < 4; ++k) e[k] = bin(kBoostEdgesHz[b][k]);
    // The ranges are widened outwards to multiples of 8 bins: edges 3 and 40 become 0 and 40, and
    // a last edge of 10 becomes 16. The extra bins carry zero weight, so the result is unchanged.
    // The last edge is capped at the bin count.
    rounded_ranges[b][0] = e[0] & ~7;
    rounded_ranges[b][1] = (e[1] + 7) & ~7;
    rounded_ranges[b][2] = e[2] & ~7;
    rounded_ranges[b][3] = std::min((e[3] + 7) & ~7, top);
    // An empty fade gets a step of 1 to avoid dividing by zero; its loop below does not run.
    const float rise = e[1] > e[0] ? 1.0f / static_cast<float>(e[1] - e[0]) : 1.0f;
    const float fall = e[3] > e[2] ? 1.0f / static_cast<float>(e[3] - e[2]) : 1.0f;
    float* w = crossover_weight[b];
    float x = 0.0f;
    // Raised-cosine fade. One band's fade-in covers the same bins as its lower neighbour's
    // fade-out, with x running the other way, so the two weights add up to 1 apart from rounding.
    // At bin 5 of a fade from 3 to 10, x = 2/7 gives about 0.19 here and 0.81 in the band below.
    // This is what lets the five bands sum back to the input.
    for (int32_t j = e[0]; j < e[1]; ++j, x += rise) w[j] = (1.0f - std::cos(kPi * x)) * 0.5f;
    for (int32_t j = e[1]; j < e[2]; ++j) w[j] = 1.0f;
    x = 1.0f;
    for (int32_t j = e[2]; j < e[3]; ++j, x -= fall) w[j] = (1.0f - std::cos(kPi * x)) * 0.5f;
  }
}

// Weights the channel's spectrum and inverts it into the current half of band_signal. The bands of
// one channel share band_part and so must run one after another; the two channels use separate
// buffers and can run side by side.
void StereoBandStage::split_band(int32_t band, int32_t channel) {
  const int32_t n = fft_size();
  const int32_t top = n / 2 + 1;
  const float* in = spectrum[channel];
  const float* w = crossover_weight[band];
  float* band_part = band_spectrum[channel];
  float* signal = band_signal[frame_parity][band][channel];
  const int32_t first = rounded_ranges[band][0];
  const int32_t end = std::min(rounded_ranges[band][3], top);
  // From 16 points on, an inverse into another array runs the plan of the
  // in-place one and leaves its spectrum as it was: band_part then stays zero
  // but for the bins written here, which are cleared again after.
  const bool kept_clear = n >= 16;
  // The in-place inverse of small sizes leaves samples in band_part, so all n + 2 floats of the
  // packed spectrum are cleared before each band.
  if (!kept_clear) std::fill(band_part, band_part + n + 2, 0.0f);
  for (int32_t k = first; k < end; ++k) {
    band_part[2 * k] = in[2 * k] * w[k];
    band_part[2 * k + 1] = in[2 * k + 1] * w[k];
  }
  if (kept_clear) {
    fft_inverse(band_part, signal, fft_spec(fft_order()), fft_work_buffer());
    // Restores the all-zero state the next band relies on. The std::max keeps an empty range from
    // running backwards.
    std::fill(band_part + 2 * first, band_part + 2 * std::max(first, end), 0.0f);
  } else {
    fft_inverse_in_place(band_part, fft_spec(fft_order()), fft_work_buffer());
    std::copy_n(band_part, n, signal);
  }
}

void StereoBandStage::split_channel(int32_t channel) {
  forward_fft(fft_order(), block_planes_ + channel * kBoostPlaneStride, spectrum[channel]);
  for (int32_t b = 0; b < kBands; ++b) split_band(b, channel);
}

// The meaning of `lane` depends on the step: a channel when splitting, the first of every
// kLanes-th band when processing, and a half of the block when writing.
void StereoBandStage::run_lane(int32_t lane) {
  if (step_ == kSplitChannels) {
    split_channel(lane);
  } else if (step_ == kWriteBands) {
    write_upper_bands(lane);
  } else {
    process_bands(lane);
  }
}

// Entry point for work handed to another thread; lane 0 is refused here. step_ selects the work,
// so it has to be set before a job is started.
void StereoBandStage::run_lane_job(int32_t lane) {
  if (lane < 1 || lane >= kLanes) return;
  if (step_ == kLimitFrames) {
    core->run_frames_job(lane);
  } else if (step_ == kFollowBands) {
#if defined(__SSE2__)
    follow_.follow([this](int32_t begin, int32_t end) { follow_band_gains(begin, end); });
#endif
  } else if (block_planes_ != nullptr) {
    run_lane(lane);
  }
}

void StereoBandStage::use_split_jobs(SplitJobs* jobs, int32_t job_code, const StageWorkspace* thread_workspaces) {
  split_jobs = jobs;
  job = job_code;
  core->use_split_jobs(jobs, job_code, thread_workspaces);
}

// step_ and spread_ are read inside the lanes and so are set before any lane starts. spread_ tells
// write_upper_bands whether the block is shared between two lanes or done entirely by lane 0.
void StereoBandStage::run_step(int32_t step) {
  step_ = step;
  spread_ = use_workers && split_jobs != nullptr;
  run_split_channels(split_jobs, job, kLanes, use_workers, [this](int32_t lane) { run_lane(lane); });
}

void StereoBandStage::process_spectrum(float* planes) {
  const int32_t n = fft_size();
  // Swaps the halves of band_signal: the last block's bands become the previous ones, and the
  // older half is overwritten by the split.
  frame_parity ^= 1;
  // Written as a negated equality so that a NaN rate also rebuilds the tables.
  if (!(sample_rate == cached_rate)) {
    cached_rate = sample_rate;
    build_band_tables();
  }
  block_planes_ = planes;
  run_step(kSplitChannels);
  // Blocks overlap, so the followers resume from the state saved at the last block's handover
  // sample, not from the state at its end.
  for (int32_t b = 0; b < kBands; ++b) bands[b] = saved_state[b];
#if defined(__SSE2__)
  if (band_settings.band_stereo_enable) {
    // The gain slots follow the levels a chunk behind, on worker 1.
    step_ = kFollowBands;
    spread_ = use_workers && split_jobs != nullptr;
    // Levels must be ready before the gains of the same samples, since both passes use the same
    // slots: the first leaves level plus threshold there and the second replaces it with the gain.
    follow_.run(split_jobs, job, spread_, n, kFollowChunk,
                [this](int32_t begin, int32_t end) { follow_band_levels(begin, end); },
                [this](int32_t begin, int32_t end) { follow_band_gains(begin, end); });
    // Needs the gains of the whole block, so it starts after the follow run.
    run_step(kWriteBands);
    // With no block under way, run_lane_job does nothing for the split, process and write steps.
    block_planes_ = nullptr;
    return;
  }
#endif
  // Reached when widening is off or SSE2 is not available; each band goes to its own interleaved
  // output, which is summed below.
  run_step(kProcessBands);
  block_planes_ = nullptr;

  for (int32_t c = 0; c < 2; ++c) {
    float* plane = planes + c * kBoostPlaneStride;
    for (int32_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int32_t b = 0; b < kBands; ++b) sum += band_output[b][2 * i + c];
      plane[i] = sum;
    }
  }
}

// Scalar form of the follower and widener. A lane takes every kLanes-th band, and each band
// touches only its own state and output, so lanes do not depend on each other.
void StereoBandStage::process_bands(int32_t lane) {
  const int32_t n = fft_size();
  const int32_t ov = overlap;
  const StereoBandSettings& st = band_settings;
  const bool enabled = st.band_stereo_enable != 0;
  const bool no_narrowing = st.band_stereo_no_narrowing != 0;
  const float max_gain = st.band_stereo_max_gain;
  const float amount = st.band_stereo_amount;
  // Also keeps a NaN strength away from the divisions.
  const float sensitivity = st.band_stereo_sensitivity >= 0.001f ? st.band_stereo_sensitivity : 0.001f;
  // Sample after which the state is saved for the next block. With n = 2048 and an overlap of 512
  // it is 1536, the sample that the next block's sample 0 is blended with.
  const int32_t handover = ov > 0 ? n - ov : n - 1;
  for (int32_t b = lane; b < kBands; b += kLanes) {
    const float* x_l = band_signal[frame_parity][b][0];
    const float* x_r = band_signal[frame_parity][b][1];
    const float* prev_l = band_signal[frame_parity ^ 1][b][0];
    const float* prev_r = band_signal[frame_parity ^ 1][b][1];
    float* out = band_output[b];
    // The lowest band keeps its stereo image, and with widening off every band does. The follower
    // states are not advanced for these bands.
    if (!enabled || b == 0) {
      for (int32_t i = 0; i < n; ++i) {
        out[2 * i] = x_l[i];
        out[2 * i + 1] = x_r[i];
      }
      continue;
    }
    const float threshold = st.band_threshold[b];
    const float release = st.band_release[b];
    const float attack = st.band_attack[b];
    BandState s = bands[b];
    for (int32_t i = 0; i < n; ++i) {
      const float x0 = x_l[i], x1 = x_r[i];
      // y and w serve the level measurement alone: in the overlap it sees this block mixed with
      // the previous block's tail, elsewhere the signal scaled by stereo_weight. The output is
      // built from the unmixed x0 and x1.
      float y0 = x0, y1 = x1, w = stereo_weight[i];
      if (i < ov) {
        const int32_t p = n - ov + i;
        y0 = x0 * frame_weight[i] + prev_l[p] * frame_weight[p];
        y1 = x1 * frame_weight[i] + prev_r[p] * frame_weight[p];
        w = 1.0f;
      }
      const float a0 = w * y0, a1 = w * y1;
      const float m = (std::fabs(a0) + std::fabs(a1)) * 0.5f;
      const float mid = (x0 + x1) * 0.5f;
      const float side = (x0 - x1) * 0.5f;
      // Peak envelope that jumps up at once and decays by the release fraction. The floor keeps
      // the division below finite, and a NaN level falls back to the floor too.
      s.e = std::max((1.0f - release) * s.e, m > 1e-7f ? m : 1e-7f);
      // The envelope is at least m, so m * r stays within 32768 apart from rounding, and the gains
      // depend on the balance of mid and side rather than on loudness. Steady input of 1000 and
      // 500 gives m = 750, a mid level of 32768 and a side level of about 10923; at the default
      // threshold g1 tends to 0.2 and g2 to about 0.43.
      const float r = 32768.0f / s.e;
      update_slot(std::fabs(m * sensitivity * r), threshold, attack, release, s.g1, s.q1);
      update_slot(std::fabs((a0 - a1) * 0.5f * sensitivity * r), threshold, attack, release, s.g2, s.q2);
      // More reduction on the mid slot than on the side slot widens the band; gains of 0.2 and
      // 0.43 give a ratio of about 2.14. A negative maximum switches the cap off.
      float ratio = s.g2 / s.g1;
      if (max_gain >= 0.0f) ratio = std::min(ratio, max_gain);
      float t = ratio * side * amount;
      // With narrowing forbidden, a side signal that would come out smaller keeps its original
      // size.
      if (no_narrowing && std::fabs(t) < std::fabs(side)) t = side;
      out[2 * i] = mid + t;
      out[2 * i + 1] = mid - t;
      if (i == handover) saved_state[b] = s;
    }
    bands[b] = s;
  }
}

#if defined(__SSE2__)
namespace {

// Lane k holds band k + 1. Each lane takes the float steps the band would
// take alone: std::min(a, b) is _mm_min_ps(b, a), std::max(a, b) is
// _mm_max_ps(b, a), NaNs included.
inline __m128 select(__m128 mask, __m128 when_set, __m128 otherwise) {
  return _mm_or_ps(_mm_and_ps(mask, when_set), _mm_andnot_ps(mask, otherwise));
}

inline __m128 absolute(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }

// Per-band constants, worked out once per call: keep is 1 - attack, attack_threshold is attack *
// threshold and release_step is 4 * release. The products are grouped as the scalar expression
// evaluates them.
struct SlotLanes {
  __m128 threshold, keep, attack_threshold, release, release_step;
};

// `lift`: the slot's level plus its threshold.
inline void update_slot_lanes(__m128 lift, const SlotLanes& k, __m128& g, __m128& q) {
  const __m128 load = _mm_mul_ps(lift, g);
  const __m128 over = _mm_cmpgt_ps(load, k.threshold);
  // Computed for all lanes, including those where load is zero; the select below drops the result
  // wherever load is not above the threshold.
  const __m128 pulled = _mm_mul_ps(g, _mm_add_ps(k.keep, _mm_div_ps(k.attack_threshold, load)));
  g = select(over, pulled, g);
  q = _mm_andnot_ps(over, q);
  q = _mm_min_ps(_mm_set1_ps(1.0f), _mm_add_ps(q, k.release_step));
  const __m128 qr = _mm_mul_ps(q, k.release);
  g = _mm_add_ps(qr, _mm_mul_ps(g, _mm_sub_ps(_mm_set1_ps(1.0f), qr)));
  // A NaN fails the comparison and becomes 1e-20, as in update_slot.
  g = select(_mm_cmpgt_ps(g, _mm_set1_ps(1e-20f)), g, _mm_set1_ps(1e-20f));
  g = select(_mm_cmpgt_ps(g, _mm_set1_ps(1e20f)), _mm_set1_ps(1e20f), g);
}

#if defined(__x86_64__)
[[gnu::target("avx")]] inline __m256 both_halves(__m128 v) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(v), v, 1);
}

[[gnu::target("avx")]] inline __m256 select8(__m256 mask, __m256 when_set, __m256 otherwise) {
  return _mm256_or_ps(_mm256_and_ps(mask, when_set), _mm256_andnot_ps(mask, otherwise));
}

// update_slot_lanes for the mid slots (low half) and the side slots (high
// half) in one vector, over samples [from, to): each lane with the steps of
// its 128-bit lane. `run` holds g1, g2, q1, q2 of the four bands in, and
// out. Selects by and/or, which GCC keeps in vector registers.
[[gnu::target("avx")]] void follow_slots_avx(float (*mid_slot)[4], float (*side_slot)[4], int32_t from, int32_t to,
                                             const SlotLanes& k4, float (*run)[4]) {
  const __m256 threshold = both_halves(k4.threshold), keep = both_halves(k4.keep);
  const __m256 attack_threshold = both_halves(k4.attack_threshold);
  const __m256 release = both_halves(k4.release), release_step = both_halves(k4.release_step);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 low = _mm256_set1_ps(1e-20f), high = _mm256_set1_ps(1e20f);
  // One unaligned load of eight floats spans two neighbouring rows of `run`, so g1 and g2 fill the
  // low and high halves, and q1 and q2 follow from row 2. The row order is part of the contract
  // with the caller.
  __m256 g = _mm256_loadu_ps(run[0]);
  __m256 q = _mm256_loadu_ps(run[2]);
  for (int32_t i = from; i < to; ++i) {
    const __m256 lift =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(mid_slot[i])), _mm_load_ps(side_slot[i]), 1);
    const __m256 load = _mm256_mul_ps(lift, g);
    const __m256 over = _mm256_cmp_ps(load, threshold, _CMP_GT_OS);
    const __m256 pulled = _mm256_mul_ps(g, _mm256_add_ps(keep, _mm256_div_ps(attack_threshold, load)));
    g = select8(over, pulled, g);
    q = _mm256_andnot_ps(over, q);
    q = _mm256_min_ps(one, _mm256_add_ps(q, release_step));
    const __m256 qr = _mm256_mul_ps(q, release);
    g = _mm256_add_ps(qr, _mm256_mul_ps(g, _mm256_sub_ps(one, qr)));
    g = select8(_mm256_cmp_ps(g, low, _CMP_GT_OS), g, low);
    g = select8(_mm256_cmp_ps(g, high, _CMP_GT_OS), high, g);
    // The gain replaces the lift it was computed from, which is where write_upper_bands later
    // reads it.
    _mm_store_ps(mid_slot[i], _mm256_castps256_ps128(g));
    _mm_store_ps(side_slot[i], _mm256_extractf128_ps(g, 1));
  }
  _mm256_storeu_ps(run[0], g);
  _mm256_storeu_ps(run[2], q);
}
#endif

// Every lane's float steps are those of the band's own scalar loop above.
struct BandLanes {
  const float* x_l[4];
  const float* x_r[4];
  const float* prev_l[4];
  const float* prev_r[4];
};

BandLanes upper_band_lanes(const float (&current)[StereoBandStage::kBands][2][StereoBandStage::kMaxSize],
                           const float (&previous)[StereoBandStage::kBands][2][StereoBandStage::kMaxSize]) {
  BandLanes lanes;
  // Lane j stands for band j + 1; band 0 is left out because it passes unchanged.
  for (int32_t j = 0; j < 4; ++j) {
    lanes.x_l[j] = current[j + 1][0];
    lanes.x_r[j] = current[j + 1][1];
    lanes.prev_l[j] = previous[j + 1][0];
    lanes.prev_r[j] = previous[j + 1][1];
  }
  return lanes;
}

inline __m128 gather(const float* const (&planes)[4], int32_t i) {
  return _mm_setr_ps(planes[0][i], planes[1][i], planes[2][i], planes[3][i]);
}

float sensitivity_of(const StereoBandSettings& st) {
  // Also keeps a NaN strength away from the divisions.
  return st.band_stereo_sensitivity >= 0.001f ? st.band_stereo_sensitivity : 0.001f;
}

int32_t handover_sample(int32_t n, int32_t ov) { return ov > 0 ? n - ov : n - 1; }

}  // namespace

// Computes the lifts for samples [first, end). Chunks have to come in ascending order starting at
// 0, because the envelope is carried from one to the next in level_run_ and is loaded from bands
// only at the first.
void StereoBandStage::follow_band_levels(int32_t first, int32_t end) {
  const int32_t n = fft_size();
  const int32_t ov = overlap;
  const StereoBandSettings& st = band_settings;
  const int32_t handover = handover_sample(n, ov);
  const BandLanes x = upper_band_lanes(band_signal[frame_parity], band_signal[frame_parity ^ 1]);
  float threshold[4], decay[4];
  float* e = level_run_;
  for (int32_t j = 0; j < 4; ++j) {
    threshold[j] = st.band_threshold[j + 1];
    decay[j] = 1.0f - st.band_release[j + 1];
    if (first == 0) e[j] = bands[j + 1].e;
  }
  const __m128 threshold4 = _mm_loadu_ps(threshold);
  const __m128 decay4 = _mm_loadu_ps(decay);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 floor = _mm_set1_ps(1e-7f);
  const __m128 full = _mm_set1_ps(32768.0f);
  const __m128 sensitivity = _mm_set1_ps(sensitivity_of(st));
  const __m128 magnitude_bits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  // First, with no recurrence, each sample's mid level m and half side
  // difference per band, parked in the slots: four samples a step, one band
  // a pass, turned to the slots' sample rows.
  const auto park_one = [&](int32_t i) {
    const __m128 x0 = gather(x.x_l, i);
    const __m128 x1 = gather(x.x_r, i);
    __m128 a0, a1;
    if (i < ov) {
      const int32_t p = n - ov + i;
      const __m128 wi = _mm_set1_ps(frame_weight[i]), wp = _mm_set1_ps(frame_weight[p]);
      a0 = _mm_add_ps(_mm_mul_ps(x0, wi), _mm_mul_ps(gather(x.prev_l, p), wp));
      a1 = _mm_add_ps(_mm_mul_ps(x1, wi), _mm_mul_ps(gather(x.prev_r, p), wp));
    } else {
      const __m128 w = _mm_set1_ps(stereo_weight[i]);
      a0 = _mm_mul_ps(w, x0);
      a1 = _mm_mul_ps(w, x1);
    }
    _mm_store_ps(mid_slot_[i], _mm_mul_ps(_mm_add_ps(absolute(a0), absolute(a1)), half));
    _mm_store_ps(side_slot_[i], _mm_mul_ps(_mm_sub_ps(a0, a1), half));
  };
  const auto park_four = [&](int32_t i, bool overlapped) {
    __m128 m[4], side[4];
    for (int32_t j = 0; j < 4; ++j) {
      const __m128 x0 = _mm_loadu_ps(x.x_l[j] + i);
      const __m128 x1 = _mm_loadu_ps(x.x_r[j] + i);
      __m128 a0, a1;
      if (overlapped) {
        const int32_t p = n - ov + i;
        const __m128 wi = _mm_loadu_ps(frame_weight + i), wp = _mm_loadu_ps(frame_weight + p);
        a0 = _mm_add_ps(_mm_mul_ps(x0, wi), _mm_mul_ps(_mm_loadu_ps(x.prev_l[j] + p), wp));
        a1 = _mm_add_ps(_mm_mul_ps(x1, wi), _mm_mul_ps(_mm_loadu_ps(x.prev_r[j] + p), wp));
      } else {
        const __m128 w = _mm_loadu_ps(stereo_weight + i);
        a0 = _mm_mul_ps(w, x0);
        a1 = _mm_mul_ps(w, x1);
      }
      m[j] = _mm_mul_ps(_mm_add_ps(_mm_and_ps(a0, magnitude_bits), _mm_and_ps(a1, magnitude_bits)), half);
      side[j] = _mm_mul_ps(_mm_sub_ps(a0, a1), half);
    }
    // Before the turn a vector holds four samples of one band; after it, one sample of four bands,
    // which is the row layout of the slots.
    _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
    _MM_TRANSPOSE4_PS(side[0], side[1], side[2], side[3]);
    for (int32_t j = 0; j < 4; ++j) {
      _mm_store_ps(mid_slot_[i + j], m[j]);
      _mm_store_ps(side_slot_[i + j], side[j]);
    }
  };
  // Splitting the chunk at the overlap's end keeps a group of four from mixing both weightings.
  // For samples 0 to 256 and an overlap of 130, groups run to 128, samples 128 and 129 go singly,
  // and groups start again at 130.
  const int32_t overlap_end = std::clamp(ov, first, end);
  for (const auto& [from, to] : {std::pair{first, overlap_end}, std::pair{overlap_end, end}}) {
    int32_t i = from;
    for (; i + 4 <= to; i += 4) park_four(i, i < ov);
    for (; i < to; ++i) park_one(i);
  }
  // Then the envelope, sample after sample, and from it both slots' levels.
  __m128 ve = _mm_loadu_ps(e);
  // Each envelope value depends on the one before, so this loop runs in parallel over bands but
  // not over samples.
  for (int32_t i = first; i < end; ++i) {
    const __m128 m = _mm_load_ps(mid_slot_[i]);
    const __m128 side = _mm_load_ps(side_slot_[i]);
    ve = _mm_max_ps(select(_mm_cmpgt_ps(m, floor), m, floor), _mm_mul_ps(decay4, ve));
    const __m128 r = _mm_div_ps(full, ve);
    const __m128 mid_level = absolute(_mm_mul_ps(_mm_mul_ps(m, sensitivity), r));
    const __m128 side_level = absolute(_mm_mul_ps(_mm_mul_ps(side, sensitivity), r));
    _mm_store_ps(mid_slot_[i], _mm_add_ps(mid_level, threshold4));
    _mm_store_ps(side_slot_[i], _mm_add_ps(side_level, threshold4));
    // Only the envelope is saved here; follow_band_gains saves the gains and counters of the same
    // sample in the other fields.
    if (i == handover) {
      _mm_storeu_ps(e, ve);
      for (int32_t j = 0; j < 4; ++j) saved_state[j + 1].e = e[j];
    }
  }
  _mm_storeu_ps(e, ve);
  if (end == n)
    for (int32_t j = 0; j < 4; ++j) bands[j + 1].e = e[j];
}

// Turns the lifts in the slots into gains. As with the levels, chunks must arrive in order:
// gain_run_ carries g1, g2, q1 and q2 between them, and bands supplies them at sample 0 only.
void StereoBandStage::follow_band_gains(int32_t first, int32_t end) {
  const int32_t n = fft_size();
  const StereoBandSettings& st = band_settings;
  const int32_t handover = handover_sample(n, overlap);
  float threshold[4], keep[4], attack_threshold[4], release[4], release_step[4];
  float* g1 = gain_run_[0];
  float* g2 = gain_run_[1];
  float* q1 = gain_run_[2];
  float* q2 = gain_run_[3];
  for (int32_t j = 0; j < 4; ++j) {
    const int32_t b = j + 1;
    threshold[j] = st.band_threshold[b];
    keep[j] = 1.0f - st.band_attack[b];
    attack_threshold[j] = st.band_attack[b] * st.band_threshold[b];
    release[j] = st.band_release[b];
    release_step[j] = 4.0f * st.band_release[b];
    if (first != 0) continue;
    g1[j] = bands[b].g1;
    g2[j] = bands[b].g2;
    q1[j] = bands[b].q1;
    q2[j] = bands[b].q2;
  }
  const SlotLanes k{_mm_loadu_ps(threshold), _mm_loadu_ps(keep), _mm_loadu_ps(attack_threshold),
                    _mm_loadu_ps(release), _mm_loadu_ps(release_step)};
#if defined(__x86_64__)
  if (vector_width() >= 256) {
    // The handover sample's gains are kept as the loop below keeps them.
    const bool hands_over = handover >= first && handover < end;
    // The state is wanted after the handover sample, so the first run includes it. With the
    // handover at 1536 and a chunk from 1536 to 1792, the first run covers one sample and the
    // second the other 255.
    const int32_t split = hands_over ? handover + 1 : end;
    follow_slots_avx(mid_slot_, side_slot_, first, split, k, gain_run_);
    if (hands_over) {
      for (int32_t j = 0; j < 4; ++j) {
        saved_state[j + 1].g1 = g1[j];
        saved_state[j + 1].g2 = g2[j];
        saved_state[j + 1].q1 = q1[j];
        saved_state[j + 1].q2 = q2[j];
      }
    }
    // An empty range when the chunk has no handover or ends with it; the run state then passes
    // through unchanged.
    follow_slots_avx(mid_slot_, side_slot_, split, end, k, gain_run_);
    if (end == n)
      for (int32_t j = 0; j < 4; ++j) {
        bands[j + 1].g1 = g1[j];
        bands[j + 1].g2 = g2[j];
        bands[j + 1].q1 = q1[j];
        bands[j + 1].q2 = q2[j];
      }
    return;
  }
#endif
  __m128 vg1 = _mm_loadu_ps(g1), vg2 = _mm_loadu_ps(g2), vq1 = _mm_loadu_ps(q1), vq2 = _mm_loadu_ps(q2);
  // Writes the registers to gain_run_ first and then to the given states, so one helper serves
  // both the handover copy and the end of the block.
  auto store_gains = [&](BandState* into) {
    _mm_storeu_ps(g1, vg1);
    _mm_storeu_ps(g2, vg2);
    _mm_storeu_ps(q1, vq1);
    _mm_storeu_ps(q2, vq2);
    for (int32_t j = 0; j < 4; ++j) {
      into[j + 1].g1 = g1[j];
      into[j + 1].g2 = g2[j];
      into[j + 1].q1 = q1[j];
      into[j + 1].q2 = q2[j];
    }
  };
  // The mid and side slots are two chains apart: their steps overlap.
  for (int32_t i = first; i < end; ++i) {
    update_slot_lanes(_mm_load_ps(mid_slot_[i]), k, vg1, vq1);
    update_slot_lanes(_mm_load_ps(side_slot_[i]), k, vg2, vq2);
    _mm_store_ps(mid_slot_[i], vg1);
    _mm_store_ps(side_slot_[i], vg2);
    if (i == handover) store_gains(saved_state);
  }
  _mm_storeu_ps(g1, vg1);
  _mm_storeu_ps(g2, vg2);
  _mm_storeu_ps(q1, vq1);
  _mm_storeu_ps(q2, vq2);
  if (end == n) store_gains(bands);
}

// Widens the upper bands with the gains left in the slots and adds the lowest band. Overwriting
// the planes is possible because the input now lives in band_signal.
void StereoBandStage::write_upper_bands(int32_t lane) {
  const int32_t n = fft_size();
  const StereoBandSettings& st = band_settings;
  const bool no_narrowing = st.band_stereo_no_narrowing != 0;
  const float max_gain = st.band_stereo_max_gain;
  // When spread, lane 0 takes the first half of the samples and lane 1 the second; otherwise lane
  // 0 covers the block and other lanes return.
  const int32_t first = spread_ ? lane * (n / 2) : 0;
  const int32_t end = spread_ && lane == 0 ? n / 2 : n;
  if (!spread_ && lane != 0) return;
  const BandLanes x = upper_band_lanes(band_signal[frame_parity], band_signal[frame_parity ^ 1]);
  const float* low_l = band_signal[frame_parity][0][0];
  const float* low_r = band_signal[frame_parity][0][1];
  float* left_plane = block_planes_;
  float* right_plane = block_planes_ + kBoostPlaneStride;
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 amount = _mm_set1_ps(st.band_stereo_amount);
  const __m128 ceiling = _mm_set1_ps(max_gain);
  // One band's widened pair, all in lanes: either a band's four samples or a
  // sample's four bands, with the same float steps per lane.
  const auto widen = [&](__m128 x0, __m128 x1, __m128 side_gain, __m128 mid_gain, __m128& left, __m128& right) {
    const __m128 mid = _mm_mul_ps(_mm_add_ps(x0, x1), half);
    const __m128 side = _mm_mul_ps(_mm_sub_ps(x0, x1), half);
    __m128 ratio = _mm_div_ps(side_gain, mid_gain);
    if (max_gain >= 0.0f) ratio = _mm_min_ps(ceiling, ratio);
    __m128 t = _mm_mul_ps(_mm_mul_ps(ratio, side), amount);
    if (no_narrowing) t = select(_mm_cmplt_ps(absolute(t), absolute(side)), side, t);
    left = _mm_add_ps(mid, t);
    right = _mm_sub_ps(mid, t);
  };
  int32_t i = first;
  // Four samples a step, a band per pass: the slots of the four samples
  // turned to one vector per band, the bands summed in their order.
  for (; i + 4 <= end; i += 4) {
    __m128 side_gain[4], mid_gain[4];
    for (int32_t j = 0; j < 4; ++j) {
      side_gain[j] = _mm_load_ps(side_slot_[i + j]);
      mid_gain[j] = _mm_load_ps(mid_slot_[i + j]);
    }
    _MM_TRANSPOSE4_PS(side_gain[0], side_gain[1], side_gain[2], side_gain[3]);
    _MM_TRANSPOSE4_PS(mid_gain[0], mid_gain[1], mid_gain[2], mid_gain[3]);
    // Starting from zero repeats the scalar sum's first step, which turns a negative zero into a
    // positive one. The bands are then added in ascending order, since another order could round
    // differently.
    __m128 sum_l = _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(low_l + i));
    __m128 sum_r = _mm_add_ps(_mm_setzero_ps(), _mm_loadu_ps(low_r + i));
    for (int32_t j = 0; j < 4; ++j) {
      __m128 left, right;
      widen(_mm_loadu_ps(x.x_l[j] + i), _mm_loadu_ps(x.x_r[j] + i), side_gain[j], mid_gain[j], left, right);
      sum_l = _mm_add_ps(sum_l, left);
      sum_r = _mm_add_ps(sum_r, right);
    }
    _mm_storeu_ps(left_plane + i, sum_l);
    _mm_storeu_ps(right_plane + i, sum_r);
  }
  // Takes what is left of a range not divisible by four, which happens for tiny blocks: with n = 4
  // spread over two lanes, each lane has two samples.
  for (; i < end; ++i) {
    __m128 left4, right4;
    widen(gather(x.x_l, i), gather(x.x_r, i), _mm_load_ps(side_slot_[i]), _mm_load_ps(mid_slot_[i]), left4, right4);
    alignas(16) float left[4], right[4];
    _mm_store_ps(left, left4);
    _mm_store_ps(right, right4);
    // The bands summed in their order, the lowest one unchanged.
    float sum_l = 0.0f + low_l[i];
    float sum_r = 0.0f + low_r[i];
    for (int32_t j = 0; j < 4; ++j) {
      sum_l += left[j];
      sum_r += right[j];
    }
    left_plane[i] = sum_l;
    right_plane[i] = sum_r;
  }
}
#endif

}  // namespace kalvora
