#include "fm/mpx_encoder.h"

#include "fm/rds_encoder.h"
#include "stage/block_context.h"

namespace kalvora {

MpxEncoder::MpxEncoder(const StageWorkspace& first, const StageWorkspace& second) {
  set_up({.workspace = &first});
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

void MpxEncoder::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void MpxEncoder::adopt_context(BlockContext* block_context) {
  context = block_context;
  if (!block_context) return;
  if (block_context->fft_order != fft_order()) set_fft_order(block_context->fft_order);
  sample_rate = block_context->sample_rate;
}

void MpxEncoder::process_block(BlockContext* block_context, RdsEncoder* rds, const float*) {
  adopt_context(block_context);
  if (rds) polar_stereo = rds->polar_stereo() ? 1 : 0;
  block_flag = 0;
}

void MpxEncoder::copy_block_from(BlockContext* block_context, const MpxEncoder& source) {
  adopt_context(block_context);
  polar_stereo = source.polar_stereo;
  block_flag = 0;
}

bool MpxEncoder::uses_hilbert_sideband() const { return ssb_mode && composite_clip_on && ssb_type == 4; }

}  // namespace kalvora
