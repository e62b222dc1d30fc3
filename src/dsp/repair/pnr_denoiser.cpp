/*
 * Measures noise per frequency bin from recorded blocks and scales the spectra of later blocks by
 * gains worked out from it. Each call to process settles reload and reset requests first, then
 * either records the block or, with recording off, runs analyse when collected_ differs from
 * analysed_ and subtract when the profile is valid and its geometry matches. Those two counters
 * decide when analysis runs, so code that changes one must consider the other. The settings record
 * is shared state: requests, the collect switch and the profile itself are written back into it.
 */
#include "dsp/repair/pnr_denoiser.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/sort_floats.h"
#include "settings/pnr_settings.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/float_index.h"

namespace kalvora {

namespace {

// The settings record keeps its request, validity and reload bytes in fields
// shared with the settings-file reader.
uint8_t& pnr_reset_request(PnrSettings& s, int32_t p) { return p == 0 ? s.spare_flag_1 : s.spare_flag_2; }
uint8_t& pnr_profile_valid(PnrSettings& s) { return s.profile_loaded[0]; }
uint8_t& pnr_reload(PnrSettings& s, int32_t p) { return s.profile_loaded[1 + p]; }

}  // namespace

// The history, about 73 MiB, starts uninitialised; analyse reads only frames below collected_,
// which process has filled. The settings pointer must not be null, because reset writes through
// it.
PnrDenoiser::PnrDenoiser(const StageWorkspace* thread_workspaces, PnrSettings* settings_record)
    : settings(settings_record),
      history_(std::make_unique_for_overwrite<float[]>(static_cast<size_t>(kHistoryFrames) * kChannels *
                                                       kHistoryBins)),
      sort_values_(std::make_unique<float[]>(kHistoryFrames)),
      sort_scratch_(std::make_unique<float[]>(kHistoryFrames)) {
  if (thread_workspaces != nullptr) set_up({.workspace = &thread_workspaces[0]});
  reset();
}

void PnrDenoiser::reset() {
  collected_ = 0;
  // No frame count equals -1, so the next block that is not recording runs analyse even with
  // nothing collected, which zeroes the profile.
  analysed_ = -1;
  pnr_profile_valid(*settings) = 0;
  pnr_reset_request(*settings, profile_index_) = 0;
}

void PnrDenoiser::process(const BlockContext* context, float* spectrum, float* planes, int32_t channel_count,
                          uint8_t /*order_flag*/) {
  if (context == nullptr || spectrum == nullptr) return;
  const int32_t order = context->fft_order;
  // The bin limit decides the largest block: 4096 samples need 2049 bins and fit, 8192 need 4097
  // and do not. Rejected blocks keep their audio.
  const int32_t length = context->block_length;
  // One transform per block: the block must be a power of two the history holds.
  if (order < 1 || order > 16 || length != (1 << order) || length > kPlaneStride ||
      length / 2 + 1 > kHistoryBins) {
    return;
  }
  PnrSettings& s = *settings;
  PnrNoiseProfile& profile = s.profiles[profile_index_];
  const int32_t channels = std::clamp(channel_count, 1, kChannels);
  const int32_t geometry[3] = {length, context->overlap, channels};

  // Equal counters keep analyse from running, which with no frames would wipe the profile just
  // loaded. Copying its geometry lets a recording of the same shape start without a reset.
  if (pnr_reload(s, profile_index_)) {
    pnr_reload(s, profile_index_) = 0;
    collected_ = 0;
    analysed_ = 0;
    geometry_[0] = profile.block_size;
    geometry_[1] = profile.overlap;
    geometry_[2] = profile.channels;
  }
  if (s.collect_data) {
    // Frames of different geometry cannot share one profile, so a change drops the earlier ones.
    // With unchanged geometry a resumed recording adds to them.
    if (!std::equal(geometry, geometry + 3, geometry_)) pnr_reset_request(s, profile_index_) = 1;
    profile.block_size = length;
    profile.overlap = geometry[1];
    profile.channels = channels;
    std::copy(geometry, geometry + 3, geometry_);
  }
  if (pnr_reset_request(s, profile_index_)) {
    pnr_reset_request(s, profile_index_) = 0;
    collected_ = 0;
    analysed_ = -1;
  }
  profile.flag =
      profile.block_size == length && profile.overlap == geometry[1] && profile.channels == channels ? 1 : 0;

  if (s.collect_data) {
    // Recording ends by itself at 1023 frames; this block is not stored but goes on to the
    // analysis and subtraction below.
    if (collected_ >= kHistoryFrames - 1) {
      s.collect_data = 0;
    } else {
      for (int32_t c = 0; c < channels; ++c) {
        forward_fft(order, plane(planes, c), spectrum);
        float* row = history(collected_, c);
        for (int32_t k = 0; k <= length / 2; ++k) {
          row[k] = std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
        }
      }
      ++collected_;
    }
  }
  if (!s.collect_data && collected_ != analysed_) analyse(length, geometry[1], channels);
  if (pnr_profile_valid(s) && !s.collect_data && profile.flag) subtract(order, spectrum, planes, channels);
}

void PnrDenoiser::analyse(int32_t length, int32_t overlap, int32_t channels) {
  PnrSettings& s = *settings;
  PnrNoiseProfile& profile = s.profiles[profile_index_];
  const int32_t n = collected_;
  analysed_ = n;
  const float q = std::clamp(s.minimum_median_position, 0.0f, 1.0f);
  // A NaN passes through clamp unchanged, so it is replaced here before the conversion to an
  // index.
  const float q_safe = q == q ? q : 0.0f;
  // Trimming positions stay inside the list whatever the fractions.
  const int32_t lo = float_index(n * static_cast<double>(s.ignore_lowest) + 0.5, 0, n);
  const int32_t hi = float_index(n * (1.0 - static_cast<double>(s.ignore_highest)) + 0.5, 0, n);
  const int32_t bins = length / 2 + 1;
  // Nothing was recorded or the trimming leaves nothing. Block size 0 matches no real block, and
  // the zeroed bins give a gain of 1 if this block still reaches subtract.
  if (hi <= lo) {
    profile.block_size = 0;
    for (int32_t c = 0; c < channels; ++c) {
      std::fill_n(profile.minimum[c], bins, 0.0f);
      std::fill_n(profile.average[c], bins, 0.0f);
      std::fill_n(profile.sigma[c], bins, 0.0f);
    }
    return;
  }
  const float w = 1.0f / static_cast<float>(hi - lo);
  // Rounds to the nearest position: 101 frames at 0.1 give 10.5, cut to index 10.
  const int32_t pick = static_cast<int32_t>(static_cast<float>(std::max(n - 1, 0)) * q_safe + 0.5f);
  float* sorted = sort_values_.get();
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t k = 0; k < bins; ++k) {
      for (int32_t f = 0; f < n; ++f) sorted[f] = history(f, c)[k];
      sort_floats(sorted, sort_scratch_.get(), n);
      profile.minimum[c][k] = sorted[std::min(pick, n - 1)];
      float sum = 0.0f;
      for (int32_t j = lo; j < hi; ++j) sum += sorted[j];
      const float a = sum * w;
      float v = 0.0f;
      for (int32_t j = lo; j < hi; ++j) v += (a - sorted[j]) * (a - sorted[j]);
      profile.average[c][k] = a;
      profile.sigma[c][k] = std::sqrt(v * w);
    }
  }
  profile.block_size = length;
  profile.overlap = overlap;
  profile.channels = channels;
  pnr_profile_valid(s) = 1;
}

