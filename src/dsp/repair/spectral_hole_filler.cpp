#include "dsp/repair/spectral_hole_filler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/common/fft_resample.h"
#include "dsp/common/windowed_frames.h"
#include "dsp/repair/magnitude_sort.h"
#include "dsp/repair/neighbourhood_gains.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "platform/random.h"
#include "settings/highs_fill_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"
#include "stage/window.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kFillerMaxSize = 4096;
constexpr int32_t kFillerSubFrame = 1024;
constexpr int32_t kFillerSubFrameOrder = 10;
constexpr int32_t kFillerSubFrameBins = 512;
constexpr int32_t kFillerStoredRows = SpectralHoleFiller::kFineSubframes;
constexpr int32_t kFillerStoredRowLength = 544;
constexpr int32_t kFillerRowLength = 2336;
// Floats per kept sub-frame spectrum: 1026, padded to keep 64-byte alignment.
constexpr int32_t kFillerSubFrameStride = 1040;
// Fine mode's sub-frames of a block, hop 256, fit the stored rows.
static_assert((kFillerMaxSize - 768) / 256 <= kFillerStoredRows);
constexpr int32_t kFillerCollectionDone = -1;
constexpr int32_t kFillerCollectionBlocks = 129;
constexpr float kFillerPi = std::numbers::pi_v<float>;

float filler_bin_magnitude(const float* spectrum, int32_t k) {
  return std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
}

void filler_scale_bin(float* spectrum, int32_t k, float g) {
  spectrum[2 * k] *= g;
  spectrum[2 * k + 1] *= g;
}

// Adds source bins a..d-1 into destination with a trapezoid weight: rising
// over a..b-1 from 0, flat over b..c-1, falling over c..d-1 from 1.
void add_ramped_band(float* destination, const float* source, int32_t a, int32_t b, int32_t c, int32_t d) {
  const float rise = 1.0f / static_cast<float>(std::max(1, b - a));
  for (int32_t k = a; k < b; ++k) {
    const float w = static_cast<float>(k - a) * rise;
    destination[2 * k] += source[2 * k] * w;
    destination[2 * k + 1] += source[2 * k + 1] * w;
  }
  for (int32_t k = b; k < c; ++k) {
    destination[2 * k] += source[2 * k];
    destination[2 * k + 1] += source[2 * k + 1];
  }
  const float fall = 1.0f / static_cast<float>(std::max(1, d - c));
  for (int32_t k = c; k < d; ++k) {
    const float w = 1.0f - static_cast<float>(k - c) * fall;
    destination[2 * k] += source[2 * k] * w;
    destination[2 * k + 1] += source[2 * k + 1] * w;
  }
}

// Keeps bins a..d-1 of a spectrum of `half` + 1 bins, rising over a..b-1 and
// falling over c..d-1.
void filler_shape_band(float* spectrum, int32_t half, int32_t a, int32_t b, int32_t c, int32_t d) {
  for (int32_t k = 0; k < a; ++k) filler_scale_bin(spectrum, k, 0.0f);
  const float rise = 1.0f / static_cast<float>(std::max(1, b - a));
  for (int32_t k = a; k < b; ++k) filler_scale_bin(spectrum, k, static_cast<float>(k - a) * rise);
  const float fall = 1.0f / static_cast<float>(std::max(1, d - c));
  for (int32_t k = c; k < d; ++k) filler_scale_bin(spectrum, k, 1.0f - static_cast<float>(k - c) * fall);
  for (int32_t k = std::max(d, 0); k <= half; ++k) filler_scale_bin(spectrum, k, 0.0f);
}

// A gain that rises in one place also holds, halving per step, in its
// neighbours on both sides.
void filler_spread_halving(float* values, int32_t count, int32_t stride) {
  if (count < 2) return;
  float previous = 0.0f;
  for (int32_t k = 0; k < count - 1; ++k) {
    float& v = values[k * stride];
    v = std::max({v, values[(k + 1) * stride], 0.5f * previous});
    previous = v;
  }
  for (int32_t k = count - 1; k >= 1; --k) {
    float& v = values[k * stride];
    v = std::max({v, values[(k - 1) * stride], 0.5f * previous});
    previous = v;
  }
}

// Magnitudes of the input x and generated y spectra, and the reference that
// takes the input below bin k0 and the generated spectrum above it.
void filler_magnitudes(const float* x, const float* y, int32_t n, int32_t k0, float* a, float* b, float* c) {
  for (int32_t k = 0; k < n; ++k) {
    a[k] = filler_bin_magnitude(x, k);
    b[k] = filler_bin_magnitude(y, k);
    c[k] = k < k0 ? a[k] : b[k];
  }
}

// Sums over the l bins from p + i (i < count <= 4) of the weighted input, the
// weighted generated magnitudes and the weights, each added up in bin order;
// four windows run side by side in vector lanes.
void filler_window_sums(const float* weighted_a, const float* weighted_b, const float* weight, int32_t p,
                        int32_t count, int32_t l, float sums[3][4]) {
#if defined(__SSE2__)
  if (count == 4) {
    __m128 sa = _mm_setzero_ps();
    __m128 sb = _mm_setzero_ps();
    __m128 se = _mm_setzero_ps();
    for (int32_t j = p; j < p + l; ++j) {
      sa = _mm_add_ps(sa, _mm_loadu_ps(weighted_a + j));
      sb = _mm_add_ps(sb, _mm_loadu_ps(weighted_b + j));
      se = _mm_add_ps(se, _mm_loadu_ps(weight + j));
    }
    _mm_storeu_ps(sums[0], sa);
    _mm_storeu_ps(sums[1], sb);
    _mm_storeu_ps(sums[2], se);
    return;
  }
#endif
  for (int32_t i = 0; i < count; ++i) {
    float sa = 0.0f, sb = 0.0f, se = 0.0f;
    for (int32_t j = p + i; j < p + i + l; ++j) {
      sa += weighted_a[j];
      sb += weighted_b[j];
      se += weight[j];
    }
    sums[0][i] = sa;
    sums[1][i] = sb;
    sums[2][i] = se;
  }
}

#if defined(__x86_64__) || defined(__i386__)
bool filler_wide_sums() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// Windows p .. last in groups of sixteen, eight to a vector, each lane adding
// its window's bins in bin order from zero as the scalar sum does; a group
// may run past `last` and read up to 15 floats past the last window's end.
// Returns the first window it did not do.
[[gnu::target("avx")]] int32_t filler_window_sums_avx(const float* weighted_a, const float* weighted_b,
                                                      const float* weight, int32_t p, int32_t last, int32_t l,
                                                      float* sums_a, float* sums_b, float* sums_e) {
  for (; p + 8 <= last + 1; p += 16) {
    __m256 sa0 = _mm256_setzero_ps(), sb0 = _mm256_setzero_ps(), se0 = _mm256_setzero_ps();
    __m256 sa1 = _mm256_setzero_ps(), sb1 = _mm256_setzero_ps(), se1 = _mm256_setzero_ps();
    for (int32_t j = p; j < p + l; ++j) {
      sa0 = _mm256_add_ps(sa0, _mm256_loadu_ps(weighted_a + j));
      sb0 = _mm256_add_ps(sb0, _mm256_loadu_ps(weighted_b + j));
      se0 = _mm256_add_ps(se0, _mm256_loadu_ps(weight + j));
      sa1 = _mm256_add_ps(sa1, _mm256_loadu_ps(weighted_a + j + 8));
      sb1 = _mm256_add_ps(sb1, _mm256_loadu_ps(weighted_b + j + 8));
      se1 = _mm256_add_ps(se1, _mm256_loadu_ps(weight + j + 8));
    }
    _mm256_storeu_ps(sums_a + p, sa0);
    _mm256_storeu_ps(sums_b + p, sb0);
    _mm256_storeu_ps(sums_e + p, se0);
    _mm256_storeu_ps(sums_a + p + 8, sa1);
    _mm256_storeu_ps(sums_b + p + 8, sb1);
    _mm256_storeu_ps(sums_e + p + 8, se1);
  }
  return p;
}
#endif

