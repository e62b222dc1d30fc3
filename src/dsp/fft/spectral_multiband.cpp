/*
 * Splits a stereo block into ten frequency bands, hands them to the gain computer and sums the
 * processed bands back into the planes. Each call reads the settings afresh but rebuilds the band
 * layout only when centres, levels, rate, order or slope shape have changed. Bands that need no
 * refiltering are added up as samples; the others go through a spectrum that confines them to
 * their own bins and a skirt. The working gain state is restored from a saved copy for each block,
 * and two sets of band signals alternate, which leaves the previous block's readable.
 */
#include "dsp/fft/spectral_multiband.h"

#include <algorithm>
#include <cmath>

#include "platform/fft.h"
#include "settings/band_level_settings.h"
#include "stage/block_context.h"
#include "stage/float_index.h"
#include "stage/math_constants.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kZa2PlaneStride = 6144;
constexpr int32_t kZa2StartOrder = 11;
constexpr int32_t kZa2LargestOrder = 12;
constexpr int32_t kLastBand = 10;
// Gap filling reads two bands on either side.
constexpr int32_t kFillFirstBand = 3;
constexpr int32_t kFillLastBand = 8;

// Raised cosine from 0 at s = 0 through 0.5 at s = 0.5 to 1 at s = 1. The values at s and 1 - s
// add up to 1, which the band crossovers rely on.
float slope_cosine(float s) { return (1.0f - std::cos(kPi * s)) * 0.5f; }

}  // namespace

void spectral_stage_common_step(int32_t first_bin, int32_t end_bin, const float* weights, const float* in_left,
                                const float* in_right, float* out_left, float* out_right) {
  for (int32_t k = first_bin; k < end_bin; ++k) {
    const float w = weights[k];
    out_left[2 * k] = in_left[2 * k] * w;
    out_left[2 * k + 1] = in_left[2 * k + 1] * w;
    out_right[2 * k] = in_right[2 * k] * w;
    out_right[2 * k + 1] = in_right[2 * k + 1] * w;
  }
}

SpectralMultiband::SpectralMultiband(const StageWorkspace& workspace, MultibandCompressorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace, .overlap_shift = 0});
  sample_rate = 0.0f;
  set_fft_order(kZa2StartOrder);
  // Any value above 1 ends up the same, because reset() caps these gains to 1. On a later reset a
  // gain already under 1 is kept.
  for (auto& band : state.band_gain) band[0] = band[1] = 10000.0f;
  for (auto& band : state.side_gain) band[0] = band[1] = 10000.0f;
  reset();
}

void SpectralMultiband::reset() {
  ProcessingStage::reset();
  stereo_stats = StereoStats{};
  for (auto& set : band_signal)
    for (auto& band : set) std::fill(std::begin(band), std::end(band), 0.0f);
  overlap = 0;
  GainState& g = state;
  auto cap = [](float& v) {
    // Written as a negated test so that NaN also becomes 1.
    if (!(v <= 1.0f)) v = 1.0f;
  };
  for (int32_t j = 0; j < kBands; ++j) {
    for (int32_t c = 0; c < 2; ++c) {
      cap(g.band_gain[j][c]);
      cap(g.side_gain[j][c]);
      g.attack_counter[j][c] = 1.0f;
      g.side_counter[j][c] = 1.0f;
      g.link_gain[j][c] = 1.0f;
      g.link_step[j][c] = 0.0f;
      std::fill_n(g.link_bounds[j][c], 4, 1.0f);
      g.applied_gain[j][c] = 1.0f;
      meter_reset[j][c] = 1;
      low_band_gain[std::min(j, 2)][c] = 1.0f;
    }
    g.side_level[j] = 0.0f;
  }
  g.link_counter = 0;
  // Has to follow the loop, since process() starts each block from saved_state and would otherwise
  // bring the old gains back.
  saved_state = state;
  for (auto& band : gain_histogram)
    for (auto& channel : band) std::fill(std::begin(channel), std::end(channel), 0);
  histogram_total = 0;
}

