// The -v summary over the engine's live settings.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <sstream>

#include "frontend/settings_summary.h"
#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"

namespace kalvora {
namespace {

// Checks the text of the settings summary by building known settings, formatting them and
// comparing the result with literal rows. The fixture starts with the summary's modules switched
// off, and a test turns on what it needs by writing to the settings block or to the engine-level
// settings, since the formatter takes both. Two tests compare the whole text, which pins row
// order, labels and padding. The others pick one row by its label to cover alternative wordings
// and extreme numbers.
struct Settings {
  // Owned through a unique_ptr, so a fixture cannot be copied; code that changes one takes it by
  // reference.
  std::unique_ptr<SettingsBlock> block = std::make_unique<SettingsBlock>();
  EngineLevelSettings engine;

  // Every module of the summary off.
  Settings() {
    SettingsBlock& s = *block;
    s.declipper.enabled = 0;
    s.noise_gates[0].enabled = 0;
    s.spectral_stereo[0].azimuth_enabled = 0;
    s.spectral_stereo[0].boost_enabled = 0;
    s.spectral_stereo[0].image_enabled = 0;
    s.pre_compressor.enabled = 0;
    s.fm_transmitter.pre_emphasize = 0;
    // Left on although everything else is off: DE-EMPHASIS still reads OFF while pre_emphasize is
    // 0, and a test can turn that row on with pre_emphasize alone.
    s.fm_transmitter.output_pre_emphasized = 1;
    s.multiband_compressor.enabled = 0;
    // This switch and the next stay on under a disabled multiband compressor. EverythingOff
    // thereby shows that the equalizer row needs the compressor too, and EverythingOn gets that
    // row without setting either of them.
    s.multiband_compressor.equalizer_enabled = 1;
    s.multiband_compressor.equalize_after_compression = 1;
    s.bass_boost.enabled = 0;
    s.singleband_compressor.enabled = 0;
    s.phase_rotator.enabled = 0;
    s.final_limiter.enabled = 0;
    s.hard_limit_output = 0;
    engine.lossy_optimization = 0;
    engine.output_filter_enabled = 0;
    engine.extra_loudness_enabled = 0;
    engine.pre_amplifier = 1.25f;
    engine.post_amplifier = 0.5f;
  }

