// A clipper rig in composite mode: a multiplex encoder whose frame (pilot
// and 38 kHz subcarrier) runs at four times the block rate.
#pragma once

#include <memory>

#include "clip_rig.h"
#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"

namespace kalvora::test {

struct CompositeRig {
  explicit CompositeRig(SplitJobs* jobs = nullptr)
      : clip(kOrder, kRate, jobs),
        composite_masks(std::make_unique<WindowMasks>()),
        composite_context(composite_masks.get(), clip.pool.get()),
        rds(std::make_unique<RdsEncoder>()),
        mpx(std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{})) {
    composite_context.block_length = 4 << kOrder;
    composite_context.overlap = 4 * clip.context.overlap;
    composite_context.second_overlap = composite_context.overlap;
    composite_context.fft_order = kOrder + 2;
    composite_context.sample_rate = 4.0f * kRate;
    composite_context.refresh(0);
    mpx->composite_context = &composite_context;
    mpx->stereo_on = 1;
    mpx->pilot_level = 9.0f;
    mpx->composite_on = 1;
    mpx->composite_clip_on = 1;
    geometry.fft_order = kOrder + 2;
    geometry.sample_rate = 4.0f * kRate;
    geometry.overlap = composite_context.overlap;
    geometry.window = composite_masks->floored_window;
    sca.assign(static_cast<size_t>(composite_context.block_length), 0.0f);
    clip.settings->composite_not_for_low_frequencies = 1;
  }

  void run(bool oversample) {
    mpx->encode_frame(geometry, rds.get(), sca.data());
    clip.clip->process(&clip.context, clip.work.data(), clip.source.data(), clip.source.data(), clip.output.data(),
                       oversample ? 1 : 0, 2, 1, mpx.get(), 0);
  }

  // The multiplex of planes l and r at block sample n, in units where full
  // modulation is 65536: the programme at its four composite samples and
  // the frame's pilot, windowed as the programme is.
  float composite_at(const float* l, const float* r, int n, int k) const {
    const int m = 4 * n + k;
    return (l[n] + r[n]) + (l[n] - r[n]) * mpx->subcarrier[m] +
           2.0f * mpx->additive[m] * composite_masks->input_window[m];
  }

  static constexpr int kOrder = 10;
  static constexpr float kRate = 48000.0f;
  ClipRig clip;
  std::unique_ptr<WindowMasks> composite_masks;
  BlockContext composite_context;
  std::unique_ptr<RdsEncoder> rds;
  std::unique_ptr<MpxEncoder> mpx;
  MpxEncoder::FrameGeometry geometry;
  std::vector<float> sca;
};

}  // namespace kalvora::test
