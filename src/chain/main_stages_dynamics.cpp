// The main half, second group: dynamics after the AGC, equaliser, second
// multiband stage, the Duro Zizi and Vuriviza Vuzer steps around the two
// multiband engines, output low-pass and bass boost, BS.412 stage 1, the
// single-band stages and the clean copy into the clipper (AG-C to ICN2).

#include <algorithm>

#include "chain/channel_order.h"
#include "chain/difference_monitor.h"
#include "chain/main_half.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/agc/dynamics_core.h"
#include "dsp/agc/singleband.h"
#include "dsp/clipper/clip.h"
#include "dsp/dynamics/band_dynamics.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/equalizers.h"
#include "dsp/fft/fft_equalizer.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/time_domain_filters.h"
#include "dsp/fft/true_bass.h"
#include "dsp/repair/noise_gate.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "settings/settings_block.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"

namespace kalvora {

// Takes one block of planar audio through the level and tone stages between the AGC and the
// clipper, rewriting m.planes in place. A stage with running state is followed by a guard on its
// result, and a true answer restarts that state before the next block. Bass boost, BS.412 and the
// first single-band stage work on interleaved samples, so the planes go through m.interleaved and
// back. While m.keep_clean_copy is set, a second signal in m.clean_copy passes through the
// enhancers and output filters until run_singleband_stages hands it to the clipper and releases
// it.
void ProcessingChain::run_dynamics_stages(MainHalf& m) {
  const SettingsBlock& s = *settings;
  const uint8_t post_agc_difference = s.post_agc_core.difference;
  const float agc_maximum = s.pre_compressor.maximum_volume;
  if (dynamics.agc_comp_a_on) {
    set_status("Voviz_ED PC AG-C", m.order_flag);
    // The compressor overwrites its input, so the input has to be captured first. apply_difference
    // then takes the compressor's own output gain, and the two calls must stay on either side of
    // process.
    diff_monitor->capture_input(m.planes, post_agc_difference);
    dynamics.agc_comp_a->threshold_scale = agc_maximum;
    dynamics.agc_comp_a->use_workers = use_workers != 0;
    dynamics.agc_comp_a->process(block_context, m.planes, channel_count, &m.order_flag);
    diff_monitor->apply_difference(m.planes, dynamics.agc_comp_a->output_gain());
    // The compressor's own level check goes into the guard beside the planes, so a true result can
    // reset it before its state reaches the next block.
    const bool levels_out = dynamics.agc_comp_a->levels_out_of_range();
    if (guard_step_and_levels(m, stage_section::kPostAgcCompressor, levels_out)) dynamics.agc_comp_a->reset();
  }
  if (dynamics.agc_comp_b_on) {
    set_status("Voviz_ED PC AG-C2", m.order_flag);
    diff_monitor->capture_input(m.planes, post_agc_difference);
    dynamics.agc_comp_b->threshold_scale = agc_maximum;
    // The limit is wanted relative to 32768: an agc_maximum of 16384 gives 0.5 here, while
    // threshold_scale takes the 16384 unchanged.
    dynamics.agc_comp_b->limit_scale = agc_maximum * 3.0517578e-05f;  // 1/32768
    dynamics.agc_comp_b->use_workers = use_workers != 0;
    dynamics.agc_comp_b->process(block_context, m.planes, channel_count, &m.order_flag);
    diff_monitor->apply_difference(m.planes, dynamics.agc_comp_b->output_gain());
    if (guard_step(m, stage_section::kPostAgcCompressor)) dynamics.agc_comp_b->restart_running_state();
  }
  if (filters.eq_on) {
    set_status("Voviz_ED PC EQ", m.order_flag);
    // The clamp keeps the shift below valid for a negative or oversized order, and the stride cap
    // keeps n within one plane. Order 10 gives 1024 samples if the stride is at least that long.
    const int32_t order = std::clamp(block_context->fft_order, 0, FftEqualizer::kMaxOrder);
    const int32_t n = std::min(1 << order, kPlaneStride);
    double input_energy[2] = {0.0, 0.0};
    // Measured before process, which rewrites the planes; guard_equalizer_step needs the input
    // energy and the same n to judge the output.
    measure_energies(m.planes, n, input_energy);
    filters.equalizer->add_carried_energy(input_energy, channel_count);
    filters.equalizer->process(block_context, m.planes, channel_count, &m.order_flag);
    if (guard_equalizer_step(m, input_energy, n)) filters.equalizer->restart_running_state();
  } else {
    // Unlike the other stages here, the equaliser is told about a block it does not process.
    filters.equalizer->skip_block();
  }
  if (dynamics.za2_on) {
    set_status("Voviz_ED PC ZA2", m.order_flag);
    // This stage gets the difference setting directly, so no capture and apply pair surrounds it.
    // It is not given the order flag either, which is why the flag is cleared by hand afterwards.
    dynamics.spectral_multiband->process(block_context, m.planes, s.multiband_compressor.difference);
    m.order_flag = 0;
    if (guard_step(m, stage_section::kMultibandCompressor)) dynamics.spectral_multiband->reset_dynamics_state();
  }
}

// Offers three slots for the bass and highs steps: 0 before the first engine, 1 between the two, 2
// after the second. Both helpers return at once unless their configured position equals the slot,
// so position 1 puts the work between the engines. Within a slot, bass comes before highs.
void ProcessingChain::run_enhancer_positions(MainHalf& m) {
  run_true_bass_step(m, 0, "Voviz_ED PC BIYF0");
  run_absolute_highs_step(m, 0, "Voviz_ED PC HIYF0");

  // The link needs both engines on. The first engine gets it as the last argument and the second
  // as the one before, so the second must run later in the same block; otherwise both get null.
  const bool linked = dynamics.mb3_on && dynamics.mb3b_on && dynamics.mb3_linked;
  if (dynamics.mb3_on) {
    set_status("Voviz_ED PC MB3", m.order_flag);
    dynamics.mb3_engine->use_workers = use_workers;
    dynamics.mb3_engine->process(block_context, m.planes, channel_count, nullptr,
                                 linked ? dynamics.mb3_link.get() : nullptr);
    m.order_flag = 0;
    // Non-finite bands counted inside the engine are passed to the guard as well as the planes, so
    // they can lead to a restart too.
    if (guard_step(m, stage_section::kMultibandCompressor3, dynamics.mb3_engine->non_finite_bands() != 0))
      dynamics.mb3_engine->restart_running_state();
  }

  run_true_bass_step(m, 1, "Voviz_ED PC BIYF1");
  // Set here and not by the helper, so the status moves on even when the highs step belongs to
  // another slot. It also stands while the second engine runs, since that block sets none.
  set_status("Voviz_ED PC HIYF1", m.order_flag);
  run_absolute_highs_step(m, 1, nullptr);

  if (dynamics.mb3b_on) {
    dynamics.mb3b_engine->use_workers = use_workers;
    dynamics.mb3b_engine->process(block_context, m.planes, channel_count, linked ? dynamics.mb3_link.get() : nullptr,
                                  nullptr);
    m.order_flag = 0;
    if (guard_step(m, stage_section::kMultibandCompressor5, dynamics.mb3b_engine->non_finite_bands() != 0))
      dynamics.mb3b_engine->restart_running_state();
  }

  run_true_bass_step(m, 2, "Voviz_ED PC BIYF2");
  run_absolute_highs_step(m, 2, "Voviz_ED PC HIYF2");
}

// Handles the planes and the clean copy together in the slot that matches. run_absolute_highs is
// called even with absolute_highs_on clear; only the guards and restarts depend on that switch.
void ProcessingChain::run_absolute_highs_step(MainHalf& m, int32_t position, const char* label) {
  if (filters.absolute_highs_position != position) return;
  if (label) set_status(label, m.order_flag);
  run_absolute_highs(m.planes, channel_count, m.keep_clean_copy, m.clean_copy, &m.order_flag, m.output_cutoff);
  if (!filters.absolute_highs_on) return;
  const bool planes_silenced = guard_step(m, stage_section::kVurivizaVuzer);
  // The planes' guard result is stored first and the clean copy's guard stands on the left of the
  // ||, so both guards run whatever the other returns.
  if (guard_clean_copy(m, stage_section::kVurivizaVuzer) || planes_silenced) {
    filters.highs_hole_filler->restart_running_state();
    filters.highs_noise_gate->reset_dynamics_state();
  }
}

// Runs up to two bass processors on the same unmodified planes, each into its own scratch buffer,
// then adds the chosen result to the planes and the clean copy. Since neither writes to m.planes,
// the second does not hear the first.
void ProcessingChain::run_true_bass_step(MainHalf& m, int32_t position, const char* label) {
  if (filters.true_bass_position != position) return;
  if (!filters.true_bass_on_0 && !filters.true_bass_on_1) {
    // With both processors off the recorded high-pass goes to zero, so the value of an earlier
    // block does not linger.
    filters.true_bass_highpass = 0.0f;
    return;
  }
  set_status(label, m.order_flag);
  const DuroZiziSettings& dz = settings->duro_zizi;
  const bool gates[2] = {filters.true_bass_on_0 != 0, filters.true_bass_on_1 != 0};
  static constexpr const char* kBufferLabels[2] = {"biyforg0", "biyforg1"};
  float* signal[2] = {nullptr, nullptr};
  bool difference[2] = {false, false};
  for (int32_t k = 0; k < 2; ++k) {
    if (!gates[k]) continue;
    // A processor whose buffer cannot be had is left out of this block.
    signal[k] = claim_scratch_a(pool, kBufferLabels[k]);
    if (!signal[k]) continue;
    difference[k] = dz.bands[k].difference != 0;
    filters.true_bass->processors[k].use_workers = use_workers != 0;
    filters.true_bass->processors[k].process(block_context, m.planes, signal[k], channel_count, &m.order_flag);
  }
  // From here on a processor counts as present only if it got a buffer; its gate alone is not
  // enough, because the claim may have failed.
  const bool on0 = signal[0] != nullptr;
  const bool on1 = signal[1] != nullptr;
  const bool both = on0 && on1;
  // When both are present and exactly one has its difference option set, that one is heard alone.
  // Equal options leave use0 and use1 false, which means the sum of both; the two are never true
  // together.
  bool use0 = (on0 && !on1) || (both && difference[0] && !difference[1]);
  bool use1 = (on1 && !on0) || (both && difference[1] && !difference[0]);

  if (m.highpass_frequency > 0.0f && (on0 || on1)) {
    // Summing into buffer 0 lets one filter run serve both processors. Marking buffer 0 as the
    // single source then keeps signal[1] from being added a second time.
    if (both) {
      for_each_channel(m.order_flag, channel_count, [&](int32_t c) {
        float* sum = plane(signal[0], c);
        const float* other = plane(signal[1], c);
        for (int32_t i = 0; i < m.length; ++i) sum[i] += other[i];
      });
      use0 = true;
      use1 = false;
    }
    float* filtered = use0 ? signal[0] : signal[1];
    const float highpass = m.highpass_frequency * dz.relative_highpass;
    filters.biyf_iir->frequency = highpass;
    // From latency order 11 up, the FFT high-pass runs ahead of the IIR one; below that, the IIR
    // filter works alone.
    if (latency_order >= 11) {
      filters.main_lowpass->sample_rate = block_context->sample_rate;
      filters.main_lowpass->set_fft_order(block_context->fft_order, 8);
      // main_lowpass is shared with the output low-pass and the clip pass, so its settings are put
      // back after this use. The cutoff of 100000 stands for no low-pass, as in the tests
      // elsewhere.
      const SavedLowpass saved = save_lowpass(*filters.main_lowpass);
      filters.main_lowpass->cutoff() = 100000.0f;
      filters.main_lowpass->highpass_frequency() = highpass;
      filters.main_lowpass->highpass_on() = 1;
      filters.main_lowpass->fft_lowpass(filtered, channel_count, &m.order_flag);
      restore_lowpass(*filters.main_lowpass, saved);
    }
    filters.biyf_iir->process(block_context, filtered, channel_count, &m.order_flag);
  }

  diff_monitor->capture_input(m.planes, difference[0] || difference[1]);
  const float f = m.post_gain_ratio;
  const bool single = use0 != use1;
  // Meaningful only when single is true. With no buffer at all it is null, and the loop below does
  // not touch it.
  const float* only = use0 ? signal[0] : signal[1];
  // A processor left out adds a plane of zeros, as 0.0f in its place would.
  const float* zeros = buffers_.zero_plane.get();
  for_each_channel(m.order_flag, channel_count, [&](int32_t c) {
    float* target = plane(m.planes, c);
    float* clean = m.keep_clean_copy ? plane(m.clean_copy, c) : nullptr;
    const float* a = single ? plane(only, c) : (on0 ? plane(signal[0], c) : zeros);
    const float* b = single ? zeros : (on1 ? plane(signal[1], c) : zeros);
    // Planes and clean copy receive the same addition to stay in step: with f 0.5, a 1000 and b
    // 200, both rise by 600.
    for (int32_t i = 0; i < m.length; ++i) target[i] += f * (a[i] + b[i]);
    if (clean)
      for (int32_t i = 0; i < m.length; ++i) clean[i] += f * (a[i] + b[i]);
  });
  diff_monitor->apply_difference(m.planes, 1.0f);
  if (m.keep_clean_copy && (difference[0] || difference[1])) {
    for_each_channel(m.order_flag, channel_count, [&](int32_t c) {
      const float* source = plane(m.planes, c);
      float* clean = plane(m.clean_copy, c);
      for (int32_t i = 0; i < m.length; ++i) clean[i] = source[i] * f;
    });
  }
  release_scratch_a(pool, signal[1]);
  release_scratch_a(pool, signal[0]);
  // Counterpart of the zero stored when both processors are off: records the high-pass frequency
  // in force for this block.
  filters.true_bass_highpass = m.highpass_frequency;
  const bool planes_silenced = guard_step(m, stage_section::kDuroZizi);
  if (guard_clean_copy(m, stage_section::kDuroZizi) || planes_silenced) filters.true_bass->restart_running_state();
}

// Runs the output low-pass, bass boost, the optional second band filter and BS.412 stage 1, in
// that order. Bass boost and BS.412 are skipped when there is no interleaved buffer to work in.
void ProcessingChain::run_lowpass_and_bass_boost(MainHalf& m) {
  const SettingsBlock& s = *settings;
  set_status("Voviz_ED PC LP ETC", m.order_flag);
  // A cutoff of 100000 or more means that no low-pass is wanted.
  if (m.lowpass_active && m.output_cutoff < 100000.0f) {
    filters.main_lowpass->sample_rate = block_context->sample_rate;
    filters.main_lowpass->set_fft_order(block_context->fft_order, 8);
    const SavedLowpass saved = save_lowpass(*filters.main_lowpass);
    filters.main_lowpass->cutoff() = m.output_cutoff;
    filters.main_lowpass->highpass_frequency() = filters.lowpass_settings->highpass_frequency;
    filters.main_lowpass->highpass_on() = output.output_filter_on && filters.lowpass_settings->linear_phase_highpass;
    // The clean copy gets an order flag of its own, so filtering it cannot disturb the flag that
    // belongs to m.planes.
    uint8_t clean_order = 0;
    filters.main_lowpass->fft_lowpass_with_copy(m.planes, m.keep_clean_copy ? m.clean_copy : nullptr, channel_count,
                                                &m.order_flag, &clean_order);
    restore_lowpass(*filters.main_lowpass, saved);
    guard_step(m, stage_section::kOutputFilter);
    guard_clean_copy(m, stage_section::kOutputFilter);
  }

  if (dynamics.bass_boost_on && m.interleaved) {
    const MultibandCompressorSettings& mc = s.multiband_compressor;
    // Volumes of 16000, 12000 and 8000 at indexes 1 to 3 give 16000 + 12000 + 4000 = 32000, and a
    // relative clip level of 0.9 then gives 28800. Without the ZA2 stage those volumes do not
    // shape the signal, so 32768 is used.
    const float estimated_maximum = s.bass_boost.clip_level_relative && dynamics.za2_on
                                        ? mc.maximum_volume[1] + mc.maximum_volume[2] + 0.5f * mc.maximum_volume[3]
                                        : 32768.0f;
    dynamics.bass_boost->clip_level = estimated_maximum * s.bass_boost.clip_level;
    dynamics.bass_boost->use_workers = use_workers != 0;
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    dynamics.bass_boost->process(block_context, workspace, m.interleaved);
    m.order_flag = 0;
    interleaved_to_planes(m.interleaved, m.planes, channel_count, m.length);
    if (guard_step(m, stage_section::kBassBoost)) dynamics.bass_boost->reset();
  }

  // Cleared for each block, so that run_late_stages does not act on an old request.
  m.deferred_output_filter = false;
  if (m.lowpass_active && filters.output_highpass_on && filters.output_highpass_post_on &&
      m.output_cutoff < 100000.0f) {
    filters.output_band_filter->sample_rate = block_context->sample_rate;
    filters.output_band_filter->set_fft_order(block_context->fft_order, 8);
    filters.output_band_filter->cutoff() = m.output_cutoff + 500.0f;
    filters.output_band_filter->highpass_frequency() = filters.lowpass_settings->highpass_frequency;
    filters.output_band_filter->highpass_on() = 1;
    filters.output_band_filter->second_flag() = !filters.output_highpass_linear;
    filters.output_band_filter->third_flag() = filters.output_highpass_avoid_artifacts;
    // With the single-band stage on and bass protection off, the filter runs now, ahead of the
    // single-band stage. Otherwise run_late_stages runs it after bass protection with the settings
    // made above, so nothing in between may alter output_band_filter.
    if (dynamics.singleband_on && !dynamics.bass_protection_on) {
      uint8_t clean_order = 0;
      filters.output_band_filter->fft_lowpass_with_copy(m.planes, m.keep_clean_copy ? m.clean_copy : nullptr,
                                                        channel_count, &m.order_flag, &clean_order);
      guard_step(m, stage_section::kOutputFilter);
      guard_clean_copy(m, stage_section::kOutputFilter);
    } else {
      m.deferred_output_filter = true;
    }
  }

  if (dynamics.bs412_on && m.interleaved) {
    set_status("Voviz_ED PC 412-1", m.order_flag);
    dynamics.bs412->preemphasis_mode = dynamics.emphasis_limit_on;
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    // The same object runs stage 2 in run_late_stages later in the block, under the same two
    // conditions.
    dynamics.bs412->process_stage1(block_context, workspace, m.interleaved, filters.emphasis_a.get(),
                                   filters.emphasis_e.get());
    m.order_flag = 0;
    interleaved_to_planes(m.interleaved, m.planes, channel_count, m.length);
    const bool levels_out = dynamics.bs412->levels_out_of_range();
    if (guard_step_and_levels(m, stage_section::kBs412, levels_out)) dynamics.bs412->restart_running_state();
  }
}

// Runs the first single-band stage in one of two styles, then the second one, and finally gives
// the clean copy to the clipper.
void ProcessingChain::run_singleband_stages(MainHalf& m) {
  const SettingsBlock& s = *settings;
  set_status("Voviz_ED PC SB1", m.order_flag);
  if (dynamics.singleband_on && m.interleaved) {
    const uint8_t difference = s.singleband_compressor.difference;
    diff_monitor->capture_input(m.planes, difference);
    planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
    if (dynamics.singleband_rms_style) {
      // One buffer serves as all three audio arguments, so this works in place.
      dynamics.sb1_loudness->process(block_context, workspace, m.interleaved, m.interleaved, m.interleaved,
                                     block_length);
    } else {
      dynamics.sb1_compressor->process(block_context, m.interleaved, block_length);
    }
    m.order_flag = 0;
    interleaved_to_planes(m.interleaved, m.planes, channel_count, m.length);
    diff_monitor->apply_difference(m.planes,
                                   dynamics.singleband_rms_style ? 1.0f : s.singleband_compressor.maximum_volume);
    // The loudness core's flag is read only if that style has just run; a leftover flag would
    // otherwise reset the compressor.
    const bool levels_out = dynamics.singleband_rms_style && dynamics.sb1_loudness->core->levels_out_of_range;
    // Both styles are reset whichever one ran, so a later change of style does not start from old
    // state.
    if (guard_step_and_levels(m, stage_section::kSinglebandCompressor, levels_out)) {
      dynamics.sb1_compressor->reset_dynamics_state();
      dynamics.sb1_loudness->restart_running_state();
    }
  }

  if (dynamics.singleband_2_on) {
    set_status("Voviz_ED PC SB2", m.order_flag);
    diff_monitor->capture_input(m.planes, s.singleband2_core.difference);
    dynamics.sb2_processor->use_workers = use_workers != 0;
    dynamics.sb2_processor->process(block_context, m.planes, channel_count, &m.order_flag);
    diff_monitor->apply_difference(m.planes, dynamics.sb2_processor->band_output_gain);
    const bool levels_out = dynamics.sb2_processor->levels_out_of_range();
    if (guard_step_and_levels(m, stage_section::kSinglebandCompressor2, levels_out)) dynamics.sb2_processor->reset();
  }

  set_status("Voviz_ED PC ICN2", m.order_flag);
  // Last use of the clean copy. After preprocess the buffer goes back to the pool, and the pointer
  // and flag are cleared so that later stages cannot reach it.
  if (m.keep_clean_copy) {
    clipper.clip->use_workers = use_workers;
    clipper.clip->preprocess(block_context, m.planes, m.clean_copy, 0, 1.125f, 1.25f);
    m.order_flag = 0;
    if (guard_tripped_step(m, stage_section::kCommon, clipper.clip->silenced_samples() != 0))
      clipper.clip->restart_running_state();
    release_scratch_a(pool, m.clean_copy);
    m.clean_copy = nullptr;
    m.keep_clean_copy = false;
  }
}

// Shares its difference option and guard section with the second single-band stage, but keeps
// separate running state in post_band_b and sets no status text.
void ProcessingChain::run_band_b_step(MainHalf& m) {
  if (!dynamics.singleband_2b_on) return;
  diff_monitor->capture_input(m.planes, settings->singleband2_core.difference);
  dynamics.post_band_b->use_workers = use_workers != 0;
  dynamics.post_band_b->process(block_context, m.planes, channel_count, &m.order_flag);
  diff_monitor->apply_difference(m.planes, dynamics.post_band_b->band_output_gain);
  if (guard_step(m, stage_section::kSinglebandCompressor2)) dynamics.post_band_b->restart_running_state();
}

}  // namespace kalvora
