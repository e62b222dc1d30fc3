/*
 * Runs two single-band gain stages. The loudness stage copies its settings into a dynamics core
 * ahead of each block and leaves the levelling to that core. The compressor works in place:
 * windowed, overlap-added copies of the samples drive its gain, and the samples themselves are
 * only multiplied by it. As neighbouring blocks overlap, each block starts from gain state saved
 * partway through the one before, so blocks must arrive in stream order.
 */
#include "dsp/agc/singleband.h"

#include <algorithm>
#include <cmath>

#include "settings/dynamics_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

SinglebandLoudnessStage::SinglebandLoudnessStage(const StageWorkspace& workspace,
                                                 SinglebandRmsSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
  core = std::make_unique<DynamicsCore>(workspace);
  // Must follow the creation of the core, which reset dereferences.
  SinglebandLoudnessStage::reset();
}

void SinglebandLoudnessStage::reset() {
  core->reset();
  core->release_level_ref = 0.0f;
  core->link = 1.0f;
  core->soft_ceiling = 0;
  core->percent_scale = 1;
}

void SinglebandLoudnessStage::process(const BlockContext* context, float*, float* detector, float* input,
                                      float* output, int32_t frames) {
  const SinglebandRmsSettings& s = *settings;
  // The names cross: attack_speed feeds the core's release and decay_speed its attack. This
  // matches compute_gain, where attack_speed raises the gain and decay_speed cuts it.
  core->release_rate = s.attack_speed;
  core->attack_rate = s.decay_speed;
  core->headroom[0] = core->headroom[1] = s.remove_peaks_above;
  // Truncated toward zero; NaN or out-of-range targets never convert.
  const float t = s.target_rms_level;
  core->target_level[0] = core->target_level[1] =
      !(t > 0.0f) ? 0 : (t >= 2.0e9f ? 2000000000 : static_cast<int32_t>(t));
  core->process(*context, detector, input, output, frames, 0.0f, false);
}

SinglebandCompressor::SinglebandCompressor(SinglebandCompressorSettings* settings_record) : settings(settings_record) {
  SinglebandCompressor::reset();
  for (int c = 0; c < 2; ++c) {
    saved_gain[c] = gain[c];
    saved_progress[c] = release_progress[c];
  }
}

void SinglebandCompressor::reset() {
  ProcessingStage::reset();
  release_progress[0] = release_progress[1] = 1.0f;
  channel_mask = 1;
  state_index = 1;
}

// Live and saved values change together, because process reloads the live ones from the saved ones
// at each block.
void SinglebandCompressor::reset_dynamics_state() {
  for (int c = 0; c < 2; ++c) {
    gain[c] = saved_gain[c] = 1.0f;
    release_progress[c] = saved_progress[c] = 0.0f;
  }
}

void SinglebandCompressor::compute_gain(float x) {
  const SinglebandCompressorSettings& s = *settings;
  // With channel_mask 1 the index is 0 on both calls of a pair, linking the channels through
  // gain[0]; with 2 it alternates 0, 1.
  const int32_t c = (state_index + 1) & (channel_mask - 1) & 1;
  state_index = c;
  const float limit = static_cast<float>(s.full_scale);
  const float d = std::fabs(x) + limit * s.above_top_limiter;
  if (limit < d * gain[c]) {
    // Goes a decay_speed share of the way to limit / d: gain 1, d twice the limit and decay_speed
    // 0.5 give 0.75.
    gain[c] = gain[c] * (1.0f - s.decay_speed) + s.decay_speed * limit / d;
    if (gain[c] < s.spare) {  // the record's gain floor
      gain[c] = s.spare;
    } else {
      release_progress[c] = 0.0f;
    }
  }
  // Recovery speeds up after a cut: at attack_speed 0.01, progress climbs from 0 to 1 in 50 calls,
  // or 25 pairs when linked.
  release_progress[c] = std::min(release_progress[c] + 2.0f * s.attack_speed, 1.0f);
  const float g = s.attack_speed * release_progress[c];
  gain[c] = s.maximum_volume * g + (1.0f - g) * gain[c];
}

void SinglebandCompressor::process(const BlockContext* context, float* block, int32_t frames) {
  frames = std::clamp(frames, 0, kMaxPairs);
  overlap = std::clamp(context->overlap, 0, frames);
  const WindowMasks* masks = context->window_masks;
  const float* overlap_weight = masks ? masks->shape_ratio_a : nullptr;
  const float* inverse_window = masks ? masks->inverse_window : nullptr;
  const float scale = std::sqrt(std::max(1.0f + settings->above_top_limiter, 0.0f));
  for (int c = 0; c < 2; ++c) {
    gain[c] = saved_gain[c];
    release_progress[c] = saved_progress[c];
  }
  const int32_t tail_start = frames - overlap;
  for (int32_t j = 0; j < frames; ++j) {
    float x[2];
    for (int c = 0; c < 2; ++c) {
      const float v = block[2 * j + c];
      if (j < overlap) {
        // Adds what the previous block stored for the same pair; the index fits only if both
        // blocks share length and overlap.
        x[c] = v * (overlap_weight ? overlap_weight[j] : 1.0f) + tail_[tail_start + j][c];
      } else {
        x[c] = v * (inverse_window ? inverse_window[j] : 1.0f);
        tail_[j][c] = v * (overlap_weight ? overlap_weight[j] : 1.0f);
      }
    }
    // Both samples are measured before either is scaled, so a linked gain has seen the whole pair.
    compute_gain(x[0]);
    compute_gain(x[1]);
    block[2 * j] *= gain[0] * scale;
    block[2 * j + 1] *= gain[(~channel_mask) & 1] * scale;
    // The next block begins at pair frames - overlap; without an overlap
    // that is after the last pair, so the state carries from the block's end.
    if (j == std::min(tail_start, frames - 1)) {
      for (int c = 0; c < 2; ++c) {
        saved_gain[c] = gain[c];
        saved_progress[c] = release_progress[c];
      }
    }
  }
}

}  // namespace kalvora
