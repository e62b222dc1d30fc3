#pragma once
// The side-channel (SCA) subcarriers: up to two frequency-modulated carriers
// above the stereo multiplex, each carrying one input channel, summed into
// one buffer at the composite rate. Each input sample is held for four
// composite samples. A band filter per channel keeps each subcarrier within
// its frequency plus and minus the audio bandwidth (and a guard), so that
// the FM sidebands do not spill onto the other channel or the RDS.

#include <cmath>
#include <cstdint>

#include "settings/filter_group_settings.h"

namespace kalvora {

struct ScaChannel {
  uint8_t enabled = 0;
  float volume = 10.0f;         // percent of 16-bit full scale
  float frequency = 67000.0f;   // Hz
};

class ScaGenerator {
 public:
  static constexpr float kVolumeScale = 327.68f;
  static constexpr double kTwoPi = 6.283185307179586;
  // Room on each side of the deviation for the carrier's own sidebands.
  static constexpr float kBandGuard = 250.0f;

  // A channel's band filter edges: the carrier frequency plus and minus the
  // audio bandwidth and the guard, a sharp upper edge and the lower edge on.
  static void configure_band(OutputFilterSettings& band, float frequency, float lowpass_hz) {
    band.lowpass_frequency = frequency + kBandGuard + lowpass_hz;
    band.hard_cut = 1;
    band.highpass_frequency = frequency - kBandGuard - lowpass_hz;
    band.linear_phase_highpass = 1;
  }

  // Fills out[0 .. count-1]. Channel k takes its audio from `planes[k]` at
  // read_start + i / 4, times gain[that position] when a gain table is
  // given, through audio_filters[k] (anything with float process_sample(float)).
  // "Lowpass frequency" is the audio bandwidth and the peak deviation: a
  // full-scale sample (32768) moves the carrier by exactly that much.
  // Each carrier then passes band_filters[k] (anything with float
  // push_sample(float) over an interleaved pair stream); null leaves it as is.
  template <class AudioFilter, class BandFilter>
  void generate(float* out, int32_t count, const float* const planes[2], int32_t plane_length, const float* gain,
                int32_t read_start, const ScaChannel channels[2], float lowpass_hz, float rate,
                AudioFilter* const audio_filters[2], BandFilter* const band_filters[2]) {
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
    if (!channels[0].enabled && !channels[1].enabled) return;
    // Settings reach here unchecked: a rate or level that is no number
    // produces silence rather than a carrier that never recovers.
    if (!(rate > 0.0f) || !std::isfinite(rate) || !std::isfinite(lowpass_hz)) return;
    const double period = 1.0 / static_cast<double>(rate);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t p = read_start + i / 4;
      const bool inside = p >= 0 && p < plane_length;
      const float c = inside && gain ? gain[p] : 1.0f;
      for (int k = 0; k < 2; ++k) {
        const ScaChannel& channel = channels[k];
        if (!channel.enabled || !std::isfinite(channel.volume) || !std::isfinite(channel.frequency)) continue;
        const float a = inside && planes[k] ? c * planes[k][p] : 0.0f;
        const float y = audio_filters[k] ? audio_filters[k]->process_sample(a) : a;
        const float s = static_cast<float>(std::sin(static_cast<double>(phase[k])) * kVolumeScale * channel.volume);
        phase[k] = static_cast<float>(static_cast<double>(phase[k]) +
                                      kTwoPi * period * (channel.frequency + y * lowpass_hz * (1.0f / 32768.0f)));
        if (phase[k] > static_cast<float>(kTwoPi)) phase[k] -= static_cast<float>(kTwoPi);
        // A carrier above the rate or far below zero would run away.
        if (!(phase[k] >= -static_cast<float>(kTwoPi) && phase[k] <= 2.0f * static_cast<float>(kTwoPi)))
          phase[k] = std::fmod(phase[k], static_cast<float>(kTwoPi));
        if (!std::isfinite(phase[k])) phase[k] = 0.0f;
        // The band filter works on pairs; the second member is a constant
        // whose result is not used.
        float banded = s;
        if (band_filters[k]) {
          banded = band_filters[k]->push_sample(s);
          band_filters[k]->push_sample(1.0f);
        }
        out[i] += banded;
      }
    }
  }

  float phase[2] = {0.0f, 0.0f};  // radians
};

}  // namespace kalvora
