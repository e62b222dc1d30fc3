/*
 * Samples the processor's meters at a fixed spacing and stores the readings in rings for later
 * display. The update method counts samples until a reading is due, then calls the read methods,
 * which fetch values through the source pointers, scale them and append them to their rings. Many
 * of them then clear the source or raise its restart flag, so a source must not be read twice for
 * one reading. A stage that is absent appends nothing, so its rings stand still and ring positions
 * can differ. The header fields such as rate and oversampling must be set before update runs.
 */
#include "dsp/output/meter_history.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#include "dsp/dynamics/band_median_cache.h"
#include "dsp/output/audio_tap_set.h"
#include "platform/fft.h"

namespace kalvora {

void HistoryRing::reset() {
  std::fill(std::begin(a), std::end(a), 0.0f);
  std::fill(std::begin(b), std::end(b), 0.0f);
  std::fill(std::begin(c), std::end(c), 0.0f);
  reset_header();
}

// An aux of -1 means that there is no median to show. The arrays keep their contents, so this
// alone does not empty a ring that has been used.
void HistoryRing::reset_header() {
  index = 0;
  interval = 0.0f;
  aux = -1.0f;
  kind_b = 0;
}

// Index names the entry to be written next, which is the oldest one once the ring is full; the
// newest lies just before it. The interval is one value for the whole ring, so a changed rate also
// applies to entries already stored.
void HistoryRing::append(float first, float second, float third, float seconds) {
  a[index] = first;
  b[index] = second;
  c[index] = third;
  interval = seconds;
  index = index + 1 >= kEntries ? 0 : index + 1;
}

// The rings come on zeroed pages, their arrays reset as they are.
static_assert(std::is_trivially_default_constructible_v<HistoryRing>);
MeterHistory::MeterHistory()
    : rings_(static_cast<HistoryRing*>(alloc_zeroed_aligned_64(sizeof(HistoryRing) * kRings))) {
  // The allocator reports failure with a null pointer, which is turned into the exception a failed
  // new would give.
  if (!rings_) throw std::bad_alloc();
  // Zeroed memory is already right for the arrays, but aux has to start at -1.
  for (int32_t i = 0; i < kRings; ++i) rings_[i].reset_header();
}

// The memory did not come from new[], so the default deleter must not be used on it.
void MeterHistory::RingsDeleter::operator()(HistoryRing* rings) const { free_aligned_64(rings); }

// A NaN peak leaves the stored one as it is, because std::max returns its first argument when the
// comparison fails.
void MeterHistory::raise_input_peaks(float channel0, float channel1) {
  input_peak[0] = std::max(input_peak[0], channel0);
  input_peak[1] = std::max(input_peak[1], channel1);
}

void MeterHistory::raise_output_peaks(float channel0, float channel1) {
  output_peak[0] = std::max(output_peak[0], channel0);
  output_peak[1] = std::max(output_peak[1], channel1);
}

// For z = 0.25 and b = 0.5, mode 1 gives 0.25 + 0.5 * 0.75 = 0.625 and mode 2 gives 1 / (0.25 +
// 1.5) = 0.571. At b = 0 with z below 1, mode 1 stops at z while mode 2 falls to 0.
float MeterHistory::blend_gain(int32_t mode, float z, float x) {
  const float b = std::clamp(x, 0.0f, 1.0f);
  if (mode == 1) return z + b * (1.0f - z);
  if (mode == 2) return 1.0f / (z + (1.0f - z) / b);
  return b;
}

float MeterHistory::band_gain_median(const BandMeterSource& band, int32_t channel) {
  BandMedianCache& cache = *band.median;
  // Channels count their calls separately. Until the ninth call the cached value is returned, even
  // if the histogram has changed since.
  if (++cache.calls[channel] < 9) return cache.median[channel];
  cache.calls[channel] = 0;
  const uint64_t half = *band.histogram_total[channel] / 2;
  int32_t bins = 0;
  if (half > 0) {
    uint64_t sum = 0;
    while (bins < BandMeterSource::kHistogramBins && sum < half) sum += band.histogram[channel][bins++];
  }
  // The result is the upper edge of the bin where the sum reaches half the total. If bin 63 holds
  // everything, 64 bins are walked and the median is 0.5. A total below 2 gives 0.
  cache.median[channel] = static_cast<float>(bins) / 128.0f;
  return cache.median[channel];
}

void MeterHistory::update(int32_t count, const MeterSources& sources, float engine_factor) {
  // The count is brought down to the processing rate: 4096 output samples at oversampling 4 add
  // 1024, so a reading falls due on every second such call.
  const float step = static_cast<float>(count) / (oversampling > 0.0f ? oversampling : 1.0f);
  const float total = static_cast<float>(sample_accumulator) + step;
  // Converting a NaN or a float too large for int32_t is undefined, so such a sum restarts the
  // count at 0.
  sample_accumulator = total >= 0.0f && total < 1e9f ? static_cast<int32_t>(total) : 0;
  if (sample_accumulator < 2048) return;
  sample_accumulator = 0;
  const float seconds = rate > 0.0f ? 2048.0f / std::max(rate, 1.0f) : -1.0f;

  read_stage_meters(sources, seconds);
  if (sources.taps) read_taps(*sources.taps, engine_factor, seconds);
  // The third series falls exponentially as the fill rises: a fill of 0 gives 10^-0.1 / 0.794 = 1,
  // a fill of 1 gives 0.1 / 0.794 = 0.126.
  rings_[kPowerRing].append(0.25f * power, -1.0f,
                            std::pow(10.0f, (1.0f - power_fill) * 0.9f - 1.0f) / 0.7943282f, seconds);
  rings_[kCpuLoadRings].append(cpu_load.block_mean, cpu_load.block_median, -1.0f, seconds);
  rings_[kCpuLoadRings + 1].append(cpu_load.chain_mean, cpu_load.chain_median, -1.0f, seconds);
  rings_[kCpuLoadRings + 2].append(cpu_load.history_mean, cpu_load.history_median, -1.0f, seconds);
  // Tells a reader that new entries exist. Nothing in this class clears it again.
  updated = 1;
}

void MeterHistory::read_stage_meters(const MeterSources& sources, float seconds) {
  if (sources.band_clip_peaks && sources.band_clip_resets) {
    // The flag makes the stage clear its held peak at its next sample, so
    // each reading covers the stretch since the one before.
    for (int32_t i = 0; i < MeterSources::kBandPeaks; ++i) {
      rings_[kBandPeakRings + i].append(std::max(sources.band_clip_peaks[i], 0.0f), -1.0f, -1.0f, seconds);
      sources.band_clip_resets[i] = 1;
    }
  }
  if (sources.gate_present) {
    for (int32_t i = 0; i < MeterSources::kGateGains; ++i) {
      // A gate that has not run yet holds a large start value; the reading
      // is a removal share.
      const float gain = std::clamp(sources.gate_gains[i], 0.0f, 1.0f);
      // Clamping passes NaN through, and only NaN differs from itself, so such a gain is stored as
      // no removal. A gain of 0.7 is stored as 0.3.
      rings_[kGateRings + i].append(gain == gain ? 1.0f - gain : 0.0f, -1.0f, -1.0f, seconds);
    }
  }
  if (sources.boost_level_in && sources.boost_level_out && sources.boost_restart) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      rings_[kBassBoostRings + ch].append(sources.boost_level_in[ch], sources.boost_level_out[ch], -1.0f, seconds);
    }
    *sources.boost_restart = 1;
  }
  for (int32_t k = 0; k < 2; ++k) {
    float* bass = sources.bass_level[k];
    float* added = sources.added_level[k];
    if (!bass || !added) continue;
    for (int32_t ch = 0; ch < 2; ++ch) {
      // Without both levels there is no share to show: the ring skips the reading.
      if (bass[ch] > 0.0f && added[ch] > 0.0f) {
        // A bass level of 3 and an added level of 1 give a share of 0.25. The levels are cleared
        // below even if the reading was skipped, so an incomplete pair does not leak into the next
        // stretch.
        rings_[kTrueBassRings + 2 * k + ch].append(added[ch] / (bass[ch] + added[ch]), -1.0f, -1.0f, seconds);
      }
      bass[ch] = 0.0f;
      added[ch] = 0.0f;
    }
  }
  for (int32_t i = 0; i < MeterSources::kBandStages; ++i) {
    // The four stages lie in two separate ring ranges: stages 0 and 1 start at rings 43 and 45,
    // stages 2 and 3 at 76 and 78.
    const int32_t first = i < 2 ? kAgcCompressorRings + 2 * i : kLateCompressorRings + 2 * (i - 2);
    read_band_stage(sources.band_stages[i], first, seconds);
  }
  for (int32_t e = 0; e < 2; ++e) {
    read_multiband(sources.multiband[e], kMultibandRings + 2 * MultibandMeterSource::kBands * e, seconds);
  }
  if (sources.limiter_peak && sources.limiter_min_gain) {
    // The factor is 1 / 32767, so a full-scale peak reads 1.0. Peak and gain are then set to 0 and
    // 1, the neutral starts for a running maximum and a running minimum.
    rings_[kOutputLimiterRing].append(*sources.limiter_peak * 3.0518509e-05f, -1.0f, 1.0f - *sources.limiter_min_gain,
                                      seconds);
    *sources.limiter_peak = 0.0f;
    *sources.limiter_min_gain = 1.0f;
  }
  read_level_stages(sources, seconds);
  read_stereo_stages(sources, seconds);
  read_repair_stages(sources, seconds);
  read_natural_dynamics(sources.natural_dynamics, seconds);
}

