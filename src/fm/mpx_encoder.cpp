#include "fm/mpx_encoder.h"

#include "fm/rds_encoder.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

MpxEncoder::MpxEncoder(const StageWorkspace& first, const StageWorkspace& second) {
  set_up({.workspace = &first});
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

void MpxEncoder::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void MpxEncoder::adopt_context(BlockContext* block_context) {
  context = block_context;
  if (!block_context) return;
  if (block_context->fft_order != fft_order()) set_fft_order(block_context->fft_order);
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

void MpxEncoder::process_block(BlockContext* block_context, RdsEncoder* rds, const float* sca) {
  adopt_context(block_context);
  encode_frame(geometry_of(block_context), rds, sca);
}

void MpxEncoder::copy_block_from(BlockContext* block_context, const MpxEncoder& source) {
  adopt_context(block_context);
  copy_frame_from(geometry_of(block_context), source);
  // A quadrature signal lives for one block.
  composite.clear_block();
}

CompositeGeometry MpxEncoder::composite_geometry() const {
  const BlockContext* c = composite_context;
  if (!c || c->fft_order < 2 || c->fft_order > CompositeModem::kMaxOrder) return {};
  return {1 << c->fft_order, c->fft_order, c->sample_rate};
}

void MpxEncoder::modulate_composite(BlockPart part, float* u, const float* v, bool asymmetry) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  CompositeSideband sideband = CompositeSideband::both;
  if (ssb_mode && composite_on) sideband = ssb_type == 4 ? CompositeSideband::hilbert : CompositeSideband::filtered;
  // The sideband masks of the other single-sideband types come with the
  // carrier generation; until then the filtered form passes both sidebands.
  composite.modulate(part, u, v, geometry, asymmetry, sideband, nullptr, nullptr);
}

void MpxEncoder::demodulate_composite(BlockPart part, float* u, float* v, bool asymmetry, float level,
                                      bool quadrature_only) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  const float* window = composite_context->window_masks ? composite_context->window_masks->input_window : nullptr;
  composite.demodulate(part, u, v, geometry, asymmetry, level, quadrature_only, window, audio_bandwidth);
}

void MpxEncoder::lowpass_quadrature(BlockPart part) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  composite.lowpass_quadrature(part, geometry, audio_bandwidth);
}

void MpxEncoder::finish_block_output(const float* head_window, const float* tail_window) {
  const CompositeGeometry geometry = composite_geometry();
  if (geometry.length == 0) return;
  composite.finish_block_output(geometry, composite_context->overlap, head_window, tail_window, audio_bandwidth);
}

bool MpxEncoder::uses_hilbert_sideband() const { return ssb_mode && composite_clip_on && ssb_type == 4; }

}  // namespace kalvora