void PnrDenoiser::subtract(int32_t order, float* spectrum, float* planes, int32_t channels) {
  const PnrSettings& s = *settings;
  const PnrNoiseProfile& profile = s.profiles[profile_index_];
  const int32_t half = (1 << order) / 2;
  const float mi = s.minimum_multiplier;
  const float av = s.average_multiplier;
  const float si = s.sigma;
  const float st = s.sigma_steepness;
  for (int32_t c = 0; c < channels; ++c) {
    float* x = plane(planes, c);
    forward_fft(order, x, spectrum);
    for (int32_t k = 0; k <= half; ++k) {
      float& re = spectrum[2 * k];
      float& im = spectrum[2 * k + 1];
      // The small offset keeps the division by m finite in a silent bin.
      const float m = std::sqrt(re * re + im * im) + 1e-7f;
      const float d = m - profile.average[c][k] * av;
      const float sg = profile.sigma[c][k] * si;
      const float t = std::clamp(d / std::max(sg, 1.0f), -1.0f, 1.0f);
      // Softens the subtraction near the average. With a scaled average of 10, sg 4 and st 0.5, m
      // = 12 gives d = 2, t = 0.5 and a = 3 instead of 2. Once d reaches both sg and 1, t is 1 and
      // a equals d.
      const float a = std::max(d + (sg - t * sg) * st, 0.0f);
      const float b = std::max(m - profile.minimum[c][k] * mi, 0.0f);
      // The stricter of the two subtractions wins: a = 3 and b = 4 at m = 12 give 0.25. Scaling
      // both parts alike keeps the phase.
      const float g = std::min(a, b) / m;
      re *= g;
      im *= g;
    }
    inverse_fft(order, spectrum, x);
  }
}

}  // namespace kalvora
