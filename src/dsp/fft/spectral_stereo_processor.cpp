/*
 * Reshapes the stereo image of one frame in place: forward FFT of both channels, changes to the
 * level and phase of each bin pair, inverse FFT. If enabled, a search over phase slopes first
 * estimates the delay between the channels, and the left channel is turned to cancel it. Most
 * steps run as two lanes that read their inputs from shape_ and search_, so those must be filled
 * before run_step starts the lanes. The delay and the separation gain carry over from frame to
 * frame. For framed calls a copy of the input goes to the limiter core along with the result.
 */
#include "dsp/fft/spectral_stereo_processor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/fft.h"
#include "platform/vector_width.h"
#include "settings/spectral_stereo_settings.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/math_constants.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

// Floats from the start of one channel's plane to the next; a 4096-point frame fits inside.
constexpr int32_t kImagePlaneStride = 6144;
constexpr int32_t kImageStartOrder = 11;
constexpr int32_t kImageLargestOrder = 12;
// Added under square roots and to divisors, so a silent bin gives 0 / small rather than 0 / 0.
constexpr float kTiny = 1e-23f;

// The end points count as outside, and so does a NaN, because the test is the negation of being
// inside.
bool outside(float value, float low, float high) { return !(value > low && value < high); }

// The record with every float that reaches the audio made finite: a value
// that is not becomes the one that leaves its step neutral.
SpectralStereoSettings finite_settings(const SpectralStereoSettings& s) {
  SpectralStereoSettings f = s;
  f.phase_gain = finite_or(s.phase_gain, 1.0f);
  f.width_gain = finite_or(s.width_gain, 1.0f);
  f.extra_phase = finite_or(s.extra_phase, 0.0f);
  f.max_angle = finite_or(s.max_angle, 1.0f);
  f.max_separation = finite_or(s.max_separation, 1.0f);
  f.mono_stereo = finite_or(s.mono_stereo, 0.0f);
  f.azimuth_limit = finite_or(s.azimuth_limit, 0.0f);
  f.azimuth_speed = finite_or(s.azimuth_speed, 0.0f);
  return f;
}

// Phase of a bin modulo pi.
float half_turn_phase(float re, float im) { return std::fabs(re) < 1e-12f ? kPi / 2.0f : std::atan(im / re); }

// The 16-bit wrap of a truncated phase measure, which folds it into
// [-pi/2, pi/2) in units of pi/65536.
int32_t wrapped_phase_units(float value) {
  // Example: 40000 wraps to 40000 - 65536 = -25536. The vector loops get the same result by
  // sign-extending the low 16 bits.
  const double t = std::trunc(static_cast<double>(value));
  // A NaN measure counts as no phase error.
  if (!(t == t)) return 0;
  if (std::fabs(t) < 2147483647.0) return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(t)));
  // Too large for the 32-bit range: the same wrap done in floating point. The shift by 32768
  // before and after centres the result on 0.
  const double r = std::fmod(t + 32768.0, 65536.0);
  return static_cast<int32_t>(r < 0.0 ? r + 65536.0 : r) - 32768;
}

int32_t bin_below(double value, int32_t high) { return float_index(value, -1, high, 0); }

