/*
 * Connects the meters to the stages of the processing chain. fill_meter_sources is the entry
 * point: it fills some entries itself and leaves the rest to the helpers above it, which cover
 * band stages, multiband engines, levels, stereo and repair. Some entries are pointers into live
 * stage state, while others are values copied at the time of the call. The pointers are borrowed,
 * so the sources must be filled again once a stage is rebuilt or removed. A stage that does not
 * exist shows as null pointers, an empty band source or a present flag of 0.
 */
#include "chain/processing_chain.h"
#include "dsp/agc/agc.h"
#include "dsp/agc/bass_agc.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/agc/de_esser.h"
#include "dsp/agc/dynamics_core.h"
#include "dsp/agc/singleband.h"
#include "dsp/clipper/clip.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/meter_sources.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/repair/declipper.h"
#include "dsp/repair/fm_hiss_remover.h"
#include "dsp/repair/noise_gate.h"
#include "dsp/repair/spectral_hole_filler.h"
#include "settings/dynamics_group_settings.h"
#include "settings/multiband_settings.h"
#include "settings/pre_compressor_settings.h"

namespace kalvora {
namespace {

// A source carries a bare pointer to the bins without their number, so both band types must have
// exactly the count the meter side declares, or a reader would run past the end or miss bins.
static_assert(kGainHistogramBins == BandMeterSource::kHistogramBins);
static_assert(kBandBHistogramBins == BandMeterSource::kHistogramBins);

// Starting from a fresh source drops pointers left by an earlier call, so a missing band ends up
// empty rather than pointing at a stage that is gone. kind_b keeps its initial value here.
void point_at_band_a(BandMeterSource& source, BandDynamicsA* band) {
  source = BandMeterSource{};
  if (!band) return;
  for (int32_t ch = 0; ch < 2; ++ch) {
    GainKernelChannel& channel = band->kernel_channel(ch);
    source.level1[ch] = &channel.state.split_main_gain;
    source.level2[ch] = &channel.state.split_gain;
    source.level3[ch] = &band->split_linked_gain[ch];
    source.held_gain[ch] = &channel.state.limiter_gain_min;
    source.histogram[ch] = channel.gain_histogram.data();
    source.histogram_total[ch] = &channel.gain_histogram_total;
    source.band_gain[ch] = &band->dynamics_estimate[ch];
  }
  source.median = &band->median_cache;
}

// Same pattern as for the other band type, but this one has no level3 or band_gain to offer; both
// keep their initial values, and kind_b tells a reader which set of fields to expect.
void point_at_band_b(BandMeterSource& source, BandDynamicsB* band) {
  source = BandMeterSource{};
  if (!band) return;
  for (int32_t ch = 0; ch < 2; ++ch) {
    BandOutputChannel& channel = band->output_channel(ch);
    source.level1[ch] = &channel.gain_meter;
    source.level2[ch] = &channel.total_gain_meter;
    source.held_gain[ch] = &channel.gate_meter;
    source.histogram[ch] = channel.gain_histogram;
    source.histogram_total[ch] = &channel.gain_histogram_total;
  }
  source.median = &band->median_cache;
  // Must follow the reset at the top, which would clear it.
  source.kind_b = 1;
}

// Picks the band type once for the whole engine and then points the band sources at its bands.
// Without an engine only present is written and the rest keeps its earlier contents, so present
// has to be read first.
void point_at_engine(MultibandMeterSource& source, MultibandEngine* engine, bool always_kind_b) {
  source.present = engine ? 1 : 0;
  if (!engine) return;
  // Band mode 1 selects the first band type unless the caller forces the other; any other mode
  // gives kind_b 1.
  source.kind_b = always_kind_b || engine->band_mode() != 1 ? 1 : 0;
  source.coupled = engine->band_linked_copy[0];
  // Keeps the loop within the number of bands an engine can have.
  static_assert(MultibandMeterSource::kBands <= kMaxBands);
  for (int32_t k = 0; k < MultibandMeterSource::kBands; ++k) {
    // Entry 0 of band_linked_copy is the coupled flag read above, so the bands are shifted by one:
    // band index 0 reads entry 1.
    source.band_linked[k] = engine->band_linked_copy[k + 1];
    if (source.kind_b) {
      point_at_band_b(source.bands[k], engine->band_b(k));
    } else {
      point_at_band_a(source.bands[k], engine->band_a(k));
    }
  }
  source.hide_median = engine->settings && engine->settings->hide_median ? 1 : 0;
}

// Takes values, not pointers, so the meters see the gains as they were at this call. For a missing
// core the old gains stay in place and only present says that they no longer count.
void copy_core(CoreMeterSource& source, const DynamicsCore* core) {
  source.present = core ? 1 : 0;
  if (!core) return;
  for (int32_t ch = 0; ch < 2; ++ch) {
    source.gain[ch] = core->gain[ch];
    source.fast_gain[ch] = core->fast_gain[ch];
    source.applied[ch] = core->peak_gain[ch];
  }
}

void fill_level_meter_sources(ProcessingChain& chain, MeterSources& sources) {
  ProcessingChain::Dynamics& dynamics = chain.dynamics;
  ProcessingChain::Filters& filters = chain.filters;
  const Agc* agc = dynamics.agc.get();
  sources.agc_present = agc ? 1 : 0;
  if (agc) {
    // Level bands 1, 2 and 3; core 1 is band 1's detector pre-pass.
    copy_core(sources.agc_bands[0], agc->band_core[0].get());
    copy_core(sources.agc_bands[1], agc->band_core[2].get());
    copy_core(sources.agc_bands[2], agc->band_core[3].get());
    // The settings pointer may be null, in which case a ratio of 1 and the plain style stand in.
    sources.agc_ratio = agc->settings ? agc->settings->ratio : 1.0f;
    sources.agc_harmonic = agc->settings ? agc->settings->ratio_db_style : 0;
    for (int32_t ch = 0; ch < 2; ++ch) {
      sources.agc_applied[ch] = agc->core_peak_gain[ch];
      // The four extra gains are two bass values followed by two highs values, by channel: the
      // highs gain of channel 1 lands in entry 3.
      sources.agc_extra_gains[ch] = agc->bass_peak_gain_copy[ch];
      sources.agc_extra_gains[2 + ch] = agc->highs_peak_gain_copy[ch];
    }
  }
  copy_core(sources.bass_agc, dynamics.bass_agc ? dynamics.bass_agc->core.get() : nullptr);

  // The de-esser form the ES stage runs.
  sources.preemphasis_min_factor = nullptr;
  sources.de_esser_present = 0;
  // The pre-emphasis switch alone decides which form is looked at. When it is on and that de-esser
  // does not exist, the ordinary one is not used as a substitute, and present stays 0. The first
  // form hands out a pointer, the second copies two gains.
  if (filters.fm_preemphasis_on) {
    if (PreemphasisDeEsser* d = dynamics.preemphasis_de_esser.get()) {
      sources.de_esser_present = 1;
      sources.preemphasis_min_factor = &d->min_factor;
    }
  } else if (const DeEsser* d = dynamics.de_esser.get(); d && d->core) {
    sources.de_esser_present = 1;
    sources.de_esser_applied[0] = d->core->peak_gain[0];
    sources.de_esser_applied[1] = d->core->peak_gain[1];
  }

  sources.singleband_loudness = dynamics.singleband_rms_style;
  sources.singleband_present = 0;
  if (dynamics.singleband_rms_style) {
    const SinglebandLoudnessStage* stage = dynamics.sb1_loudness.get();
    copy_core(sources.singleband_core, stage ? stage->core.get() : nullptr);
    // Presence follows the core and not the stage, so a loudness stage without a core counts as
    // absent.
    sources.singleband_present = sources.singleband_core.present;
  } else if (const SinglebandCompressor* stage = dynamics.sb1_compressor.get()) {
    sources.singleband_present = 1;
    sources.singleband_gain = stage->gain[0];
    // The reference goes with the gain; without settings it is 1.
    sources.singleband_reference = stage->settings ? stage->settings->maximum_volume : 1.0f;
  }

  const Clip* clip = chain.clipper.clip.get();
  sources.clip_present = clip ? 1 : 0;
  if (clip) {
    sources.clip_energy_ratio[0] = clip->energy_ratio(0);
    sources.clip_energy_ratio[1] = clip->energy_ratio(1);
    for (int32_t c = 0; c < 2; ++c) {
      sources.clip_bass_target[c] = clip->bass_target(c);
      sources.clip_bass_target_raised[c] = clip->bass_target_raised(c);
    }
  }
}

void fill_stereo_meter_sources(ProcessingChain& chain, MeterSources& sources) {
  ProcessingChain::Dynamics& dynamics = chain.dynamics;
  ProcessingChain::Filters& filters = chain.filters;
  SpectralMultiband* za2 = dynamics.spectral_multiband.get();
  // The five stereo pointers all come from the same stereo_stats, so they are either all set or
  // all null.
  sources.stereo_mid_sum = za2 ? &za2->stereo_stats.band_level[0] : nullptr;
  sources.stereo_side_sum = za2 ? &za2->stereo_stats.side_level[0] : nullptr;
  sources.stereo_processed_side_sum = za2 ? &za2->stereo_stats.processed_side : nullptr;
  sources.stereo_samples = za2 ? &za2->stereo_stats.samples : nullptr;
  sources.stereo_restart = za2 ? &za2->stereo_stats.first_sample : nullptr;

  // In split mode the second processor does the image steps.
  const SpectralStereoProcessor* st = filters.st_after_band ? filters.st_processor_b.get() : filters.st_processor.get();
  // The values below are written only when the processor exists; otherwise those of an earlier
  // call remain behind a present flag of 0. The stereo delay stage further down works the same
  // way.
  sources.spectral_stereo_present = st ? 1 : 0;
  if (st) {
    sources.spectral_stereo[0] = st->separation_sum;
    sources.spectral_stereo[1] = st->level_sum;
    sources.spectral_stereo[2] = st->separation_gain;
    sources.spectral_stereo[3] = st->delay_state;
  }

  const FftStereoStage* sd = filters.sd_stage.get();
  sources.stereo_delay_present = sd ? 1 : 0;
  if (sd) {
    sources.stereo_delay_levels[0] = sd->states.follow_sum;
    sources.stereo_delay_levels[1] = sd->states.follow_diff;
    sources.stereo_delay_gain = sd->states.attenuation;
  }
}

void fill_repair_meter_sources(ProcessingChain& chain, MeterSources& sources) {
  ProcessingChain::Repair& repair = chain.repair;
  DeclipperWrapper* wrapper = repair.declipper_wrapper.get();
  // Status and restart flag are live pointers into the wrapper, while the hiss and hole filler
  // figures below are copies.
  sources.declip_status = wrapper ? wrapper->status : nullptr;
  sources.declip_restart = wrapper ? &wrapper->status_restart : nullptr;

  const FmHissRemover* hiss = repair.fm_hiss_remover.get();
  sources.hiss_present = hiss ? 1 : 0;
  if (hiss) {
    sources.hiss_input = hiss->measurement().input_sum;
    sources.hiss_removed = hiss->measurement().removed_sum;
  }

  const SpectralHoleFiller* filler = repair.dl_hole_filler.get();
  sources.hole_filler_present = filler ? 1 : 0;
  if (filler) {
    sources.hole_filler_top_bin[0] = filler->tracked_top_bin(0);
    sources.hole_filler_top_bin[1] = filler->tracked_top_bin(1);
  }
}

}  // namespace

void ProcessingChain::fill_meter_sources(MeterSources& sources) {
  if (SpectralMultiband* za2 = dynamics.spectral_multiband.get()) {
    // Entry 0 is unused: bands 1..10 are the 20 values from entry 1 on.
    static_assert(SpectralMultiband::kBands - 1 == MeterSources::kBandPeaks / 2);
    // The two-dimensional array is handed over as one flat run starting at band 1, two channels to
    // a band: channel 1 of band 3 is value 2 * (3 - 1) + 1 = 5. The reset flags use the same
    // index.
    sources.band_clip_peaks = &za2->clip_peak_meter[1][0];
    sources.band_clip_resets = &za2->meter_reset[1][0];
  } else {
    sources.band_clip_peaks = nullptr;
    sources.band_clip_resets = nullptr;
  }

  sources.gate_present = repair.noise_gate ? 1 : 0;
  if (const NoiseGate* gate = repair.noise_gate.get()) {
    static_assert(NoiseGate::kEntries - 1 == MeterSources::kGateGains / 2);
    for (int32_t i = 0; i < MeterSources::kGateGains; ++i) {
      // Unfolds the flat index into entry and channel, skipping entry 0: i = 5 reads entry 3,
      // channel 1.
      sources.gate_gains[i] = gate->removal_gain(1 + i / 2, i % 2);
    }
  }

  BassBoost* boost = dynamics.bass_boost.get();
  sources.boost_level_in = boost ? boost->input_recent : nullptr;
  sources.boost_level_out = boost ? boost->output_recent : nullptr;
  sources.boost_restart = boost ? &boost->meter_restart : nullptr;

  TrueBass* true_bass = filters.true_bass.get();
  for (int32_t k = 0; k < 2; ++k) {
    sources.bass_level[k] = true_bass ? true_bass->processors[k].bass_level : nullptr;
    sources.added_level[k] = true_bass ? true_bass->processors[k].added_level : nullptr;
  }

  // The slots are fixed by position, with the two band types alternating. A missing stage still
  // has its slot cleared, so the others do not move up.
  point_at_band_a(sources.band_stages[0], dynamics.agc_comp_a.get());
  point_at_band_b(sources.band_stages[1], dynamics.agc_comp_b.get());
  point_at_band_a(sources.band_stages[2], dynamics.sb2_processor.get());
  point_at_band_b(sources.band_stages[3], dynamics.post_band_b.get());
  point_at_engine(sources.multiband[0], dynamics.mb3_engine.get(), false);
  // The second engine is always read as the kind_b type, whatever its band mode says; the first
  // one and the natural dynamics engine go by their mode.
  point_at_engine(sources.multiband[1], dynamics.mb3b_engine.get(), true);

  // Only the first output limiter is metered.
  OutputPeakLimiter* limiter = clipper.output_limiter[0].get();
  sources.limiter_peak = limiter ? &limiter->peak_meter : nullptr;
  sources.limiter_min_gain = limiter ? &limiter->min_gain_meter : nullptr;

  fill_level_meter_sources(*this, sources);
  fill_stereo_meter_sources(*this, sources);
  fill_repair_meter_sources(*this, sources);
  point_at_engine(sources.natural_dynamics, dynamics.nd_engine.get(), false);
}

}  // namespace kalvora