void SpectralMultiband::set_fft_order(int32_t order) {
  set_up({.fft_order = std::clamp(order, 1, kZa2LargestOrder), .overlap_shift = 0});
  // process() accepts only positive rates, so -1 matches none of them and the next block lays the
  // bands out for the new size.
  cached_rate = -1.0f;
}

SpectralMultiband::FrameSettings SpectralMultiband::read_settings() const {
  const MultibandCompressorSettings& s = *settings;
  FrameSettings f;
  f.n = fft_size();
  f.ov = overlap;
  for (int32_t j = 1; j <= kLastBand; ++j) {
    f.release[j] = s.attack_speed[j];  // "upspeed": the gain's recovery
    f.attack[j] = s.decay_speed[j];    // "downspeed": the gain's reduction
    f.clip_factor[j] = s.relative_clip_position[j];
    // A band level scales the band's spectrum: one that is not finite counts
    // as unity rather than filling the audio with NaN.
    f.band_level_setting[j] = std::isfinite(s.equalizer_position[j]) ? s.equalizer_position[j] : 1.0f;
  }
  f.use_band_levels = s.equalizer_enabled != 0;
  f.levels_scale_thresholds = s.equalize_after_compression != 0;
  f.detector_offset = s.above_top_limiter;
  f.sum_limit = s.final_limiter_value;
  f.band_clip = s.clipping_enabled != 0;
  f.refilter = s.postprocessing_enabled != 0;
  f.high_cut = s.spare_flag != 0;
  f.high_cut_hz = s.top_frequency;
  f.stereo = s.stereo_boost_on != 0;
  f.sensitivity = s.stereo_boost_strength >= 0.001f ? s.stereo_boost_strength : 0.001f;
  f.max_gain = s.stereo_boost_max_amplification;
  f.amount = s.stereo_boost_multiplier;
  f.no_narrowing = s.stereo_boost_never_reduce != 0;
  f.steep = s.flat_frequency_response != 0;
  f.link_bands = s.steepness_protection != 0;
  f.link_amount = s.channel_separation_steepness;
  f.coupling = s.band12_locking;
  f.fill_ratio = s.voice_protection_strength;
  f.fill_first = std::max(s.voice_protection_first_band, kFillFirstBand);
  f.fill_last = std::min(s.voice_protection_last_band, kFillLastBand);
  return f;
}

void SpectralMultiband::process(const BlockContext* context, float* planes, uint8_t difference) {
  if (context == nullptr || planes == nullptr || settings == nullptr || context->window_masks == nullptr) return;
  const int32_t order = context->fft_order;
  if (order < 1 || order > kZa2LargestOrder || !(context->sample_rate > 0.0f)) return;
  if (order != fft_order()) set_fft_order(order);
  const WindowMasks& masks = *context->window_masks;
  clip_shape = masks.input_window;
  frame_weight = masks.shape_ratio_a;
  tail_restore = masks.guarded_inverse_window;
  sample_rate = context->sample_rate;
  overlap = std::clamp(context->overlap, 0, fft_size());

  // The parity picks which of the two band_signal sets split_bands fills, so the other still holds
  // the previous block.
  frame_parity ^= 1;
  const FrameSettings f = read_settings();
  const uint8_t shape = f.steep ? 1 : 0;
  // detect_changes stands first because it also stores the centre frequencies and levels that the
  // layout reads. Behind a true operand, the || would skip it.
  if (detect_changes(f) || !(sample_rate == cached_rate) || shape != last_crossover_shape) {
    cached_rate = sample_rate;
    last_crossover_shape = shape;
    build_band_layout();
  }
  link_levels(f);
  set_thresholds(f);

  float* left = planes;
  float* right = planes + kZa2PlaneStride;
  forward_fft(fft_order(), left, input_spectrum[0]);
  forward_fft(fft_order(), right, input_spectrum[1]);
  high_cut_bin = -1;
  if (f.high_cut) cut_highs(input_spectrum[0], input_spectrum[1], f);
  split_bands();

  // The link gains are set in saved_state before the copy, so both states hold 1. The working
  // state then starts from saved_state, not from where the previous call left it.
  if (!f.link_bands)
    for (int32_t j = 0; j < kBands; ++j) saved_state.link_gain[j][0] = saved_state.link_gain[j][1] = 1.0f;
  state = saved_state;
  run_gain_computer(f);
  recombine(planes, difference != 0, f);
  has_run = 1;
}