#if defined(__x86_64__)
// The four-candidate loop of score_candidates eight candidates a step, each
// lane with the same float steps (AVX2 leaves FMA off, so nothing contracts).
// The last step's lanes past `end` are summed and dropped. Returns the first
// candidate left unscored: a measure the 32-bit conversion cannot hold stops
// it there, for the narrower loops to take over.
[[gnu::target("avx2")]] int32_t score_eights_avx2(const float* phase_diff, const float* weight_min, int32_t searched,
                                                  float lo, float step, int32_t i, int32_t end,
                                                  SpectralStereoProcessor::Candidate* candidates) {
  // The conversion returns INT32_MIN for a value it cannot represent, NaN included, so that
  // pattern marks an overflowed lane.
  const __m256i int_min = _mm256_set1_epi32(INT32_MIN);
  const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  for (; i < end; i += 8) {
    const int32_t live = std::min(end - i, 8);
    float slopes[8];
    // Each slope is formed from its index, not by adding up steps, so rounding does not build up
    // and the value matches the plain loop's.
    for (int32_t j = 0; j < 8; ++j) slopes[j] = lo + static_cast<float>(i + j) * step;
    const __m256 slope = _mm256_loadu_ps(slopes);
    __m256 sum = _mm256_setzero_ps();
    __m256i overflow = _mm256_setzero_si256();
    for (int32_t k = 0; k < searched; ++k) {
      // 20860.756 is 65536 / pi: half a turn of phase spans the whole 16-bit range, so the wrap
      // below is a wrap modulo pi.
      const __m256 x = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(static_cast<float>(k)), slope),
                                                   _mm256_set1_ps(phase_diff[k])),
                                     _mm256_set1_ps(20860.756f));
      const __m256i whole = _mm256_cvttps_epi32(x);
      overflow = _mm256_or_si256(overflow, _mm256_cmpeq_epi32(whole, int_min));
      // Shifting up and arithmetically back down keeps the low 16 bits with their sign.
      const __m256i wrapped = _mm256_srai_epi32(_mm256_slli_epi32(whole, 16), 16);
      const __m256 units = _mm256_and_ps(_mm256_cvtepi32_ps(wrapped), magnitude_mask);
      sum = _mm256_add_ps(sum, _mm256_mul_ps(units, _mm256_set1_ps(weight_min[k])));
    }
    // Four mask bits a lane.
    const uint32_t live_bits = live == 8 ? ~0u : (1u << (4 * live)) - 1u;
    // Only lanes below `end` can stop the loop. The full case is handled apart above because
    // shifting a 32-bit value by 32 is undefined.
    if ((static_cast<uint32_t>(_mm256_movemask_epi8(overflow)) & live_bits) != 0) break;
    float sums[8];
    _mm256_storeu_ps(sums, sum);
    // Storing just the live lanes matters: entries from `end` on may belong to the other lane,
    // which can be writing them at the same time.
    for (int32_t j = 0; j < live; ++j) {
      // 4.79369e-05 is pi / 65536, which brings the sum back to radians times magnitude.
      candidates[i + j].score = 4.79369e-05f * sums[j];
      candidates[i + j].slope = slopes[j];
    }
  }
  // May lie past `end` after a partial last step; the loops that follow test i < end and then do
  // nothing.
  return i;
}
#endif

struct Complex {
  float re, im;
};

float magnitude(Complex z) { return std::sqrt(z.re * z.re + z.im * z.im); }
// Never zero, so it can be divided by directly.
float magnitude_tiny(Complex z) { return std::sqrt(z.re * z.re + z.im * z.im + kTiny); }
Complex scaled(Complex z, float s) { return {z.re * s, z.im * s}; }

}  // namespace

// Starts at order 11 (2048 points); process changes to the block's order when it differs. The core
// must exist before process or use_split_jobs is called, as both use it without a check.
SpectralStereoProcessor::SpectralStereoProcessor(const StageWorkspace& workspace,
                                                 SpectralStereoSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace, .overlap_shift = 0});
  set_fft_order(kImageStartOrder);
  reset();
  core = std::make_unique<StereoFftCore>(workspace);
  core->limit_enabled = 1;
}

// Drops what one frame hands to the next. A separation gain of 1 means no reduction, and a delay
// of 0 means no rotation.
void SpectralStereoProcessor::restart_running_state() {
  separation_sum = 0.0f;
  level_sum = 0.0f;
  separation_gain = 1.0f;
  delay_state = 0.0f;
}

void SpectralStereoProcessor::reset() {
  ProcessingStage::reset();
  search_scale = 3.0f;
}

void SpectralStereoProcessor::set_fft_order(int32_t order) {
  set_up({.fft_order = std::clamp(order, 1, kImageLargestOrder)});
}

// Keeps the set-up from being repeated for each frame while the order stays the same.
void SpectralStereoProcessor::ensure_fft_order(int32_t order) {
  if (order != fft_order()) set_fft_order(order);
}