// The three window sums of every window p = first .. last into sums_a[p],
// sums_b[p] and sums_e[p] (which hold last + 16 floats).
void filler_all_window_sums(const float* weighted_a, const float* weighted_b, const float* weight, int32_t first,
                            int32_t last, int32_t l, float* sums_a, float* sums_b, float* sums_e) {
  int32_t p = first;
#if defined(__x86_64__) || defined(__i386__)
  if (filler_wide_sums()) p = filler_window_sums_avx(weighted_a, weighted_b, weight, p, last, l, sums_a, sums_b, sums_e);
#endif
  for (; p <= last; p += 4) {
    float window_sums[3][4];
    const int32_t count = std::min(4, last - p + 1);
    filler_window_sums(weighted_a, weighted_b, weight, p, count, l, window_sums);
    for (int32_t i = 0; i < count; ++i) {
      sums_a[p + i] = window_sums[0][i];
      sums_b[p + i] = window_sums[1][i];
      sums_e[p + i] = window_sums[2][i];
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] int32_t filler_rectify_avx512(float* x, int32_t count) {
  const __m512i magnitude_bits = _mm512_set1_epi32(0x7fffffff);
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(x + i);
    _mm512_storeu_si512(x + i, _mm512_and_si512(v, magnitude_bits));
  }
  return i;
}

[[gnu::target("avx")]] int32_t filler_rectify_avx(float* x, int32_t count) {
  const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(x + i, _mm256_and_ps(_mm256_loadu_ps(x + i), magnitude_bits));
  return i;
}
#endif

// x[i] = |x[i]|: the sign bit cleared, at the widest vectors there are.
void filler_rectify(float* x, int32_t count) {
  int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (vector_width() >= 512) {
    i = filler_rectify_avx512(x, count);
  } else if (vector_width() >= 256) {
    i = filler_rectify_avx(x, count);
  }
#endif
  for (; i < count; ++i) x[i] = std::fabs(x[i]);
}

// The input around half the frequency, where the generated content comes from.
float filler_source_level(const float* a, int32_t k, int32_t n) {
  float s = 1.0f;
  for (int32_t j = std::max(0, k / 2 - 1); j <= std::min(n - 1, k / 2 + 1); ++j) s = std::max(s, a[j]);
  return s;
}

// source[k] = filler_source_level(a, k, n) for k < n: bins 2m and 2m + 1
// share the level around bin m, which a plain loop works out for the inner m
// with the same running maximum from 1.
void filler_source_levels(const float* a, int32_t n, float* source) {
  const int32_t inner_end = std::max(1, n / 2 - 1);
  float* around = source + n;  // the inner levels, before they are spread
  for (int32_t m = 1; m < inner_end; ++m) {
    float level = 1.0f;
    level = level < a[m - 1] ? a[m - 1] : level;
    level = level < a[m] ? a[m] : level;
    level = level < a[m + 1] ? a[m + 1] : level;
    around[m] = level;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t m = k / 2;
    source[k] = m >= 1 && m < inner_end ? around[m] : filler_source_level(a, k, n);
  }
}

// spread[k] = the largest of r[k] and its neighbours times `fall` (0 past the
// ends), for k = 0 .. n, in the order of std::max over {below, r[k], above}.
void filler_spread_neighbours(const float* r, int32_t n, float fall, float* spread) {
  const auto largest = [](float below, float here, float above) {
    float m = below;
    m = m < here ? here : m;
    return m < above ? above : m;
  };
  spread[0] = largest(0.0f, r[0], n > 0 ? fall * r[1] : 0.0f);
  for (int32_t k = 1; k < n; ++k) spread[k] = largest(fall * r[k - 1], r[k], fall * r[k + 1]);
  if (n > 0) spread[n] = largest(fall * r[n - 1], r[n], 0.0f);
}

}  // namespace

SpectralHoleFiller::Channel::Channel()
    : generated(kFillerMaxSize + 16),
      spectrum(kFillerMaxSize + 16),
      band_time(4 * kFillerMaxSize + 16),
      frame_s(kFillerSubFrame + 16),
      input_subframes(static_cast<size_t>(kFillerStoredRows) * kFillerSubFrameStride),
      frame_u(kFillerSubFrame + 16),
      gains(kFillerRowLength),
      factors(kFillerRowLength),
      stored_gains(static_cast<size_t>(kFillerStoredRows) * kFillerStoredRowLength),
      input_magnitudes(kFillerRowLength),
      generated_magnitudes(kFillerRowLength),
      reference_magnitudes(kFillerRowLength),
      ratios(kFillerRowLength),
      spread_ratios(kFillerRowLength),
      hole_weights(kFillerRowLength),
      window_weights(kFillerRowLength),
      weighted_input(kFillerRowLength),
      weighted_generated(kFillerRowLength),
      window_sums(3 * kFillerRowLength),
      sorted_magnitudes(kFillerRowLength),
      sort_keys(2 * (kFillerSubFrameBins + 1)),
      source_levels(2 * kFillerRowLength),
      power(kFillerRowLength),
      log_envelope(kFillerRowLength) {}

SpectralHoleFiller::SpectralHoleFiller(const StageWorkspace* workspaces, HighsFillSettings* settings_record,
                                       SplitJobs* jobs, int32_t job_code)
    : settings(settings_record),
      split_jobs(jobs),
      job(job_code),
      channels_(kMaxChannels),
      subframe_window_(kFillerSubFrame),
      shape_gains_(kFillerMaxSize / 2 + 8, 1.0f),
      input_noise_sums_(kFillerMaxSize / 2 + 8),
      generated_noise_sums_(kFillerMaxSize / 2 + 8),
      correction_(kFillerMaxSize, 1.0f),
      band_weights_(kFillerMaxSize + 8),
      noise_input_(static_cast<size_t>(kMaxChannels) * kPlaneStride),
      noise_generated_(static_cast<size_t>(kMaxChannels) * kPlaneStride),
      subframe_norms_(32),
      input_history_(static_cast<size_t>(2) * kHistoryRows * kHistoryRowLength),
      sum_history_(static_cast<size_t>(2) * kHistoryRows * kHistoryRowLength),
      row_peaks_(static_cast<size_t>(2) * kHistoryRows) {
  set_up({.workspace = &workspaces[0], .thread_workspaces = workspaces});
  reset();
  if (settings != nullptr && settings->fine_mode) {
    collection_steps_.resize(kFillerCollectionBlocks);
    collected_noise_ = ZeroedFloats(static_cast<size_t>(kFillerCollectionBlocks + kMaxChannels) * kFillerMaxSize);
  }
  make_window(subframe_window_.data(), kFillerSubFrame, kFillerSubFrame / 2);
  if (settings != nullptr && settings->fine_mode == 0) {
    for (float& v : subframe_window_) v = std::sqrt(v);
  }
}

void SpectralHoleFiller::reset() {
  ProcessingStage::reset();
  ramp_frequency_limit = 1000000.0f;
  for (Channel& ch : channels_) {
    ch.top_bin = 0.0f;
    ch.smoothed_ratio = 0.0f;
    ch.codec_factor = 1.0f;
  }
  result = -1.0f;
  reference_frequency = -1.0f;
}

void SpectralHoleFiller::restart_running_state() {
  reset();
  for (ZeroedFloats* rows : {&input_history_, &sum_history_, &row_peaks_, &input_noise_sums_, &generated_noise_sums_})
    std::fill(rows->begin(), rows->end(), 0.0f);
  history_row_index_ = 0;
  rows_recorded_ = 0;
  collection_count_ = 0;
  collection_step_count_ = 0;
  collected_rows_ = 0;
  shape_pending_ = false;
  for (Channel& ch : channels_) ch.measured = ch.finished = false;
}

int32_t SpectralHoleFiller::frequency_bin(float hz) const {
  const float rate = std::max(sample_rate, 1.0f);
  return float_index(hz * static_cast<float>(n_) / rate, 0, n_ / 2);
}