void MeterHistory::read_level_stages(const MeterSources& sources, float seconds) {
  if (sources.agc_present) {
    // The bands' gains shown as the cores apply them: the same blend with
    // the ratio as the cores use, on gains held a hundred times smaller.
    const float z = 1.0f / std::max(sources.agc_ratio, 1.0f);
    // Ratios above about 998 count as unlimited and show the plain gain. Otherwise the harmonic
    // setting chooses between the two blends.
    const int32_t mode = z < 0.0010015023f ? 0 : sources.agc_harmonic ? 2 : 1;
    for (int32_t band = 0; band < 3; ++band) {
      const CoreMeterSource& core = sources.agc_bands[band];
      if (!core.present) continue;
      for (int32_t ch = 0; ch < 2; ++ch) {
        // Only the first band's reduction is limited to 0..1; the other bands may go negative when
        // the applied gain exceeds 1.
        const float reduction = 1.0f - core.applied[ch];
        rings_[kAgcBandRings + 2 * band + ch].append(blend_gain(mode, z, 100.0f * core.gain[ch]),
                                                     blend_gain(mode, z, 100.0f * core.fast_gain[ch]),
                                                     band == 0 ? std::clamp(reduction, 0.0f, 1.0f) : reduction,
                                                     seconds);
      }
    }
    // The channel that is cut least sets this reading: applied gains of 0.8 and 0.5 give 0.2. The
    // de-esser below takes the smaller gain instead and would show 0.5.
    rings_[kAgcOverallRing].append(1.0f - std::max(sources.agc_applied[0], sources.agc_applied[1]), -1.0f, -1.0f,
                                   seconds);
    // Extra bass and highs above unity; a half that is off reports 0 there,
    // which shows as no extra gain.
    for (int32_t i = 0; i < 4; ++i) {
      rings_[kAgcExtraGainRings + i].append(std::max(sources.agc_extra_gains[i] - 1.0f, 0.0f), 0.0f, -1.0f,
                                            seconds);
    }
  }
  if (sources.bass_agc.present) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      rings_[kBassAgcRings + ch].append(sources.bass_agc.gain[ch], -1.0f, 1.0f - sources.bass_agc.applied[ch],
                                        seconds);
    }
  }
  if (sources.de_esser_present) {
    // The detector maxima have no source: the first series stays 0.
    float reduction = 1.0f - std::min(sources.de_esser_applied[0], sources.de_esser_applied[1]);
    // When the pre-emphasis factor is available it replaces the reduction computed above. It is a
    // held minimum, so it goes back to 1 once read.
    if (sources.preemphasis_min_factor) {
      reduction = 1.0f - *sources.preemphasis_min_factor;
      *sources.preemphasis_min_factor = 1.0f;
    }
    rings_[kDeEsserRing].append(0.0f, -1.0f, reduction, seconds);
  }
  if (sources.singleband_present) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      HistoryRing& ring = rings_[kSinglebandRings + ch];
      // With loudness control each channel has its own gain in the core. In the other case the
      // small constant added to the reference keeps the division finite when the reference is 0.
      if (sources.singleband_loudness) {
        const CoreMeterSource& core = sources.singleband_core;
        ring.append(100.0f * core.gain[ch], -1.0f, 1.0f - core.applied[ch], seconds);
      } else {
        // The stereo gain is linked: both rings show the one gain.
        ring.append(sources.singleband_gain / (sources.singleband_reference + 0.00001f), -1.0f, -1.0f, seconds);
      }
    }
  }
  if (sources.clip_present) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      rings_[kClipRings + ch].append(sources.clip_energy_ratio[ch], -1.0f, -1.0f, seconds);
      rings_[kClipBassRings + ch].append(sources.clip_bass_target[ch], sources.clip_bass_target_raised[ch], -1.0f,
                                         seconds);
    }
  }
}