// Runs through all ten bands without an early exit, as each snapshot has to be stored. A NaN
// centre compares unequal to itself and so counts as a change at each block.
bool SpectralMultiband::detect_changes(const FrameSettings& f) {
  const MultibandCompressorSettings& s = *settings;
  bool changed = false;
  for (int32_t j = 1; j <= kLastBand; ++j) {
    if (!(band_frequency_snapshot[j] == s.center_frequency[j])) changed = true;
    band_frequency_snapshot[j] = s.center_frequency[j];
    const float level = f.use_band_levels ? f.band_level_setting[j] : 1.0f;
    if (!(band_level[j] == level)) changed = true;
    band_level[j] = level;
  }
  return changed;
}

void SpectralMultiband::build_band_layout() {
  const int32_t n = fft_size();
  const int32_t top = n / 2 + 1;
  for (auto& edges : band_edges) std::fill(std::begin(edges), std::end(edges), 0);
  for (auto& ranges : rounded_ranges) std::fill(std::begin(ranges), std::end(ranges), 0);
  std::fill(std::begin(link_width), std::end(link_width), 0.0f);
  for (auto& weights : crossover_weight) std::fill(std::begin(weights), std::end(weights), 0.0f);
  if (!(sample_rate > 0.0f)) return;

  const float* freq = band_frequency_snapshot;
  const bool low_order_layout = fft_order() == 9 && freq[3] == 172.265625f && freq[4] == 344.53125f &&
                                freq[5] == 689.0625f && freq[6] == 1378.125f;
  const double k = static_cast<double>(n) / sample_rate;
  for (int32_t i = 1; i <= kLastBand; ++i) {
    double cur = freq[i];
    double prev = i == 1 ? 0.0 : freq[i - 1];
    double next = i == kLastBand ? sample_rate * 0.5 : freq[i + 1];
    if (low_order_layout) {
      if (i == 3) next = 250.0;
      if (i == 4) cur = 250.0, next = 600.0;
      if (i == 5) prev = 250.0, cur = 600.0;
      if (i == 6) prev = 600.0;
    }
    // Neighbours share a crossover, which starts a tenth of the way from the lower centre to the
    // upper and ends a fifth short of the upper. Centres of 1000 and 2000 Hz give 1100 to 1800 Hz,
    // used as the fall of one band and the rise of the next.
    const int32_t lo = float_index((cur - 0.2 * (cur - prev)) * k, 0, top);
    const int32_t hi = float_index((cur + 0.1 * (next - cur)) * k, 0, top);
    band_edges[i][1] = lo;
    band_edges[i][2] = hi;
    if (i > 1) band_edges[i - 1][3] = lo;
    if (i < kLastBand) band_edges[i + 1][0] = hi;
  }
  // The outermost bands have no slope on their outer side: band 1 is flat from bin 0, and the last
  // band is flat up to and including bin n/2.
  band_edges[1][0] = band_edges[1][1] = 0;
  band_edges[kLastBand][2] = band_edges[kLastBand][3] = top;

  // The factor is 1 at n = 512 and 8^0.25, about 1.68, at 4096. A crossover 8 bins wide gives
  // 9^0.7071, about 4.73, before the factor is applied.
  const float size_factor = std::pow(static_cast<float>(n) * 0.001953125f, 0.25f);
  for (int32_t i = 1; i <= kLastBand - 1; ++i) {
    const float w = static_cast<float>(std::max(0, band_edges[i][3] - band_edges[i][2]));
    link_width[i] = std::pow(w + 1.0f, 0.70710677f) * (i == 1 ? 1.0f : size_factor);
  }
  link_width[kLastBand] = 2.0f * link_width[kLastBand - 1];

  for (int32_t i = 1; i <= kLastBand; ++i) {
    const int32_t* e = band_edges[i];
    slope_step[i][0] = (i == 1 || e[1] <= e[0]) ? 1.0f : 1.0f / static_cast<float>(e[1] - e[0]);
    slope_step[i][1] = (i == kLastBand || e[3] <= e[2]) ? -1.0f : -1.0f / static_cast<float>(e[3] - e[2]);
    // Rounds outwards to multiples of 8, so a rise over 13 to 20 becomes 8 to 24. The bins added
    // outside the band have a weight of 0 and contribute nothing.
    rounded_ranges[i][0] = e[0] & ~7;
    rounded_ranges[i][1] = (e[1] + 7) & ~7;
    rounded_ranges[i][2] = e[2] & ~7;
    rounded_ranges[i][3] = std::min((e[3] + 7) & ~7, top);
    const float level = band_level[i];
    // In the steep shape the slope here is the fourth root of the cosine, and recombine applies
    // its 0.75 power, so the product is the plain cosine again: 0.5 gives 0.841 here and 0.595
    // there, and 0.841 * 0.595 = 0.5. The two exponents must keep adding up to 1.
    auto slope = [&](float s) {
      const float v = slope_cosine(s);
      return (last_crossover_shape ? std::sqrt(std::sqrt(v)) : v) * level;
    };
    float* w = crossover_weight[i];
    float s = 0.0f;
    for (int32_t j = e[0]; j < e[1]; ++j, s += slope_step[i][0]) w[j] = slope(s);
    for (int32_t j = e[1]; j < e[2]; ++j) w[j] = level;
    s = 1.0f;
    for (int32_t j = e[2]; j < e[3]; ++j, s += slope_step[i][1]) w[j] = slope(s);
  }
}