void SpectralHoleFiller::process(const BlockContext* context, float*, float* input_planes, float* output_planes,
                                 uint8_t difference, int32_t channel_count, uint8_t* order_flag) {
  if (context == nullptr || context->window_masks == nullptr || settings == nullptr || input_planes == nullptr ||
      output_planes == nullptr || order_flag == nullptr)
    return;
  const int32_t count = std::clamp(channel_count, 1, kMaxChannels);
  const int32_t order = context->fft_order;
  if (order < 8 || order > 12 || context->block_length != (1 << order)) {
    copy_planes(input_planes, output_planes, count, plane_length(context));
    return;
  }
  run_block(context, input_planes, output_planes, difference, count, order_flag, false);
}

void SpectralHoleFiller::update_geometry(const BlockContext* context) {
  const HighsFillSettings& s = *settings;
  if (context->fft_order != order_) {
    order_ = context->fft_order;
    n_ = 1 << order_;
  }
  const int32_t n = n_;
  sample_rate = context->sample_rate;
  const float rate = std::max(sample_rate, 1.0f);
  window_ = context->window_masks->input_window;
  inverse_window_ = context->window_masks->inverse_window;
  hop_ = std::max(0, context->block_length - std::max(0, context->overlap));

  if (order_ != setup_order_ || context->block_length != setup_block_length_) {
    setup_order_ = order_;
    setup_block_length_ = context->block_length;
    if (order_ > kFillerSubFrameOrder) prepare_subframe_norms();
    if (order_ > kFillerSubFrameOrder && s.fine_mode) {
      // Weight of the sub-frame window over the block, divided out after
      // the overlap-add: min(1, w / sum of E^2 over the covering sub-frames).
      const float* e = subframe_window_.data();
      std::fill_n(correction_.begin(), n, 0.0f);
      const int32_t frames = (n - 768) / 256;
      for (int32_t i = 0; i < frames; ++i) {
        const int32_t o = 256 * i;
        for (int32_t k = 0; k < kFillerSubFrame; ++k) {
          const float t = e[k] * inverse_window_[o + k];
          correction_[o + k] += t * e[k] * window_[o + k];
        }
      }
      for (int32_t i = 0; i < n; ++i) correction_[i] = std::min(1.0f, window_[i] / correction_[i]);
    }
  }

  bool weights_rebuilt = false;
  if (s.band_width != key_band_width_ || order_ != key_weight_order_) {
    key_band_width_ = s.band_width;
    key_weight_order_ = order_;
    weights_rebuilt = true;
    const int32_t width = std::clamp(s.band_width, 0, kFillerMaxSize / 4);
    band_bins_ = 2 * static_cast<int32_t>(static_cast<float>(n) * static_cast<float>(width) / 4096.0f + 0.5f);
    std::fill(band_weights_.begin(), band_weights_.end(), 0.0f);
    for (int32_t j = 0; j <= band_bins_; ++j) {
      const float sj = static_cast<float>(j + 1) / static_cast<float>(band_bins_ + 2);
      band_weights_[j] = 0.5f + 0.5f * std::cos((2.0f * sj - 1.0f) * kFillerPi);
    }
  }
  // Rectified bands land at twice their frequency: they stay below N/2 and
  // below the limit the absolute-highs step sets.
  first_band_ = float_index(0.5f / rate * s.lower_freq * static_cast<float>(n), 0, n / 2);
  const float by_limit = ramp_frequency_limit >= 0.0f ? static_cast<float>(n) / rate * ramp_frequency_limit : -1.0f;
  last_band_ = float_index(std::min(static_cast<float>(n / 4 - band_bins_), by_limit), -1, n / 2);
  if (context->block_length != key_block_length_ || order_ != key_order_ ||
      std::bit_cast<uint32_t>(s.band_distance) != std::bit_cast<uint32_t>(key_band_distance_) || first_band_ != key_first_band_ || last_band_ != key_last_band_ ||
      weights_rebuilt) {
    key_block_length_ = context->block_length;
    key_order_ = order_;
    key_band_distance_ = s.band_distance;
    key_first_band_ = first_band_;
    key_last_band_ = last_band_;
    collection_count_ = 0;
  }
}

void SpectralHoleFiller::run_block(const BlockContext* context, const float* input_planes, float* output_planes,
                                   uint8_t difference, int32_t channel_count, uint8_t* order_flag, bool noise_pass) {
  const HighsFillSettings& s = *settings;
  update_geometry(context);
  if (!noise_pass && collection_count_ != kFillerCollectionDone) {
    if (s.block_while_collecting) {
      while (collection_count_ != kFillerCollectionDone) generate_noise(context, channel_count, order_flag);
    } else {
      generate_noise(context, channel_count, order_flag);
      // The audio passes unchanged until the shape is ready.
      copy_planes(input_planes, output_planes, channel_count, n_);
      *order_flag = *order_flag ? 0 : 1;
      return;
    }
  }
  lower_freq_ = s.lower_freq;
  ramp_top_ = s.fine_mode ? 1.25f * s.lower_freq : s.upper_freq;
  ramp_bottom_ = s.lower_freq;
  if (reference_frequency > 0.0f && s.follow_reference) {
    ramp_top_ = std::max(ramp_top_, 0.9f * reference_frequency);
    ramp_bottom_ = std::max(s.lower_freq, reference_frequency);
  }
  input_planes_ = input_planes;
  output_planes_ = output_planes;
  difference_ = difference;
  noise_pass_ = noise_pass;
  for (int32_t c = 0; c < channel_count; ++c) {
    uint8_t* work = thread_fft_buffer(c);
    channels_[c].fft_work = work != nullptr ? work : fft_work_buffer();
  }
  // The channel a one-thread run visits last decides the result, whichever
  // thread ran it; each channel keeps its own until then.
  const int32_t last_channel = *order_flag ? 0 : channel_count - 1;
  rows_recorded_ = 0;
  if (!noise_pass && shape_pending_) {
    // While the shape waits, a first round finishes the channels that fill
    // nothing; the first block in which one does works the shape out, and a
    // second round runs the channels that waited for it.
    first_round_ = true;
    run_channel_jobs(channel_count);
    first_round_ = false;
    bool waiting = false;
    for (int32_t c = 0; c < channel_count; ++c) waiting |= channels_[c].measured;
    if (waiting) {
      complete_deferred_shape();
      run_channel_jobs(channel_count);
    }
    for (int32_t c = 0; c < channel_count; ++c) channels_[c].finished = false;
    *order_flag = *order_flag ? 0 : 1;
  } else {
    run_channels(channel_count, order_flag);
  }
  if (!noise_pass) {
    result = channels_[last_channel].block_result;
    history_row_index_ = (history_row_index_ + rows_recorded_) % kHistoryRows;
  }
  input_planes_ = nullptr;
  output_planes_ = nullptr;
}

void SpectralHoleFiller::run_channels(int32_t channel_count, uint8_t* order_flag) {
  if (use_workers && split_runner != nullptr && channel_count > 1) {
    split_runner(this, channel_count);
  } else if (*order_flag == 0) {
    for (int32_t c = 0; c < channel_count; ++c) process_channel(c);
  } else {
    for (int32_t c = channel_count - 1; c >= 0; --c) process_channel(c);
  }
  // Inverted by every call, with workers or without, so that which channel
  // counts as last never depends on the threads.
  *order_flag = *order_flag ? 0 : 1;
}

SpectralHoleFiller::ShapeInputs SpectralHoleFiller::current_shape_inputs() const {
  const HighsFillSettings& s = *settings;
  return {s.single_band, s.oversample_x4, s.band_distance, s.lower_freq, s.upper_freq, sample_rate};
}

// A fine-mode filler on blocks of 2048 or 4096 can leave a block unfilled, and
// as long as no block fills anything the shape is not needed.
bool SpectralHoleFiller::defers_shape() const {
  return settings->fine_mode && order_ > kFillerSubFrameOrder && !collected_noise_.empty();
}