// Returns with the planes untouched if a pointer is null, the order is outside 1 to 12 or the rate
// is not positive; the negated comparison also catches a NaN rate.
void SpectralStereoProcessor::process(const BlockContext* context, float* planes, bool framed, const uint8_t*,
                                      bool strong) {
  if (context == nullptr || planes == nullptr || settings == nullptr) return;
  const int32_t order = context->fft_order;
  if (order < 1 || order > kImageLargestOrder || !(context->sample_rate > 0.0f)) return;
  sample_rate = context->sample_rate;
  const int32_t n = 1 << order;
  float* before = nullptr;
  // The copy has to be taken before the transforms, which overwrite the planes. If no scratch area
  // is available, the frame is still processed but the limiter is skipped.
  if (framed && context->scratch_pool != nullptr) {
    before = claim_scratch_a(context->scratch_pool, "before");
    if (before != nullptr)
      for (int32_t c = 0; c < 2; ++c)
        std::copy_n(planes + c * kImagePlaneStride, n, before + c * kImagePlaneStride);
  }
  ensure_fft_order(order);
  search_scale = 3.0f;
  transform_and_process(planes);
  if (before != nullptr) {
    core->strong_limit = strong ? 1 : 0;
    core->split_jobs = split_jobs;
    core->job = job;
    core->use_workers = use_workers;
    // Set before limit_block, so that a worker entering through run_search_job reaches the core's
    // frame job rather than repeating the last step.
    step_ = kLimit;
    core->limit_block(context->scratch_pool, planes, before, order, context->overlap, context->second_overlap);
    core->strong_limit = 0;
    release_scratch_a(context->scratch_pool, before);
  }
}

// planes_ is valid only during this call; the FFT lanes read it, and each transforms its own
// channel.
void SpectralStereoProcessor::transform_and_process(float* planes) {
  planes_ = planes;
  run_step(kForward, lanes_ready_);
  process_spectrum(planes);
  run_step(kInverse, lanes_ready_);
  planes_ = nullptr;
}

// step_ is written first because both lanes choose their work by it. Callers count on both being
// finished on return, since the next step reads their results.
void SpectralStereoProcessor::run_step(Step step, bool spread) {
  step_ = step;
  run_split_channels(split_jobs, job, 2, use_workers && spread, [this](int32_t lane) { run_lane(lane); });
}

void SpectralStereoProcessor::run_lane(int32_t lane) {
  // Lane 0 takes the bins below the middle, lane 1 the rest.
  const int32_t bins = shape_.bins;
  // Rounded down to a multiple of 8; with few bins lane 0 may get none, as 8 bins give 4 & ~7 = 0.
  const int32_t middle = (bins / 2) & ~7;
  const int32_t from = lane == 0 ? 0 : middle;
  const int32_t to = lane == 0 ? middle : bins;
  // Lane 1 has its own buffer only once thread workspaces were given. Otherwise both lanes share
  // one, which is why the transforms pass lanes_ready_ as `spread`.
  uint8_t* fft_buffer = lane == 1 && lanes_ready_ ? thread_fft_buffer(1) : fft_work_buffer();
  switch (step_) {
    case kForward:
      fft_forward_in_place(planes_ + lane * kImagePlaneStride, fft_spec(fft_order()), fft_buffer);
      break;
    case kInverse:
      fft_inverse_in_place(planes_ + lane * kImagePlaneStride, fft_spec(fft_order()), fft_buffer);
      break;
    case kMeasure: {
      // Only the searched bins are scored, so only they are measured.
      const int32_t searched = search_.searched;
      const int32_t split = (searched / 2) & ~7;
      measure_bins(lane == 0 ? 0 : split, lane == 0 ? split : searched);
      break;
    }
    case kSearch:
      score_candidates(lane);
      break;
    case kShape:
      shape_bins(from, to);
      break;
    // Only lane 1 has work here; limit_block is called directly by process.
    case kLimit:
      if (lane == 1) core->run_frames_job(1);
      break;
  }
}

