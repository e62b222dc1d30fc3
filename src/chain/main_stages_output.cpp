// The main half, last group: bass protection, late filters and emphasis,
// de-essing, final clip stage, BS.412 stage 2, the clipping and limiting pass
// and the final gain and output copies (ILDP to END).

#include <algorithm>

#include "chain/channel_order.h"
#include "chain/difference_monitor.h"
#include "chain/main_half.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/agc/bass_protection.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/agc/de_esser.h"
#include "dsp/agc/dynamics_core.h"
#include "dsp/clipper/clip.h"
#include "dsp/fft/emphasis_filter.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/phase_rotator.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/output/fc_stage.h"
#include "dsp/output/output_peak_limiter.h"
#include "settings/settings_block.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

// Finishes the block: late filtering and emphasis, final clipping, peak limiting, and the extra
// output copies. run_late_stages comes first and completes work set up earlier, such as the
// deferred output filter. run_clip_and_limit then picks the transmission cutoff, drives the
// clipper and fills the limiter's gain planes, and run_end applies the last gains and releases the
// interleaved buffer. The stages share m.planes, one clipper object and main_lowpass, so each use
// sets the options it depends on. An overdrive volume found while limiting travels to run_end in
// m.kept_overdrive_volume.
void scale_planes(uint8_t& order_flag, float* planes, int32_t channel_count, int32_t length, float gain) {
  for_each_channel(order_flag, channel_count, [&](int32_t c) {
    float* samples = plane(planes, c);
    for (int32_t i = 0; i < length; ++i) samples[i] *= gain;
  });
}

// (L, R) of planes 0 and 1 become (x (L + R), x (L - R)).
void sum_and_difference(float* planes, int32_t length, float x) {
  // Applying this with x 1 and then 0.5 gives the input back: (3, 1) becomes (4, 2), then (3, 1).
  // run_clip_and_limit relies on that for C-QUAM stereo.
  float* left = plane(planes, 0);
  float* right = plane(planes, 1);
  for (int32_t i = 0; i < length; ++i) {
    // Both samples are read before either is written, since the second result still needs the old
    // left value.
    const float l = left[i];
    const float r = right[i];
    left[i] = (l + r) * x;
    right[i] = (l - r) * x;
  }
}

}  // namespace

