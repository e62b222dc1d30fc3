#include "fm/mpx_encoder.h"

#include "engine/block_context.h"
#include "engine/window_masks.h"
#include "fm/rds_encoder.h"

namespace kalvora {

MpxEncoder::MpxEncoder(const StageWorkspace& first, const StageWorkspace& second) {
  attach_workspace(first);
  second_fft_buffer = second.fft_work_buffer;
  init_stereo(second);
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
  reset_stereo();
}

void MpxEncoder::set_fft_order(int32_t order) { set_fft_geometry(order); }

void MpxEncoder::adopt_context(BlockContext* block_context) {
  context = block_context;
  if (!block_context) return;
  if (block_context->fft_order != fft_order) set_fft_order(block_context->fft_order);
  sample_rate = block_context->sample_rate;
}

namespace {

MpxEncoder::FrameGeometry geometry_of(const BlockContext* block_context) {
  MpxEncoder::FrameGeometry geometry;
  if (!block_context) return geometry;
  geometry.fft_order = block_context->fft_order;
  geometry.sample_rate = block_context->sample_rate;
  geometry.overlap = block_context->overlap;
  if (block_context->window_masks) geometry.window = block_context->window_masks->floored_window;
  return geometry;
}

}  // namespace

void MpxEncoder::process_block(BlockContext* block_context, RdsEncoder* rds, int32_t, const float* sca) {
  adopt_context(block_context);
  encode_frame(geometry_of(block_context), rds, sca);
}

void MpxEncoder::copy_block_from(BlockContext* block_context, const MpxEncoder& source) {
  adopt_context(block_context);
  copy_frame_from(geometry_of(block_context), source);
}

bool MpxEncoder::uses_hilbert_sideband() const { return ssb_mode && composite_clip_on && ssb_type == 4; }

}  // namespace kalvora
