#include "chain/processing_chain.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/dynamics/band_dynamics_a.h"
#include "dsp/dynamics/band_dynamics_b.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/meter_sources.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/repair/noise_gate.h"
#include "settings/multiband_settings.h"

namespace kalvora {
namespace {

static_assert(kGainHistogramBins == BandMeterSource::kHistogramBins);
static_assert(kBandBHistogramBins == BandMeterSource::kHistogramBins);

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
  }
  source.median = &band->median_cache;
}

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
  source.kind_b = 1;
}

void point_at_engine(MultibandMeterSource& source, MultibandEngine* engine, bool always_kind_b) {
  source.present = engine ? 1 : 0;
  if (!engine) return;
  source.kind_b = always_kind_b || engine->band_mode() != 1 ? 1 : 0;
  source.coupled = engine->band_linked_copy[0];
  static_assert(MultibandMeterSource::kBands <= kMaxBands);
  for (int32_t k = 0; k < MultibandMeterSource::kBands; ++k) {
    source.band_linked[k] = engine->band_linked_copy[k + 1];
    if (source.kind_b) {
      point_at_band_b(source.bands[k], engine->band_b(k));
    } else {
      point_at_band_a(source.bands[k], engine->band_a(k));
    }
  }
  source.hide_median = engine->settings && engine->settings->hide_median ? 1 : 0;
}

}  // namespace

void ProcessingChain::fill_meter_sources(MeterSources& sources) {
  if (SpectralMultiband* za2 = dynamics.spectral_multiband.get()) {
    // Entry 0 is unused: bands 1..10 are the 20 values from entry 1 on.
    static_assert(SpectralMultiband::kBands - 1 == MeterSources::kBandPeaks / 2);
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

  point_at_band_a(sources.band_stages[0], dynamics.agc_comp_a.get());
  point_at_band_b(sources.band_stages[1], dynamics.agc_comp_b.get());
  point_at_band_a(sources.band_stages[2], dynamics.sb2_processor.get());
  point_at_band_b(sources.band_stages[3], dynamics.post_band_b.get());
  point_at_engine(sources.multiband[0], dynamics.mb3_engine.get(), false);
  point_at_engine(sources.multiband[1], dynamics.mb3b_engine.get(), true);

  OutputPeakLimiter* limiter = clipper.output_limiter[0].get();
  sources.limiter_peak = limiter ? &limiter->peak_meter : nullptr;
  sources.limiter_min_gain = limiter ? &limiter->min_gain_meter : nullptr;
}

}  // namespace kalvora