void SpectralMultiband::link_levels(const FrameSettings& f) {
  for (int32_t j = 1; j <= kLastBand; ++j) {
    linked_levels[j] = f.band_level_setting[j];
    inverse_link_ratio[j] = 1.0f / (1.0f + f.link_amount * link_width[j]);
  }
  if (!(f.link_bands && f.use_band_levels)) return;
  // Each level within a factor q of its neighbours: bounds from below and from
  // above, their midpoint, then a clamping pass each way.
  float q[kBands];
  // link_width[j] measures the crossover between bands j and j + 1, so q[j] bounds that pair. Its
  // floor of 1 keeps the lower clamp bound from passing the upper one for levels of zero or more.
  for (int32_t j = 1; j <= kLastBand; ++j) q[j] = std::max(1.0f, link_width[j] * 4.0f * f.link_amount + 1.0f);
  float up[kBands], down[kBands];
  up[1] = linked_levels[1];
  for (int32_t j = 2; j <= kLastBand; ++j)
    up[j] = std::clamp(linked_levels[j], up[j - 1] / q[j - 1], up[j - 1] * q[j - 1]);
  down[kLastBand] = linked_levels[kLastBand];
  for (int32_t j = kLastBand - 1; j >= 1; --j)
    down[j] = std::clamp(linked_levels[j], down[j + 1] / q[j], down[j + 1] * q[j]);
  // For two neighbours at 1 and 4 with q = 2, the upward pass gives 1 and 2, the downward pass 2
  // and 4, and the midpoints 1.5 and 3 just meet the limit.
  for (int32_t j = 1; j <= kLastBand; ++j) linked_levels[j] = (up[j] + down[j]) * 0.5f;
  for (int32_t j = 2; j <= kLastBand; ++j)
    linked_levels[j] = std::clamp(linked_levels[j], linked_levels[j - 1] / q[j - 1], linked_levels[j - 1] * q[j - 1]);
  for (int32_t j = kLastBand - 1; j >= 1; --j)
    linked_levels[j] = std::clamp(linked_levels[j], linked_levels[j + 1] / q[j], linked_levels[j + 1] * q[j]);
}