void SpectralStereoProcessor::update_phase_weights(const SpectralStereoSettings& s, int32_t bins) {
  // Any NaN compares unequal and rebuilds.
  if (s.phase_gain == cached_phase_gain && bins == cached_bins && s.full_phase_below_hz == cached_full_phase_hz &&
      s.no_phase_above_hz == cached_no_phase_hz)
    return;
  cached_phase_gain = s.phase_gain;
  cached_bins = bins;
  cached_full_phase_hz = s.full_phase_below_hz;
  cached_no_phase_hz = s.no_phase_above_hz;
  // Bins per hertz: 1024 bins at 44100 Hz give about 0.0464, so 200 Hz lies near bin 9.3.
  const double per_hz = 2.0 * bins / sample_rate;
  const int32_t b1 = bin_below(per_hz * s.full_phase_below_hz, 1 << 20);
  const int32_t b2 = bin_below(per_hz * s.no_phase_above_hz, 1 << 20);
  // At least 1, so equal or reversed edges make a step instead of a division by zero.
  const float span = static_cast<float>(std::max(b2 - b1, 1));
  for (int32_t k = 0; k < bins; ++k) {
    // The weight is 1 up to b1 and reaches phase_gain at b2. With edges 10 and 20 and a gain of
    // 1.5, bin 15 has t = 0.5 and weight 1.25. With both edges at 0 or below, the gain applies
    // from bin 0 on.
    const float t =
        (b1 <= 0 && b2 <= 0) ? 1.0f : std::clamp(static_cast<float>(k - b1) / span, 0.0f, 1.0f);
    phase_weight[k] = t * s.phase_gain + (1.0f - t);
  }
}

// A delay between the channels shows as a phase difference that grows evenly with the bin number.
// This tries a row of slopes, looks for the one that best cancels the measured differences, and
// moves delay_state towards it by a limited step. It needs shape_.left and shape_.right set, and
// leaves its result in shape_.rotation for the shaping step.
void SpectralStereoProcessor::correct_azimuth(const SpectralStereoSettings& s, int32_t bins) {
  const int32_t n = fft_size();
  const float rate = sample_rate;
  if (n != last_n) {
    // The slope is per bin, and the same delay gives half the slope at twice the size: 0.02 at
    // 2048 points becomes 0.01 at 4096.
    delay_state = delay_state * static_cast<float>(last_n) / static_cast<float>(n);
    last_n = n;
  }
  const float nf = static_cast<float>(n);
  const float limit = s.azimuth_limit * rate / (47600.0f * nf);
  const float speed = s.azimuth_speed * rate * std::sqrt(nf / 4096.0f) / (47600.0f * nf);
  // Share of the old correction kept per frame. At 4096 points a speed setting of 5.12 gives 1 -
  // 5.12 / 512 = 0.99.
  const float decay = std::pow(1.0f - nf * s.azimuth_speed / 2097152.0f, nf / 4096.0f);

  // Bins above 16 kHz take no part in the search.
  const int32_t searched = std::clamp(bin_below(16000.0 * n / rate, bins), 0, bins);
  // The measuring lanes split their range by this, so it is set before they run.
  search_.searched = searched;
  run_step(kMeasure, lanes_ready_);

  // The range reaches past the limit on both sides, because a dip is only recognised with
  // candidates to its left and right. With search_scale 3, 4096 points and a limit of 0.01 it runs
  // from -0.013 to 0.0145 in steps of 0.0015, which makes 19 candidates.
  const float lo = -(0.001f * search_scale + limit);
  const float hi = limit + 0.0015f * search_scale;
  const float step = 0.0005f * search_scale * 4096.0f / nf;
  int32_t count = 0;
  if (lo < hi) {
    // At most the records there are; a wider search range is cut off.
    for (; count < kCandidates; ++count) {
      const float slope = lo + static_cast<float>(count) * step;
      if (count > 0 && !(slope < hi)) break;
    }
  }
  // The candidates are scored apart from each other: two lanes take half each.
  search_ = Search{.lo = lo, .step = step, .count = count, .searched = searched};
  // Spread even without thread workspaces: scoring uses no FFT buffer, and each lane writes only
  // its own candidates.
  if (count > 0) run_step(kSearch, true);

  float best = 100.0f;
  int32_t m = 0;
  if (count >= 3) {
    float after[kCandidates];
    after[count - 1] = -1.0f;
    // after[i] is the highest score to the right of i, gathered backwards so the dip search below
    // needs a single pass.
    for (int32_t i = count - 2; i >= 0; --i) after[i] = std::max(after[i + 1], candidates[i + 1].score);
    float before_max = candidates[0].score;
    for (int32_t i = 1; i <= count - 2; ++i) {
      const float left_max = std::max(1e-5f, before_max);
      const float right_max = std::max(1e-5f, after[i]);
      // Depth of the dip, measured against the lower of the two highest scores around it. A score
      // of 3 with 10 to the left and 6 to the right gives 0.5. The floor of 1e-5 keeps silence
      // from dividing by zero.
      const float rel = candidates[i].score / std::min(left_max, right_max);
      candidates[i].rel = rel;
      if (rel < best) {
        best = rel;
        m = i;
      }
      before_max = std::max(before_max, candidates[i].score);
    }
  }

  // Without a clear dip, one below 0.75, the old correction just fades towards 0.
  float cur = decay * delay_state;
  if (best < 0.75f) {
    const float dl = candidates[m - 1].rel - candidates[m].rel;
    const float dr = candidates[m + 1].rel - candidates[m].rel;
    float estimate = 0.0f;
    if (dl > 0.0f || dr > 0.0f) {
      // The neighbour that rises less pulls the estimate its way: dl = 0.1 and dr = 0.3 give t =
      // 0.25, half a step left of candidate m. Equal rises give the slope of m itself.
      const float t = dl / (dl + dr);
      estimate = (1.0f - t) * candidates[m - 1].slope + t * candidates[m + 1].slope;
    }
    // Moves by at most `speed` per frame and stops at the estimate instead of overshooting it.
    cur = cur <= estimate ? std::min(cur + speed, estimate) : std::max(cur - speed, estimate);
  }
  cur = std::clamp(cur, -limit, limit);
  // An unbounded limit or speed must not carry a NaN into the audio.
  if (!std::isfinite(cur)) cur = 0.0f;
  delay_state = cur;
  // The left channel turns by cur per bin with the shaping of its bins.
  shape_.rotation = cur;
}