void MeterHistory::read_stereo_stages(const MeterSources& sources, float seconds) {
  if (sources.stereo_mid_sum && sources.stereo_side_sum && sources.stereo_processed_side_sum &&
      sources.stereo_samples && sources.stereo_restart) {
    // Side against mid before and after the band stereo step, held until
    // the statistics cover enough samples, which then start again.
    if (*sources.stereo_samples >= kStereoRatioSamples) {
      // The same small constant in both sums avoids a division by zero and makes complete silence
      // read as a ratio of 1.
      const double r = 1.0 / (*sources.stereo_mid_sum + 0.000001);
      held_ratio[0] = static_cast<float>((*sources.stereo_side_sum + 0.000001) * r);
      held_ratio[1] = static_cast<float>((*sources.stereo_processed_side_sum + 0.000001) * r);
      *sources.stereo_restart = 1;
    }
    // The held pair is appended on each reading, fresh or not, so the curve stays flat while
    // statistics gather. Both values are 0 until the first ratio exists.
    rings_[kStereoRatioRing].append(held_ratio[0], held_ratio[1], -1.0f, seconds);
    rings_[kHeldRatioRings].append(held_ratio[0], -1.0f, -1.0f, seconds);
    rings_[kHeldRatioRings + 1].append(held_ratio[1], -1.0f, -1.0f, seconds);
  }
  if (sources.spectral_stereo_present) {
    const float* r = sources.spectral_stereo;
    // The four readings are stored twice: as pairs in two rings here, and one to a ring below.
    rings_[kSpectralStereoRings].append(r[0], r[1], -1.0f, seconds);
    rings_[kSpectralStereoRings + 1].append(r[2], r[3], -1.0f, seconds);
    for (int32_t i = 0; i < 4; ++i) rings_[kSpectralStereoReadingRings + i].append(r[i], -1.0f, -1.0f, seconds);
  }
  if (sources.stereo_delay_present) {
    rings_[kStereoDelayRings].append(sources.stereo_delay_levels[0], -1.0f, -1.0f, seconds);
    rings_[kStereoDelayRings + 1].append(sources.stereo_delay_levels[1], -1.0f, 1.0f - sources.stereo_delay_gain,
                                         seconds);
  }
}

