// The engine's part of the guard: the block as it comes in (after the input
// gains), the side channels' carriers, the post amplifier, the results of
// the three output paths and the words handed to the front end's writer. As
// in the chain, a block beyond the level its step gives with settings in
// their ranges (or non-finite) becomes silence as a whole, the step starts
// over, and the first section that made such audio is kept for the run's
// warning.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "chain/level_bounds.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/output/output_stage.h"
#include "engine/audio_engine.h"
#include "fm/sca_generator.h"
#include "stage/sample_range.h"

namespace kalvora {

namespace {

// The largest magnitude of `channels` planes of `length` samples; NaN
// counts as infinite.
float planes_peak(const float* planes, int32_t stride, int32_t channels, int32_t length) {
  float peak = 0.0f;
  for (int32_t c = 0; c < channels; ++c) {
    const float* x = planes + static_cast<size_t>(c) * stride;
    for (int32_t i = 0; i < length; ++i) peak = std::max(peak, std::isnan(x[i]) ? INFINITY : std::fabs(x[i]));
  }
  return peak;
}

// Whether any of the planes leaves `bound`; if so they all become silence.
bool silence_beyond(float* planes, int32_t stride, int32_t channels, int32_t length, float bound) {
  if (count_planes_outside_level(planes, stride, channels, length, bound) == 0) return false;
  silence_planes(planes, stride, channels, length);
  return true;
}

}  // namespace

// Output path 1 applies the AM asymmetry gains and, with a composite, the
// transmitter's levels; otherwise what it hands on is the post amplifier's.
const char* AudioEngine::main_path_section() const {
  if (switches.asymmetry_active) return stage_section::kAmTransmitter;
  return composite_active ? stage_section::kFmTransmitter : stage_section::kCommon;
}

void AudioEngine::note_non_finite(const char* section) {
  if (front_end.non_finite_section == nullptr) front_end.non_finite_section = section;
}

// The input gains ("Kalvora Configuration" / "Gain" and "Balance") act on
// every word before the ring; in their ranges a full-scale word stays below
// the bound. The block's peak sets the repair stages' bound.
void AudioEngine::guard_input_block(int32_t channels) {
  const int32_t length = std::clamp(block_size, 0, kPlaneStride);
  constexpr float kBound = kFullScale * kInputGainMaximum * kBalanceGainMaximum * kInputFilterRange;
  if (silence_beyond(block_planes, kPlaneStride, channels, length, kBound))
    note_non_finite(stage_section::kConfiguration);
  const float gain = std::max(std::fabs(input_gains[0]), std::fabs(input_gains[1]));
  chain->input_level = std::clamp(finite_or(gain, 1.0f), 1.0f, kInputGainMaximum * kBalanceGainMaximum);
  chain->previous_input_peak = chain->input_peak;
  chain->input_peak = planes_peak(block_planes, kPlaneStride, channels, length);
}

// A carrier at the largest volume of both channels, with its band filter's
// ringing, stays below the bound. Beyond it the block carries no side
// channel and the carriers' band filters start over.
void AudioEngine::guard_side_channels(float* carriers, int32_t count) {
  constexpr float kBound = 4.0f * ScaGenerator::kVolumeScale * kSideChannelVolumeMaximum;
  if (carriers == nullptr || !silence_beyond(carriers, 0, 1, count, kBound)) return;
  note_non_finite(stage_section::kSideChannels);
  sca_generator.phase[0] = sca_generator.phase[1] = 0.0f;
  for (auto& filter : sca_band_filters) filter->reset();
}

// The post amplifier's gain in its range lifts a block's peak by at most
// kPostAmplifierMaximum: the peak before it, taken over every plane it
// scales, bounds what it may hand on.
float AudioEngine::post_amplifier_bound(float* const targets[3], int32_t channels, int32_t length) const {
  float peak = 0.0f;
  for (int p = 0; p < 3; ++p)
    if (targets[p]) peak = std::max(peak, planes_peak(targets[p], kPlaneStride, channels, length));
  return std::max(kPostAmplifierMaximum * 1.0001f * peak, 1.0e-30f);
}

void AudioEngine::guard_post_amplifier(float* const targets[3], int32_t channels, int32_t length, float bound) {
  bool tripped = false;
  for (int p = 0; p < 3; ++p)
    if (targets[p] && count_planes_outside_level(targets[p], kPlaneStride, channels, length, bound) != 0)
      tripped = true;
  if (!tripped) return;
  for (int p = 0; p < 3; ++p)
    if (targets[p]) silence_planes(targets[p], kPlaneStride, channels, length);
  note_non_finite(stage_section::kCommon);
}

// Each path's results, before the meters, the taps and the BS.412 window
// read them. A path hands on at most kOutputLevelRange times what it was
// given (this block's or the last one's, for its filters' delay), or full
// scale; beyond that the writer would write nothing but full scale. A path
// that went beyond starts over.
void AudioEngine::guard_path_results(uint8_t copy1_made, uint8_t copy2_made) {
  const int32_t n = std::clamp(channel_count, 1, kMaxChannels);
  const int32_t length = std::clamp(block_size, 0, kPlaneStride);
  float peak = planes_peak(block_planes, kPlaneStride, n, length);
  if (copy1_made) peak = std::max(peak, planes_peak(tap_copy_planes[0], kPlaneStride, n, length));
  if (copy2_made) peak = std::max(peak, planes_peak(tap_copy_planes[1], kPlaneStride, n, length));
  const float bound = kOutputLevelRange * std::max({peak, previous_path_input_peak_, kFullScale});
  previous_path_input_peak_ = peak;

  const int32_t main_count = std::clamp(input_hop * main_output_upsampling, 0, kWideStride);
  const int32_t tap_count = std::clamp(main_count / std::max(output_rate_factor, 1), 0, kWideStride);
  const bool main_out = count_planes_outside_level(main_result, kWideStride, n, main_count, bound) != 0 ||
                        count_planes_outside_level(main_result_oversampled, kWideStride, n, main_count, bound) != 0;
  if (main_out) {
    silence_planes(main_result, kWideStride, n, main_count);
    silence_planes(main_result_oversampled, kWideStride, n, main_count);
    note_non_finite(main_path_section());
    output_paths[0]->restart_running_state();
  }
  float* const tap_results[2] = {tap1_result, tap2_result};
  for (int p = 0; p < 2; ++p) {
    if (!silence_beyond(tap_results[p], kWideStride, n, tap_count, bound)) continue;
    note_non_finite(stage_section::kCommon);
    output_paths[p + 1]->restart_running_state();
  }
}

// The last word: whatever the output path built, nothing out of range is
// handed to the writer, which would turn it into full scale.
void AudioEngine::guard_output_words(uint8_t copy1_made) {
  // The block's words start at 0 (the stream output step rewinds the
  // position) and never reach the end of the buffer.
  const int32_t words = std::clamp(output_write_pos, 0, kOutputBufferWords);
  if (count_outside_sample_range(output_buffer, words) == 0) return;
  std::fill(output_buffer, output_buffer + words, 0.0f);
  const bool second_path = !output_from_processing || (switches.lossy_output_optimisation_active && copy1_made);
  note_non_finite(second_path ? stage_section::kCommon : main_path_section());
}

}  // namespace kalvora
