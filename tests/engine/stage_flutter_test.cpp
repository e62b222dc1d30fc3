// Dynamics stages whose framing made steady tones flutter at the block rate
// keep the level of a steady 1 kHz or 2 kHz tone: the noise gate and the pre
// compressor through the engine (and the third multiband compressor still
// compresses), and the catalogue rows where the flutter was deepest, played
// through the program as a user runs them. The modulation is read from the
// 16-bit words written, at the block rate (the step between blocks: half the
// latency).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "engine/audio_engine.h"
#include "settings/compressor_settings.h"
#include "settings/multiband_settings.h"
#include "settings/pre_compressor_settings.h"
#include "support/engine_driver.h"
#include "support/level_modulation.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/steady_tones.h"

// Its own namespace: a unity build joins this file with others that have
// helpers of the same names.
namespace kalvora::stage_flutter_test {
namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr double kMaxModulation = 0.003;

using test::SteadyTone;

struct GateCase {
  const char* name;
  float noise_level;
  SteadyTone tone;
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

class NoiseGateFlutter : public ::testing::TestWithParam<GateCase> {};

TEST_P(NoiseGateFlutter, SteadyToneKeepsItsLevel) {
  const GateCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  const std::vector<float> output = test::run_configured_engine(input, [&](AudioEngine& engine) {
    engine.settings.noise_gates[0].enabled = 1;
    engine.settings.noise_gate_levels.noise_level = c.noise_level;
    engine.settings.derive_noise_gate_levels();
  });
  EXPECT_LT(test::steady_tone_modulation(output, kRate, c.tone, kRate / 2048.0), kMaxModulation)
      << test::steady_tone_name(c.tone);
}

// The gate takes out the tone's window sidelobes around its band; before,
// 1.7 % and 2.1 % at a noise level of 10, 15 % at 100: the head of
// each block removed the cross-faded sample from the windowed one, and the
// tail's detector heard the windowed sample against a threshold scaled by the
// frame weight.
const std::vector<GateCase> kGateCases = {
    {"level_10_1k", 10.0f, SteadyTone::k1kHz},
    {"level_10_2k", 10.0f, SteadyTone::k2kHz},
    {"level_100_2k", 100.0f, SteadyTone::k2kHz},
};

INSTANTIATE_TEST_SUITE_P(NoiseLevels, NoiseGateFlutter, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

// The pre compressor's gain rises towards its target from the start-up
// gain, as it does after every quiet stretch: a rise of a twentieth per
// block at this release. Before, 0.89 % on the harmonic tone: each block
// held its own gain and the output's cross-fade joined them
// into a staircase; the next block's head now runs the envelope the last
// block ran there.
void configure_rising_pre_compressor(AudioEngine& engine, int32_t bands) {
  PreCompressorSettings& pre = engine.settings.pre_compressor;
  pre.enabled = 1;
  pre.number_of_agc_bands = bands;
  pre.maximum_volume = 32711.0f;
  pre.attack_speed[1] = 0.000002457f;
  pre.decay_speed[1] = 0.000044396f;
  pre.minimum_attack_speed_near_top = 10.0f;
  pre.gating_level = 27557.0f;
  pre.gating_before_pre_amp = 0;
  pre.remove_peaks_above = pre.remove_peaks_above_band2 = 5.0f;
  // The row's pre amplifier: the start-up gain is taken for a full-scale
  // input behind it, far below what the tone needs.
  engine.engine_settings.pre_amplifier = 7.946f;
  pre.startup_input_level = 1.0f;
  engine.update_agc_startup_gain();
}

// RMS of the mono sum over [from, to) seconds.
double level_between(const std::vector<float>& words, double from, double to) {
  const auto first = static_cast<size_t>(from * kRate), last = static_cast<size_t>(to * kRate);
  double sum = 0.0;
  for (size_t t = first; t < last; ++t) {
    const double m = static_cast<double>(words[2 * t]) + words[2 * t + 1];
    sum += m * m;
  }
  return std::sqrt(sum / static_cast<double>(last - first));
}

struct PreCompressorCase {
  const char* name;
  int32_t bands;
  SteadyTone tone;
};

void PrintTo(const PreCompressorCase& c, std::ostream* out) { *out << c.name; }

class PreCompressorFlutter : public ::testing::TestWithParam<PreCompressorCase> {};

TEST_P(PreCompressorFlutter, RisingGainKeepsTheToneSteady) {
  const PreCompressorCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(c.tone, kSeconds, kRate);
  const std::vector<float> output =
      test::run_configured_engine(input, [&](AudioEngine& engine) { configure_rising_pre_compressor(engine, c.bands); });
  EXPECT_LT(test::steady_tone_modulation(output, kRate, c.tone, kRate / 2048.0), kMaxModulation)
      << test::steady_tone_name(c.tone);
  // The compressor still brings the tone up over the run.
  EXPECT_GT(level_between(output, 1.6, 1.9), 2.0 * level_between(output, 0.5, 0.8));
}

const std::vector<PreCompressorCase> kPreCompressorCases = {
    {"one_band_h220", 1, SteadyTone::kHarmonic220},
    {"two_bands_h220", 2, SteadyTone::kHarmonic220},
    {"three_bands_h220", 3, SteadyTone::kHarmonic220},
};

INSTANTIATE_TEST_SUITE_P(Bands, PreCompressorFlutter, ::testing::ValuesIn(kPreCompressorCases),
                         [](const ::testing::TestParamInfo<PreCompressorCase>& info) { return info.param.name; });

struct RowCase {
  const char* name;
  const char* preset;
  int block_step;
  SteadyTone tone;
  // A row whose figure sits just under the goal, where the generator's
  // seed moves it from run to run, gets a little room: still far below what
  // the fault gave.
  double max_modulation = kMaxModulation;
  // Above 0: this partial of the tone alone (the harmonic tone's lowest ones
  // are not among those read otherwise).
  double partial_hz = 0.0;
  // A fault that builds up over seconds (a slow level average) needs the
  // longer tone, read from where it has built up.
  double seconds = kSeconds;
  double read_from = 0.5;
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class StageFlutterRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(StageFlutterRow, SteadyToneKeepsItsLevel) {
  const RowCase& c = GetParam();
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row(c.preset, test::steady_tone_words(c.tone, c.seconds, kRate), kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  const double block_rate = static_cast<double>(kRate) / c.block_step;
  const double modulation =
      c.partial_hz > 0.0 ? test::steady_tone_partial_modulation(written, kRate, c.partial_hz, block_rate, c.read_from)
                         : test::steady_tone_modulation(written, kRate, c.tone, block_rate, c.read_from);
  EXPECT_LT(modulation, c.max_modulation) << test::steady_tone_name(c.tone) << " at " << block_rate << " Hz";
}

// Before: 2.6 % (natural dynamics: its detector lifted the windowed band
// signal at each block's end by the bare reciprocal of the window and
// boosted there); 1.3 % and 1.2 % (the second multiband compressor: its
// detector heard the frame's windowed tail against a threshold scaled by the
// frame weight and released where the next frame's head compressed); 0.31 %
// (the pre compressor's staircase, as above).
const std::vector<RowCase> kRowCases = {
    {"natural_dynamics_low_latency_1k", "FM RADIO STATIONS - US (75 µs)/Velsmar - Vozodav FM (75 µs)", 512,
     SteadyTone::k1kHz},
    {"natural_dynamics_low_latency_50us_1k", "FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav FM (50 µs)", 512,
     SteadyTone::k1kHz},
    {"spectral_multiband_am_europe_1k", "AM RADIO STATIONS/AM Transmitter - Europe", 2048, SteadyTone::k1kHz},
    {"spectral_multiband_am_europe_2k", "AM RADIO STATIONS/AM Transmitter - Europe", 2048, SteadyTone::k2kHz},
    {"spectral_multiband_am_north_america_1k", "AM RADIO STATIONS/AM Transmitter - North America", 2048,
     SteadyTone::k1kHz},
    {"noise_gate_c_city_2k", "WEB/DAB/HD RADIO STATIONS/Strandel - C-City", 2048, SteadyTone::k2kHz},
    {"pre_compressor_j_type_h220", "WEB/DAB/HD RADIO STATIONS/Pelmar - J-Type", 2048, SteadyTone::kHarmonic220},
    // Before: 3.9 % on the 2.2 kHz partial (the first multiband compressor's
    // sum limiter held the windowed sum of its bands to a flat level).
    {"sum_limiter_soft_am_europe_harmonic", "AM RADIO STATIONS/Soft AM Transmitter - Europe", 2048,
     SteadyTone::kHarmonic220},
    // Before: 0.50 % on the harmonic tone's 1.5 to 2.2 kHz partials. The
    // output filter's high-pass filtered the cross-fade of both blocks over
    // the overlap, which the output stage cross-faded again: where the
    // declipper left the blocks slightly apart, the doubled fade turned that
    // into a level change at every block.
    {"output_highpass_fat_bastard_soft_harmonic", "GENERIC PRESETS/Fennick 54 - Fat Bastard (soft)", 2048,
     SteadyTone::kHarmonic220, 0.004},
    {"output_highpass_fat_bastard_soft_2k", "GENERIC PRESETS/Fennick 54 - Fat Bastard (soft)", 2048,
     SteadyTone::k2kHz},
    // Natural dynamics on a held harmonic note. Before: 0.97 % (fast RMS
    // bands: the block levels were the RMS of the block's first N/8
    // samples, and the window started at the block), 0.68 % and 0.44 %
    // (peak bands: the block detector's forward pass started from nothing
    // at each block's head, which heard the tone's troughs below the last
    // tail and dropped the boost), 0.44 % (peak bands with a steep
    // crossover: the level at the block's very end, under the guarded
    // window, dropped the boost there too).
    {"natural_dynamics_rms_h220", "WEB/DAB/HD RADIO STATIONS/Cardell - Insignia II Deluxe", 2048,
     SteadyTone::kHarmonic220},
    {"natural_dynamics_punch_h220", "GENERIC PRESETS/Pelmar - Diggy Down (soft)", 2048, SteadyTone::kHarmonic220},
    {"natural_dynamics_peak_h220", "WEB/DAB/HD RADIO STATIONS/Lindqvar - Zuveridav Lakes", 2048,
     SteadyTone::kHarmonic220},
    {"natural_dynamics_held_tail_h220", "FM RADIO STATIONS - US (75 µs)/Maudrin - Zodirere 87 FM (dense) (75 µs)",
     2048, SteadyTone::kHarmonic220},
    // Natural dynamics with RMS bands coupled, the lowest (55 Hz) holding
    // next to nothing of a held note of equal partials. The RMS window of
    // each level reached into the block's end, where the detector hears the
    // band with the window taken out and the split's long filter had spread
    // the note's leakage there, so that band's level rose tenfold toward
    // every block's end, it boosted as if hit, and the coupling carried the
    // boost into the bands the note is in: 1.2 % on the 220 Hz partial and
    // 0.5 % on 440 Hz from the second second on. Its held tail then kept the
    // mean of the window's length before it, which still took in the
    // stretch just before, lifted up to tenfold: the band read ten times its
    // level at every block's end, and boosted there once its slow level
    // follower had come down to the band's own level, from about the
    // seventh second on, to 0.27 % (No 4350) and 0.32 % (soft) from the
    // twentieth. Read there, on the 220 Hz partial and on the note's first
    // ten, and held to 0.1 % so that both figures fail (now under 0.01 %).
    {"natural_dynamics_rms_tail_no_4350_220", "WEB/DAB/HD RADIO STATIONS/Strandel - No 4350", 2048,
     SteadyTone::kEqualPartials220, 0.001, 220.0, 26.0, 20.0},
    {"natural_dynamics_rms_tail_no_4350_soft", "GENERIC PRESETS/Strandel - No 4350 (soft)", 2048,
     SteadyTone::kEqualPartials220, 0.001, 0.0, 26.0, 20.0},
    // The third multiband compressor's "Old" bands (band processor A) with
    // feedback and coupled gains. Before: 0.38 % (left channel). The kernel
    // heard the head of each block through the cross-fade but the last
    // block's tail, the same instants, with the window taken back out of a
    // band the split also spread there, and the two applied different gains.
    {"multiband3_old_trosvin_h220", "FM RADIO STATIONS - EUROPE (50 µs)/Trosvin - Vizudi Duvi V2 (50", 2048,
     SteadyTone::kHarmonic220},
    // The clipper's spectral clip, driven deep. Before: 0.79 % and 1.6 % on
    // the 1.1 to 2.2 kHz partials: the whole-block step kept the block's DC
    // bin but clipped its neighbours, so the DC that the asymmetric clip
    // leaves stayed as a flat offset over the block instead of the window
    // times it, and the next time-domain clip cut that offset at the block's
    // ends, where the window is near zero, as if it were the tone.
    {"spectral_clip_am_europe_h220", "AM RADIO STATIONS/AM Transmitter - Europe", 2048, SteadyTone::kHarmonic220,
     0.004},
    {"spectral_clip_am_north_america_h220", "AM RADIO STATIONS/AM Transmitter - North America", 2048,
     SteadyTone::kHarmonic220, 0.004},
    // Multiband compressor bands (processor B) on a held harmonic note.
    // Before: 0.47 %: a band's tail took its gains from the window taken back
    // out of the block's end, where the split had spread the block's body,
    // and the next head's gains, from the same samples at full level, did
    // not match them in the cross-fade.
    {"band_b_gains_za2_urban_h220", "WEB/DAB/HD RADIO STATIONS/Ostrid - ZA2 Urban", 2048,
     SteadyTone::kHarmonic220},
    // The pre compressor's peak ceiling at the 1024-sample latency. Before:
    // 0.64 % and 0.66 %: the noise gate keeps the delay measurement's
    // silence silent, so the compressor meets the tone from rest, its gain
    // above the ceiling for seconds, and the ceiling rose over each block's
    // last chunk, which the tail's detector heard with the window partly in.
    {"pre_compressor_ceiling_vozodav2_1k", "FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav 2 FM (50", 512,
     SteadyTone::k1kHz},
    {"pre_compressor_ceiling_vozodav2_us_2k", "FM RADIO STATIONS - US (75 µs)/Velsmar - Vozodav 2 FM (75", 512,
     SteadyTone::k2kHz},
    // The third multiband compressor's bands gained far apart (a band at
    // -20 dB beside one at -3 dB), and the clipper's pre-clip band pass after
    // it. Before: 0.65 % and 0.47 % on the 220 Hz partial: the split
    // is a circular filter on the block under the input window, whose share
    // cross-faded back to the band only where the band's filter is short
    // against the window, and bands gained apart no longer cancelled what
    // theirs spread; the band pass then limited the bins of the block as it
    // was, whose ends carried what the bands' filters spread there. Read on
    // the 220 Hz partial, where the low bands' long filters put the fault.
    {"multiband3_bands_apart_french_drive_h220", "GENERIC PRESETS/Drumlan vs. Fennick54 - French Drive (soft)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 220.0},
    {"band_pass_after_multiband3_twin_cities_h220", "WEB/DAB/HD RADIO STATIONS/Lindqvar - Zuveridav Twin Cities",
     2048, SteadyTone::kHarmonic220, kMaxModulation, 220.0},
    // The fifth multiband compressor's bands split in the cross-fade framing,
    // limited before they compress. Before: 0.62 % on the 220 Hz partial: the
    // limit stage heard the band's end, already taken out of the cross-fade
    // ratio, with the input window taken out as well, which lifted what the
    // low band's long filter spread there and limited the blocks' ends apart.
    {"band_b_limit_faded_split_peace_h220", "WEB/DAB/HD RADIO STATIONS/Quillam - Peace", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 220.0},
    // The third multiband compressor's 330 Hz band limited hard, with the
    // note's 220 Hz and 440 Hz partials on the flanks of its steep filter.
    // Before: 0.53 % and 0.44 % (the 440 Hz partial): that filter spreads
    // each block's body into its ends, so the two blocks of an overlap hold
    // the band differently, and the head's and the tail's limit factors,
    // apart where the stage limits each peak, weighed those differences
    // apart; the head's own factors also started unlimited after a loud
    // group just before it.
    {"band_b_limit_long_filter_mirra_h220", "WEB/DAB/HD RADIO STATIONS/Sorvik - Mirra", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 440.0},
    {"band_b_limit_long_filter_mirra_soft_h220", "GENERIC PRESETS/Sorvik - Mirra (soft)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 440.0},
    // The pre-clip band pass while the pre compressor's gain still rises.
    // Before: 0.38 % (0.30-0.34 % on the 0.9 to 2.2 kHz partials): the clean
    // copy it limits against took the compressor's peak gain over the
    // block, a level that stepped from block to block while the audio's gain
    // ramped, so each block's share of the tone was clipped apart. Then
    // 0.30 % (0.30 % on 660 Hz, 0.21 % on 220 Hz): the whole-block limit
    // held one gain over each block while the level ratio it limits by
    // moved, so the joined blocks stepped; each limited bin's gain now
    // follows its trend over the block (0.03 % on 660 and 220 Hz). What is
    // left on the whole tone (0.25 %, on 1100 Hz, while the gain settles) is
    // the block's first frame clip, whose pattern along the block each bin's
    // own limit carries; hence the room there, below the 0.30 % that one
    // gain held over each block gives. The 1.76 kHz partial (0.33 % before
    // the clean copy's mend) reads 0.16 %.
    {"band_pass_reference_zuveridav_north_h220", "WEB/DAB/HD RADIO STATIONS/Lindqvar - Zuveridav North", 2048,
     SteadyTone::kHarmonic220, 0.0028},
    {"band_pass_reference_zuveridav_north_fm_1760",
     "FM RADIO STATIONS - US (75 µs)/Lindqvar - Zuveridav North FM (75 µs)", 2048, SteadyTone::kHarmonic220, 0.0022,
     1760.0},
    {"band_pass_trend_zuveridav_north_fm_660",
     "FM RADIO STATIONS - EUROPE (50 µs)/Lindqvar - Zuveridav North FM (50 µs)", 2048, SteadyTone::kHarmonic220, 0.0008,
     660.0},
    {"band_pass_trend_zuveridav_north_soft_220", "GENERIC PRESETS/Lindqvar - Zuveridav North (soft)", 2048,
     SteadyTone::kHarmonic220, 0.0009, 220.0},
    // The bass protection's low-bass clip iterations. Before: 0.76 % and
    // 0.77 % on the 440 Hz partial, 0.33 % on Diggy Down: the low-bass band's
    // steep filters spread the block's bass toward its ends, where the clip
    // envelope fell with the window to nearly nothing, and each iteration
    // clipped that spread there by an amount that depended on where the
    // tone's waves fell, then took the change into the whole block through
    // the bin clip. Read on the 440 Hz partial, which sits in the band's
    // upper flank.
    {"bass_protection_envelope_dozevo_r_h220", "FM RADIO STATIONS - EUROPE (50 µs)/Strandel - Dozevo R (50 µs)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 440.0},
    {"bass_protection_envelope_dozevo_r_us_h220", "FM RADIO STATIONS - US (75 µs)/Strandel - Dozevo R (75 µs)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 440.0},
    {"bass_protection_envelope_diggy_down_h220", "WEB/DAB/HD RADIO STATIONS/Pelmar - Diggy Down", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 440.0},
    // The same envelope on C-City, the worst row before (0.83 % on the
    // whole note).
    {"bass_protection_envelope_c_city_h220", "FM RADIO STATIONS - EUROPE (50 µs)/Strandel - C-City FM (50 µs)", 2048,
     SteadyTone::kHarmonic220},
    // The bass protection's mids bin clip, on rows whose pre-limiter lifts
    // the tone's bins over the block's limits (measured before it) by an
    // amount that differs from block to block. Before: 0.34 % on the 1540 Hz
    // partial of both rows (the whole note's worst), as the clip cut back
    // only the lifted bins of each lobe. What is left on the whole note
    // (0.25-0.30 % on 1100 Hz) is about as much as with the bass protection
    // off.
    {"bass_protection_mids_zedoda_fm_1540",
     "FM RADIO STATIONS - EUROPE (50 µs)/Maudrin - Zedoda Voveraza FM (50 µs) (Varize mod)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 1540.0},
    {"bass_protection_mids_zedoda_fm_us_1540",
     "FM RADIO STATIONS - US (75 µs)/Maudrin - Zedoda Voveraza FM (75 µs) (Varize mod)", 2048,
     SteadyTone::kHarmonic220, kMaxModulation, 1540.0},
    // The third multiband compressor's bands split from the block with its
    // window taken out. Before: 0.64 % (the 2.2 kHz partial; 0.56 % on
    // 1.76 kHz): split from the windowed block, the note's 220 Hz partial,
    // on the flanks of two bands gained apart, came out with its phase and
    // level tilted along each block (about 9 degrees either way 768 samples
    // from each end), the joined output flat but the clipper's deep clip of
    // the block then taking the note's peaks off unevenly along it. The
    // 1.98 kHz partial keeps about 0.28 % from the clipper itself, hence the
    // room.
    {"multiband3_window_taken_out_classic_hits_h220",
     "FM RADIO STATIONS - EUROPE (50 µs)/Haskel - Classic Hits FM (50 µs)", 2048, SteadyTone::kHarmonic220,
     0.0035},
    {"multiband3_window_taken_out_classic_hits_2200",
     "FM RADIO STATIONS - EUROPE (50 µs)/Haskel - Classic Hits FM (50 µs)", 2048, SteadyTone::kHarmonic220,
     kMaxModulation, 2200.0},
    // The clipper's short frames driven deep by the extra loudness. Before:
    // 0.79 %, 1.05 %, 0.75 % and 0.34 %: each frame's limits, heard from the
    // clean copy's 256-sample frame, beat with where the tone fell in it, so
    // the frame pass clipped the tone only in the frames whose limits dipped,
    // a pattern that the whole-block steps then carried from block to block.
    {"clip_frame_limits_garvish_fm_h220", "FM RADIO STATIONS - EUROPE (50 µs)/Garvish - Loud 'n Clear FM (50 µs)",
     2048, SteadyTone::kHarmonic220},
    {"clip_frame_limits_roverodiv_fm_h220", "FM RADIO STATIONS - US (75 µs)/Velsmar - Roverodiv FM (75 µs)", 2048,
     SteadyTone::kHarmonic220},
    {"clip_frame_limits_potent_dreams_fm_h220", "FM RADIO STATIONS - US (75 µs)/Tamber - Potent Dreams FM (75 µs)",
     2048, SteadyTone::kHarmonic220},
    {"clip_frame_limits_vendrick_fm_h220", "FM RADIO STATIONS - US (75 µs)/Vendrick FM (75 µs)", 2048,
     SteadyTone::kHarmonic220},
    // The pre compressor's gain falling onto a tone louder than its target.
    // Before: 0.10 % and 0.08 %, under the goal but on every such row:
    // the head of each block, which runs the last block's envelope again,
    // was held under the block's own end gains, which lie below that
    // envelope over the whole head wherever the gain falls. Held to 0.04 %,
    // with room for the run-to-run spread (now 0.015 %).
    {"pre_compressor_falling_gain_hardrock_1k", "GENERIC PRESETS/Tulvane - Hardrock 2 (soft)", 2048,
     SteadyTone::k1kHz, 0.0004},
    {"pre_compressor_falling_gain_coastal_dreams_1k", "WEB/DAB/HD RADIO STATIONS/Tamber - Coastal Dreams", 2048,
     SteadyTone::k1kHz, 0.0004},
    // The bass protection's low-bass clip at the 1024-sample latency, where
    // the block is flank nearly to its middle. Before: 0.31 % and 0.28 % on
    // the 440 Hz partial (0.10 % with the clipper passing the block as it
    // came): the band's filters spread the bass over the same time whatever
    // the block, so far more of a short block lay over an envelope floored
    // for the 4096 block; clipping it there moved into the upper bass, whose
    // bin clip took it over the whole block. Now 0.11 % and 0.09 %, held to
    // 0.2 % so that the figure the fault gave fails clearly.
    {"bass_protection_envelope_vozodav_fm_440", "FM RADIO STATIONS - EUROPE (50 µs)/Velsmar - Vozodav FM (50 µs)", 512,
     SteadyTone::kHarmonic220, 0.002, 440.0},
    {"bass_protection_envelope_vozodav_fm_us_440", "FM RADIO STATIONS - US (75 µs)/Velsmar - Vozodav FM (75 µs)", 512,
     SteadyTone::kHarmonic220, 0.002, 440.0},
};

// A row's name starts with the stage it holds in two words; a sanitized
// build runs the first row of each.
std::string stage_of(const RowCase& c) {
  const std::string name = c.name;
  return name.substr(0, name.find('_', name.find('_') + 1));
}

INSTANTIATE_TEST_SUITE_P(Rows, StageFlutterRow,
                         ::testing::ValuesIn(test::sanitized_sample_of_kinds(kRowCases, stage_of)),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The third multiband compressor with its bands at fixed gains far apart
// (ratio 1, no limit; the 250 Hz band 20 dB under the others) keeps a held
// harmonic note steady and still takes the band down (the split's share of
// each band, gained apart, did not cross-fade back to the band: 0.52 % to
// 0.57 % on the 220 Hz partial before).
struct BandsApartCase {
  const char* name;
  int32_t compressor_type;
  float flat_response;
  uint8_t flat_tops;
};

void PrintTo(const BandsApartCase& c, std::ostream* out) { *out << c.name; }

class MultibandBandsApart : public ::testing::TestWithParam<BandsApartCase> {};

TEST_P(MultibandBandsApart, HeldNoteKeepsItsLevel) {
  const BandsApartCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(SteadyTone::kHarmonic220, kSeconds, kRate);
  const auto run = [&](float low_band_level) {
    return test::run_configured_engine(input, [&](AudioEngine& engine) {
      MultibandSettings& m = engine.settings.multiband3;
      m.enabled = 1;
      m.compressor_type = c.compressor_type;
      m.flat_frequency_response = c.flat_response;
      m.flat_band_tops = c.flat_tops;
      // Nine bands with steep flanks: the low bands' filters outlast the
      // window's flanks.
      constexpr float kCentres[] = {50.0f, 100.0f, 250.0f, 500.0f, 850.0f, 1750.0f, 3600.0f, 7350.0f, 15000.0f};
      m.number_of_bands = 9;
      for (int32_t b = 0; b < m.number_of_bands; ++b) {
        m.center_frequency[b] = kCentres[b];
        m.steepness_left[b] = m.steepness_right[b] = 48.0f;
        CompressorSettings& core = *m.band_cores[b];
        core.ratio = 1.0f;
        core.limit_level = 3000000.0f;
        core.output_level = b == 2 ? low_band_level : 1.0f;
      }
    });
  };
  const std::vector<float> apart = run(0.1f);
  for (const double hz : {220.0, 440.0, 660.0}) {
    EXPECT_LT(test::steady_tone_partial_modulation(apart, kRate, hz, kRate / 2048.0), kMaxModulation) << hz << " Hz";
  }
  // The low bands' level still tells: the note comes out quieter.
  EXPECT_LT(level_between(apart, 1.0, 1.9), 0.9 * level_between(run(1.0f), 1.0, 1.9));
}

INSTANTIATE_TEST_SUITE_P(Splits, MultibandBandsApart,
                         ::testing::Values(BandsApartCase{"old_bands", 1, 0.0f, 0},
                                           BandsApartCase{"old_bands_flat_response", 1, 0.54f, 0},
                                           BandsApartCase{"old_bands_flat_tops", 1, 0.0f, 1},
                                           BandsApartCase{"new_bands", 2, 0.0f, 0}),
                         [](const ::testing::TestParamInfo<BandsApartCase>& info) { return info.param.name; });

// The clipper's bass protection on loud rows, read on the harmonic tone's
// 220 and 440 Hz partials. Before: 0.60 to 0.71 %, 0.32 % and 0.54 to 0.61 %
// on the 220 Hz partial: the bass curve's neighbourhood pull cut the bins on
// the skirt of the partial's main lobe and left its peak, which reshaped
// each windowed block's copy of the partial, and the overlap's sum of the
// blocks, each holding it at another phase, moved its level at the block
// rate. The goal is a little under the others: one row sat just over 0.3 %.
double low_partials_modulation(const std::vector<float>& words) {
  double worst = 0.0;
  for (const double hz : {220.0, 440.0})
    worst = std::max(worst, test::steady_tone_partial_modulation(words, kRate, hz, kRate / 2048.0));
  return worst;
}

class BassProtectionFlutter : public ::testing::TestWithParam<const char*> {};

TEST_P(BassProtectionFlutter, LowPartialsKeepTheirLevel) {
  std::string failure;
  const std::vector<float> written =
      test::run_preset_row(GetParam(), test::steady_tone_words(SteadyTone::kHarmonic220, kSeconds, kRate), kRate,
                           failure);
  ASSERT_FALSE(written.empty()) << failure;
  EXPECT_LT(low_partials_modulation(written), 0.0025);
}

INSTANTIATE_TEST_SUITE_P(Rows, BassProtectionFlutter,
                         ::testing::Values("WEB/DAB/HD RADIO STATIONS/Ulmstead - P2GL",
                                           "WEB/DAB/HD RADIO STATIONS/Hentrop - Divi & Zuva",
                                           "WEB/DAB/HD RADIO STATIONS/Fennick 54 - Fat Bastard"));

// The bass protection still holds loud bass where it did: music with a
// bass line near full scale through a row that clips its bass hard, the
// written low band's peak (under about 150 Hz) within 0.25 dB of what it
// was while the neighbourhood pull still reached the tones' own bins (22055).
constexpr double kHeldBassPeak = 22055.0;

double low_band_peak(const std::vector<float>& words, double from) {
  // Two one-pole low-passes at 150 Hz on the mono sum.
  const double a = std::exp(-2.0 * M_PI * 150.0 / kRate);
  double y1 = 0.0, y2 = 0.0, peak = 0.0;
  for (size_t t = 0; t < words.size() / 2; ++t) {
    const double m = 0.5 * (static_cast<double>(words[2 * t]) + words[2 * t + 1]);
    y1 = (1.0 - a) * m + a * y1;
    y2 = (1.0 - a) * y1 + a * y2;
    if (static_cast<double>(t) >= from * kRate) peak = std::max(peak, std::fabs(y2));
  }
  return peak;
}

TEST(BassProtectionHold, LoudBassPeakAsBefore) {
  std::string failure;
  const std::vector<float> music = test::to_float(test::to_pcm16(test::music_like(4.0, kRate)));
  const std::vector<float> written =
      test::run_preset_row("FM RADIO STATIONS - US (75 µs)/Strandel - Dozevo R (75 µs)", music, kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  const double peak = low_band_peak(written, 1.0);
  EXPECT_NEAR(20.0 * std::log10(peak / kHeldBassPeak), 0.0, 0.25);
}

// The bass protection still holds loud mids where it did: music through a
// row whose pre-limiter runs before it, the written words between about 1
// and 3 kHz (the difference of one-pole low-passes there on the mono sum)
// within 0.25 dB of what they were while the mids' bin clip cut the frame's
// own bins to the block's limits. Mids let through 1.6 dB louder come out
// with a peak 1.1 dB higher.
constexpr double kHeldMidsPeak = 8016.0;
constexpr double kHeldMidsDb = 66.65;

struct BandReading {
  double peak = 0.0;
  double level_db = 0.0;
};

BandReading mids_reading(const std::vector<float>& words, double from) {
  const double a = std::exp(-2.0 * M_PI * 1000.0 / kRate);
  const double b = std::exp(-2.0 * M_PI * 3000.0 / kRate);
  double low = 0.0, high = 0.0, sum = 0.0;
  size_t count = 0;
  BandReading r;
  for (size_t t = 0; t < words.size() / 2; ++t) {
    const double m = 0.5 * (static_cast<double>(words[2 * t]) + words[2 * t + 1]);
    low = (1.0 - a) * m + a * low;
    high = (1.0 - b) * m + b * high;
    if (static_cast<double>(t) < from * kRate) continue;
    r.peak = std::max(r.peak, std::fabs(high - low));
    sum += (high - low) * (high - low);
    ++count;
  }
  r.level_db = 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(count, 1)));
  return r;
}

TEST(BassProtectionHold, LoudMidsAsBefore) {
  std::string failure;
  const std::vector<float> music = test::to_float(test::to_pcm16(test::music_like(4.0, kRate)));
  const std::vector<float> written = test::run_preset_row(
      "FM RADIO STATIONS - EUROPE (50 µs)/Maudrin - Zedoda Voveraza FM (50 µs) (Varize mod)", music, kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  const BandReading r = mids_reading(written, 1.0);
  EXPECT_NEAR(20.0 * std::log10(r.peak / kHeldMidsPeak), 0.0, 0.25);
  EXPECT_NEAR(r.level_db, kHeldMidsDb, 0.25);
}

// The pre-clip band pass still holds the highs of loud music where it did:
// through Zuveridav North, the written words above about 3 kHz (the mono sum
// less a one-pole low-pass there) within 0.3 dB of what they were with the
// clean copy at the block's peak gain (57.61 dB re one word step); with no
// band pass they come out 2.3 dB louder.
constexpr double kHeldHighsDb = 57.61;

double highs_level_db(const std::vector<float>& words, double from) {
  const double a = std::exp(-2.0 * M_PI * 3000.0 / kRate);
  double low = 0.0, sum = 0.0;
  size_t count = 0;
  for (size_t t = 0; t < words.size() / 2; ++t) {
    const double m = 0.5 * (static_cast<double>(words[2 * t]) + words[2 * t + 1]);
    low = (1.0 - a) * m + a * low;
    if (static_cast<double>(t) < from * kRate) continue;
    sum += (m - low) * (m - low);
    ++count;
  }
  return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(count, 1)));
}

TEST(BandPassHold, LoudMusicHighsAsBefore) {
  std::string failure;
  const std::vector<float> music = test::to_float(test::to_pcm16(test::music_like(4.0, kRate)));
  const std::vector<float> written =
      test::run_preset_row("WEB/DAB/HD RADIO STATIONS/Lindqvar - Zuveridav North", music, kRate, failure);
  ASSERT_FALSE(written.empty()) << failure;
  EXPECT_NEAR(highs_level_db(written, 1.0), kHeldHighsDb, 0.3);
}

// The "Old" bands still compress by their curve once the engine applies
// their gains: a 1 kHz tone 12 dB louder comes out louder by about 12 dB over
// the ratio without feedback, and by about 12 dB / (2 - 1/ratio) with full
// feedback (the detector hears the gained band: the gain g solves
// g = (T / (g L))^(1 - 1/ratio)); the tone shares two bands, whose gains are
// coupled, and rises about 1 dB more than one band alone would.
struct CompressionCase {
  const char* name;
  float feedback;
  double rise_db;
};

void PrintTo(const CompressionCase& c, std::ostream* out) { *out << c.name; }

class MultibandOldCompression : public ::testing::TestWithParam<CompressionCase> {};

std::vector<float> sine_words(double peak, double seconds) {
  std::vector<float> words(2 * static_cast<size_t>(seconds * kRate));
  for (size_t t = 0; t < words.size() / 2; ++t) {
    const auto v = static_cast<float>(std::round(peak * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / kRate)));
    words[2 * t] = words[2 * t + 1] = v;
  }
  return words;
}

TEST_P(MultibandOldCompression, LouderToneRisesByTheCurve) {
  const CompressionCase& c = GetParam();
  constexpr float kRatio = 4.0f;
  const auto run = [&](double peak) {
    return test::run_configured_engine(sine_words(peak, kSeconds), [&](AudioEngine& engine) {
      MultibandSettings& m = engine.settings.multiband3;
      m.enabled = 1;
      m.compressor_type = 1;
      for (int32_t b = 0; b < m.number_of_bands; ++b) {
        CompressorSettings& core = *m.band_cores[b];
        core.threshold = 1000.0f;
        core.ratio = kRatio;
        core.knee = 0.0f;
        core.attack = 5.0f;
        core.feedback = c.feedback;
      }
    });
  };
  const double soft = level_between(run(4000.0), 1.6, 1.9);
  const double loud = level_between(run(16000.0), 1.6, 1.9);
  ASSERT_GT(soft, 0.0);
  EXPECT_NEAR(20.0 * std::log10(loud / soft), c.rise_db, 1.25);
}

INSTANTIATE_TEST_SUITE_P(Feedback, MultibandOldCompression,
                         ::testing::Values(CompressionCase{"without_feedback", 0.0f, 12.0 / 4.0},
                                           CompressionCase{"full_feedback", 1.0f, 12.0 / (2.0 - 1.0 / 4.0)}),
                         [](const ::testing::TestParamInfo<CompressionCase>& info) { return info.param.name; });

// "Old" bands whose coupled gains lift them above unity (coupling rows that
// sum to less than one, not normalised: a half on the diagonal doubles each
// band's gain). Over the overlap each head completes what the last block
// applied to its tail; bounded to 1 there, as a factor, it left the head at
// unity gain against a tail at twice that, and the tone fell at every block
// (before: 9.4 % lifting only, 6.9 % where the bands also compress). The
// lift still reaches the output.
struct LiftCase {
  const char* name;
  float threshold;
};

void PrintTo(const LiftCase& c, std::ostream* out) { *out << c.name; }

class MultibandOldLift : public ::testing::TestWithParam<LiftCase> {};

TEST_P(MultibandOldLift, LiftedToneKeepsItsLevel) {
  const LiftCase& c = GetParam();
  const std::vector<float> input = test::steady_tone_words(SteadyTone::k1kHz, kSeconds, kRate);
  const auto run = [&](float diagonal) {
    return test::run_configured_engine(input, [&](AudioEngine& engine) {
      MultibandSettings& m = engine.settings.multiband3;
      m.enabled = 1;
      m.compressor_type = 1;
      for (int32_t b = 0; b < m.number_of_bands; ++b) {
        m.band_cores[b]->threshold = c.threshold;
        m.band_cores[b]->ratio = 4.0f;
        m.coupling_automatic[b] = 0;
        m.coupling_normalize[b] = 0;
        for (int32_t k = 0; k < m.number_of_bands; ++k) m.coupling_matrix[b][k] = b == k ? diagonal : 0.0f;
      }
    });
  };
  const std::vector<float> lifted = run(0.5f);
  EXPECT_LT(test::steady_tone_modulation(lifted, kRate, SteadyTone::k1kHz, kRate / 2048.0), kMaxModulation);
  EXPECT_GT(level_between(lifted, 1.0, 1.9), 1.15 * level_between(run(1.0f), 1.0, 1.9));
}

INSTANTIATE_TEST_SUITE_P(Thresholds, MultibandOldLift,
                         ::testing::Values(LiftCase{"lifting_only", 100000.0f}, LiftCase{"compressing", 3000.0f}),
                         [](const ::testing::TestParamInfo<LiftCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::stage_flutter_test