void MeterHistory::read_repair_stages(const MeterSources& sources, float seconds) {
  if (sources.declip_status && sources.declip_restart) {
    for (int32_t ch = 0; ch < 2; ++ch) {
      // The status array holds two values for channels 0 and 1, then two more for the same
      // channels. The factor is 1 / 65536.
      rings_[kDeclipperRings + ch].append(sources.declip_status[ch] * 1.5258789e-05f,
                                          sources.declip_status[2 + ch] * 1.5258789e-05f, -1.0f, seconds);
    }
    *sources.declip_restart = 1;
  }
  if (sources.hiss_present) {
    // The share of the input the remover kept, against a slowly decaying
    // maximum of the input so that quiet frames do not swing the reading.
    const float level = sources.hiss_input;
    // With a maximum of 1000, an input of 100 and 50 removed, the maximum decays to 950 and the
    // reading is 1 - 50 / 950 = 0.947, where the raw share would be 0.5.
    const float held = std::max(0.95f * hiss_maximum, level);
    hiss_maximum = held >= 0.000001f ? held : 0.000001f;
    rings_[kHissRing].append(level > 0.0f ? 1.0f - sources.hiss_removed / hiss_maximum : 1.0f, -1.0f, -1.0f,
                             seconds);
  }
  if (sources.hole_filler_present) {
    // Bins of the filler's 1024-point sub-frames, shown in Hz.
    const float hz_per_bin = std::max(rate, 0.0f) / 1024.0f;
    for (int32_t ch = 0; ch < 2; ++ch) {
      rings_[kHoleFillerRings + ch].append(sources.hole_filler_top_bin[ch] * hz_per_bin, -1.0f, -1.0f, seconds);
    }
  }
}