// One collection step. The noise is drawn from the processing thread's
// generator here, whatever happens to the shape: everything else that draws
// from it depends on the draws' count. Where the shape can wait, the step's
// noise and record are kept for complete_deferred_shape, and the channel
// order flag turns as the noise pass would have turned it.
void SpectralHoleFiller::generate_noise(const BlockContext*, int32_t channel_count, uint8_t* order_flag) {
  const int32_t n = n_;
  const int32_t half = n / 2;
  const FftSpec* spec = fft_spec(order_);
  uint8_t* work = fft_work_buffer();
  if (collection_count_ == 0) {
    std::fill_n(input_noise_sums_.begin(), half + 1, 0.0f);
    std::fill_n(generated_noise_sums_.begin(), half + 1, 0.0f);
    collection_step_count_ = 0;
    collected_rows_ = 0;
    shape_pending_ = false;
  }
  for (int32_t i = 0; i < channel_count; ++i) {
    const int32_t c = *order_flag ? channel_count - 1 - i : i;
    float* x = plane(noise_input_.data(), c);
    for (int32_t k = 0; k < n; ++k) x[k] = static_cast<float>((random_next() & 0x7fff) - 0x4000) * window_[k];
    fft_forward_in_place(x, spec, work);
    for (int32_t k = 0; k <= half; ++k) filler_scale_bin(x, k, 10.0f / std::sqrt(static_cast<float>(std::max(1, k))));
    x[n + 1] = 0.0f;
    for (int32_t k = 0; k <= half; ++k) input_noise_sums_[k] += filler_bin_magnitude(x, k);
    fft_inverse_in_place(x, spec, work);
  }
  *order_flag = *order_flag ? 0 : 1;
  const ShapeInputs inputs = current_shape_inputs();
  const bool defer = defers_shape() && collection_step_count_ < static_cast<int32_t>(collection_steps_.size()) &&
                     (collected_rows_ + channel_count) * kFillerMaxSize <= static_cast<int32_t>(collected_noise_.size());
  if (defer) {
    // The noise pass turns the flag once; the sums then read the channels in
    // the order it leaves.
    *order_flag = *order_flag ? 0 : 1;
    CollectionStep& step = collection_steps_[collection_step_count_++];
    step = {collected_rows_, channel_count, *order_flag, inputs};
    for (int32_t c = 0; c < channel_count; ++c) {
      std::copy_n(plane(noise_input_.data(), c), n, collected_noise_.data() + static_cast<size_t>(collected_rows_ + c) * kFillerMaxSize);
    }
    collected_rows_ += channel_count;
  } else {
    // Steps kept so far are worked out first, so that the sums keep their order.
    if (collection_step_count_ > 0) complete_deferred_shape();
    run_noise_pass(channel_count, inputs);
    // The noise pass turns the flag, as every run over the channels does.
    *order_flag = *order_flag ? 0 : 1;
    add_generated_noise(channel_count, *order_flag);
  }
  *order_flag = *order_flag ? 0 : 1;
  const int32_t next = collection_count_ + channel_count;
  if (next < kFillerCollectionBlocks) {
    collection_count_ = next;
    return;
  }
  collection_count_ = kFillerCollectionDone;
  if (collection_step_count_ > 0) {
    shape_pending_ = true;
  } else {
    finish_shape(inputs);
  }
}

// The generated noise of a pass's channels into the sums, in the channel
// order the flag gives.
void SpectralHoleFiller::add_generated_noise(int32_t channel_count, uint8_t order_flag) {
  const int32_t n = n_;
  const int32_t half = n / 2;
  const FftSpec* spec = fft_spec(order_);
  uint8_t* work = fft_work_buffer();
  for (int32_t i = 0; i < channel_count; ++i) {
    const int32_t c = order_flag ? channel_count - 1 - i : i;
    float* y = plane(noise_generated_.data(), c);
    fft_forward_in_place(y, spec, work);
    y[n + 1] = 0.0f;
    for (int32_t k = 0; k <= half; ++k) generated_noise_sums_[k] += filler_bin_magnitude(y, k);
  }
}

// The noise planes through the channels' generators (on the workers where
// allowed); the block's own planes are put back afterwards.
void SpectralHoleFiller::run_noise_pass(int32_t channel_count, const ShapeInputs& inputs) {
  const float* saved_input = input_planes_;
  float* saved_output = output_planes_;
  const uint8_t saved_difference = difference_;
  const bool saved_noise_pass = noise_pass_;
  input_planes_ = noise_input_.data();
  output_planes_ = noise_generated_.data();
  difference_ = 1;
  noise_pass_ = true;
  noise_inputs_ = &inputs;
  for (int32_t c = 0; c < channel_count; ++c) {
    uint8_t* work = thread_fft_buffer(c);
    channels_[c].fft_work = work != nullptr ? work : fft_work_buffer();
  }
  run_channel_jobs(channel_count);
  noise_inputs_ = nullptr;
  input_planes_ = saved_input;
  output_planes_ = saved_output;
  difference_ = saved_difference;
  noise_pass_ = saved_noise_pass;
}

// The kept steps of the collection, in their order, then the shape: the sums
// come out as if every step had been worked out when it was collected.
void SpectralHoleFiller::complete_deferred_shape() {
  const int32_t n = n_;
  for (int32_t j = 0; j < collection_step_count_; ++j) {
    const CollectionStep& step = collection_steps_[j];
    for (int32_t c = 0; c < step.channel_count; ++c) {
      std::copy_n(collected_noise_.data() + static_cast<size_t>(step.first_row + c) * kFillerMaxSize, n,
                  plane(noise_input_.data(), c));
    }
    run_noise_pass(step.channel_count, step.inputs);
    add_generated_noise(step.channel_count, step.order_flag);
  }
  const ShapeInputs last = collection_steps_[collection_step_count_ - 1].inputs;
  collection_step_count_ = 0;
  collected_rows_ = 0;
  if (shape_pending_) {
    shape_pending_ = false;
    finish_shape(last);
  }
}

void SpectralHoleFiller::run_channel_jobs(int32_t channel_count) {
  if (use_workers && split_runner != nullptr && channel_count > 1) {
    split_runner(this, channel_count);
  } else {
    for (int32_t c = 0; c < channel_count; ++c) process_channel(c);
  }
}

void SpectralHoleFiller::finish_shape(const ShapeInputs& inputs) {
  const int32_t half = n_ / 2;
  float* ratio = generated_noise_sums_.data();
  for (int32_t k = 0; k <= half; ++k) ratio[k] = ratio[k] > 0.0f ? input_noise_sums_[k] / ratio[k] : 1.0f;
  const float distance = inputs.band_distance;
  const float spread = std::max(1.0f, 0.5f / distance);
  const int32_t h = float_index(static_cast<float>(band_bins_) * 0.0625f / spread, 0, half);
  float lowest = 10.0f;
  for (int32_t k = 0; k <= half; ++k) {
    float sum = 0.0f;
    float weight_sum = 0.0f;
    for (int32_t j = std::max(0, k - h); j <= std::min(half, k + h); ++j) {
      const float w = 0.5f + 0.5f * std::cos(static_cast<float>(j - k) * kFillerPi / static_cast<float>(h + 1));
      sum += ratio[j] * w;
      weight_sum += w;
    }
    const float v = std::min(sum / weight_sum, 2.0f * ratio[k]);
    lowest = std::min(lowest, v);
    shape_gains_[k] = inputs.single_band ? 1.0f : 0.5f * v;
  }
  for (int32_t k = 0; k <= half; ++k) shape_gains_[k] = std::min(shape_gains_[k], 4.0f * lowest);
}

// ---- Histories ----

void SpectralHoleFiller::prepare_subframe_norms() {
  const int32_t n = n_;
  const float* e = subframe_window_.data();
  std::fill(subframe_norms_.begin(), subframe_norms_.end(), 0.0f);
  if (settings->fine_mode) {
    // The block window cancels: every sub-frame carries the window E alone.
    float sum = 0.0f;
    for (int32_t k = 0; k < kFillerSubFrame; ++k) sum += e[k] * e[k];
    const int32_t frames = std::min((n - 768) / 256, 32);
    for (int32_t i = 0; i < frames; ++i) subframe_norms_[i] = 1.0f / std::sqrt(sum);
    return;
  }
  ZeroedFloats& frame = channels_[0].frame_s;
  for (int32_t o = 0, i = 0; o <= n - kFillerSubFrame && i < 32; o += 512, ++i) {
    copy_windowed(frame.data(), window_ + o, kFillerSubFrame, 512, o > 0, o < n - kFillerSubFrame, e);
    float sum = 0.0f;
    for (int32_t k = 0; k < kFillerSubFrame; ++k) sum += frame[k] * frame[k];
    subframe_norms_[i] = 1.0f / std::sqrt(sum);
  }
}

