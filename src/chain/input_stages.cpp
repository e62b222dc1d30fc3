// The repair half of the stage sequence: PNR, declipper, dequantizer,
// delossifier with its hole filler, FM hiss removal and the noise gate.

#include <algorithm>
#include <cstring>

#include "chain/channel_order.h"
#include "chain/difference_monitor.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/clipper/clip.h"
#include "dsp/repair/declipper.h"
#include "dsp/repair/delossifier.h"
#include "dsp/repair/fm_hiss_remover.h"
#include "dsp/repair/noise_gate.h"
#include "dsp/repair/pnr_denoiser.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "settings/settings_block.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"
#include "stage/split_jobs.h"

namespace kalvora {

namespace {

// The wrapper's options for this call: option A while no repair stage ran
// before it in this block, option B once one did.
void run_declipper(DeclipperWrapper& wrapper, Declipper& core, ProcessingChain& chain, bool first_repair_stage,
                   float* planes) {
  wrapper.use_workers = chain.use_workers;
  wrapper.option_byte_a = chain.repair.declip_option_b && first_repair_stage;
  wrapper.option_byte_b = !first_repair_stage;
  if (!wrapper.prepare(chain.block_context, planes, &core, chain.channel_count)) return;
  run_split_channels(core.split_jobs, core.job, core.channel_count, wrapper.use_workers,
                     [&core](int32_t c) { core.run_channel(c); });
  wrapper.finish(chain.block_context, planes, &core);
}

}  // namespace

void ProcessingChain::run_input_stages(float* planes, const char** status_slot) {
  status_slot_ = status_slot;
  uint8_t order_flag = 0;
  set_status("Voviz_ED PC IN", order_flag);
  repaired_level = input_level_bound();
  if (!run_mode.runs_full_processing()) return;

  const int32_t length = std::clamp(block_length, 0, kPlaneStride);
  // Each stage that runs may take the level its input could have by its
  // range: the bound it is held to is the next stage's input level.
  float& level = repaired_level;
  auto reducing = [&level] { return level *= kReducingRepairRange; };
  auto rebuilding = [&level] { return level *= kRebuildingRepairRange; };
  bool first_repair_stage = true;
  float* incoming = claim_scratch_a(pool, "incoming");

  // PN (before the declipper) and PN2 (after it) are one step at two places.
  auto run_pnr = [&](const char* label, const char* copy_label) {
    set_status(label, order_flag);
    float* copy = claim_scratch_a(pool, copy_label);
    if (!copy) return;
    for_each_channel(order_flag, channel_count, [&](int32_t c) {
      std::memcpy(plane(copy, c), plane(planes, c), sizeof(float) * static_cast<size_t>(length));
    });
    diff_monitor->capture_input(planes, settings->pnr.difference);
    repair.pnr->process(block_context, workspace, planes, channel_count, order_flag);
    // The band pass zeroes what it cannot hold; that counts as the step's.
    bool band_pass_silenced = false;
    if (clipper.clip) {
      clipper.clip->use_workers = use_workers;
      clipper.clip->preprocess(block_context, planes, copy, 1, 1.0f, 1.0f);
      band_pass_silenced = clipper.clip->silenced_samples() != 0;
    }
    release_scratch_a(pool, copy);
    diff_monitor->apply_difference(planes, 1.0f);
    guard_tripped_planes(planes, length, stage_section::kPnr, band_pass_silenced, reducing());
  };

  if (repair.pn_on && !repair.pn_after_declipper) {
    run_pnr("Voviz_ED PC PN", "incoming_copy_0");
    first_repair_stage = false;
  }
  if (repair.dc_on) {
    set_status("Voviz_ED PC DC", order_flag);
    run_declipper(*repair.declipper_wrapper, *repair.declipper, *this, first_repair_stage, planes);
    order_flag = 0;
    if (guard_planes(planes, length, stage_section::kDeclipper, false, rebuilding())) repair.declipper->reset();
    first_repair_stage = false;
  }
  if (repair.dq_on) {
    set_status("Voviz_ED PC DQ", order_flag);
    run_declipper(*repair.dequantizer_wrapper, *repair.dequantizer, *this, first_repair_stage, planes);
    order_flag = 0;
    if (guard_planes(planes, length, stage_section::kDequantizer, false, reducing())) repair.dequantizer->reset();
  }
  if (repair.pn_on && repair.pn_after_declipper) run_pnr("Voviz_ED PC PN2", "incoming_copy_0_1");

  repair.dl_hole_filler_result = -1.0f;
  if (repair.dl_on) {
    set_status("Voviz_ED PC DL", order_flag);
    const DelossifierSettings& dl = settings->delossifier;
    if (dl.pre_ringing_killer) {
      repair.delossifier->use_workers = use_workers;
      repair.delossifier->process(block_context, planes, channel_count, &order_flag, dl.difference);
      if (guard_planes(planes, length, stage_section::kDelossifier, false, rebuilding()))
        repair.delossifier->restart_running_state();
    }
    if (settings->spectral_hole_filler.enabled) {
      repair.dl_hole_filler->use_workers = use_workers;
      repair.dl_hole_filler->process(block_context, workspace, planes, planes,
                                     settings->spectral_hole_filler.difference, channel_count, &order_flag);
      repair.dl_hole_filler_result = repair.dl_hole_filler->result;
      if (guard_planes(planes, length, stage_section::kDelossifier, false, rebuilding()))
        repair.dl_hole_filler->restart_running_state();
    }
  } else if (repair.delossifier) {
    repair.delossifier->state_flag = 0;
  }

  if (repair.fh_on) {
    set_status("Voviz_ED PC FH", order_flag);
    if (incoming) {
      planes_to_interleaved(planes, incoming, channel_count, length);
      float* buffer = incoming;
      repair.fm_hiss_remover->process(block_context, workspace, &buffer, 10, settings->fm_hiss.difference);
      order_flag = 0;
      interleaved_to_planes(buffer, planes, channel_count, length);
      // The stage may hand back another slot and release ours; the final
      // release must then take the new one.
      incoming = buffer;
      if (guard_planes(planes, length, stage_section::kFmHiss, false, reducing()))
        repair.fm_hiss_remover->restart_running_state();
    }
  }

  set_status("Voviz_ED PC NG ETC", order_flag);
  if (repair.ng_on) {
    repair.noise_gate->use_workers = use_workers;
    repair.noise_gate->process(block_context, planes, 2, settings->noise_gates[0].difference ? 0 : 1);
    order_flag = 0;
    if (guard_planes(planes, length, stage_section::kNoiseGate, false, reducing()))
      repair.noise_gate->reset_dynamics_state();
  }
  release_scratch_a(pool, incoming);
}

}  // namespace kalvora
