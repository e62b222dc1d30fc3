// The Vuriviza Vuzer (absolute highs) step of the chain: runs the highs hole
// filler on the block, optionally gates only the highs it added, and reports
// the change to the incoming copy when the sequence keeps one.

#include <algorithm>
#include <cstring>

#include "chain/channel_order.h"
#include "chain/processing_chain.h"
#include "dsp/repair/noise_gate.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "settings/settings_block.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"

namespace kalvora {

// Works in place on planes: the block is saved, the filler runs, and what it added is found by
// subtracting the saved block. On an early return the planes stay as they came.
void ProcessingChain::run_absolute_highs(float* planes, int32_t channel_count, uint8_t keep_difference,
                                         float* incoming_copy, uint8_t* order_flag, float band_limit) {
  if (!filters.absolute_highs_on || !filters.highs_hole_filler || planes == nullptr || order_flag == nullptr)
    return;
  const HighsFillSettings& highs = settings->vuriviza_vuzer;
  // Keeps the copies and loops below inside one plane; a negative length becomes 0 and they do
  // nothing.
  const int32_t length = std::clamp(block_context->block_length, 0, static_cast<int32_t>(kPlaneStride));
  // A threshold of exactly 1.0 leaves the gate out.
  const bool gate_active = filters.highs_noise_gate && settings->noise_gate_levels.highs_gate_threshold > 1.0f;
  float* unprocessed = nullptr;
  // The saved block is needed only to find the difference. If no scratch can be claimed, the
  // filler still runs, but the steps that need the saved block are skipped.
  if (keep_difference || gate_active) {
    unprocessed = claim_scratch_a(pool, "hiyf_org");
    if (unprocessed) {
      for_each_channel(*order_flag, channel_count, [&](int32_t c) {
        std::memcpy(plane(unprocessed, c), plane(planes, c), sizeof(float) * static_cast<size_t>(length));
      });
    }
  }
  // With the gate active the filler is asked for the full signal even in difference mode, because
  // the subtraction below needs it.
  filters.highs_hole_filler->use_workers = use_workers;
  filters.highs_hole_filler->ramp_frequency_limit = band_limit;
  filters.highs_hole_filler->reference_frequency = repair.dl_hole_filler_result;
  filters.highs_hole_filler->process(block_context, workspace, planes, planes,
                                     highs.difference && !gate_active ? 1 : 0, channel_count, order_flag);
  if (unprocessed) {
    if (keep_difference && incoming_copy) {
      for_each_channel(*order_flag, channel_count, [&](int32_t c) {
        float* copy = plane(incoming_copy, c);
        const float* now = plane(planes, c);
        const float* before = plane(unprocessed, c);
        for (int32_t i = 0; i < length; ++i) copy[i] += now[i] - before[i];
      });
    }
    if (gate_active) {
      for_each_channel(*order_flag, channel_count, [&](int32_t c) {
        float* now = plane(planes, c);
        const float* before = plane(unprocessed, c);
        // Leaves only the added part for the gate. A sample raised from 0.5 to 0.6 enters as 0.1;
        // if the gate halves that, the output is 0.55, or 0.05 when only the difference is wanted.
        for (int32_t i = 0; i < length; ++i) now[i] -= before[i];
      });
      filters.highs_noise_gate->use_workers = use_workers;
      filters.highs_noise_gate->process(block_context, planes, channel_count, 1);
      if (!highs.difference) {
        for_each_channel(*order_flag, channel_count, [&](int32_t c) {
          float* now = plane(planes, c);
          const float* before = plane(unprocessed, c);
          for (int32_t i = 0; i < length; ++i) now[i] += before[i];
        });
      }
    }
    // Reached only with a claimed buffer, and after its last use, since the pool may hand it out
    // again.
    release_scratch_a(pool, unprocessed);
  }
}

}  // namespace kalvora
