#include "fm/mpx_encoder.h"

#include "engine/block_context.h"
#include "fm/rds_encoder.h"

namespace kalvora {

MpxEncoder::MpxEncoder(const StageWorkspace& first, const StageWorkspace& second) {
  attach_workspace(first);
  second_fft_buffer = second.fft_work_buffer;
  MpxEncoder::reset();
}

MpxEncoder::~MpxEncoder() = default;

void MpxEncoder::reset() {
  ssb_mode = 0;
  multipath_clipper = 0;
  multipath_level = 1.0f;
  ssb_type = 3;
  mask_enabled = 0;
  composite_clip_on = 0;
  polar_stereo = 0;
  audio_bandwidth = 16000.0f;
  clip_setting = 22;
}

void MpxEncoder::set_fft_order(int32_t order) { set_fft_geometry(order); }

void MpxEncoder::adopt_context(BlockContext* block_context) {
  context = block_context;
  if (!block_context) return;
  if (block_context->fft_order != fft_order) set_fft_order(block_context->fft_order);
  sample_rate = block_context->sample_rate;
}

void MpxEncoder::process_block(BlockContext* block_context, RdsEncoder* rds, int32_t, const float*) {
  adopt_context(block_context);
  if (rds) polar_stereo = rds->polar_stereo() ? 1 : 0;
  block_flag = 0;
}

void MpxEncoder::copy_block_from(BlockContext* block_context, const MpxEncoder& source) {
  adopt_context(block_context);
  polar_stereo = source.polar_stereo;
  block_flag = 0;
}

void MpxEncoder::build_oversampled_composite(float* left, float* right, int32_t n, int32_t, int32_t factor, bool,
                                             bool) {
  if (!left || !right || n <= 0 || factor <= 0) return;
  const int32_t length = n * factor;
  if (!stereo_on) {
    for (int32_t i = 0; i < length; ++i) {
      left[i] *= 4.0f;
      right[i] *= 4.0f;
    }
    return;
  }
  for (int32_t i = 0; i < length; ++i) left[i] += right[i];
}

bool MpxEncoder::uses_hilbert_sideband() const { return ssb_mode && composite_clip_on && ssb_type == 4; }

}  // namespace kalvora