  // Formats afresh on each call, so changes made to the block or the engine settings after
  // construction show up.
  std::string summary() const { return format_settings_summary(*block, engine); }
  // The row that starts with `label`.
  std::string row(const std::string& label) const {
    std::istringstream in(summary());
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 can only match at the start of the line, so this is a prefix test.
      // getline has removed the line end, so expected rows carry none.
      if (line.rfind(label, 0) == 0) return line;
    }
    // A missing row yields a text naming the label, so the failed comparison tells which row was
    // absent.
    return "(no row " + label + ")";
  }
};

const std::string kRule(76, '-');

TEST(SettingsSummary, EverythingOff) {
  const Settings settings;
  // The amplifier rows have no OFF state: they print their factor even here.
  EXPECT_EQ(settings.summary(), kRule + "\n"
                                "DECLIPPER:      OFF\n"
                                "PRE AMP:       x1.25\n"
                                "NOISE GATE:     OFF\n"
                                "STEREO:         No_AZIMUTH, No_BOOST, No_STIMAGE\n"
                                "AGC:            OFF\n"
                                "PRE-EMPHASIS:   OFF\n"
                                "MULTIBAND:      OFF\n"
                                "BANDPASS:       OFF\n"
                                "BASS BOOST:     OFF\n"
                                "SINGLE BAND:    OFF\n"
                                "PHASE ROTATION: OFF\n"
                                "FINAL LIMITER:  OFF\n"
                                "LOUDNESS:       OFF\n"
                                "HARD LIMIT:     OFF\n"
                                "DE-EMPHASIS:    OFF\n"
                                "POST AMP:      x0.50\n" +
                                    kRule + "\n\n");
}

TEST(SettingsSummary, EverythingOn) {
  Settings settings;
  SettingsBlock& s = *settings.block;
  s.declipper.enabled = 1;
  settings.engine.pre_amplifier = 2.0f;
  s.noise_gates[0].enabled = 1;
  s.noise_gate_levels.noise_level = 0.5f;
  // Each printed percentage is noise_level times the band's relative level: 0.5 * 1 gives 0.5%,
  // and 0.5 * 7 gives 3.5% for the last band.
  for (int band = 0; band < 7; ++band) s.noise_gate_levels.relative_level[band] = static_cast<float>(band + 1);
  s.spectral_stereo[0].azimuth_enabled = 1;
  // Must not be 0, or the row would read No_AZIMUTH despite the enabled switch.
  s.spectral_stereo[0].azimuth_limit = 60.0f;
  s.spectral_stereo[0].azimuth_speed = 0.2f;
  s.spectral_stereo[0].boost_enabled = 1;
  s.multiband_compressor.stereo_boost_strength = 1.5f;
  s.multiband_compressor.stereo_boost_max_amplification = 3.25f;
  s.stereo_boost_reverb_protection = 1;
  s.spectral_stereo[0].image_enabled = 1;
  s.pre_compressor.enabled = 1;
  s.pre_compressor.maximum_volume = 43550.0f;  // 0 dB RMS on the AGC scale is -6
  s.pre_compressor.remove_peaks_above = 1.3f;
  s.pre_compressor.number_of_agc_bands = 2;
  s.fm_transmitter.pre_emphasize = 1;
  s.fm_pre_emphasis.mode = 1;
  s.multiband_compressor.enabled = 1;
  // Bands are numbered from 1 to 10 here; entry 0 of these arrays does not appear in the summary.
  for (int band = 1; band <= 10; ++band) {
    // The added 0.9 shows that limits are truncated, not rounded: 1000.9 prints as 1000. Limits
    // are padded to five characters without a separator, so 10000 in band 10 touches the 9000
    // before it.
    s.multiband_compressor.maximum_volume[band] = 1000.0f * static_cast<float>(band) + 0.9f;
    s.multiband_compressor.equalizer_position[band] = 0.25f * static_cast<float>(band);
  }
  settings.engine.output_filter_enabled = 1;
  // Prints as 30, the fraction being dropped. The highpass frequency is the lower edge of the
  // printed range.
  s.output_filter.filters[0].highpass_frequency = 30.7f;
  s.output_filter.filters[0].lowpass_frequency = 15000.0f;
  s.bass_boost.enabled = 1;
  s.bass_boost.strength = 1.75f;
  s.bass_boost.input_lowpass_start = 0.0f;
  s.bass_boost.input_lowpass_end = 120.0f;
  s.singleband_compressor.enabled = 1;
  // Makes the SINGLE BAND row show the RMS target; with 0 it shows the compressor's own factor and
  // full scale, as a case in RowVariants checks.
  settings.engine.agc_rms_style = 1;
  // Half of the 43550 above, and the expected rows go from -6.00 to -12.00. A halving therefore
  // counts as exactly 6 dB, where 20*log10 would give -12.02.
  s.singleband_rms.target_rms_level = 21775.0f;  // one octave below: -12
  s.phase_rotator.enabled = 1;
  s.final_limiter.enabled = 1;
  s.final_limiter.pre_amp = 1.1f;
  settings.engine.extra_loudness_enabled = 1;
  settings.engine.extra_loudness = 0.5f;  // the setting's value minus 1
  s.hard_limit_output = 1;
  settings.engine.post_amplifier = 0.95f;
  EXPECT_EQ(settings.summary(),
            kRule + "\n"
                    "DECLIPPER:      ON\n"
                    "PRE AMP:       x2.00\n"
                    "NOISE GATE:     ON  remove below:  0.5%  1.0%  1.5%  2.0%  2.5%  3.0%  3.5%\n"
                    "STEREO:         AZIMUTH, BOOST x1.50 <x3.25 ReverbProtect, ST.IMAGE\n"
                    "AGC:            ON  target: 43550 (-6.00 dB RMS), clip: 130% (2 bands)\n"
                    "PRE-EMPHASIS:   ON  75us (FM US)\n"
                    "MULTIBAND:      ON  limit: 1000 2000 3000 4000 5000 6000 7000 8000 900010000\n"
                    "                 equalize: 0.25 0.50 0.75 1.00 1.25 1.50 1.75 2.00 2.25 2.50\n"
                    "BANDPASS:       ON  30-15000 Hz\n"
                    "BASS BOOST:     ON  x1.75 (0-120 Hz)\n"
                    "SINGLE BAND:    ON  target: 21775 (-12.00 dB RMS, AGC style)\n"
                    "PHASE ROTATION: ON\n"
                    "FINAL LIMITER:  ON  x1.10\n"
                    "LOUDNESS:       ON  x1.50\n"
                    "HARD LIMIT:     ON\n"
                    "DE-EMPHASIS:    ON\n"
                    "POST AMP:      x0.95\n" +
                kRule + "\n\n");
}

TEST(SettingsSummary, RowVariants) {
  // One change to the all-off fixture and the complete row expected from it; `label` selects the
  // row and must be its beginning.
  struct Case {
    const char* label;
    std::function<void(Settings&)> change;
    std::string row;
  };
  const Case cases[] = {
      // An azimuth limit of 0 disables the correction in effect.
      {"STEREO:",
       [](Settings& s) {
         s.block->spectral_stereo[0].azimuth_enabled = 1;
         s.block->spectral_stereo[0].azimuth_limit = 0.0f;
         s.block->spectral_stereo[0].boost_enabled = 1;
         s.block->multiband_compressor.stereo_boost_strength = 1.0f;
         s.block->multiband_compressor.stereo_boost_max_amplification = 2.0f;
         s.block->stereo_boost_reverb_protection = 0;
       },
       "STEREO:         No_AZIMUTH, BOOST x1.00 <x2.00 NoReverbProtect, No_STIMAGE"},
      {"PRE-EMPHASIS:",
       [](Settings& s) {
         s.block->fm_transmitter.pre_emphasize = 1;
         s.block->fm_pre_emphasis.mode = 0;
       },
       "PRE-EMPHASIS:   ON  50us (FM Europe)"},
      // De-emphasis needs both switches; the output flag is on in the fixture.
      {"DE-EMPHASIS:", [](Settings& s) { s.block->fm_transmitter.pre_emphasize = 1; }, "DE-EMPHASIS:    ON"},
      {"PRE-EMPHASIS:",
       [](Settings& s) {
         // pre_emphasize stays 0 here, so lossy optimization alone turns the row on. The time is
         // truncated, 15.7 to 15.
         s.engine.lossy_optimization = 1;
         s.engine.spike_protection_time = 15.7f;
       },
       "PRE-EMPHASIS:   ON  15us (lossy compression protection)"},
      {"SINGLE BAND:",
       [](Settings& s) {
         s.block->singleband_compressor.enabled = 1;
         // In this style maximum_volume prints as a factor, and the limit comes from full_scale.
         s.block->singleband_compressor.maximum_volume = 1.5f;
         s.block->singleband_compressor.full_scale = 32767;
         s.engine.agc_rms_style = 0;
       },
       "SINGLE BAND:    ON  x1.50 limit: 32767"},
      // Equalising before the compression: no equaliser row after this one.
      {"MULTIBAND:",
       [](Settings& s) {
         s.block->multiband_compressor.enabled = 1;
         s.block->multiband_compressor.equalize_after_compression = 0;
         for (float& volume : s.block->multiband_compressor.maximum_volume) volume = 0.0f;
       },
       "MULTIBAND:      ON  limit:    0    0    0    0    0    0    0    0    0    0"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps one change from leaking into the next.
    Settings settings;
    c.change(settings);
    EXPECT_EQ(settings.row(c.label), c.row);
    // The equalizer line is indented and has no label of its own, so row() would not show it; the
    // whole summary is searched instead.
    EXPECT_EQ(settings.summary().find("equalize:"), std::string::npos) << c.row;
  }
}

// Settings come from outside: values beyond the int range or not a number
// must still print.
TEST(SettingsSummary, OutOfRangeValuesPrint) {
  Settings settings;
  settings.block->multiband_compressor.enabled = 1;
  settings.block->multiband_compressor.equalize_after_compression = 0;
  // Converting such a float straight to int is undefined behaviour in C++, so the expected row
  // requires clamping: 1e20 prints as 2147483647, -1e20 as -2147483648 and NaN as 0.
  for (float& volume : settings.block->multiband_compressor.maximum_volume) volume = 1e20f;
  settings.block->multiband_compressor.maximum_volume[2] = std::numeric_limits<float>::quiet_NaN();
  settings.block->multiband_compressor.maximum_volume[3] = -1e20f;
  // Ten values follow "limit:": band 1 at the maximum, band 2 as a padded 0, band 3 at the
  // minimum, then seven more maxima. Each large number overflows its five-character field, so they
  // run together.
  EXPECT_EQ(settings.row("MULTIBAND:"), "MULTIBAND:      ON  limit:2147483647    0-2147483648" +
                                            std::string("2147483647214748364721474836472147483647") +
                                            "214748364721474836472147483647");
}

}  // namespace
}  // namespace kalvora