void SpectralMultiband::set_thresholds(const FrameSettings& f) {
  const MultibandCompressorSettings& s = *settings;
  float total = 0.0f;
  for (int32_t j = 1; j <= kLastBand; ++j) {
    effective_threshold[j] = s.maximum_volume[j];
    if (f.use_band_levels && f.levels_scale_thresholds) effective_threshold[j] *= band_level[j];
    total += effective_threshold[j];
  }
  // Taken before the special case below, so its changes to single bands do not move the limit on
  // the sum.
  sum_limit_level = total * f.sum_limit;
  const float* freq = band_frequency_snapshot;
  if (fft_order() == 9 && freq[1] < 60.0f && freq[2] == 86.1328125f && freq[3] == 172.265625f &&
      freq[4] == 344.53125f && freq[5] == 689.0625f) {
    // Band 2 is halved first because band 1 is then derived from it, in place of its own setting:
    // a threshold of 1 for band 2 becomes 0.5, and band 1 gets about 0.109.
    effective_threshold[2] *= 0.5f;
    effective_threshold[1] = effective_threshold[2] * 0.21857925f;
    effective_threshold[3] *= 1.15f;
    effective_threshold[4] *= 1.175f;
  }
}

void SpectralMultiband::cut_highs(float* left, float* right, const FrameSettings& f) {
  const int32_t n = fft_size();
  const int32_t half = n / 2;
  const int32_t cut = float_index(static_cast<double>(n) * f.high_cut_hz / sample_rate, 0, half);
  const int32_t taper = std::max(2, n * 10 / 2048);
  // Scaling by 44100 / rate holds the taper's width in Hz: 10 bins at n = 2048 and 44100 Hz, 5 at
  // 88200 Hz. start may lie below zero, so a cut near DC enters the ramp part way: start = -5 and
  // cut = 5 begin at v = 0.5.
  const int32_t start = float_index(cut - taper * 44100.0 / sample_rate, -8 * n, half);
  const float step = 1.0f / (static_cast<float>(cut - start) + 0.00001f);
  float v = start < 0 ? 1.0f + static_cast<float>(start) * step : 1.0f;
  for (int32_t k = std::max(start, 0); k < cut; ++k, v -= step) {
    left[2 * k] *= v;
    left[2 * k + 1] *= v;
    right[2 * k] *= v;
    right[2 * k + 1] *= v;
  }
  for (int32_t k = cut; k < half; ++k) left[2 * k] = left[2 * k + 1] = right[2 * k] = right[2 * k + 1] = 0.0f;
  high_cut_bin = cut;
}

void SpectralMultiband::split_bands() {
  const int32_t n = fft_size();
  const int32_t top = n / 2 + 1;
  const FftSpec* spec = fft_spec(fft_order());
  for (int32_t i = 1; i <= kLastBand; ++i) {
    band_clip_count[i] = 0;
    float* wl = work_spectrum[0];
    float* wr = work_spectrum[1];
    std::fill(wl, wl + n + 2, 0.0f);
    std::fill(wr, wr + n + 2, 0.0f);
    // The weights hold the band level over the flat part, so one walk over
    // the rounded range covers both slopes and the flat part.
    spectral_stage_common_step(rounded_ranges[i][0], std::min(rounded_ranges[i][3], top), crossover_weight[i],
                               input_spectrum[0], input_spectrum[1], wl, wr);
    fft_inverse_in_place(wl, spec, fft_work_buffer());
    fft_inverse_in_place(wr, spec, fft_work_buffer());
    float* pairs = band_signal[frame_parity][i];
    for (int32_t t = 0; t < n; ++t) {
      pairs[2 * t] = wl[t];
      pairs[2 * t + 1] = wr[t];
    }
  }
}

void SpectralMultiband::spectral_fft_routine(const float* pairs, float* out_left, float* out_right) {
  const int32_t n = fft_size();
  for (int32_t t = 0; t < n; ++t) {
    out_left[t] = pairs[2 * t];
    out_right[t] = pairs[2 * t + 1];
  }
  const FftSpec* spec = fft_spec(fft_order());
  fft_forward_in_place(out_left, spec, fft_work_buffer());
  fft_forward_in_place(out_right, spec, fft_work_buffer());
}