bool SpectralHoleFiller::records_row(int32_t channel, int32_t offset) const {
  return !noise_pass_ && channel < 2 && offset >= hop_ / 2 && offset <= std::min(n_ - hop_ / 2 - 512, n_ - 1280);
}

float* SpectralHoleFiller::history_row(ZeroedFloats& rows, int32_t channel, int32_t n) {
  const int32_t row = (history_row_index_ + n) % kHistoryRows;
  return rows.data() + (static_cast<size_t>(channel) * kHistoryRows + row) * kHistoryRowLength;
}

float SpectralHoleFiller::record_magnitudes(const float* x, const float* y, float* row, int32_t bins, float scale) {
  float peak = 0.0f;
  for (int32_t k = 0; k <= bins; ++k) {
    const float re = y != nullptr ? x[2 * k] + y[2 * k] : x[2 * k];
    const float im = y != nullptr ? x[2 * k + 1] + y[2 * k + 1] : x[2 * k + 1];
    row[k] = scale * std::sqrt(re * re + im * im);
    peak = std::max(peak, row[k]);
  }
  if (settings->histograms) std::sort(row, row + bins + 1, [](float a, float b) { return a > b; });
  return peak;
}

const float* SpectralHoleFiller::input_history_row(int32_t channel, int32_t row) const {
  return input_history_.data() + (static_cast<size_t>(channel) * kHistoryRows + row) * kHistoryRowLength;
}

const float* SpectralHoleFiller::sum_history_row(int32_t channel, int32_t row) const {
  return sum_history_.data() + (static_cast<size_t>(channel) * kHistoryRows + row) * kHistoryRowLength;
}

float SpectralHoleFiller::history_row_peak(int32_t channel, int32_t row) const {
  return row_peaks_[static_cast<size_t>(channel) * kHistoryRows + row];
}

// ---- Per-channel body ----

void SpectralHoleFiller::generate_bands(Channel& ch, const float* input, const ShapeInputs& inputs) {
  const int32_t n = n_;
  const int32_t half = n / 2;
  const int32_t b = band_bins_;
  const float distance = inputs.band_distance > 0.0f ? std::min(inputs.band_distance, 1e6f) : 0.0f;
  const int32_t step = std::max(1, float_index(static_cast<float>(b) * distance + 0.9f, 1, n));
  const int32_t k = inputs.oversample_x4 ? 4 : 1;
  const int32_t long_order = order_ + (k == 4 ? 2 : 0);
  const FftSpec* spec = fft_spec(order_);
  const FftSpec* long_spec = fft_spec(long_order);
  float* y = ch.generated.data();
  float* x = ch.spectrum.data();
  float* time = ch.band_time.data();
  std::fill_n(y, n + 2, 0.0f);
  fft_forward(input, x, spec, ch.fft_work);
  for (int32_t l = first_band_; l <= last_band_; l += step) {
    // The band alone, its bins from l + b on left out of the transform: they
    // are zero (the last band stays below a quarter of the long length).
    std::fill_n(time, 2 * l, 0.0f);
    for (int32_t j = 0; j < b; ++j) {
      time[2 * (l + j)] = x[2 * (l + j)] * band_weights_[j];
      time[2 * (l + j) + 1] = x[2 * (l + j) + 1] * band_weights_[j];
    }
    // Full-wave rectification moves the band's content up an octave.
    fft_inverse_padded_in_place(time, l + b, long_spec, ch.fft_work);
    filler_rectify(time, k * n);
    fft_forward_in_place(time, long_spec, ch.fft_work);
    const int32_t a2 = std::max(0, 2 * l - 2 * b);
    const int32_t a1 = std::max(0, a2 - 2 * b);
    const int32_t c2 = std::min(2 * l + 4 * b, half);
    const int32_t d2 = std::min(c2 + 2 * b, half);
    add_ramped_band(y, time, a1, a2, c2, d2);
  }
  fft_inverse_in_place(y, spec, ch.fft_work);
}

void SpectralHoleFiller::generate_single_band(Channel& ch, const float* input, const ShapeInputs& inputs) {
  const int32_t n = n_;
  const FftSpec* spec = fft_spec(order_);
  float* x = ch.spectrum.data();
  float* time = ch.band_time.data();
  const float rate = std::max(inputs.rate, 1.0f);
  const auto bin = [n, rate](float hz) { return float_index(hz * static_cast<float>(n) / rate, 0, n / 2); };
  fft_forward(input, x, spec, ch.fft_work);
  filler_shape_band(x, n / 2, bin(inputs.lower_freq / 2.0f), bin(inputs.upper_freq / 2.0f), bin(inputs.lower_freq),
                    bin(inputs.upper_freq));
  fft_inverse_in_place(x, spec, ch.fft_work);
  std::copy_n(x, n, time);
  const bool oversample = inputs.oversample_x4 && upsample_in_place(time, 4, order_, ch.fft_work);
  const int32_t length = oversample ? 4 * n : n;
  for (int32_t i = 0; i < length; ++i) time[i] = std::fabs(time[i]);
  if (oversample) downsample_in_place(time, 4, order_, false, ch.fft_work);
  std::copy_n(time, n, ch.generated.data());
}

void SpectralHoleFiller::equalise_shape(Channel& ch) {
  const FftSpec* spec = fft_spec(order_);
  float* y = ch.generated.data();
  fft_forward_in_place(y, spec, ch.fft_work);
  for (int32_t k = 0; k <= n_ / 2; ++k) filler_scale_bin(y, k, shape_gains_[k]);
  fft_inverse_in_place(y, spec, ch.fft_work);
}

void SpectralHoleFiller::process_channel(int32_t channel) {
  if (input_planes_ == nullptr || channel < 0 || channel >= kMaxChannels) return;
  const HighsFillSettings& s = *settings;
  Channel& ch = channels_[channel];
  const int32_t n = n_;
  const float* input = plane(input_planes_, channel);
  float* output = plane(output_planes_, channel);
  float* y = ch.generated.data();
  const bool fine_subframes = !noise_pass_ && s.fine_mode && order_ > kFillerSubFrameOrder;
  // A channel the first round finished has its block done.
  if (!noise_pass_ && ch.finished) return;

  if (!noise_pass_) ch.block_result = -1.0f;
  // Where the codec detector finds no codec in any sub-frame, every
  // generated bin is scaled by 0: the block passes as it came, and only the
  // histories and the tracked top see it.
  // A channel measured in the first round keeps its measurement for the second.
  bool unfilled = false;
  if (fine_subframes) {
    if (!ch.measured) unfilled = measure_fine_subframes(ch, input);
    ch.measured = false;
  }
  if (unfilled) {
    record_unfilled_subframes(ch, channel);
    if (difference_) {
      std::fill_n(output, n, 0.0f);
    } else if (output != input) {
      std::copy_n(input, n, output);
    }
    ch.finished = first_round_;
    return;
  }
  if (first_round_) {
    ch.measured = true;  // waits for the shape
    return;
  }
  const ShapeInputs inputs = noise_pass_ && noise_inputs_ != nullptr ? *noise_inputs_ : current_shape_inputs();
  if (inputs.single_band) {
    generate_single_band(ch, input, inputs);
  } else {
    generate_bands(ch, input, inputs);
  }
  if (!noise_pass_) {
    if (!s.single_band) equalise_shape(ch);
    const FftSpec* spec = fft_spec(order_);
    if (order_ <= kFillerSubFrameOrder) {
      fft_forward_in_place(y, spec, ch.fft_work);
      float* x = ch.spectrum.data();
      fft_forward(input, x, spec, ch.fft_work);
      const bool record = channel < 2;
      float* peak = record ? &row_peaks_[static_cast<size_t>(channel) * kHistoryRows + history_row_index_] : nullptr;
      if (record) *peak = record_magnitudes(x, nullptr, history_row(input_history_, channel, 0), n / 2, 1.0f);
      fill_frame(ch, x, y, n / 2, -1.0f, ch.stored_gains.data());
      if (record) {
        *peak = std::max(*peak, record_magnitudes(x, y, history_row(sum_history_, channel, 0), n / 2, 1.0f));
        if (channel == 0) rows_recorded_ = 1;
      }
      fft_inverse_in_place(y, spec, ch.fft_work);
    } else if (s.fine_mode) {
      float* x = ch.spectrum.data();
      run_fine_subframes(ch, channel, y, x, false);
      spread_gains_over_time(ch);
      run_fine_subframes(ch, channel, x, y, true);
    } else {
      float* x = ch.spectrum.data();
      run_coarse_subframes(ch, channel, input, y, x);
      std::copy_n(x, n, y);
    }
    apply_final_limits(ch);
  }
  if (difference_) {
    std::copy_n(y, n, output);
  } else {
    for (int32_t i = 0; i < n; ++i) output[i] = input[i] - y[i];
  }
}

