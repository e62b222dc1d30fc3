/*
 * Renders the live settings as a fixed-order text report framed by two rules of 76 dashes. Each
 * module adds its own piece to one string, printing its main values when it is switched on and
 * usually a plain OFF otherwise. Some lines draw on both settings objects, because a switch and
 * the values it governs can sit in different structures. Formatting reads the settings and changes
 * nothing; the finished text is then written to standard error in one call.
 */
#include "frontend/settings_summary.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/audio_engine.h"
#include "params/number_text.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"

namespace kalvora {

namespace {

// Counted from band 1: both multiband loops run from 1 to 10 and leave element 0 of the arrays out
// of the report.
constexpr int kSummaryMultibandBands = 10;
// Counted from 0, unlike the multiband bands, so elements 0 to 6 are shown.
constexpr int kNoiseGateSummaryBands = 7;
// Sample level of 0 dB RMS on the AGC's scale.
constexpr double kAgcReferenceLevel = 43550.0;

// The attribute makes the compiler check the arguments against the format string, which is
// parameter 2, with the values from parameter 3 on. It needs this separate declaration, since GCC
// does not take it after the declarator of a definition.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append(std::string& out, const char* format, ...) {
  // One call adds at most 255 characters; vsnprintf cuts anything longer and still ends it with a
  // NUL. Long lines are therefore built from several calls, one per band.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

// 0 dB RMS at 43,550 on the AGC's scale, 6 dB per doubling.
double agc_target_db(float target) {
  // 1.4427 is 1 / ln 2 and turns the natural logarithm into a base 2 one. After the subtraction a
  // target of 87,100 gives 0.00 and one of 43,550 gives -6.00. The target must be above 0 for a
  // finite result.
  return 6.0 * (1.4426950408889634 * std::log(static_cast<double>(target) / kAgcReferenceLevel) - 1.0);
}

}  // namespace

std::string format_settings_summary(const SettingsBlock& settings, const EngineLevelSettings& engine_settings) {
  const std::string rule(76, '-');
  std::string out = rule + "\n";

  append(out, "DECLIPPER:      %s\n", on_off(settings.declipper.enabled != 0));
  append(out, "PRE AMP:       x%.2f\n", static_cast<double>(engine_settings.pre_amplifier));

  out += "NOISE GATE:     ";
  // Only the first gate's switch decides between ON and OFF; the thresholds come from the shared
  // levels.
  if (settings.noise_gates[0].enabled != 0) {
    out += "ON  remove below:";
    const NoiseGateLevels& levels = settings.noise_gate_levels;
    for (int band = 0; band < kNoiseGateSummaryBands; ++band) {
      // The threshold is the common level times the band's own factor, printed as a percentage
      // without further scaling: a level of 2.0 and a factor of 0.5 show as 1.0%.
      append(out, " %4.1f%%", static_cast<double>(levels.noise_level * levels.relative_level[band]));
    }
    out += "\n";
  } else {
    out += "OFF\n";
  }

  // The switches of this line come from the first spectral stereo entry, but the boost's strength
  // and maximum are kept with the multiband settings and its reverb protection directly in the
  // settings block.
  const SpectralStereoSettings& stereo = settings.spectral_stereo[0];
  const MultibandCompressorSettings& multiband = settings.multiband_compressor;
  out += "STEREO:         ";
  // The switch alone is not enough: with a limit or speed of 0 the line reads No_AZIMUTH.
  const bool azimuth = stereo.azimuth_enabled != 0 && stereo.azimuth_limit > 0.0f && stereo.azimuth_speed > 0.0f;
  out += azimuth ? "AZIMUTH, " : "No_AZIMUTH, ";
  if (stereo.boost_enabled != 0) {
    append(out, "BOOST x%.2f <x%.2f %s, ", static_cast<double>(multiband.stereo_boost_strength),
           static_cast<double>(multiband.stereo_boost_max_amplification),
           settings.stereo_boost_reverb_protection != 0 ? "ReverbProtect" : "NoReverbProtect");
  } else {
    out += "No_BOOST, ";
  }
  out += stereo.image_enabled != 0 ? "ST.IMAGE\n" : "No_STIMAGE\n";

  const PreCompressorSettings& agc = settings.pre_compressor;
  out += "AGC:            ";
  if (agc.enabled != 0) {
    // remove_peaks_above is a fraction. Adding 0.5 before the truncation rounds it to the nearest
    // percent: 0.956 gives 96.1 and prints as 96%.
    append(out, "ON  target: %d (%.2f dB RMS), clip: %d%% (%d bands)\n", truncate_to_int32(agc.maximum_volume),
           agc_target_db(agc.maximum_volume), truncate_to_int32(100.0f * agc.remove_peaks_above + 0.5f),
           static_cast<int>(agc.number_of_agc_bands));
  } else {
    out += "OFF\n";
  }

  out += "PRE-EMPHASIS:   ";
  // The FM transmitter's pre-emphasis takes precedence: the lossy compression protection is
  // reported only when it is off, even if both are switched on.
  if (settings.fm_transmitter.pre_emphasize != 0) {
    append(out, "ON  %s\n", settings.fm_pre_emphasis.mode != 0 ? "75us (FM US)" : "50us (FM Europe)");
  } else if (engine_settings.lossy_optimization != 0) {
    append(out, "ON  %dus (lossy compression protection)\n",
           truncate_to_int32(engine_settings.spike_protection_time));
  } else {
    out += "OFF\n";
  }

  out += "MULTIBAND:      ";
  if (multiband.enabled != 0) {
    out += "ON  limit:";
    for (int band = 1; band <= kSummaryMultibandBands; ++band) {
      append(out, "%5d", truncate_to_int32(multiband.maximum_volume[band]));
    }
    out += "\n";
    // The equalizer row appears only when the equalizer works after the compression; one that is
    // on but placed elsewhere leaves no trace in the summary.
    if (multiband.equalizer_enabled != 0 && multiband.equalize_after_compression != 0) {
      out += "                 equalize:";
      for (int band = 1; band <= kSummaryMultibandBands; ++band) {
        append(out, "%5.2f", static_cast<double>(multiband.equalizer_position[band]));
      }
      out += "\n";
    }
  } else {
    out += "OFF\n";
  }

  const OutputFilterSettings& output_filter = settings.output_filter.filters[0];
  out += "BANDPASS:       ";
  // The switch is an engine-level setting, while the two corner frequencies come from the first
  // filter of the settings block.
  if (engine_settings.output_filter_enabled != 0) {
    append(out, "ON  %d-%d Hz\n", truncate_to_int32(output_filter.highpass_frequency),
           truncate_to_int32(output_filter.lowpass_frequency));
  } else {
    out += "OFF\n";
  }

  const BassBoostSettings& bass_boost = settings.bass_boost;
  out += "BASS BOOST:     ";
  if (bass_boost.enabled != 0) {
    append(out, "ON  x%.2f (%d-%d Hz)\n", static_cast<double>(bass_boost.strength),
           truncate_to_int32(bass_boost.input_lowpass_start), truncate_to_int32(bass_boost.input_lowpass_end));
  } else {
    out += "OFF\n";
  }

  const SinglebandCompressorSettings& single_band = settings.singleband_compressor;
  out += "SINGLE BAND:    ";
  if (single_band.enabled != 0) {
    out += "ON  ";
    // In the RMS style the target comes from singleband_rms and is shown on the same dB scale as
    // the AGC line; otherwise the line shows the compressor's own maximum volume and full scale.
    if (engine_settings.agc_rms_style != 0) {
      const float target = settings.singleband_rms.target_rms_level;
      append(out, "target: %d (%.2f dB RMS, AGC style)\n", truncate_to_int32(target), agc_target_db(target));
    } else {
      append(out, "x%.2f limit: %d\n", static_cast<double>(single_band.maximum_volume),
             static_cast<int>(single_band.full_scale));
    }
  } else {
    out += "OFF\n";
  }

  append(out, "PHASE ROTATION: %s\n", on_off(settings.phase_rotator.enabled != 0));

  out += "FINAL LIMITER:  ";
  if (settings.final_limiter.enabled != 0) {
    append(out, "ON  x%.2f\n", static_cast<double>(settings.final_limiter.pre_amp));
  } else {
    out += "OFF\n";
  }

  out += "LOUDNESS:       ";
  if (engine_settings.extra_loudness_enabled != 0) {
    // The engine keeps the setting's value minus 1.
    append(out, "ON  x%4.2f\n", static_cast<double>(1.0f + engine_settings.extra_loudness));
  } else {
    out += "OFF\n";
  }

  append(out, "HARD LIMIT:     %s\n", on_off(settings.hard_limit_output != 0));
  // Needs both switches, so this reads OFF whenever FM pre-emphasis is off, even if the
  // PRE-EMPHASIS line reads ON for lossy compression protection.
  append(out, "DE-EMPHASIS:    %s\n",
         on_off(settings.fm_transmitter.pre_emphasize != 0 && settings.fm_transmitter.output_pre_emphasized != 0));
  append(out, "POST AMP:      x%.2f\n", static_cast<double>(engine_settings.post_amplifier));

  out += rule + "\n\n";
  return out;
}

void print_settings_summary(const AudioEngine& engine) {
  // Both arguments are the engine's own objects, so the text shows the values in force at this
  // call.
  const std::string summary = format_settings_summary(engine.settings, engine.engine_settings);
  std::fwrite(summary.data(), 1, summary.size(), stderr);
}

}  // namespace kalvora