// Runs bass protection, late filters, emphasis, de-essing, the final clip stage and BS.412 stage
// 2. It also sets up the emphasis filters that run_end uses afterwards.
void ProcessingChain::run_late_stages(MainHalf& m) {
  const SettingsBlock& s = *settings;
  // Names the settings section that the emphasis guard reports under; FM is tested first, then AM,
  // and lossy output is the fallback.
  const char* const emphasis_section = filters.fm_preemphasis_on ? stage_section::kFmTransmitter
                                       : filters.am_75us_on      ? stage_section::kAmTransmitter
                                                                 : stage_section::kLossyOutput;

  set_status("Voviz_ED PC ILDP", m.order_flag);
  // Claimed before it is known to be needed, so both branches below must deal with it: one keeps
  // it, the other releases it. It may be null, in which case bass protection is skipped.
  float* outgoing = claim_scratch_a(pool, "outgoing");
  if (dynamics.bass_protection_on && outgoing && m.interleaved) {
    dynamics.bass_protection->drive_offset = clipper.clipper_drive_minus_one;
    dynamics.bass_protection->use_workers = use_workers != 0;
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    dynamics.bass_protection->process(block_context, workspace, m.interleaved, outgoing);
    interleaved_to_planes(outgoing, m.planes, channel_count, m.length);
    m.order_flag = 0;
    guard_step(m, stage_section::kCommon);
    release_scratch_a(pool, m.interleaved);
    // The result buffer takes over as m.interleaved after the old one is released, so one
    // interleaved buffer stays held and run_end releases it.
    m.interleaved = outgoing;
  } else {
    release_scratch_a(pool, outgoing);
  }

  set_status("Voviz_ED PC LP2 ETC", m.order_flag);
  if (m.deferred_output_filter) {
    // Cutoff, high-pass and size were set in run_lowpass_and_bass_boost; only the run itself was
    // put off until after bass protection.
    filters.output_band_filter->fft_lowpass(m.planes, channel_count, &m.order_flag);
    guard_step(m, stage_section::kOutputFilter);
  }
  if (filters.phase_rotator_late_on) {
    filters.fft_filter->sample_rate = block_context->sample_rate;
    filters.fft_filter->set_fft_order(block_context->fft_order);
    // The response is built after the rate and size are set and before process uses it.
    filters.fft_filter->build_response();
    filters.fft_filter->process(block_context, m.planes, channel_count, &m.order_flag);
    guard_step(m, stage_section::kPhaseRotator);
  }
  // Without FM or AM emphasis, the three filters take the spike time constant, switched by lossy
  // output. Otherwise the custom constant is turned off and the NRSC curve follows the AM switch,
  // which also ends any use of the lossy settings.
  if (!filters.fm_preemphasis_on && !filters.am_75us_on) {
    for (EmphasisFilter* filter : {filters.emphasis_a.get(), filters.emphasis_c.get(), filters.emphasis_e.get()}) {
      filter->nrsc_on = 0;
      filter->custom_tau_on = filters.lossy_output_on;
      filter->custom_tau_us = filters.spike_preemphasis_time;
    }
  } else {
    for (EmphasisFilter* filter : {filters.emphasis_a.get(), filters.emphasis_c.get(), filters.emphasis_e.get()}) {
      filter->custom_tau_on = 0;
      filter->nrsc_on = filters.am_75us_on;
    }
    // Filters c and e follow a, so the de-esser (e) and the copies made in run_end (c) work with
    // the same control word as the emphasis applied here.
    filters.emphasis_c->control_word = filters.emphasis_a->control_word;
    filters.emphasis_e->control_word = filters.emphasis_a->control_word;
  }
  if (filters.emphasis_limit_any) {
    filters.emphasis_a->apply(m.planes, m.planes, channel_count, &m.order_flag);
    guard_step(m, emphasis_section);
  }

  // The de-esser limit defaults to 200000, which keeps ES off.
  if (clipper.extra_loudness_on && s.deesser_limit < 199999.0f && m.interleaved) {
    set_status("Voviz_ED PC ES", m.order_flag);
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    // The plain de-esser takes the address of this pointer and may redirect it, so the planes must
    // be read back from result and not from m.interleaved.
    float* result = m.interleaved;
    if (filters.fm_preemphasis_on) {
      dynamics.preemphasis_de_esser->drive_offset = clipper.clipper_drive_minus_one;
      // The floor of 1 keeps the limit above zero: a setting of 0.2 becomes 1, while 20000 passes
      // unchanged.
      dynamics.preemphasis_de_esser->limit = std::max(s.deesser_limit, 1.0f);
      dynamics.preemphasis_de_esser->process(block_context, workspace, m.interleaved, filters.emphasis_e.get());
    } else {
      dynamics.de_esser->drive_offset = clipper.clipper_drive_minus_one;
      dynamics.de_esser->process(block_context, workspace, &result);
    }
    m.order_flag = 0;
    interleaved_to_planes(result, m.planes, channel_count, m.length);
    // Only the de-esser that ran is asked for its flag; the FM one has two cores, and either can
    // raise it.
    const bool levels_out = filters.fm_preemphasis_on ? dynamics.preemphasis_de_esser->normal_core->levels_out_of_range ||
                                                            dynamics.preemphasis_de_esser->preemp_core->levels_out_of_range
                                                      : dynamics.de_esser->core->levels_out_of_range != 0;
    // Both de-essers restart, so a later switch between them does not pick up old state.
    if (guard_step_and_levels(m, stage_section::kCommon, levels_out)) {
      dynamics.preemphasis_de_esser->restart_running_state();
      dynamics.de_esser->restart_running_state();
    }
  }

  if (clipper.fc_stage && s.final_limiter.enabled) {
    // In the stage's field order: tap monitor, BS.412, extra loudness, ...
    clipper.fc_stage->meters_on = clipper.tap_monitor_on;
    // A later loudness pass feeds audio that already carries the pre-amp;
    // applying it again in every pass would undo each pass's gain.
    clipper.fc_stage->unity_output = dynamics.bs412_on || run_mode.is_later_loudness_pass();
    // With extra loudness on, clipping is left to run_clip_and_limit; with it off, the clip call
    // further down does it here. The two places exclude each other.
    clipper.fc_stage->final_clip_skipped = clipper.extra_loudness_on;
    clipper.fc_stage->output_filter_enabled = output.output_filter_enabled;
    clipper.fc_stage->output_filter_on = output.output_filter_on;
    clipper.fc_stage->dc_removal = clipper.extra_loudness_dc_removal;
    clipper.fc_stage->output_cutoff = m.output_cutoff;
    set_status("Voviz_ED PC FC", m.order_flag);
    // This capture spans the final clip stage and the clip call after it, so the difference covers
    // both together.
    diff_monitor->capture_input(m.planes, s.final_limiter.difference);
    clipper.fc_stage->process(*block_context, m.planes, channel_count, &m.order_flag);
    if (guard_step(m, stage_section::kFinalLimiter)) clipper.fc_stage->restart_running_state();
    if (!clipper.extra_loudness_on) {
      clipper.clip->use_workers = use_workers;
      // The same clipper object is configured quite differently by clip_pass, so its special modes
      // are switched off here and both clip factors go to 1. Options left from the last block
      // would otherwise carry over.
      clipper.clip->clip_dc = clipper.clip->stereo_limit_pass = clipper.clip->preemphasized =
          clipper.clip->high_quality = 0;
      clipper.clip->unity_other_channels = 0;
      clipper.clip->band_limit_on = 0;
      clipper.clip->composite_headroom = clipper.clip->stereo_limit_gain = 0.0f;
      clipper.clip->clip_factor_pos = clipper.clip->clip_factor_neg = 1.0f;
      clipper.clip->process(block_context, workspace, m.planes, m.planes, m.planes, 0, channel_count, 0,
                            output.mpx_encoder.get(), 1);
      m.order_flag = 0;
      if (guard_tripped_step(m, stage_section::kCommon, clipper.clip->silenced_samples() != 0))
        clipper.clip->restart_running_state();
    }
    diff_monitor->apply_difference(m.planes, clipper.fc_stage->output_gain);
    // A second guard is needed because apply_difference has rewritten the planes since the first
    // one.
    guard_step(m, stage_section::kFinalLimiter);
  }

  if (dynamics.bs412_on && m.interleaved) {
    set_status("Voviz_ED PC 412-2", m.order_flag);
    // Stage 2 continues with the object that ran stage 1 on this block, now with the target power
    // level as its reference.
    dynamics.bs412->level_reference = s.bs412.target_power_level;
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    dynamics.bs412->process_stage2(block_context, m.interleaved);
    m.order_flag = 0;
    interleaved_to_planes(m.interleaved, m.planes, channel_count, m.length);
    const bool levels_out = dynamics.bs412->levels_out_of_range();
    if (guard_step_and_levels(m, stage_section::kBs412, levels_out)) dynamics.bs412->restart_running_state();
  }
}