void SpectralStereoProcessor::measure_bins(int32_t from, int32_t to) {
  const float* left = shape_.left;
  const float* right = shape_.right;
  for (int32_t k = from; k < to; ++k) {
    const Complex l{left[2 * k], left[2 * k + 1]};
    const Complex r{right[2 * k], right[2 * k + 1]};
    // Weighted by the quieter channel, so a bin present in only one channel hardly counts; its
    // phase difference says nothing about a delay.
    weight_min[k] = std::sqrt(std::min(l.re * l.re + l.im * l.im, r.re * r.re + r.im * r.im));
    float delta = half_turn_phase(r.re, r.im) - half_turn_phase(l.re, l.im);
    // Folds the difference into half a turn around 0: 1.5 - (-1.5) = 3.0 becomes about -0.14.
    if (delta > kPi / 2.0f) delta -= kPi;
    if (delta < -kPi / 2.0f) delta += kPi;
    phase_diff[k] = delta;
  }
}

// Entry for the worker. Despite its name it runs lane 1 of whatever step step_ holds.
void SpectralStereoProcessor::run_search_job(int32_t lane) {
  if (lane == 1) run_lane(1);
}

void SpectralStereoProcessor::use_split_jobs(SplitJobs* jobs, int32_t job_code,
                                             const StageWorkspace* thread_workspaces) {
  split_jobs = jobs;
  job = job_code;
  if (thread_workspaces != nullptr) {
    // Gives lane 1 its own FFT buffer, which is what allows the transform, measuring and shaping
    // steps to be spread.
    set_up({.thread_workspaces = thread_workspaces});
    lanes_ready_ = true;
  }
  core->use_split_jobs(jobs, job_code, thread_workspaces);
}

void SpectralStereoProcessor::score_candidates(int32_t lane) {
  // Lane 0 takes the extra candidate of an odd count: 19 split into 10 and 9.
  const int32_t middle = (search_.count + 1) / 2;
  const int32_t first = lane == 0 ? 0 : middle;
  const int32_t end = lane == 0 ? middle : search_.count;
  const int32_t searched = search_.searched;
  // Shared by the loops below, from widest to narrowest; each resumes where the one before
  // stopped.
  int32_t i = first;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && vector_width() >= 256)
    i = score_eights_avx2(phase_diff, weight_min, searched, search_.lo, search_.step, i, end, candidates);