void MeterHistory::read_natural_dynamics(const MultibandMeterSource& engine, float seconds) {
  if (!engine.present) return;
  constexpr int32_t kBands = MultibandMeterSource::kBands;
  for (int32_t k = 0; k < kBands; ++k) {
    const BandMeterSource& band = engine.bands[k];
    if (!band.level1[0] || !band.level1[1] || !band.band_gain[0] || !band.band_gain[1]) continue;
    for (int32_t ch = 0; ch < 2; ++ch) {
      const float estimate = *band.band_gain[ch];
      // Level2 goes into the first series here, while the other band readers put level1 there.
      // Levels fill the first two groups of kBands rings, one per channel, and the plain gains the
      // next two. Nothing is set back in the source.
      rings_[kNaturalDynamicsRings + kBands * ch + k].append(*band.level2[ch], *band.level1[ch], 1.0f - estimate,
                                                             seconds);
      rings_[kNaturalDynamicsRings + kBands * (2 + ch) + k].append(estimate, -1.0f, -1.0f, seconds);
    }
  }
}

void MeterHistory::read_band_stage(const BandMeterSource& band, int32_t first_ring, float seconds) {
  // A missing held gain marks the stage as absent. For a present one, the gain returns to 1 after
  // reading, so the next minimum covers only the new stretch.
  if (!band.held_gain[0] || !band.held_gain[1]) return;
  for (int32_t ch = 0; ch < 2; ++ch) {
    HistoryRing& ring = rings_[first_ring + ch];
    ring.append(*band.level1[ch], *band.level2[ch], 1.0f - *band.held_gain[ch], seconds);
    ring.kind_b = band.kind_b;
    *band.held_gain[ch] = 1.0f;
  }
}

