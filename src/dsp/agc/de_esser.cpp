/*
 * Tames harsh high frequencies in interleaved stereo blocks with DynamicsCore limiters, in place.
 * The first class takes a low band out of the block by FFT, limits the remainder and adds the low
 * band back. The second runs two cores on the same input with different detectors and turns the
 * ratio of their outputs into a mix factor for each sample. The constructors fix the cores' rates
 * once, while the targets are worked out anew on each process call, so limits changed between
 * blocks take effect at the next one.
 */
#include "dsp/agc/de_esser.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft/emphasis_filter.h"
#include "dsp/fft/fft_band_filter.h"
#include "stage/block_context.h"

namespace kalvora {

namespace {

// The crossover's corners: the band above is the one limited.
constexpr float kLowerHz = 4000.0f;
constexpr float kUpperHz = 8000.0f;

}  // namespace

DeEsser::DeEsser(const StageWorkspace& workspace, float* shared, float* limit_setting_field)
    : shared_area(shared), limit_setting(limit_setting_field) {
  set_up({.workspace = &workspace});
  core = std::make_unique<DynamicsCore>(workspace);
  core->release_rate = 0.99f;
  // A zero attack rate gives the core's kernel an attack step of zero, which leaves its running
  // gain where it is; the limiting comes from the chunk ramp, which chunk_ceiling_min holds under
  // both the ceilings and the target.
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
  sample_rate = context->sample_rate;
  if (context->fft_order != fft_order()) set_up({.fft_order = context->fft_order});
  const int32_t n = fft_size();
  if (work_area() == nullptr || n > kMaxPairs || context->block_length != n || !(sample_rate > 0.0f)) return;
  float* block = *interleaved;
  float* low = low_.get();
  float* spectrum = spectrum_.get();

  // low = the band below the crossover; the block keeps the band above.
  if (sample_rate != split_rate_ || n != split_size_) {
    split_rate_ = sample_rate;
    split_size_ = n;
    crossover_low_weights(n, sample_rate, kLowerHz, kUpperHz, split_);
  }
  forward_fft_stereo(spectrum, fft_order(), block);
  for (int32_t k = 0; k <= n / 2; ++k)
    for (int32_t q = 0; q < 4; ++q) spectrum[4 * k + q] *= split_[k];
  inverse_fft_stereo(spectrum, fft_order(), low);
  // Subtracting instead of filtering a second time makes the split exact: with the core at unity
  // gain, adding low back returns the block up to rounding.
  for (int32_t j = 0; j < 2 * n; ++j) block[j] -= low[j];

  // No lower bound on the target; a NaN or out-of-range one never converts.
  const float t = *limit_setting / (drive_offset + 1.0f);
  // A drive offset of 1 halves the limit: a setting of 20000 becomes a target of 10000.
  core->target_level[0] = core->target_level[1] =
      !(t > 0.0f) ? 0 : (t >= 2.0e9f ? 2000000000 : static_cast<int32_t>(t));
  core->process(*context, block, block, block, n, 0.0f, false);
  for (int32_t j = 0; j < 2 * n; ++j) block[j] += low[j];
}

PreemphasisDeEsser::PreemphasisDeEsser(const StageWorkspace& workspace, float* slope_setting_field)
    : slope_setting(slope_setting_field) {
  set_up({.workspace = &workspace});
  normal_core = std::make_unique<DynamicsCore>(workspace);
  preemp_core = std::make_unique<DynamicsCore>(workspace);
  for (DynamicsCore* c : {normal_core.get(), preemp_core.get()}) {
    c->release_rate = 0.00242914399f;
    c->attack_rate = 0.00858807657f;
    c->headroom[0] = 1.5f;  // channel 1 keeps its reset value
    c->release_level_ref = 0.0f;
    c->link = 1.0f;
    c->soft_ceiling = 0;
    c->percent_scale = 1;
  }
  normal_ = std::make_unique<float[]>(2 * kMaxPairs);
  limited_normal_ = std::make_unique<float[]>(2 * kMaxPairs);
  limited_preemp_ = std::make_unique<float[]>(2 * kMaxPairs);
  spectrum_ = std::make_unique<float[]>(2 * kMaxPairs + 8);
}

void PreemphasisDeEsser::restart_running_state() {
  normal_core->restart_running_state();
  preemp_core->restart_running_state();
  min_factor = 1.0f;
}

void PreemphasisDeEsser::process(const BlockContext* context, float*, float* block, EmphasisFilter* emphasis) {
  const int32_t n = context->block_length;
  if (emphasis == nullptr || n <= 0 || n > kMaxPairs || emphasis->fft_size() != n) return;
  // Never below 1000 sample units; NaN gives the floor.
  const float q = limit / (drive_offset + 1.0f);
  const float t = !(q > 1000.0f) ? 1000.0f : std::min(q, 2.0e9f);
  for (DynamicsCore* c : {normal_core.get(), preemp_core.get()})
    c->target_level[0] = c->target_level[1] = static_cast<int32_t>(t);

  float* normal = normal_.get();
  float* lim_normal = limited_normal_.get();
  float* lim_preemp = limited_preemp_.get();
  emphasis->weighted_copy(spectrum_.get(), block, normal);
  // Both cores take the unchanged block as input, so their outputs differ only by gain; block may
  // be rewritten only after both have run.
  normal_core->process(*context, normal, block, lim_normal, n, 0.0f, false);
  preemp_core->process(*context, block, block, lim_preemp, n, 0.0f, false);

  const float e = 1.0f - *slope_setting;
  float r = 1.0f;
  float m = min_factor;
  for (int32_t i = 0; i < 2 * n; ++i) {
    // Silence keeps the ratio of the float before.
    if (std::fabs(lim_normal[i]) > 1.0f) r = std::fabs(lim_preemp[i]) / std::fabs(lim_normal[i]);
    // With a slope setting of 0.4, e is 0.6: a ratio of 0.5 is used as it is, 0.7 becomes 0.8, and
    // from 0.8 up the factor is 1, which leaves the block alone.
    const float x = r < e ? r : std::min(e + 2.0f * (r - e), 1.0f);
    block[i] = normal[i] + x * (block[i] - normal[i]);
    m = std::min(m, x);
  }
  min_factor = m;
}

}  // namespace kalvora
