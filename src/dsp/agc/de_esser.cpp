#include "dsp/agc/de_esser.h"

#include <algorithm>

#include "stage/block_context.h"

namespace kalvora {

DeEsser::DeEsser(const StageWorkspace& workspace, float* shared, float* limit_setting_field)
    : shared_area(shared), limit_setting(limit_setting_field) {
  set_up({.workspace = &workspace});
  core = std::make_unique<DynamicsCore>(workspace);
  core->release_rate = 0.99f;
  core->attack_rate = 0.0f;
  core->headroom[0] = core->headroom[1] = 1.0f;
  core->release_level_ref = 0.0f;
  core->link = 1.0f;
  core->soft_ceiling = 0;
  core->chunk_ceiling_min = 1;
  low_ = std::make_unique<float[]>(2 * kMaxPairs);
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
}

void DeEsser::process(const BlockContext* context, float*, float** interleaved) {
  constexpr float kLowerHz = 4000.0f;
  constexpr float kUpperHz = 8000.0f;
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  if (work_area() == nullptr || n > kMaxPairs || context->block_length != n || !(sample_rate > 0.0f)) return;
  float* block = *interleaved;
  float* low = low_.get();
  float* spectrum = spectrum_.get();

  // low = the band below the crossover; the block keeps the band above.
  forward_fft_stereo(spectrum, fft_order(), block);
  for (int32_t k = 0; k <= n / 2; ++k) {
    const float f = static_cast<float>(k) * sample_rate / static_cast<float>(n);
    const float w = std::clamp((kUpperHz - f) / (kUpperHz - kLowerHz), 0.0f, 1.0f);
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= w;
  }
  inverse_fft_stereo(spectrum, fft_order(), low);
  for (int32_t j = 0; j < 2 * n; ++j) block[j] -= low[j];

  // No lower bound on the target; a NaN or out-of-range one never converts.
  const float t = *limit_setting / (drive_offset + 1.0f);
  core->target_level[0] = core->target_level[1] =
      !(t > 0.0f) ? 0 : (t >= 2.0e9f ? 2000000000 : static_cast<int32_t>(t));
  core->process(*context, block, block, block, n, 0.0f, false);
  for (int32_t j = 0; j < 2 * n; ++j) block[j] += low[j];
}

PreemphasisDeEsser::PreemphasisDeEsser(const StageWorkspace& workspace, float* limit_setting_field)
    : limit_setting(limit_setting_field) {
  set_up({.workspace = &workspace});
}

void PreemphasisDeEsser::process(const BlockContext*, float*, float*, EmphasisFilter*) {}

}  // namespace kalvora