#endif
#if defined(__SSE2__)
  // Four candidates at once, each summed over the bins in the same order and
  // with the same float steps as one alone; the last step's lanes past `end`
  // are summed and dropped. A measure the 32-bit conversion cannot hold
  // sends its four back to the plain loop.
  const __m128i int_min = _mm_set1_epi32(INT32_MIN);
  const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  for (; i < end; i += 4) {
    const int32_t live = std::min(end - i, 4);
    float slopes[4];
    for (int32_t j = 0; j < 4; ++j) slopes[j] = search_.lo + static_cast<float>(i + j) * search_.step;
    const __m128 slope = _mm_loadu_ps(slopes);
    __m128 sum = _mm_setzero_ps();
    __m128i overflow = _mm_setzero_si128();
    for (int32_t k = 0; k < searched; ++k) {
      const __m128 x = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(static_cast<float>(k)), slope),
                                             _mm_set1_ps(phase_diff[k])),
                                  _mm_set1_ps(20860.756f));
      const __m128i whole = _mm_cvttps_epi32(x);
      overflow = _mm_or_si128(overflow, _mm_cmpeq_epi32(whole, int_min));
      const __m128i wrapped = _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
      const __m128 units = _mm_and_ps(_mm_cvtepi32_ps(wrapped), magnitude_mask);
      sum = _mm_add_ps(sum, _mm_mul_ps(units, _mm_set1_ps(weight_min[k])));
    }
    // Four mask bits a lane.
    if ((_mm_movemask_epi8(overflow) & ((1 << (4 * live)) - 1)) != 0) break;
    float sums[4];
    _mm_storeu_ps(sums, sum);
    for (int32_t j = 0; j < live; ++j) {
      candidates[i + j].score = 4.79369e-05f * sums[j];
      candidates[i + j].slope = slopes[j];
    }
  }
#endif
  for (; i < end; ++i) {
    const float slope = search_.lo + static_cast<float>(i) * search_.step;
    float sum = 0.0f;
    for (int32_t k = 0; k < searched; ++k) {
      // The phase difference that would remain if the left channel were turned back by k * slope.
      // The score is the sum of its size over the bins, so a good slope scores low.
      const int32_t u = wrapped_phase_units((static_cast<float>(k) * slope + phase_diff[k]) * 20860.756f);
      sum += static_cast<float>(std::abs(u)) * weight_min[k];
    }
    candidates[i].score = 4.79369e-05f * sum;
    candidates[i].slope = slope;
  }
}

