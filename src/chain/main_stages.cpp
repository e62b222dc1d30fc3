// The main half of the stage sequence, first group: set-up, input gain and
// filters, stereo stages, Razediz Uvazaduv, AGC and the clean copy (II to AG2).

#include <algorithm>
#include <cmath>

#include "chain/channel_order.h"
#include "chain/difference_monitor.h"
#include "chain/level_bounds.h"
#include "chain/main_half.h"
#include "chain/processing_chain.h"
#include "chain/stage_sections.h"
#include "dsp/agc/agc.h"
#include "dsp/agc/bass_agc.h"
#include "dsp/agc/bass_protection.h"
#include "dsp/agc/dynamics_core.h"
#include "dsp/common/anti_denormal.h"
#include "dsp/dynamics/band_dynamics.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/emphasis_filter.h"
#include "dsp/fft/equalizers.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/phase_rotator.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/fft/stereo_band_stage.h"
#include "dsp/fft/time_domain_filters.h"
#include "settings/settings_block.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/sample_range.h"
#include "stage/scratch_pool.h"

namespace kalvora {

namespace {

// (a, b) pairs of an interleaved buffer become (x a + y b, z a + w b).
void transform_pairs(float* interleaved, int32_t length, float x, float y, float z, float w) {
  for (int32_t i = 0; i < length; ++i) {
    // Both samples are read before either is written, since the results overwrite them. With (0.5,
    // 0.5, 0.5, -0.5) the pair (6, 2) becomes (4, 2), half sum and half difference; (1, 1, 1, -1)
    // turns that back into (6, 2).
    const float a = interleaved[2 * i];
    const float b = interleaved[2 * i + 1];
    interleaved[2 * i] = x * a + y * b;
    interleaved[2 * i + 1] = z * a + w * b;
  }
}

// The clean copy's level: 1.125 times the gain of each stage between the
// AGC and the clipper that runs, each with its settings section.
struct CleanCopyLevel {
  // run_agc_stages adds at most twelve factors per call, so none is dropped. A factor beyond this
  // limit would still enter the estimate, but could be neither left out nor named later.
  static constexpr int32_t kMaxFactors = 16;
  float estimate = 1.125f;
  float factors[kMaxFactors] = {};
  const char* sections[kMaxFactors] = {};
  int32_t count = 0;

  // The first section whose gain is beyond what its settings in their
  // ranges give (`largest`), where one is known.
  const char* beyond_its_range = nullptr;

