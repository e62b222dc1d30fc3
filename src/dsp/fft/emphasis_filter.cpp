#include "dsp/fft/emphasis_filter.h"

#include "stage/block_layout.h"

namespace kalvora {

EmphasisFilter::EmphasisFilter(const StageWorkspace& workspace, int32_t direction_value, float* shared,
                               EqCurveSlot* curve_slot)
    : direction(direction_value), shared_area(shared), curve(curve_slot) {
  set_up({.workspace = &workspace});
}

void EmphasisFilter::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void EmphasisFilter::apply(const float* input, float* output, int32_t channel_count, uint8_t*) {
  copy_planes(input, output, channel_count, fft_size());
}

}  // namespace kalvora