void SpectralStereoProcessor::process_spectrum(float* planes) {
  // One copy serves the whole frame, so its steps agree on the values. The lanes reach it through
  // shape_.s, which is cleared before the copy goes out of scope.
  const SpectralStereoSettings s = finite_settings(*settings);
  float* left = planes;
  float* right = planes + kImagePlaneStride;
  const int32_t bins = half_size();
  const float rate = sample_rate;

  // The setting counts in units of pi: 0.5 turns the right channel by a quarter turn.
  const float psi = kPi * s.extra_phase;
  const float cpsi = std::cos(psi), spsi = std::sin(psi);
  update_phase_weights(s, bins);

  // Each flag leaves out a step whose settings are at or very near neutral.
  const bool azimuth = s.allow_azimuth && s.azimuth_enabled && s.azimuth_limit > 0.0f;
  const bool extra = s.allow_image && outside(s.extra_phase, -0.01f, 0.01f);
  const bool phase = s.allow_image && !(s.phase_gain > 0.991f && s.phase_gain < 1.009f && s.max_angle >= 0.999f &&
                                        s.max_separation >= 0.999f && !s.center_bass);
  const bool width = s.allow_image && outside(s.width_gain, 0.991f, 1.009f);
  const bool mono_stereo = s.allow_image && (s.mono_stereo <= -0.01f || s.mono_stereo >= 0.01f);

  Shape& sh = shape_;
  sh = Shape{.s = &s, .left = left, .right = right, .bins = bins, .azimuth = azimuth, .extra = extra,
             .phase = phase, .width = width, .mono_stereo = mono_stereo, .cpsi = cpsi, .spsi = spsi};
  // Must follow the assignment of shape_, which would otherwise wipe the rotation found here.
  if (azimuth) correct_azimuth(s, bins);

  const float nf = static_cast<float>(fft_size());
  int32_t b_lo = 6, b_hi = 12;
  if (s.center_bass) {
    // With centred bass the edges follow 200 and 400 Hz, but never fall below bins 6 and 12.
    b_lo = std::max(6, bin_below(200.0 * nf / rate, bins));
    b_hi = std::max(12, bin_below(400.0 * nf / rate, bins));
  }
  sh.b_lo = b_lo;
  sh.b_hi = b_hi;
  // The extra 0.5 keeps the divisor above zero and the ramp just short of full: bin 12 of 6 to 12
  // gets 6 / 6.5 = 0.92.
  sh.ramp = 1.0f / (static_cast<float>(b_hi - b_lo) + 0.5f);

  // Feedback from the last frame's sums, which therefore must be read before they are cleared. The
  // gain moves by 0.01 a frame and rests inside a 2.5 % band: for a maximum of 0.4 it rises below
  // 0.39 and falls above 0.41.
  if (level_sum > 0.0f) {
    const float a = std::sqrt(s.max_angle);
    const float ratio = (separation_sum / level_sum) * (a > 0.0f ? 1.0f / a : 0.0f);
    if (ratio < 0.975f * s.max_separation)
      separation_gain = std::min(separation_gain + 0.01f, 1.0f);
    else if (ratio > 1.025f * s.max_separation)
      separation_gain = std::max(separation_gain - 0.01f, 0.0f);
  }
  separation_sum = 0.0f;
  level_sum = 0.0f;

  run_step(kShape, lanes_ready_);
  shape_.s = nullptr;
  // Summed bin after bin, as one thread sums them.
  if (phase) {
    for (int32_t k = 0; k < bins; ++k) {
      level_sum += level_part[k];
      separation_sum += separation_part[k];
    }
  }
}