void SpectralHoleFiller::apply_final_limits(Channel& ch) {
  const HighsFillSettings& s = *settings;
  const int32_t n = n_;
  const int32_t half = n / 2;
  const FftSpec* spec = fft_spec(order_);
  float* y = ch.generated.data();
  fft_forward_in_place(y, spec, ch.fft_work);
  if (s.single_band) {
    filler_shape_band(y, half, frequency_bin(s.lower_freq), frequency_bin(s.upper_freq), frequency_bin(12000.0f),
               frequency_bin(12000.0f));
  } else {
    const float rate = std::max(sample_rate, 1.0f);
    const int32_t bottom = float_index(std::min(ramp_bottom_ * static_cast<float>(n) / rate, static_cast<float>(half)), 0, half);
    const int32_t top = float_index(std::min(static_cast<float>(n) * ramp_top_ / rate, static_cast<float>(half)), 0, half);
    for (int32_t k = 0; k < bottom; ++k) filler_scale_bin(y, k, 0.0f);
    for (int32_t i = 0; bottom + i < top; ++i) {
      filler_scale_bin(y, bottom + i, static_cast<float>(i) / static_cast<float>(top - bottom + 1));
    }
  }
  fft_inverse_in_place(y, spec, ch.fft_work);
}

// ---- Sub-frames ----

float SpectralHoleFiller::codec_detector(Channel& ch, const float* s) {
  float* m = ch.sorted_magnitudes.data();
  for (int32_t j = 0; j <= kFillerSubFrameBins; ++j) m[j] = filler_bin_magnitude(s, j);
  uint32_t* keys = ch.sort_keys.data();
  if (!sort_magnitudes_descending(m, kFillerSubFrameBins + 1, keys, keys + kFillerSubFrameBins + 1)) {
    std::sort(m, m + kFillerSubFrameBins + 1, [](float a, float b) { return a > b; });
  }
  // A codec that removes whole bins leaves a steep drop in the sorted
  // magnitudes well inside the spectrum.
  // The drops to the magnitude 16 places down for p = 32 .. 479 first, in
  // vector lanes; the first largest of them marks the knee.
  constexpr int32_t kFirstDrop = 32;
  constexpr int32_t kDropEnd = kFirstDrop + 2 * 224;
  float* drops = ch.power.data();
  for (int32_t p = kFirstDrop; p < kDropEnd; ++p) drops[p] = m[p] / std::max(0.0001f, m[p + 16]);
  float best = 0.0f;
  int32_t knee = 0;
  for (int32_t p = kFirstDrop; p < kDropEnd; ++p) {
    if (drops[p] > best) {
      best = drops[p];
      knee = p - 4;
    }
  }
  float level = 0.0f;
  float knee_magnitude = 0.0f;
  if (knee < 170) {
    knee = 510;
    knee_magnitude = m[510];
  } else {
    level = knee_magnitude = m[knee];
  }
  ch.knee = knee;
  const float q = std::min(50.0f, std::max(0.0001f, knee_magnitude) / std::max(0.0001f, m[std::min(knee + 16, 510)]));
  ch.smoothed_ratio = 0.99f * ch.smoothed_ratio + 0.01f * q;
  ch.codec_factor = settings->detect_mpeg ? std::clamp((ch.smoothed_ratio - 1.8f) * 0.5555556f, 0.0f, 1.0f) : 1.0f;
  return level;
}

namespace {

// Whether every sample is finite (x - x is 0 for them alone).
bool filler_all_finite(const float* x, int32_t n) {
  bool finite = true;
  for (int32_t i = 0; i < n; ++i) finite &= x[i] - x[i] == 0.0f;
  return finite;
}

}  // namespace

// The block window is divided out of each sub-frame of the input before the
// sub-frame window applies; the spectra serve both passes. The detector reads
// the sub-frames in order, as the first pass would between its fills, which
// never touch what it reads.
bool SpectralHoleFiller::measure_fine_subframes(Channel& ch, const float* input) {
  const int32_t frames = (n_ - 768) / 256;
  const FftSpec* spec = fft_spec(kFillerSubFrameOrder);
  const float* e = subframe_window_.data();
  bool nothing_generated = true;
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t o = 256 * i;
    float* s = ch.input_subframes.data() + static_cast<size_t>(i) * kFillerSubFrameStride;
    for (int32_t k = 0; k < kFillerSubFrame; ++k) s[k] = input[o + k] * e[k] * inverse_window_[o + k];
    fft_forward_in_place(s, spec, ch.fft_work);
    ch.subframe_levels[i] = codec_detector(ch, s);
    ch.subframe_knees[i] = ch.knee;
    ch.subframe_factors[i] = ch.codec_factor;
    nothing_generated &= ch.codec_factor == 0.0f;
  }
  // A non-finite input could turn the zero scaling into NaN.
  return nothing_generated && filler_all_finite(input, n_);
}

void SpectralHoleFiller::run_fine_subframes(Channel& ch, int32_t channel, const float* source, float* target,
                                            bool second_pass) {
  int32_t recorded = 0;
  const int32_t frames = (n_ - 768) / 256;
  const FftSpec* spec = fft_spec(kFillerSubFrameOrder);
  const float* e = subframe_window_.data();
  float* u = ch.frame_u.data();
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t o = 256 * i;
    const float* s = ch.input_subframes.data() + static_cast<size_t>(i) * kFillerSubFrameStride;
    for (int32_t k = 0; k < kFillerSubFrame; ++k) u[k] = source[o + k] * e[k] * inverse_window_[o + k];
    fft_forward_in_place(u, spec, ch.fft_work);
    float* stored = ch.stored_gains.data() + static_cast<size_t>(std::min(i, kFillerStoredRows - 1)) * kFillerStoredRowLength;
    const bool record = records_row(channel, o);
    const size_t peak_base = static_cast<size_t>(channel) * kHistoryRows;
    if (second_pass) {
      for (int32_t k = 0; k < kFillerSubFrameBins; ++k) filler_scale_bin(u, k, stored[k]);
      if (record) {
        const int32_t row = (history_row_index_ + recorded) % kHistoryRows;
        float& peak = row_peaks_[peak_base + row];
        peak = std::max(peak, record_magnitudes(s, u, history_row(sum_history_, channel, recorded),
                                                kFillerSubFrameBins, subframe_norms_[i]));
        ++recorded;
      }
    } else {
      ch.codec_factor = ch.subframe_factors[i];
      if (record) {
        const int32_t row = (history_row_index_ + recorded) % kHistoryRows;
        float* values = history_row(input_history_, channel, recorded);
        row_peaks_[peak_base + row] = record_magnitudes(s, nullptr, values, kFillerSubFrameBins, subframe_norms_[i]);
        const int32_t knee = ch.subframe_knees[i];
        if (settings->histograms) values[knee] = values[knee + 1] = 10000.0f;  // display marker
        ++recorded;
      }
      fill_frame(ch, s, u, kFillerSubFrameBins, ch.subframe_levels[i], stored);
      ch.subframes_done = i + 1;
    }
    fft_inverse_in_place(u, spec, ch.fft_work);
    float* out = target + o;
    const float* corr = correction_.data() + o;
    const int32_t overlap_end = i == 0 ? 0 : 768;
    for (int32_t k = 0; k < overlap_end; ++k) out[k] += u[k] * e[k] * corr[k];
    for (int32_t k = overlap_end; k < kFillerSubFrame; ++k) out[k] = u[k] * e[k] * corr[k];
  }
  if (second_pass && channel == 0) rows_recorded_ = recorded;
}