void MeterHistory::read_multiband(const MultibandMeterSource& engine, int32_t first_ring, float seconds) {
  if (!engine.present) return;
  const bool linked_view = engine.coupled != 0;
  for (int32_t k = 0; k < MultibandMeterSource::kBands; ++k) {
    const BandMeterSource& band = engine.bands[k];
    if (!band.held_gain[0] || !band.held_gain[1]) continue;
    for (int32_t ch = 0; ch < 2; ++ch) {
      // A coupled or linked kind-A band is shown at its linked gain: both
      // levels scaled by linked / own.
      float f = 1.0f;
      if (!engine.kind_b && band.level3[ch] && (linked_view || engine.band_linked[k])) {
        const float own = *band.level1[ch];
        // An own gain of 0.8 with a linked gain of 0.6 gives f = 0.75, which turns level1 into 0.6
        // and a level2 of 0.4 into 0.3. An own gain of 0 leaves both unscaled.
        f = own != 0.0f ? *band.level3[ch] / own : 1.0f;
      }
      HistoryRing& ring = rings_[first_ring + MultibandMeterSource::kBands * ch + k];
      ring.append(f * *band.level1[ch], f * *band.level2[ch], 1.0f - *band.held_gain[ch], seconds);
      ring.kind_b = engine.kind_b;
      // The median is fetched only when it is shown, so its call counter rests while it is hidden.
      ring.aux = engine.hide_median || !band.median ? -1.0f : band_gain_median(band, ch);
      *band.held_gain[ch] = 1.0f;
    }
  }
}

void MeterHistory::read_taps(const AudioTapSet& taps, float engine_factor, float seconds) {
  auto peak = [&](int32_t tap, bool clamp) { return taps.tap(tap).recent_peak(rate, clamp ? 0 : 1); };
  const float p[4] = {peak(0, true), peak(1, true), peak(2, true), peak(3, true)};
  const float p8 = peak(8, true), p9 = peak(9, true), p10 = peak(10, true), p11 = peak(11, true);
  const float p14 = peak(14, true);
  const float p12 = peak(12, false), p13 = peak(13, false);
  // These maxima only rise here; lowering them is left to whoever reads them.
  tap_maxima[0] = std::max(tap_maxima[0], p[0]);
  tap_maxima[1] = std::max(tap_maxima[1], p[1]);
  tap_maxima[2] = std::max(tap_maxima[2], p8);
  tap_maxima[3] = std::max(tap_maxima[3], p9);
  rings_[kInputTapRings].append(p[0] / 32768.0f, p[2] / 32768.0f, -1.0f, seconds);
  rings_[kInputTapRings + 1].append(p[1] / 32768.0f, p[3] / 32768.0f, -1.0f, seconds);
  // With a transmitter on, the output readings are scaled to the headroom
  // of the main output and capped at full scale.
  const bool transmitter = (fm_enabled || am_only) && p14 * engine_factor < 32768.0f;
  // Including 32767 in the maximum keeps h at 1 or below, so quiet output is not raised. A p8 of
  // 40000 gives h = 0.819 and brings that peak back to 32767. The same h scales p10 and p11, which
  // may still exceed full scale and then meet the cap.
  const float h = transmitter ? 32767.0f / std::max({32767.0f, p8, p9}) : 1.0f;
  const float cap = transmitter ? 1.0f : 16.0f;
  rings_[kOutputTapRings].append(std::min(p10 * h / 32768.0f, cap), std::min(p8 * h / 32768.0f, cap), -1.0f,
                                 seconds);
  rings_[kOutputTapRings + 1].append(std::min(p11 * h / 32768.0f, cap), std::min(p9 * h / 32768.0f, cap), -1.0f,
                                     seconds);
  // The factor is 1 / 51200, so 32768 reads 0.64. This reading has no cap.
  rings_[kMainTapRing].append(p8 * h * 1.953125e-05f, -1.0f, -1.0f, seconds);
  // Taps 12 and 13 follow the engine's output scale instead of the headroom factor.
  rings_[kSideTapRings].append(p12 * 1.953125e-05f * output_scale, -1.0f, -1.0f, seconds);
  rings_[kSideTapRings + 1].append(p13 * 1.953125e-05f * output_scale, -1.0f, -1.0f, seconds);
}

}  // namespace kalvora