// Band-limits, drives and clips the planes, then has the peak limiter work out its gains. For
// C-QUAM stereo the planes hold sum and difference from the matrix step until after the main
// limiter, and must be turned back before the second limiter runs.
void ProcessingChain::run_clip_and_limit(MainHalf& m) {
  const SettingsBlock& s = *settings;
  const OutputFilterSettings& filter = *filters.lowpass_settings;
  set_status("Voviz_ED PC C/L", m.order_flag);
  *m.second_valid = 0;

  // 100000 stands for no low-pass. FM is tested before AM, so it wins if both are on: FM with its
  // low-pass at 15000 gives 15000, and with it disabled 100000.
  float cutoff = 100000.0f;
  bool fm_or_am_pass = false;
  if (output.fm_enabled) {
    cutoff = filter.fm_lowpass_enabled ? filter.fm_lowpass_frequency : 100000.0f;
    fm_or_am_pass = true;
  } else if (output.am_active) {
    cutoff = filter.am_lowpass_enabled ? filter.am_lowpass_frequency : 100000.0f;
    fm_or_am_pass = true;
  } else {
    cutoff = output.output_filter_on ? filter.lowpass_frequency : 100000.0f;
  }

  // Needed only when the earlier output filter left a wider band: 20000 against a cutoff of 15000
  // filters again, while 15000 against 15000 does not.
  if (m.output_cutoff > cutoff) {
    filters.main_lowpass->sample_rate = block_context->sample_rate;
    filters.main_lowpass->set_fft_order(block_context->fft_order, 8);
    const SavedLowpass saved = save_lowpass(*filters.main_lowpass);
    filters.main_lowpass->cutoff() = cutoff;
    filters.main_lowpass->highpass_frequency() = -1.0f;
    filters.main_lowpass->fft_lowpass(m.planes, channel_count, &m.order_flag);
    restore_lowpass(*filters.main_lowpass, saved);
    guard_step(m, stage_section::kOutputFilter);
  }
  if (output.am_mono_on && channel_count == 2) {
    output.cl_stereo_processor->process(block_context, m.planes, filters.st_option && !filters.st_after_band,
                                        &m.order_flag, false);
    if (guard_step(m, stage_section::kAmTransmitter)) output.cl_stereo_processor->restart_running_state();
  }
  // emphasis_f before the clipper and emphasis_g after the limiter form a pair with the same time
  // constant and the same condition. Change one only together with the other.
  if (fm_or_am_pass && filters.spike_protection_fm_on) {
    filters.emphasis_f->custom_tau_us = filters.spike_preemphasis_time_fm;
    filters.emphasis_f->custom_tau_on = 1;
    filters.emphasis_f->apply(m.planes, m.planes, channel_count, &m.order_flag);
    guard_step(m, stage_section::kLossyOutput);
  }

  const bool cquam_stereo = output.am_cquam_stereo_on && channel_count == 2;
  const bool halving = output.am_cquam_on && channel_count == 2;
  bool scaled_without_bs412 = false;

  // As the composite clipper it clips the transmitter's multiplex, at the
  // transmitter's levels (the pilot and RDS headroom).
  const char* const clip_section = clipper.composite_clipper_on ? stage_section::kFmTransmitter : stage_section::kCommon;
  // The clipper runs on a copy ("j_arr") that is copied back afterwards.
  auto clip_pass = [&](uint8_t mid_side, float level_a, float level_b, float lowpass_cutoff, uint8_t lowpass_on) {
    float* work = claim_scratch_a(pool, "j_arr");
    // Without a work buffer the pass is skipped and the planes go on unclipped.
    if (!work) return;
    copy_planes(m.planes, work, channel_count, m.length);
    // The options are written on each pass because the clipper object is also used with other
    // settings in run_late_stages.
    clipper.clip->measure = 1;
    clipper.clip->clip_dc = clipper.extra_loudness_dc_removal;
    clipper.clip->composite_headroom = clipper.composite_headroom;
    clipper.clip->stereo_limit_pass = clipper.bravikmask_on;
    clipper.clip->stereo_limit_gain = clipper.mpx_level;
    clipper.clip->preemphasized = clipper.preemphasis_any;
    clipper.clip->high_quality = clipper.preemphasis_any && filters.fm_preemphasis_on;
    clipper.clip->unity_other_channels = mid_side;
    clipper.clip->clip_factor_pos = level_a;
    clipper.clip->clip_factor_neg = level_b;
    clipper.clip->band_limit_on = lowpass_on;
    clipper.clip->band_limit_hz = lowpass_cutoff;
    clipper.clip->use_workers = use_workers;
    // The copy is both the first and the third audio argument, with the untouched planes between
    // them. The clipper can thus still read its input while the result builds up in work.
    clipper.clip->process(block_context, workspace, work, m.planes, work, clipper.oversample_output, channel_count,
                          clipper.composite_clipper_on, output.mpx_encoder.get(), 0);
    m.order_flag = 0;
    for_each_channel(m.order_flag, channel_count, [&](int32_t c) {
      std::copy(plane(work, c), plane(work, c) + m.length, plane(m.planes, c));
    });
    release_scratch_a(pool, work);
    if (guard_tripped_step(m, clip_section, clipper.clip->silenced_samples() != 0))
      clipper.clip->restart_running_state();
  };
  // The level into the clipper comes from the BS.412 deviation or the drive.
  const char* const drive_section = dynamics.bs412_on ? stage_section::kBs412 : stage_section::kCommon;

  if (clipper.extra_loudness_on) {
    set_status("Multipath Stereo", m.order_flag);
    if (filters.multipath_stereo_on && output.fm_enabled) {
      diff_monitor->capture_input(m.planes, s.spectral_stereo[2].difference);
      filters.multipath_stereo->process(block_context, m.planes, true, &m.order_flag, true);
      diff_monitor->apply_difference(m.planes, 1.0f);
      if (guard_step(m, stage_section::kBs412)) filters.multipath_stereo->restart_running_state();
    }
    float g = 1.0f;
    if (dynamics.bs412_on) {
      const float deviation = s.bs412.max_mpx_deviation;
      // Deviation 50 with an inverse level of 1 gives 75 / (75 - 25) = 1.5, and deviation 75 gives
      // 1, which needs no scaling. The floor of 0.0001 prevents division by zero or a negative
      // gain.
      g = 75.0f / std::max(75.0f - (75.0f - deviation) * clipper.inverse_output_level, 0.0001f);
      if (g != 1.0f) scale_planes(m.order_flag, m.planes, channel_count, m.length, g);
    } else {
      // A stored value of 0.5 means a drive of 1.5. The relative loudness applies only outside FM
      // and AM.
      float drive =
          (1.0f + clipper.clipper_drive_minus_one) * (fm_or_am_pass ? 1.0f : clipper.relative_loudness_non_fm);
      // Halving makes room for the matrix step with factor 1: left and right at full scale become
      // 0.5 each, and their sum is again full scale.
      if (cquam_stereo) drive *= 0.5f;
      scale_planes(m.order_flag, m.planes, channel_count, m.length, drive);
      // Remembered for the halving near the end, which applies only after this drive branch.
      scaled_without_bs412 = true;
    }
    guard_step(m, drive_section);
    if (cquam_stereo) {
      // First C-QUAM pass, on left and right. The side with the larger asymmetry gain gets 1 and
      // the other 0.75: gains of 1.25 and 1 give 1 and 0.75, and equal gains give 0.75 twice. Band
      // limiting is off, and passing the clipper's current frequency leaves that field unchanged.
      clip_pass(0, clipper.asymmetry_gain_b < clipper.asymmetry_gain_a ? 1.0f : 0.75f,
                clipper.asymmetry_gain_a < clipper.asymmetry_gain_b ? 1.0f : 0.75f, clipper.clip->band_limit_hz, 0);
      sum_and_difference(m.planes, m.length, 1.0f);
    }
    // Second pass for C-QUAM stereo, now on sum and difference, and the only pass otherwise. The
    // test against 99999 switches band limiting off for the cutoff of 100000.
    clip_pass(output.am_cquam_stereo_on, clipper.asymmetry_gain_a, clipper.asymmetry_gain_b, cutoff, cutoff < 99999.0f);
    if (g != 1.0f) {
      // Takes back the gain added before clipping: 1.5 is followed by 0.667. For g below 1 the
      // factor stays at 1, so 0.75 is not followed by a boost of 1.333 that would lift clipped
      // peaks.
      scale_planes(m.order_flag, m.planes, channel_count, m.length, std::min(1.0f / g, 1.0f));
      guard_step(m, drive_section);
    }
  } else if (cquam_stereo) {
    // Without the clipper the matrix step still has to happen, because the 0.5 step after the
    // limiter undoes it in either case.
    sum_and_difference(m.planes, m.length, 1.0f);
  }

  if (output.output_filter_enabled || (fm_or_am_pass && cutoff <= m.output_cutoff)) {
    filters.main_lowpass->sample_rate = block_context->sample_rate;
    filters.main_lowpass->set_fft_order(block_context->fft_order, 8);
    // Only the second cutoff is borrowed here, so it alone is saved and put back; the other
    // settings are the filter's own.
    const float saved = filters.main_lowpass->second_cutoff();
    filters.main_lowpass->second_cutoff() = fm_or_am_pass ? cutoff : filters.main_lowpass->cutoff();
    filters.main_lowpass->fft_lowpass(m.planes, channel_count, &m.order_flag);
    filters.main_lowpass->second_cutoff() = saved;
    guard_step(m, stage_section::kOutputFilter);
  }

  // An offset of 0.1 gives a level of 0.9. It is published as output_level below even when
  // limiting is off.
  const float level = clipper.composite_clipper_on ? 1.0f : 1.0f - clipper.limiter_level_offset;
  OutputPeakLimiter& limiter = *clipper.output_limiter[0];
  // Serves both the main limiter and the C-QUAM one, so the two differ only in the mid/side flag
  // and the ceilings passed in.
  auto set_limiter_options = [&](OutputPeakLimiter& target, uint8_t mid_side, float level_a, float level_b) {
    // In the limiter's field order: option byte, peak factor, clipper
    // present, level, mid/side, level a, level b.
    target.true_peak_mode = clipper.limiter_oversample_on;
    target.output_scale = clipper.limiter_fm_or_oversampled ? 1.0013123f : 1.0007019f;
    target.short_windows = clipper.extra_loudness_on ? 1 : s.final_limiter.enabled;
    target.fixed_composite_share = clipper.limiter_level_offset;
    target.ceilings_first_channel_only = mid_side;
    target.ceiling_positive = level_a;
    target.ceiling_negative = level_b;
  };
  if (clipper.hard_limit_on) {
    float* level_adjusted = nullptr;
    if (clipper.fm_overdrive_on && !clipper.composite_clipper_on && clipper.fm_overdrive_volume != 1.0f) {
      // The limiter is to see the overdriven level while m.planes keep theirs. If no buffer can be
      // had, it reads the planes and the kept volume is not set here.
      level_adjusted = claim_scratch_a(pool, "leveladjusted");
      if (level_adjusted) {
        const float factor = 1.0f - clipper.limiter_level_offset;
        for_each_channel(m.order_flag, channel_count, [&](int32_t c) {
          const float* source = plane(m.planes, c);
          float* target = plane(level_adjusted, c);
          // With an offset of 0.1 and a volume of 1.2, a sample of 1000 becomes 1000 * 0.9 * 1.2 =
          // 1080.
          for (int32_t i = 0; i < m.length; ++i) target[i] = source[i] * factor * clipper.fm_overdrive_volume;
        });
        // run_end multiplies the real planes by this volume, so that the audio matches the level
        // the limiter saw.
        m.kept_overdrive_volume = clipper.fm_overdrive_volume;
        guard_planes(level_adjusted, m.length, stage_section::kFmTransmitter);
      }
    }
    set_limiter_options(limiter, output.am_cquam_stereo_on, clipper.asymmetry_gain_a, clipper.asymmetry_gain_b);
    limiter.use_workers = use_workers != 0;
    limiter.process(*block_context, level_adjusted ? level_adjusted : m.planes, clipper.limiter_band_filter.get(),
                    channel_count, clipper.composite_clipper_on || clipper.fm_overdrive_on, output.mpx_encoder.get(),
                    &m.order_flag);
    // Nothing is copied back from the adjusted planes; what remains of this step is the limiter's
    // gain planes.
    release_scratch_a(pool, level_adjusted);
    if (guard_limiter_gains(limiter, m.length, stage_section::kCommon)) limiter.restart_running_state();
    *m.main_limited = 1;
    *m.second_limited = 1;
  } else {
    *m.main_limited = 0;
    *m.second_limited = 0;
  }
  output.output_level = level;

  if (cquam_stereo) {
    // Back to left and right, so the second limiter can hold each channel to the same 1 or 0.75
    // ceilings as the first clip pass.
    sum_and_difference(m.planes, m.length, 0.5f);
    if (clipper.hard_limit_on) {
      set_limiter_options(*clipper.ms_limiter, 0, clipper.asymmetry_gain_b < clipper.asymmetry_gain_a ? 1.0f : 0.75f,
                          clipper.asymmetry_gain_b > clipper.asymmetry_gain_a ? 1.0f : 0.75f);
      clipper.ms_limiter->process(*block_context, m.planes, clipper.limiter_band_filter.get(), channel_count, false,
                                  nullptr, &m.order_flag);
      if (guard_limiter_gains(*clipper.ms_limiter, m.length, stage_section::kAmTransmitter))
        clipper.ms_limiter->restart_running_state();
      const float* ms_a = clipper.ms_limiter->gain_plane(0);
      const float* ms_b = clipper.ms_limiter->gain_plane(1);
      float* main_a = limiter.gain_plane(0);
      float* main_b = limiter.gain_plane(1);
      const int32_t samples = std::min(m.length, OutputPeakLimiter::kGainStride);
      for (int32_t i = 0; i < samples; ++i) {
        // Both gain planes take the smaller value: 0.8 and 0.9 scale both by 0.8. An equal factor
        // acts the same on left and right as on sum and difference, so the stereo balance is kept.
        const float smaller = std::min(ms_a[i], ms_b[i]);
        main_a[i] *= smaller;
        main_b[i] *= smaller;
      }
    }
  }
  // C-QUAM without stereo gets its halving here, since its drive was not halved before the
  // clipper. After BS.412, or without extra loudness, this step is left out.
  if (halving && scaled_without_bs412 && !cquam_stereo) {
    scale_planes(m.order_flag, m.planes, channel_count, m.length, 0.5f);
  }
  if (fm_or_am_pass && filters.spike_protection_fm_on) {
    filters.emphasis_g->custom_tau_us = filters.spike_preemphasis_time_fm;
    filters.emphasis_g->custom_tau_on = 1;
    filters.emphasis_g->apply(m.planes, m.planes, channel_count, &m.order_flag);
    guard_step(m, stage_section::kLossyOutput);
  }
}