// What the two passes leave when every sub-frame's fill is 0: the input rows
// of the histories, the sum rows (which then hold the input too) and the
// tracked top.
void SpectralHoleFiller::record_unfilled_subframes(Channel& ch, int32_t channel) {
  const int32_t frames = (n_ - 768) / 256;
  const size_t peak_base = static_cast<size_t>(channel) * kHistoryRows;
  float* a = ch.input_magnitudes.data();
  int32_t recorded = 0;
  for (int32_t i = 0; i < frames; ++i) {
    const float* s = ch.input_subframes.data() + static_cast<size_t>(i) * kFillerSubFrameStride;
    if (records_row(channel, 256 * i)) {
      const int32_t row = (history_row_index_ + recorded) % kHistoryRows;
      float* values = history_row(input_history_, channel, recorded);
      row_peaks_[peak_base + row] = record_magnitudes(s, nullptr, values, kFillerSubFrameBins, subframe_norms_[i]);
      std::copy_n(values, kFillerSubFrameBins + 1, history_row(sum_history_, channel, recorded));
      const int32_t knee = ch.subframe_knees[i];
      if (settings->histograms) values[knee] = values[knee + 1] = 10000.0f;  // display marker
      ++recorded;
    }
    if (settings->top_part_if_likely) {
      for (int32_t k = 0; k < kFillerSubFrameBins; ++k) a[k] = filler_bin_magnitude(s, k);
      track_top_bin(ch, a, kFillerSubFrameBins, ch.subframe_levels[i]);
    }
    ch.subframes_done = i + 1;
  }
  if (channel == 0) rows_recorded_ = recorded;
}

// filler_spread_halving down every bin's column of stored gains, the columns
// side by side: each step of a column takes the plain loop's values in its
// order, so the bins run in vector lanes.
void SpectralHoleFiller::spread_gains_over_time(Channel& ch) {
  const int32_t rows = std::min(ch.subframes_done, kFillerStoredRows);
  if (rows < 2) return;
  constexpr int32_t kColumns = std::min(kFillerSubFrameBins + 1, kFillerStoredRowLength);
  const auto largest = [](float here, float neighbour, float carried) {
    float m = here;
    m = m < neighbour ? neighbour : m;
    return m < carried ? carried : m;
  };
  float* gains = ch.stored_gains.data();
  float* previous = ch.source_levels.data();
  std::fill_n(previous, kColumns, 0.0f);
  for (int32_t r = 0; r < rows - 1; ++r) {
    float* row = gains + static_cast<size_t>(r) * kFillerStoredRowLength;
    const float* next = row + kFillerStoredRowLength;
    for (int32_t k = 0; k < kColumns; ++k) {
      row[k] = largest(row[k], next[k], 0.5f * previous[k]);
      previous[k] = row[k];
    }
  }
  for (int32_t r = rows - 1; r >= 1; --r) {
    float* row = gains + static_cast<size_t>(r) * kFillerStoredRowLength;
    const float* above = row - kFillerStoredRowLength;
    for (int32_t k = 0; k < kColumns; ++k) {
      row[k] = largest(row[k], above[k], 0.5f * previous[k]);
      previous[k] = row[k];
    }
  }
}

void SpectralHoleFiller::run_coarse_subframes(Channel& ch, int32_t channel, const float* input, const float* source,
                                              float* target) {
  int32_t recorded = 0;
  int32_t i = 0;
  const int32_t n = n_;
  const FftSpec* spec = fft_spec(kFillerSubFrameOrder);
  const float* e = subframe_window_.data();
  float* s = ch.frame_s.data();
  float* u = ch.frame_u.data();
  for (int32_t o = 0; o <= n - kFillerSubFrame; o += 512) {
    const bool has_previous = o > 0;
    const bool has_next = o < n - kFillerSubFrame;
    copy_windowed(s, input + o, kFillerSubFrame, 512, has_previous, has_next, e);
    copy_windowed(u, source + o, kFillerSubFrame, 512, has_previous, has_next, e);
    fft_forward_in_place(s, spec, ch.fft_work);
    fft_forward_in_place(u, spec, ch.fft_work);
    const bool record = records_row(channel, o);
    float* peak = nullptr;
    if (record) {
      peak = &row_peaks_[static_cast<size_t>(channel) * kHistoryRows + (history_row_index_ + recorded) % kHistoryRows];
      *peak = record_magnitudes(s, nullptr, history_row(input_history_, channel, recorded), kFillerSubFrameBins,
                                subframe_norms_[i]);
    }
    fill_frame(ch, s, u, kFillerSubFrameBins, -1.0f, nullptr);
    if (record) {
      *peak = std::max(*peak, record_magnitudes(s, u, history_row(sum_history_, channel, recorded),
                                                kFillerSubFrameBins, subframe_norms_[i]));
      ++recorded;
    }
    fft_inverse_in_place(u, spec, ch.fft_work);
    overlap_add_windowed(u, target + o, kFillerSubFrame, 512, has_previous, has_next, e);
    ++i;
  }
  if (channel == 0) rows_recorded_ = recorded;
}

// ---- Spectral cores ----

void SpectralHoleFiller::fill_frame(Channel& ch, const float* x, float* y, int32_t n, float level, float* stored_row) {
  if (settings->fine_mode) {
    fill_frame_repair(ch, x, y, n, level, stored_row);
  } else {
    fill_frame_exciter(ch, x, y, n);
  }
}