// Works on bins from .. to - 1 and writes nothing outside them, so the two lanes do not meet. The
// order of the steps matters, as each uses the levels left by the one before.
void SpectralStereoProcessor::shape_bins(int32_t from, int32_t to) {
  const Shape& sh = shape_;
  const SpectralStereoSettings& s = *sh.s;
  float* left = sh.left;
  float* right = sh.right;
  const bool phase = sh.phase, width = sh.width, extra = sh.extra, mono_stereo = sh.mono_stereo;
  const float cpsi = sh.cpsi, spsi = sh.spsi, ramp = sh.ramp;
  const int32_t b_lo = sh.b_lo, b_hi = sh.b_hi;
  if (sh.azimuth) {
    const float cur = sh.rotation;
    for (int32_t k = from; k < to; ++k) {
      // Lowers the left phase by k * cur, so right minus left becomes phase_diff + k * cur, the
      // same quantity the search made small.
      const float a = static_cast<float>(k) * cur;
      const float c = std::cos(a), sn = std::sin(a);
      const float re = left[2 * k], im = left[2 * k + 1];
      left[2 * k] = re * c + im * sn;
      left[2 * k + 1] = im * c - re * sn;
    }
  }
  for (int32_t k = from; k < to; ++k) {
    Complex l{left[2 * k], left[2 * k + 1]};
    Complex r{right[2 * k], right[2 * k + 1]};
    float ml = magnitude_tiny(l), mr = magnitude_tiny(r);
    Complex mid{(l.re + r.re) * 0.5f, (l.im + r.im) * 0.5f};
    const float mm = magnitude_tiny(mid);
    float avg = (ml + mr) * 0.5f;
    // 1 when the channels are in phase, larger as they drift apart: equal levels a quarter turn
    // apart give 1 / 0.707 = 1.41.
    const float q = (avg + kTiny) / mm;

    if (phase) {
      if (q > 40000.0f) {
        // Nearly opposite channels: the mid leans on the left channel.
        const float t = std::min((q - 40000.0f) / 20000.0f, 1.0f);
        mid = {t * l.re + (1.0f - t) * mid.re, t * l.im + (1.0f - t) * mid.im};
        mid = scaled(mid, mm / magnitude_tiny(mid));
      }
      float w = phase_weight[k];
      if (s.center_bass) {
        if (k <= b_lo)
          w = 0.0f;
        else if (k <= b_hi)
          w = static_cast<float>(k - b_lo) * ramp * w;
      } else if (w > 1.0f) {
        if (k <= b_lo)
          w = 1.0f;
        else if (k <= b_hi)
          w = 1.0f + static_cast<float>(k - b_lo) * ramp * (w - 1.0f);
      }
      // Share of its own phase a channel keeps: 0 takes the mid's phase, 1 leaves it alone, above
      // 1 pushes it further out. With w and gain 1, max_angle 0.5 and q = 1.41 this is 1 / 2.41 =
      // 0.41. The first case avoids dividing by zero.
      const float f = s.max_angle <= 0.001f
                          ? 0.0f
                          : w * separation_gain / (1.0f + q * (1.0f - s.max_angle) / s.max_angle);
      const Complex unit = scaled(mid, 1.0f / magnitude_tiny(mid));
      const float al = magnitude(l), ar = magnitude(r);
      Complex lp{(1.0f - f) * al * unit.re + f * l.re, (1.0f - f) * al * unit.im + f * l.im};
      Complex rp{(1.0f - f) * ar * unit.re + f * r.re, (1.0f - f) * ar * unit.im + f * r.im};
      // Blending two directions changes the length, so each channel is scaled back to its level
      // from before.
      l = scaled(lp, ml / magnitude_tiny(lp));
      r = scaled(rp, mr / magnitude_tiny(rp));

      ml = magnitude(l);
      mr = magnitude(r);
      const Complex m2{(l.re + r.re) * 0.5f, (l.im + r.im) * 0.5f};
      avg = (ml + mr) * 0.5f;
      level_part[k] = avg;
      // Works out to about avg minus the mid's magnitude: 0 for channels in phase, 0.29 of avg for
      // equal levels a quarter turn apart.
      separation_part[k] = (1.0f - 1.0f / (avg / (magnitude(m2) + kTiny) + kTiny)) * avg;
    }

    if (width) {
      const float sum = ml + mr;
      const float rr = sum > 0.0f ? std::fabs(ml - mr) / sum : 0.0f;
      // rr is 0 for equal levels and 1 for a single channel. Levels 3 and 1 give rr = 0.5; a width
      // gain of 0.5 makes v = 0.25 and the levels 2.5 and 1.5, with the same sum.
      float v = std::min(s.width_gain * rr, 1.0f);
      // Bends the curve for widening: levels 3 and 1 at gain 1.5 go from v = 0.75 to 0.69, while a
      // single channel stays at 1.
      if (s.width_gain > 1.0f) v = v * ((1.0f - v) + (1.0f - (1.0f - rr) / s.width_gain));
      const float louder = (1.0f + v) * avg, softer = (1.0f - v) * avg;
      const bool left_louder = mr <= ml;
      l = scaled(l, (left_louder ? louder : softer) / (ml + kTiny));
      r = scaled(r, (left_louder ? softer : louder) / (mr + kTiny));
    }

    ml = magnitude(l);
    mr = magnitude(r);
    // A pure rotation, so mr stays valid for the step below.
    if (extra) r = {r.re * cpsi + r.im * spsi, r.im * cpsi - r.re * spsi};
    if (mono_stereo) {
      const float common = std::min(ml, mr);
      float tl, tr;
      if (s.mono_stereo <= 0.0f) {
        // Shrinks what one channel has over the other: levels 3 and 1 at -0.5 become 2 and 1, and
        // at -1 both become 1.
        tl = (ml - common) * (1.0f + s.mono_stereo) + common;
        tr = (mr - common) * (1.0f + s.mono_stereo) + common;
      } else {
        // Takes away the level both share: 3 and 1 at 0.5 become 2.5 and 0.5, and at 1 they become
        // 2 and 0.
        tl = ml - common * s.mono_stereo;
        tr = mr - common * s.mono_stereo;
      }
      l = scaled(l, tl / (ml + kTiny));
      r = scaled(r, tr / (mr + kTiny));
    }
    left[2 * k] = l.re;
    left[2 * k + 1] = l.im;
    right[2 * k] = r.re;
    right[2 * k + 1] = r.im;
  }
}

}  // namespace kalvora