// Applies the last gains and fills the additional outputs. The order matters: the extra copies are
// taken after the asymmetry gain but before the kept overdrive volume.
void ProcessingChain::run_end(MainHalf& m) {
  set_status("Voviz_ED PC END", m.order_flag);
  if (clipper.asymmetry_gain_c != 1.0f) {
    scale_planes(m.order_flag, m.planes, channel_count, m.length, clipper.asymmetry_gain_c);
    guard_step(m, stage_section::kAmTransmitter);
  }
  if (output.deemphasis_on) {
    *m.second_valid = !output.deemphasis_strict_on;
    // In strict mode the unfiltered signal must be saved to the third planes first, because the
    // filter then overwrites the main ones. Otherwise the main planes stay as they are and the
    // filtered version goes to the second planes.
    if (output.deemphasis_strict_on) {
      *m.third_valid = 1;
      copy_planes(m.planes, m.third_planes, channel_count, m.length);
      filters.emphasis_c->apply(m.planes, m.planes, channel_count, &m.order_flag);
      guard_step(m, stage_section::kFmTransmitter);
    } else {
      filters.emphasis_c->apply(m.planes, m.second_planes, channel_count, &m.order_flag);
      // The result is not in m.planes here, so the guard is pointed at the second planes.
      guard_planes(m.second_planes, m.length, stage_section::kFmTransmitter);
    }
  }
  // Scales only the main planes; the second and third outputs keep the level without overdrive.
  if (m.kept_overdrive_volume != 1.0f) {
    scale_planes(m.order_flag, m.planes, channel_count, m.length, m.kept_overdrive_volume);
    guard_step(m, stage_section::kFmTransmitter);
  }
  // This may be the buffer claimed as "outgoing" in run_late_stages, which took the place of the
  // first one.
  release_scratch_a(pool, m.interleaved);
  m.interleaved = nullptr;
}

}  // namespace kalvora