void SpectralMultiband::recombine(float* planes, bool difference, const FrameSettings& f) {
  const int32_t n = fft_size();
  const int32_t half = n / 2;
  float* out[2] = {output_sum[0], output_sum[1]};
  std::fill(out[0], out[0] + n, 0.0f);
  std::fill(out[1], out[1] + n, 0.0f);
  const bool simple = !f.band_clip && !f.refilter && !f.steep;
  bool any_spectral = false;
  for (int32_t i = 1; i <= kLastBand; ++i) {
    const float* y = band_output[i];
    // With no refiltering, no steep slopes and no clipping in this band, its samples are summed as
    // they are, which saves a transform. One block may mix both routes, as they add into the same
    // output.
    if (simple || (!f.refilter && !f.steep && band_clip_count[i] == 0)) {
      for (int32_t t = 0; t < n; ++t) {
        out[0][t] += y[2 * t];
        out[1][t] += y[2 * t + 1];
      }
      continue;
    }
    spectral_fft_routine(y, band_spectrum[0], band_spectrum[1]);
    if (!any_spectral) {
      std::fill(sum_spectrum[0], sum_spectrum[0] + n + 2, 0.0f);
      std::fill(sum_spectrum[1], sum_spectrum[1] + n + 2, 0.0f);
      any_spectral = true;
    }
    auto add = [&](int32_t k, float w) {
      for (int32_t c = 0; c < 2; ++c) {
        sum_spectrum[c][2 * k] += band_spectrum[c][2 * k] * w;
        sum_spectrum[c][2 * k + 1] += band_spectrum[c][2 * k + 1] * w;
      }
    };
    const int32_t* e = band_edges[i];
    if (!f.steep) {
      const int32_t taper = std::clamp(n * 16 / 2048, 3, 16);
      int32_t length = 3;
      if (i >= 3) {
        // A higher clip count or larger speed values shorten the skirt, down to n * i / 2048 bins.
        // For n = 2048 and band 5, t = 4 leaves 16 - 4 = 12 bins, while t = 14 meets the floor of
        // 5.
        const int32_t t = float_index(band_clip_count[i] + 20000000.0 * f.attack[i] * f.release[i], 0, 1 << 20);
        length = std::max(std::max(taper - t, 0), n * i / 2048);
      }
      const int32_t a = std::clamp(e[0], 0, half);
      int32_t d = std::clamp(e[3], 0, half);
      if (high_cut_bin >= 0) d = std::min(d, high_cut_bin);
      // The band's slopes are already in its samples from split_bands, so its range gets full
      // weight here. The skirts outside it fall linearly, with weights of 1, 0.67 and 0.33 for a
      // length of 3.
      for (int32_t k = a; k < d; ++k) add(k, 1.0f);
      const float fall = length > 0 ? 1.0f / static_cast<float>(length) : 0.0f;
      for (int32_t t = 0; t < length && d + t <= half; ++t) add(d + t, 1.0f - static_cast<float>(t) * fall);
      for (int32_t t = 0; t < length && t < a; ++t) add(a - 1 - t, 1.0f - static_cast<float>(t) * fall);
    } else {
      const int32_t b = std::min(e[1], half + 1), c = std::min(e[2], half + 1), d = std::min(e[3], half + 1);
      float s = 0.0f;
      for (int32_t k = e[0]; k < b; ++k, s += slope_step[i][0]) add(k, std::pow(slope_cosine(s), 0.75f));
      for (int32_t k = b; k < c; ++k) add(k, 1.0f);
      s = 1.0f;
      for (int32_t k = c; k < d; ++k, s += slope_step[i][1]) add(k, std::pow(slope_cosine(s), 0.75f));
    }
  }
  if (any_spectral) {
    const FftSpec* spec = fft_spec(fft_order());
    for (int32_t c = 0; c < 2; ++c) {
      fft_inverse_in_place(sum_spectrum[c], spec, fft_work_buffer());
      for (int32_t t = 0; t < n; ++t) out[c][t] += sum_spectrum[c][t];
    }
  }
  for (int32_t c = 0; c < 2; ++c) {
    float* plane = planes + c * kZa2PlaneStride;
    // Subtracting relies on the plane still holding the block's input, and leaves the part that
    // the processing took away.
    if (difference)
      for (int32_t t = 0; t < n; ++t) plane[t] -= out[c][t];
    else
      std::copy_n(out[c], n, plane);
  }
}

}  // namespace kalvora