void SpectralHoleFiller::fill_frame_repair(Channel& ch, const float* x, float* y, int32_t n, float level,
                                           float* stored_row) {
  const HighsFillSettings& s = *settings;
  const float v = static_cast<float>(2 * n);
  const float rate = std::max(sample_rate, 1.0f);
  const int32_t w = std::max(1, float_index(v * 1000.0f / rate + 0.5f, 0, n));
  const int32_t k0 = std::min(n, float_index(v / rate * lower_freq_, 0, n));
  const float t_level = s.threshold * level;
  const float cap = std::sqrt(static_cast<float>(w)) * t_level;
  float* a = ch.input_magnitudes.data();
  float* b = ch.generated_magnitudes.data();
  float* c = ch.reference_magnitudes.data();
  float* g = ch.gains.data();

  filler_magnitudes(x, y, n, k0, a, b, c);
  float* max_in = ch.window_sums.data();
  float* sum_in = max_in + kFillerRowLength;
  filler_input_windows(a, n, w, max_in, sum_in);
  filler_neighbourhood_gains(a, b, c, g, n, w, cap, nullptr, nullptr, max_in, sum_in);
  for (int32_t k = 0; k < n; ++k) {
    const float gain = std::min(1.0f, g[k]) * s.strength;
    filler_scale_bin(y, k, gain);
    b[k] *= gain;
  }

  // Level-weighted balance of generated against input over windows of L bins.
  float* r = ch.ratios.data();
  const int32_t l = n / 16;
  float* weight = ch.window_weights.data();
  float* weighted_a = ch.weighted_input.data();
  float* weighted_b = ch.weighted_generated.data();
  for (int32_t j = 0; j < n; ++j) {
    weight[j] = std::clamp(a[j] - level, 0.0f, 1.0f);
    weighted_a[j] = a[j] * weight[j];
    weighted_b[j] = b[j] * weight[j];
  }
  r[0] = 1.0f;
  int32_t last_set = -1;
  float last_ratio = 1.0f;
  float* sums_a = ch.window_sums.data();
  float* sums_b = sums_a + kFillerRowLength;
  float* sums_e = sums_b + kFillerRowLength;
  filler_all_window_sums(weighted_a, weighted_b, weight, 1, n - l, l, sums_a, sums_b, sums_e);
  // Every window's ratio first, in vector lanes; the scan takes those of the
  // windows heavy enough to count.
  float* window_ratio = ch.source_levels.data();
  for (int32_t p = 1; p <= n - l; ++p) {
    window_ratio[p] = std::min(1.0f, std::max(1.0f, sums_a[p]) / std::max(1.0f, sums_b[p]));
  }
  for (int32_t p = 1; p <= n - l; ++p) {
    const float se = sums_e[p];
    if (se > static_cast<float>(l / 2)) {
      r[p] = window_ratio[p];
      for (int32_t j = last_set + 1; j < p; ++j) {
        r[j] = last_ratio + (r[p] - last_ratio) * static_cast<float>(j - last_set) / static_cast<float>(p - last_set);
      }
      last_set = p;
      last_ratio = r[p];
    } else {
      r[p] = last_ratio;
    }
  }
  for (int32_t k = std::max(0, n - l); k <= n; ++k) r[k] = last_ratio;
  float* r2 = ch.spread_ratios.data();
  filler_spread_neighbours(r, n, 0.9411765f, r2);
  // Each bin takes the ratio of the window centred on it, the end windows'
  // ratios beyond them.
  float* f = ch.factors.data();
  const int32_t centre = l / 2;
  const int32_t last_window = std::max(0, n - l);
  const float codec = ch.codec_factor;
  const int32_t first_inside = std::min(centre + 1, n + 1);
  const int32_t first_beyond = std::clamp(centre + last_window, first_inside, n + 1);
  for (int32_t k = 0; k < first_inside; ++k) f[k] = r2[0] * codec;
  for (int32_t k = first_inside; k < first_beyond; ++k) f[k] = r2[k - centre] * codec;
  for (int32_t k = first_beyond; k <= n; ++k) f[k] = r2[last_window] * codec;
  for (int32_t k = 0; k < n; ++k) {
    filler_scale_bin(y, k, f[k]);
    b[k] *= f[k];
  }
  filler_scale_bin(y, n, f[n]);

  // Holes: bins where the input lies below threshold x level.
  float* h = ch.hole_weights.data();
  for (int32_t k = 0; k < n; ++k) {
    float weight = 0.0f;
    if (t_level > 0.0f) weight = a[k] > 0.0f ? std::clamp(t_level / a[k] - 1.0f, 0.0f, 1.0f) : 1.0f;
    const float d = std::max(0.0f, b[k] + 1.0f - a[k]);
    h[k] = d * weight / (b[k] + 1.0f);
  }
  filler_spread_halving(h, n, 1);
  float* source = ch.source_levels.data();
  filler_source_levels(a, n, source);
  for (int32_t k = 0; k < n; ++k) {
    const float gain = std::min(h[k], source[k] / (b[k] + 1.0f));
    b[k] *= gain;
    filler_scale_bin(y, k, gain);
  }
  if (stored_row != nullptr) {
    const float knee = std::max(level, 1.0f);
    for (int32_t k = 0; k < n && k < kFillerStoredRowLength; ++k) {
      stored_row[k] = std::sqrt(std::clamp(1.0f - a[k] / knee, 0.0f, 1.0f));
    }
  }

  if (!s.top_part_if_likely) {
    if (s.top_part) return;
    // The strongest input from each bin up, then the bins held to it.
    float* strongest = ch.source_levels.data();
    float above = 0.0f;
    for (int32_t k = n - 1; k >= 0; --k) {
      above = std::max(above, a[k]);
      strongest[k] = above;
    }
    for (int32_t k = 0; k < n; ++k) filler_scale_bin(y, k, std::min(1.0f, strongest[k] / std::max(1.0f, b[k])));
    return;
  }
  const float cut = track_top_bin(ch, a, n, level);
  for (int32_t k = float_index(cut, 0, n); k < n; ++k) filler_scale_bin(y, k, 0.0f);
}

// The top of the strong input (above `level`), tracked from frame to frame,
// and the frame's result; returns the bin from which the fill is cut.
float SpectralHoleFiller::track_top_bin(Channel& ch, const float* a, int32_t n, float level) {
  const HighsFillSettings& s = *settings;
  const float rate = std::max(sample_rate, 1.0f);
  int32_t detected = 0;
  if (level > 0.0f) {
    for (int32_t k = n - 1; k >= 0; --k) {
      if (a[k] > level) {
        detected = k;
        break;
      }
    }
  }
  const float d = static_cast<float>(detected);
  if (detected > 0) {
    if (s.slow_rise) {
      if (d > ch.top_bin) {
        ch.top_bin += 1.0f;
      } else if (d < ch.top_bin) {
        ch.top_bin -= 0.5f;
      }
    } else {
      ch.top_bin = std::max(ch.top_bin - 0.4f, d);
    }
  }
  const float candidate = rate / 1024.0f * ch.top_bin;
  if (ch.block_result < 0.0f || candidate < ch.block_result) ch.block_result = candidate;
  float cut = ch.top_bin;
  if (s.stronger_flutter_protection) {
    cut = std::min(ch.top_bin, d);
  } else if (!s.avoid_flutter) {
    cut = std::max(ch.top_bin, d);
  }
  return cut;
}

void SpectralHoleFiller::fill_frame_exciter(Channel& ch, const float* x, float* y, int32_t n) {
  const HighsFillSettings& s = *settings;
  const float v = static_cast<float>(2 * n);
  const float rate = std::max(sample_rate, 1.0f);
  const int32_t f0 = std::min(n, float_index(v / rate * lower_freq_, 0, n));
  float* p = ch.power.data();
  float* e = ch.log_envelope.data();
  float* t = ch.roughness;
  for (int32_t k = 0; k < n; ++k) p[k] = k < f0 ? x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1] : 0.0f;

  // Roughness of the windowed-maximum envelope per window width: it stops
  // dipping between neighbouring peaks once the width reaches their spacing.
  for (int32_t d = 1; d <= 39; ++d) {
    t[d] = 0.0f;
    if (d + 1 >= f0) continue;
    const int32_t last = std::min(f0 + d, n) - d;
    for (int32_t i = 1; i <= last; ++i) {
      float largest = 0.0f;
      for (int32_t j = i; j < i + d; ++j) largest = std::max(largest, p[j]);
      e[i] = std::log(std::max(1.0f, std::sqrt(largest)));
    }
    float sum = 0.0f;
    for (int32_t k = d; k <= f0 - 2; ++k) {
      const float next = k + 1 <= last ? e[k + 1] : 0.0f;
      const float here = k <= last ? e[k] : 0.0f;
      sum += std::fabs(next - here);
    }
    t[d] = std::sqrt(static_cast<float>(d)) * sum;
  }
  float weighted = 0.0f;
  float total = 0.0f;
  for (int32_t i = 2; i <= 39; ++i) {
    const float drop = std::max(0.0f, std::max(0.000001f, t[i - 1]) / std::max(0.000001f, t[i]) - 1.0f);
    const float q = drop * drop;
    weighted += static_cast<float>(i) * q;
    total += q;
  }
  const float distance = weighted / std::max(0.0001f, total);
  const float by_peaks = std::floor(s.peak_distance_multiplier * distance + 0.5f) + 1.0f;
  const float by_limit = v / rate * s.peak_distance_max + 0.5f;
  const int32_t width = std::clamp(float_index(std::min(by_peaks, by_limit), 1, n), 1, n);
  const float cap = std::sqrt(static_cast<float>(std::max(1, width))) * 1e12f;

  float* a = ch.input_magnitudes.data();
  float* b = ch.generated_magnitudes.data();
  float* c = ch.reference_magnitudes.data();
  float* g = ch.gains.data();
  float* f = ch.factors.data();
  filler_magnitudes(x, y, n, f0, a, b, c);
  float* max_in = ch.window_sums.data();
  float* sum_in = max_in + kFillerRowLength;
  filler_input_windows(a, n, width, max_in, sum_in);
  filler_neighbourhood_gains(a, b, c, g, n, width, cap, c, f, max_in, sum_in);
  for (int32_t k = 0; k < n; ++k) {
    const float gain = std::min(1.0f, g[k] * f[k]) * s.strength;
    filler_scale_bin(y, k, gain);
    b[k] *= gain;
  }
  for (int32_t k = 0; k < n; ++k) {
    const float complement = std::max(0.0f, b[k] + 1.0f - a[k]) / (b[k] + 1.0f);
    filler_scale_bin(y, k, std::min(complement, filler_source_level(a, k, n) / (b[k] + 1.0f)));
  }
}

}  // namespace kalvora
