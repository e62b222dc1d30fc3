#include "chain/processing_chain.h"
#include "dsp/agc/bass_boost.h"
#include "dsp/fft/spectral_multiband.h"
#include "dsp/fft/true_bass.h"
#include "dsp/output/meter_sources.h"
#include "dsp/output/output_peak_limiter.h"
#include "dsp/repair/noise_gate.h"

namespace kalvora {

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

  OutputPeakLimiter* limiter = clipper.output_limiter[0].get();
  sources.limiter_peak = limiter ? &limiter->peak_meter : nullptr;
  sources.limiter_min_gain = limiter ? &limiter->min_gain_meter : nullptr;
}

}  // namespace kalvora
