#include "dsp/fft/spectral_multiband.h"

#include <algorithm>

#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {

namespace {

constexpr int32_t kInitialOrder = 11;

}  // namespace

SpectralMultiband::SpectralMultiband(const StageWorkspace& workspace, float* shared,
                                     MultibandCompressorSettings* settings_record)
    : settings(settings_record), shared_area(shared), band_area(shared + 4096) {
  set_up({.workspace = &workspace});
  sample_rate = 0.0f;
  set_fft_order(kInitialOrder);
  for (auto& table : band_levels) std::fill(table, table + kBands, 10000.0f);
  for (auto& gains : band_gains) gains[0] = gains[1] = 1.0f;
  std::fill(markers, markers + kBands, -1.0f);
  for (auto& table : history) std::fill(table, table + 64, -1.0f);
  reset();
}

void SpectralMultiband::reset() { ProcessingStage::reset(); }

void SpectralMultiband::set_fft_order(int32_t order) { set_up({.fft_order = order}); }

void SpectralMultiband::process(const BlockContext* context, float*, uint8_t) {
  if (const WindowMasks* masks = context->window_masks) {
    window_tables[0] = masks->input_window;
    window_tables[1] = masks->window_ratio;
    window_tables[2] = masks->inverse_window_ratio;
  }
  overlap = context->overlap;
  sample_rate = context->sample_rate;
  if (fft_order() != context->fft_order) set_fft_order(context->fft_order);
}

}  // namespace kalvora
