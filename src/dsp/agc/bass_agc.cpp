/*
 * Takes the bass out of the interleaved block with an FFT crossover, levels it in a dynamics core
 * and adds it to what is left. The crossover weights depend on rate and transform size, so process
 * reads both from the context first and build_split recomputes only when one changes. Target, link
 * and ratio are picked up on every call and must be set beforehand; reset restores their defaults
 * but leaves the core alone.
 */
#include "dsp/agc/bass_agc.h"

#include "dsp/fft/fft_band_filter.h"
#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"

namespace kalvora {

namespace {

constexpr float kFullBassHz = 150.0f;
constexpr float kNoBassHz = 250.0f;

}  // namespace

BassAgc::BassAgc(const StageWorkspace& workspace, float* shared, PreCompressorBassSettings* settings_record)
    : shared_area(shared), settings(settings_record) {
  set_up({.workspace = &workspace});
  core = std::make_unique<DynamicsCore>(workspace);
  low_ = std::make_unique<float[]>(2 * kMaxPairs);
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
  BassAgc::reset();
}

void BassAgc::reset() {
  agc_target = 32768.0f;
  channel_link = 1.0f;
  ratio = 1000.0f;
  ratio_db_style = 0;
}

void BassAgc::build_split(int32_t n) {
  if (sample_rate == split_rate_ && n == split_size_) return;
  split_rate_ = sample_rate;
  split_size_ = n;
  crossover_low_weights(n, sample_rate, kFullBassHz, kNoBassHz, split_);
}

void BassAgc::process(const BlockContext* context, float*, float* block) {
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  if (work_area() == nullptr || n > kMaxPairs || context->block_length != n || !(sample_rate > 0.0f)) return;

  // Split: low = the band below the crossover, block keeps the rest.
  build_split(n);
  float* low = low_.get();
  float* spectrum = spectrum_.get();
  forward_fft_stereo(spectrum, fft_order(), block);
  // A bin's record is four consecutive floats for both channels under one weight; n / 2 + 1
  // records take 2n + 4 floats.
  for (int32_t k = 0; k <= n / 2; ++k)
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= split_[k];
  inverse_fft_stereo(spectrum, fft_order(), low);
  // Subtracting in the time domain makes rest plus low equal the input, up to rounding, wherever
  // the core's gain is 1.
  for (int32_t j = 0; j < 2 * n; ++j) block[j] -= low[j];

  const PreCompressorBassSettings& s = *settings;
  const float target = agc_target * s.maximum_relative_volume;
  // Truncated, never from a NaN or beyond the integer range.
  const int32_t level = !(target > 0.0f) ? 0 : (target >= 2.0e9f ? 2000000000 : static_cast<int32_t>(target));
  core->target_level[0] = core->target_level[1] = level;
  core->release_rate = s.attack_speed;
  core->attack_rate = s.decay_speed;
  core->headroom[0] = core->headroom[1] = s.remove_peaks_above;
  core->link = channel_link;
  // A ratio of 4 gives 0.25 and the default 1000 gives 0.001; 1 or less gives 1.
  const float blend = 1.0f / (ratio > 1.0f ? ratio : 1.0f);
  core->process(*context, low, low, low, n, blend, ratio_db_style != 0);

  for (int32_t j = 0; j < 2 * n; ++j) block[j] += low[j];
}

}  // namespace kalvora