  void scale(float gain, const char* section, float largest = INFINITY) {
    estimate *= gain;
    // Written as a negated comparison so that NaN counts as beyond the range too. With the default
    // of INFINITY, NaN is the only gain that gets recorded here; the first section found is kept.
    if (beyond_its_range == nullptr && !(gain <= largest)) beyond_its_range = section;
    if (count == kMaxFactors) return;
    factors[count] = gain;
    sections[count] = section;
    ++count;
  }
  // The estimate without factor `index` (the first kMaxFactors are kept).
  float estimate_without(int32_t index) const {
    // Multiplies the other factors afresh instead of dividing the estimate, which also holds when
    // the factor left out is zero. Factors 2, 0.5 and 3 without index 0 give 1.125 * 0.5 * 3 =
    // 1.6875.
    float level = 1.125f;
    for (int32_t k = 0; k < count; ++k)
      if (k != index) level *= factors[k];
    return level;
  }
  // The section of the first gain beyond its range, else of the first gain
  // after which a sample of magnitude `peak` leaves the range (NaN
  // included); the last one's when rounding alone did.
  const char* section_out_of_range(float peak) const {
    if (beyond_its_range != nullptr) return beyond_its_range;
    // Replays the product in the order the gains were added. Factors 2 and 4 with a peak of 1000
    // test 2250 and then 9000; the section whose step first leaves the range is blamed, even if a
    // later gain is larger.
    float level = 1.125f;
    for (int32_t k = 0; k < count; ++k) {
      level *= factors[k];
      if (!within_sample_range(level * peak)) return sections[k];
    }
    return count > 0 ? sections[count - 1] : stage_section::kCommon;
  }
};

// The largest magnitude of an interleaved stereo buffer.
float interleaved_peak(const float* interleaved, int32_t length) {
  float peak = 0.0f;
  // A NaN sample compares false inside std::max and leaves the peak as it was, while an infinite
  // one is taken over. An empty buffer gives 0.
  for (int32_t i = 0; i < 2 * length; ++i) peak = std::max(peak, std::fabs(interleaved[i]));
  return peak;
}

}  // namespace

// Collects the arguments in m, sets up the filters for this block and then runs the stage groups
// in a fixed order, each going on from the buffers and flags in m that the one before it left.
// Without full processing the groups up to the singleband stages are skipped, and the block goes
// straight to the band B step and the output groups.
void ProcessingChain::run_main_stages(float* planes, float* second_planes, uint8_t* second_valid,
                                      float* third_planes, uint8_t* third_valid, uint8_t* main_limited,
                                      uint8_t* second_limited, const char** status_slot) {
  status_slot_ = status_slot;
  MainHalf m;
  m.planes = planes;
  m.second_planes = second_planes;
  m.second_valid = second_valid;
  m.third_planes = third_planes;
  m.third_valid = third_valid;
  m.main_limited = main_limited;
  m.second_limited = second_limited;
  m.length = std::clamp(block_length, 0, kPlaneStride);
  *third_valid = 0;

  const SettingsBlock& s = *settings;
  // So far this is only a wish: some stage that would change the sound must be on and
  // latency_order must be at least 11. run_agc_stages later sets the flag to whether a copy really
  // exists.
  m.keep_clean_copy = !clean_copy_off &&
                      (dynamics.za2_on || dynamics.mb3_on || dynamics.mb3b_on || dynamics.bass_protection_on ||
                       dynamics.bass_boost_on || (dynamics.ag_on && s.pre_compressor.number_of_agc_bands >= 2)) &&
                      latency_order >= 11;

  // The later sources override the earlier ones: the FM low-pass replaces the output filter's
  // frequency and the AM low-pass replaces both. With 15000, 16000 and 5000 Hz all active the
  // cutoff is 5000 Hz.
  m.output_cutoff = output.output_filter_on ? filters.lowpass_settings->lowpass_frequency : 100000.0f;
  m.lowpass_active = output.output_filter_on;
  if (output.fm_enabled && filters.lowpass_settings->fm_lowpass_enabled) {
    m.output_cutoff = filters.lowpass_settings->fm_lowpass_frequency;
    m.lowpass_active = true;
  }
  if (output.am_active && filters.lowpass_settings->am_lowpass_enabled) {
    m.output_cutoff = filters.lowpass_settings->am_lowpass_frequency;
    m.lowpass_active = true;
  }
  output.output_lowpass_in_use = m.output_cutoff;
  // The main low-pass sits 100 Hz above the wanted cutoff, but not above half the sample rate. At
  // 48000 Hz, 15000 becomes 15100, and the 100000 that stands for no low-pass becomes 24000.
  filters.main_lowpass->cutoff() = std::min(m.output_cutoff + 100.0f, block_context->sample_rate * 0.5f);

  m.interleaved = claim_scratch_a(pool, "incoming");
  for (EmphasisFilter* filter : {filters.emphasis_a.get(), filters.emphasis_c.get(), filters.emphasis_e.get(),
                                 filters.emphasis_f.get(), filters.emphasis_g.get()}) {
    filter->sample_rate = block_context->sample_rate;
    filter->set_fft_order(block_context->fft_order);
  }
  filters.emphasis_c->non_linear_phase = filters.fm_preemphasis_on ? output.deemphasis_butterworth : 0;

  const bool lanes_on_workers = use_workers != 0;
  filters.ii_iir->use_workers = lanes_on_workers;
  filters.biyf_iir->use_workers = lanes_on_workers;
  filters.main_lowpass->use_workers = lanes_on_workers;
  filters.output_band_filter->use_workers = lanes_on_workers;
  filters.phase_equalizer->stage->use_workers = lanes_on_workers;
  filters.sd_stage->set_use_workers(lanes_on_workers);
  for (SpectralStereoProcessor* image : {filters.st_processor.get(), filters.st_processor_b.get(),
                                         filters.multipath_stereo.get(), output.cl_stereo_processor.get()})
    image->use_workers = lanes_on_workers;

  if (run_mode.runs_full_processing()) {
    run_input_gain_and_filters(m);
    run_stereo_stages(m);
    run_agc_stages(m);
    run_dynamics_stages(m);
    run_enhancer_positions(m);
    run_lowpass_and_bass_boost(m);
    run_singleband_stages(m);
  }
  run_band_b_step(m);
  run_late_stages(m);
  run_clip_and_limit(m);
  run_end(m);
  // The slot pointer came with this call and is not kept beyond it.
  status_slot_ = nullptr;
}

// Filters the repaired planes in place, applies the input gain and then runs the optional FFT
// filter and the first low-pass. The guards before the gain use the unamplified bound, the one
// after it a bound raised by the gain, so that a fault is put down to the step that caused it.
void ProcessingChain::run_input_gain_and_filters(MainHalf& m) {
  set_status("Voviz_ED PC II", m.order_flag);
  // The repaired input's level, where the filters before the pre amplifier
  // may ring above it.
  const float filtered_bound = 2.0f * std::max(repaired_level, input_level_bound());
  if (filters.ii_iir_on) {
    m.highpass_frequency = filters.lowpass_settings->highpass_frequency;
    filters.ii_iir->frequency = m.highpass_frequency;
    filters.ii_iir->process(block_context, m.planes, channel_count, &m.order_flag);
    // A true result restarts the stage's running state, so that what it built up during a bad
    // block does not carry over into the next. The later stages follow the same pattern.
    if (guard_step(m, stage_section::kOutputFilter, false, filtered_bound)) filters.ii_iir->reset();
  } else {
    m.highpass_frequency = 0.0f;
  }
  if (filters.ii_impulse_on) {
    filters.ii_impulse->process(block_context, m.planes, channel_count, filters.fft_filter.get(), &m.order_flag);
    if (guard_step(m, stage_section::kPhaseRotator, false, filtered_bound))
      filters.ii_impulse->restart_running_state();
  }

  // One tiny noise value per sample (below 1e-9), shared by all channels,
  // keeps later stages out of denormals on digital silence. Drawn first, in
  // the same order, so that the planes' loops run as vectors.
  float* noise = buffers_.input_noise.get();
  for (int32_t i = 0; i < m.length; ++i) noise[i] = anti_denormal_noise();
  for (int32_t c = 0; c < channel_count; ++c) {
    float* samples = plane(m.planes, c);
    // The noise is added after the gain, so its size does not depend on input_gain: a silent
    // sample becomes the bare noise value even at gain 0.
    for (int32_t i = 0; i < m.length; ++i) samples[i] = samples[i] * input_gain + noise[i];
  }
  m.order_flag = 0;
  // Raises the bound by the gain's magnitude, held between 1 and 40. A gain of 4 allows four times
  // filtered_bound, -0.5 or a non-finite gain leaves it as it is, and 100 counts as 40.
  const float pre_amplifier = std::clamp(finite_or(std::fabs(input_gain), 1.0f), 1.0f, kPreAmplifierMaximum);
  guard_step(m, stage_section::kCommon, false, pre_amplifier * filtered_bound);

  set_status("Voviz_ED PC PR ETC", m.order_flag);
  if (filters.pr_fft_filter_on) {
    filters.fft_filter->sample_rate = block_context->sample_rate;
    filters.fft_filter->set_fft_order(block_context->fft_order);
    filters.fft_filter->build_response();
    filters.fft_filter->process(block_context, m.planes, channel_count, &m.order_flag);
    guard_step(m, stage_section::kPhaseRotator);
  }
  // Set up outside the branch below, so that the filter has this block's sample rate and FFT order
  // even when this first low-pass is off.
  filters.main_lowpass->sample_rate = block_context->sample_rate;
  filters.main_lowpass->set_fft_order(block_context->fft_order, 8);
  if (filters.pr_lowpass_on) {
    // The cutoff is changed for one call and then put back, because run_main_stages has already
    // set it for the rest of the block. An output cutoff of 15000 Hz filters here at 16000, one of
    // 17000 at 17250.
    const float saved = filters.main_lowpass->cutoff();
    filters.main_lowpass->cutoff() = std::max(m.output_cutoff + 250.0f, 16000.0f);
    filters.main_lowpass->fft_lowpass(m.planes, channel_count, &m.order_flag);
    filters.main_lowpass->cutoff() = saved;
    guard_step(m, stage_section::kOutputFilter);
  }
}

// Runs the image, band, delay, Razediz Uvazaduv and phase stages on the planes in place. Where a
// stage has a difference setting, capture_input goes before it and apply_difference before its
// guard, so the guard checks what is really handed on.
void ProcessingChain::run_stereo_stages(MainHalf& m) {
  const SettingsBlock& s = *settings;
  const uint8_t image_difference = s.spectral_stereo[0].difference;
  set_status("Voviz_ED PC ST", m.order_flag);
  if (filters.st_on) {
    // With st_after_band set, this first pass runs without the option and without a difference
    // copy; st_processor_b gets both after the band stage. Otherwise the difference would be
    // formed twice, the second time from a block that already is one.
    diff_monitor->capture_input(m.planes, filters.st_after_band ? 0 : image_difference);
    filters.st_processor->process(block_context, m.planes, filters.st_option && !filters.st_after_band,
                                  &m.order_flag, false);
    diff_monitor->apply_difference(m.planes, 1.0f);
    if (guard_step(m, stage_section::kStereo)) filters.st_processor->restart_running_state();
  }
  if (filters.st_band_on) {
    // Band pairs 1+2, 3+4, ... of the classic multiband compressor.
    const MultibandCompressorSettings& mc = s.multiband_compressor;
    // Upspeeds recover the gain, downspeeds reduce it.
    StereoBandSettings& v = filters.st_band_stage->band_settings;
    // k = 0 takes bands 1 and 2, k = 4 takes bands 9 and 10; index 0 of the settings arrays is not
    // used. Volumes are added and speeds averaged: 3 and 4 give a threshold of 7, speeds 10 and 20
    // give 15.
    for (int32_t k = 0; k < 5; ++k) {
      const int32_t a = 2 * k + 1;
      const int32_t b = 2 * k + 2;
      v.band_threshold[k] = mc.maximum_volume[a] + mc.maximum_volume[b];
      // The names cross here: attack_speed is the upward speed and so feeds the release,
      // decay_speed is the downward speed and feeds the attack. Matching them by name would swap
      // the two.
      v.band_release[k] = (mc.attack_speed[a] + mc.attack_speed[b]) * 0.5f;
      v.band_attack[k] = (mc.decay_speed[a] + mc.decay_speed[b]) * 0.5f;
    }
    v.band_stereo_sensitivity = mc.stereo_boost_strength;
    v.band_stereo_max_gain = mc.stereo_boost_max_amplification;
    v.band_stereo_amount = mc.stereo_boost_multiplier;
    v.band_stereo_no_narrowing = mc.stereo_boost_never_reduce;
    filters.st_band_stage->use_workers = use_workers != 0;
    filters.st_band_stage->process(block_context, m.planes);
    // The stage was not given the order flag, so the next channel loop starts over in ascending
    // order.
    m.order_flag = 0;
    if (guard_step(m, stage_section::kStereo)) filters.st_band_stage->restart_running_state();
  }
  if (filters.st_after_band) {
    diff_monitor->capture_input(m.planes, image_difference);
    filters.st_processor_b->process(block_context, m.planes, filters.st_option, &m.order_flag, false);
    diff_monitor->apply_difference(m.planes, 1.0f);
    if (guard_step(m, stage_section::kStereo)) filters.st_processor_b->restart_running_state();
  }

  // This stage and the channel delay below need a pair of channels and are passed over for a mono
  // block.
  if (filters.sd_on && channel_count >= 2) {
    set_status("Voviz_ED PC SD", m.order_flag);
    diff_monitor->capture_input(m.planes, s.stereo_delay.difference);
    filters.sd_stage->process(block_context, m.planes);
    diff_monitor->apply_difference(m.planes, 1.0f);
    if (guard_step(m, stage_section::kStereoDelay)) filters.sd_stage->restart_running_state();
  }
  if (filters.channel_delay_on && channel_count >= 2) {
    set_status("Voviz_ED PC DL", m.order_flag);
    filters.channel_delay->process(block_context, m.planes);
    if (guard_step(m, stage_section::kChannelDelay)) filters.channel_delay->restart_running_state();
  }
  if (dynamics.nd_on) {
    set_status("Voviz_ED PC ND", m.order_flag);
    const uint8_t difference = s.razediz_uvazaduv2.difference;
    diff_monitor->capture_input(m.planes, difference);
    dynamics.nd_engine->use_workers = use_workers;
    dynamics.nd_engine->difference = difference;
    dynamics.nd_engine->process(block_context, m.planes, channel_count, nullptr, nullptr);
    m.order_flag = 0;
    diff_monitor->apply_difference(m.planes, 1.0f);
    // The engine's non-finite bands are handed to the guard as well, so that a band that failed
    // counts even if the planes themselves look sound.
    if (guard_step(m, stage_section::kRazedizUvazaduv2, dynamics.nd_engine->non_finite_bands() != 0))
      dynamics.nd_engine->restart_running_state();
  }

  set_status("Voviz_ED PC PE", m.order_flag);
  if (filters.pe_on) {
    filters.phase_equalizer->process(block_context, m.planes, channel_count, &m.order_flag);
    if (guard_step(m, stage_section::kPhaseEqualizer)) filters.phase_equalizer->stage->reset();
  }
  // From here the audio moves on in the interleaved buffer, and run_agc_stages brings it back. If
  // no slot could be claimed, the planes stay the current audio and the AGC stages are skipped.
  if (m.interleaved) planes_to_interleaved(m.planes, m.interleaved, channel_count, m.length);
}

// Runs the AGC from m.interleaved into a second buffer, builds the clean copy from the AGC's input
// scaled by the gains the coming stages are expected to add, and only then makes the AGC's output
// the work buffer. The bass AGC follows in place, and the result goes back to the planes.
void ProcessingChain::run_agc_stages(MainHalf& m) {
  const SettingsBlock& s = *settings;
  const PreCompressorSettings& pre = s.pre_compressor;

  // AG: the AGC writes into its own buffer, so the input stays available for
  // the clean copy.
  float* agc_output = nullptr;
  if (dynamics.ag_on && m.interleaved) {
    set_status("Voviz_ED PC AG", m.order_flag);
    agc_output = claim_scratch_a(pool, "incoming_dualband_out");
  }
  if (agc_output) {
    dynamics.agc->bs412_prepare_allowed = dynamics.bs412_on;
    dynamics.agc->input_gain = input_gain;
    dynamics.agc->use_workers = use_workers != 0;
    if (dynamics.ag_dual_band) {
      // If this slot cannot be claimed, the dual-band input step is left out and the AGC works on
      // the buffer as it stands.
      if (float* combined = claim_scratch_a(pool, "incoming_dualband_combined")) {
        dynamics.agc->process_input(block_context, workspace, m.interleaved, m.interleaved, combined);
        m.order_flag = 0;
        // The AGC's own levels are checked along with the samples, since a level can run out of
        // range while the output still looks normal.
        const bool levels_out = dynamics.agc->input_levels_out_of_range();
        if (guard_interleaved_and_levels(combined, m.length, stage_section::kPreCompressor, levels_out))
          dynamics.agc->restart_running_state();
        // m.interleaved owns one slot at a time: the old one goes back to the pool before the
        // pointer moves to the new one.
        release_scratch_a(pool, m.interleaved);
        m.interleaved = combined;
      }
    }
    // In matrix mode the AGC sees half sum and half difference instead of left and right: (6, 2)
    // goes in as (4, 2).
    if (pre.matrix_mode) transform_pairs(m.interleaved, m.length, 0.5f, 0.5f, 0.5f, -0.5f);
    dynamics.agc->process(block_context, workspace, m.interleaved, m.interleaved, agc_output);
    m.order_flag = 0;
    if (pre.matrix_mode) {
      const float k = pre.matrix_stereo_reduction;
      // The input is turned back to left and right because the clean copy is made from it below.
      // It gets the full difference signal, without the stereo reduction that the output gets.
      transform_pairs(m.interleaved, m.length, 1.0f, 1.0f, 1.0f, -1.0f);
      // k scales the difference signal: a pair (4, 2) gives (6, 2) at k = 1, (5, 3) at k = 0.5 and
      // (4, 4), plain mono, at k = 0.
      transform_pairs(agc_output, m.length, 1.0f, k, 1.0f, -k);
    }
    const bool levels_out = dynamics.agc->band_levels_out_of_range();
    if (guard_interleaved_and_levels(agc_output, m.length, stage_section::kPreCompressor, levels_out))
      dynamics.agc->restart_running_state();
  }

  set_status("Voviz_ED PC ICN1", m.order_flag);
  m.post_gain_ratio = 1.0f;
  if (m.keep_clean_copy && m.interleaved) {
    CleanCopyLevel level;
    const float core_gain =
        dynamics.ag_on ? std::max(dynamics.agc->core_peak_gain[0], dynamics.agc->core_peak_gain[1]) : 1.0f;
    // This must stay the first factor added, because estimate_without(0) below takes it out by its
    // index.
    if (dynamics.ag_on) level.scale(core_gain, stage_section::kPreCompressor);
    // The two bands share one factor, the larger of their peak gains; a band without the new style
    // counts as 1.
    if (dynamics.ag_dual_band) {
      const float bass =
          pre.new_style_bass_agc ? std::max(dynamics.agc->bass_peak_gain[0], dynamics.agc->bass_peak_gain[1]) : 1.0f;
      const float highs =
          pre.new_style_highs_agc ? std::max(dynamics.agc->highs_peak_gain[0], dynamics.agc->highs_peak_gain[1]) : 1.0f;
      level.scale(std::max(bass, highs), stage_section::kPreCompressor);
    }
    // Strength 0 gives a factor of 1, strength 1 gives about 1.8.
    if (dynamics.bass_boost_on) level.scale(0.7991149f * s.bass_boost.strength + 1.0f, stage_section::kBassBoost);
    // The largest of positions 1 to 10 counts; the end pointer is exclusive and index 0 is left
    // out.
    if (dynamics.za2_on && s.multiband_compressor.equalizer_enabled) {
      const float* position = s.multiband_compressor.equalizer_position;
      level.scale(*std::max_element(position + 1, position + 11), stage_section::kMultibandCompressor);
    }
    // This factor comes with a known limit of 16. A gain of 20 marks the equalizer's section at
    // once, whichever factor later takes the product out of range.
    if (filters.eq_on)
      level.scale(filters.equalizer->gain, stage_section::kEqualizer, static_cast<float>(kEqualizerLevelRange));
    if (dynamics.mb3_on) level.scale(dynamics.mb3_engine->level_estimate(), stage_section::kMultibandCompressor3);
    if (dynamics.mb3b_on) level.scale(dynamics.mb3b_engine->level_estimate(), stage_section::kMultibandCompressor5);
    // Splits the product in two: the ratio of the final estimate to this value holds just the
    // gains added below. Later gains of 2 and 1.5 give a post_gain_ratio of 3.
    const float before_dynamics = level.estimate;
    if (dynamics.agc_comp_a_on) level.scale(dynamics.agc_comp_a->output_gain(), stage_section::kPostAgcCompressor);
    if (dynamics.agc_comp_b_on) level.scale(dynamics.agc_comp_b->output_gain(), stage_section::kPostAgcCompressor);
    if (dynamics.singleband_2_on)
      level.scale(dynamics.sb2_processor->output_gain(), stage_section::kSinglebandCompressor2);
    // The BS.412 amplification and the singleband and bass protection gains are alternatives, so
    // one block's estimate does not hold both.
    if (dynamics.bs412_on) {
      level.scale(s.bs412.input_amplification, stage_section::kBs412);
    } else {
      if (dynamics.singleband_on && !dynamics.singleband_rms_style)
        level.scale(s.singleband_compressor.maximum_volume, stage_section::kSinglebandCompressor);
      if (clipper.extra_loudness_on && dynamics.bass_protection_on)
        level.scale(dynamics.bass_protection->level_factor(), stage_section::kCommon);
    }
    const float estimate = level.estimate;
    m.clean_copy = claim_scratch_a(pool, "incoming_copy");
    if (m.clean_copy) {
      // A zero or non-finite level (settings are outside input) keeps the
      // clean copy at the planes' level instead of spreading NaN.
      const float ratio = estimate / before_dynamics;
      m.post_gain_ratio = finite_or(ratio, 1.0f);
      float* left = plane(m.clean_copy, 0);
      float* right = plane(m.clean_copy, 1);
      // The pre compressor's gain enters as it moved over the block: a
      // block-wide peak stepped the copy's level from block to block, and
      // the band pass clipped each block's share of a steady tone apart.
      const bool traced = dynamics.ag_on && core_gain > 0.0f;
      // When the AGC's gain is applied sample by sample below, it must not also be in the constant
      // factor, or it would count twice. With factors 2 and 1.5 the estimate is 3.375 and rest is
      // 1.6875. A core gain that is zero or NaN cannot be traced, and the whole estimate is used.
      const float rest = traced ? level.estimate_without(0) : estimate;
      for (int32_t i = 0; i < m.length; ++i) {
        left[i] = m.interleaved[2 * i] * rest;
        right[i] = m.interleaved[2 * i + 1] * rest;
      }
      if (traced) {
        dynamics.agc->scale_by_core_peak_gain(left, m.length);
        dynamics.agc->scale_by_core_peak_gain(right, m.length);
      }
      m.order_flag = 0;
      // A level that takes the copy out of range names the stage it stands for.
      if (clean_copy_out_of_range(m))
        drop_clean_copy(m, level.section_out_of_range(interleaved_peak(m.interleaved, m.length)));
    }
  }
  // False when the copy was not wanted, not claimed or dropped again, so that the later groups can
  // rely on the flag.
  m.keep_clean_copy = m.clean_copy != nullptr;
  // The swap has to wait until here, since the clean copy reads the AGC's input from
  // m.interleaved.
  if (agc_output) {
    release_scratch_a(pool, m.interleaved);
    m.interleaved = agc_output;
  }

  set_status("Voviz_ED PC AG2", m.order_flag);
  // Works in place, as the clean copy has already been taken, and gets its settings from the pre
  // compressor again in each block.
  if (dynamics.ag2_on && m.interleaved) {
    dynamics.bass_agc->agc_target = pre.maximum_volume;
    dynamics.bass_agc->channel_link = pre.channel_separation;
    dynamics.bass_agc->ratio = pre.ratio;
    dynamics.bass_agc->ratio_db_style = pre.ratio_db_style;
    dynamics.bass_agc->process(block_context, workspace, m.interleaved);
    m.order_flag = 0;
    const bool levels_out = dynamics.bass_agc->core->levels_out_of_range != 0;
    if (guard_interleaved_and_levels(m.interleaved, m.length, stage_section::kPreCompressorBass, levels_out))
      dynamics.bass_agc->restart_running_state();
  }
  // The planes are the current audio again for the groups that follow; the interleaved slot stays
  // claimed in m.
  if (m.interleaved) interleaved_to_planes(m.interleaved, m.planes, channel_count, m.length);
}

}  // namespace kalvora
