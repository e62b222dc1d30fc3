// Start-up values as the settings tables give them, transcribed separately
// from the records' initialisers. Control fields that steer the resets (mode
// words, kinds, companions masks, curve layouts) are left out: the tests
// scribble every field listed here.

#include "settings_field_cases.h"

#include <cstring>

namespace kalvora::settings_test {

namespace {

// Short names for the reset classes keep the tables below to one row per field. kAny marks a value
// that returns on whichever reset runs, kFull one that needs the full reset, and kNever one that
// no reset writes back, so a scribbled field of that class keeps its scribble.
constexpr Reset kAny = Reset::kAny;
constexpr Reset kFull = Reset::kFullOnly;
constexpr Reset kNever = Reset::kNever;

using Cases = std::vector<FieldCase>;

// The accessor returns the block itself, so offsets taken against it count from the start of
// SettingsBlock. F relies on that to reach nested members such as declipper.quality without a
// record of their own.
const Rec<SettingsBlock> kWholeBlock = {{[](SettingsBlock& b, int, int) -> void* { return &b; }}};

// The path is used twice: stringised as the case name, and as a member expression on the probe
// block, so a misspelt or renamed field fails to compile instead of leaving a stale name. The
// variadic tail becomes a braced list of doubles, which lets arrays give several values. A
// variable named out must be in scope.
#define F(path, reset, ...) \
  out.push_back(member(#path, reset, {__VA_ARGS__}, kWholeBlock, kWholeBlock.of(probe_block()).path))
// Works like F but relative to a record: the caller must have out, prefix and rec in scope under
// exactly these names. The path is appended to the prefix, so R(mode, ...) under "fm_pre_emphasis"
// yields the name "fm_pre_emphasis.mode", while the address is taken inside whatever record rec
// selects.
#define R(path, reset, ...) \
  out.push_back(member(prefix + "." #path, reset, {__VA_ARGS__}, rec, rec.of(probe_block()).path))

// The three stereo records share this table, and the four parameters carry the values that may
// vary between them. Records 0 and 1 pass 1, 1, 0, 0; record 2 passes 0, 1, 3500, 6000, so it
// differs in phase gain and in the two frequency limits.
void spectral_stereo(Cases& out, const std::string& prefix, const Rec<SpectralStereoSettings>& rec,
                     float phase, float width, float lower, float upper) {
  R(azimuth_enabled, kAny, 0);
  R(image_enabled, kAny, 0);
  R(spare_flag, kAny, 0);
  R(boost_enabled, kAny, 0);
  R(difference, kAny, 0);
  R(phase_gain, kAny, phase);
  R(width_gain, kAny, width);
  R(extra_phase, kAny, 0);
  R(max_angle, kAny, 1);
  R(max_separation, kAny, 1);
  R(mono_stereo, kAny, 0);
  R(center_bass, kAny, 0);
  R(azimuth_limit, kAny, 60);
  R(azimuth_speed, kAny, 0.2f);
  R(allow_azimuth, kAny, 1);
  R(allow_image, kAny, 1);
  R(full_phase_below_hz, kAny, lower);
  R(no_phase_above_hz, kAny, upper);
  // Starts at 1 and no reset writes it, so after a scribble the field must not be expected to read
  // 1 again. The same holds for the initialised rows of the detectors, envelopes and multiband
  // records.
  R(initialised, kNever, 1);
}

// The multiband compressor and the noise gates share one layout; these are
// the values that differ between them.
struct BandLevelExpect {
  // Callers fill the struct by position, so the member order is part of the contract: volumes,
  // attack, decay, clip positions, then the two limiter numbers. A vector holds either one value
  // per band or a single value, as the compressor's attack_speed does.
  std::vector<double> maximum_volume, attack_speed, decay_speed, relative_clip_position;
  float above_top_limiter;
  float final_limiter_clipping;
};

// Record is deduced from rec, and the body compiles for both record types because they use the
// same field names. Band centre frequencies are left to the callers, since the two layouts fill
// them differently.
template <class Record>
void band_levels(Cases& out, const std::string& prefix, const Rec<Record>& rec, const BandLevelExpect& e) {
  R(enabled, kAny, 0);
  R(difference, kAny, 0);
  // The four band arrays come as ready-made vectors from e, because their length and contents
  // depend on the record: eleven volumes for the compressor, eight for a noise gate.
  out.push_back(member(prefix + ".maximum_volume", kAny, e.maximum_volume, rec, rec.of(probe_block()).maximum_volume));
  out.push_back(member(prefix + ".attack_speed", kAny, e.attack_speed, rec, rec.of(probe_block()).attack_speed));
  out.push_back(member(prefix + ".decay_speed", kAny, e.decay_speed, rec, rec.of(probe_block()).decay_speed));
  out.push_back(member(prefix + ".relative_clip_position", kAny, e.relative_clip_position, rec, rec.of(probe_block()).relative_clip_position));
  R(equalizer_enabled, kAny, 0);
  R(equalize_after_compression, kAny, 0);
  R(above_top_limiter, kAny, e.above_top_limiter);
  R(final_limiter_clipping, kAny, e.final_limiter_clipping);
  R(final_limiter_value, kAny, 1);
  R(final_limiter_decay_speed, kAny, 0.0007f);
  R(clipping_enabled, kAny, 1);
  R(postprocessing_enabled, kAny, 0);
  R(spare_flag, kAny, 0);
  R(top_frequency, kAny, 24000);
  R(stereo_boost_on, kAny, 0);
  R(stereo_boost_strength, kAny, 1);
  R(stereo_boost_max_amplification, kAny, 3);
  R(stereo_boost_multiplier, kAny, 1);
  R(stereo_boost_never_reduce, kAny, 1);
  R(flat_frequency_response, kAny, 1);
  R(steepness_protection, kAny, 1);
  R(channel_separation_steepness, kAny, 0.3f);
  R(band12_locking, kAny, 0);
  R(equalizer_position, kAny, 1);
  R(voice_protection_strength, kAny, 1);
  R(voice_protection_first_band, kAny, 4);
  R(voice_protection_last_band, kAny, 7);
}

// Supplies eleven band volumes and clip positions to the shared table, then lists the centre
// frequencies one element at a time, because a case carries a single reset class and element 0 has
// a different one from the rest.
void multiband_compressor(Cases& out) {
  const std::string prefix = "multiband_compressor";
  const Rec<MultibandCompressorSettings> rec = {{[](SettingsBlock& b, int, int) -> void* { return &b.multiband_compressor; }}};
  band_levels(out, prefix, rec,
              {{1000, 6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200, 1190},
               {0.00005f},
               {0.0004f},
               {1.5f, 3, 3, 2.5f, 2, 2, 2, 2, 2, 2, 2},
               0,
               2.5f});
  // Element 0 holds zero from start-up and no reset touches it; the reset begins at element 1.
  // Merging it with the others into one array case would give it the wrong class.
  R(center_frequency[0], kNever, 0);
  // Band 1 gives 44100/1024 = 43.06640625, band 2 gives 86.1328125, and band 8 gives 43.06640625 x
  // 128 = 5512.5. The values are exact in binary floating point, so nothing is lost if they are
  // stored as floats.
  for (int k = 1; k <= 8; ++k) {
    // 44100/1024 Hz doubled per band.
    out.push_back(member(prefix + ".center_frequency[" + std::to_string(k) + "]", kAny,
                         {44100.0 / 1024.0 * (1 << (k - 1))}, rec,
                         rec.of(probe_block()).center_frequency[k]));
  }
  // The last two bands leave the doubling series, which would have continued with 11025 and 22050,
  // so they are listed by hand.
  R(center_frequency[9], kAny, 10000);
  R(center_frequency[10], kAny, 15000);
}

// Band levels come from the noise gate levels: gate [0] 40.96 x 1 x 1, gate [1]
// max(0.1, 409.6 x 0 x 1).
void noise_gate(Cases& out, int gate, float band_level) {
  // The gate number serves both the printed name and the accessor. It is stored next to the lambda
  // and handed back as index, which lets the lambda stay without captures and still select the
  // right gate in whichever block it is given.
  const std::string prefix = "noise_gates[" + std::to_string(gate) + "]";
  const Rec<NoiseGateSettings> rec = {{[](SettingsBlock& b, int index, int) -> void* { return &b.noise_gates[index]; }, gate}};
  // Band 0 is fixed at 32.768 for both gates; the other seven follow band_level, 40.96 for gate 0
  // and 0.1 for gate 1. Band 1 also stands apart, with slower attack and decay numbers and a clip
  // position of 20 against 1.5 elsewhere.
  band_levels(out, prefix, rec,
              {{32.768f, band_level, band_level, band_level, band_level, band_level, band_level, band_level},
               {0.00015f, 0.000012500001f, 0.000075f, 0.00015f, 0.00015f, 0.00015f, 0.00015f, 0.00015f},
               {0.2f, 0.025f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
               {1.5f, 20, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f},
               1,
               1});
  // Unlike the multiband compressor, where element 0 is left alone by resets, the gates have their
  // centre frequencies written back to zero.
  R(center_frequency, kAny, 0);
}

// A single record with fixed values, so the expectations sit here directly instead of coming in as
// parameters. The rows mix single-element paths with whole fields wherever the reset class changes
// inside an array.
void pre_compressor(Cases& out) {
  const std::string prefix = "pre_compressor";
  const Rec<PreCompressorSettings> rec = {{[](SettingsBlock& b, int, int) -> void* { return &b.pre_compressor; }}};
  R(enabled, kAny, 0);
  R(maximum_volume, kAny, 35000);
  // Slot 0 of the attack and decay arrays is not reset, while slots 1 and 2 are, which fits
  // number_of_agc_bands being 2 with bands counted from 1. Splitting the arrays by element lets
  // the two classes stand side by side.
  R(attack_speed[0], kNever, 0);
  R(attack_speed[1], kAny, 0.000002096f);
  R(attack_speed[2], kAny, 0.000002096f);
  R(decay_speed[0], kNever, 0);
  R(decay_speed[1], kAny, 0.00026822f);
  R(decay_speed[2], kAny, 0.00026822f);
  R(prepare_for_bs412, kAny, 1);
  R(bs1770_head, kAny, 0);
  R(bs1770_bass, kAny, 0);
  R(remove_peaks_above, kAny, 1.3f);
  R(remove_peaks_above_band2, kAny, 1.3f);
  R(gating_level, kAny, 512);
  R(number_of_agc_bands, kAny, 2);
  R(relative_expected_volume_highs, kAny, 0.65f);
  R(relative_max_volume_very_highs, kAny, 0.33f);
  R(relative_max_volume_highs, kAny, 3);
  R(channel_separation, kAny, 0.3f);
  R(lock_bass_to_band2, kAny, 0.5f);
  R(minimum_attack_speed_near_top, kAny, 0);
  R(remove_peaks_in_mono, kAny, 1);
  R(level_jump_threshold, kAny, 1.75f);
  R(level_jump_threshold_width, kAny, 0.75f);
  R(gating_before_pre_amp, kAny, 1);
  R(startup_input_level, kAny, 0);
  R(louder_female_voices, kAny, 0.15f);
  R(improved_release, kAny, 1);
  R(agc_block_size, kAny, 16384);
  R(matrix_mode, kAny, 0);
  R(matrix_stereo_reduction, kAny, 0.5f);
  R(matrix_mid_to_side_mix, kAny, 0);
  R(matrix_channel_max, kAny, 0);
  R(new_style_bass_agc, kAny, 0);
  R(new_style_highs_agc, kAny, 0);
  R(new_style_bass_agc_difference, kAny, 0);
  R(bass_frequency, kAny, 50);
  R(bass_slope, kAny, 12);
  R(highs_frequency, kAny, 4000);
  R(highs_slope, kAny, 6);
  R(extra_bass_offset, kAny, 0.32f);
  R(extra_highs_offset, kAny, 1.5f);
  R(maximum_extra_bass, kAny, 2);
  R(maximum_extra_highs, kAny, 4);
  R(bass_release_speed_increase, kAny, 10);
  R(highs_release_speed_increase, kAny, 10);
  R(ratio, kAny, 1000);
  R(ratio_db_style, kAny, 0);
  // The slot embedded in this record is reached by dotted paths and expects the same zeros that
  // curve_slot() lists for the free-standing slots. A change to the slot's defaults has to be made
  // in both places.
  R(curve_slot.mode, kAny, 0);
  R(curve_slot.enabled, kAny, 0);
  R(curve_slot.curve.points, kAny, 0);
}

// Shared by the three free-standing emphasis slots, which start out identical, so only the name
// and the accessor vary between calls.
void curve_slot(Cases& out, const std::string& prefix, const Rec<EqCurveSlot>& rec) {
  R(mode, kAny, 0);
  R(enabled, kAny, 0);
  R(curve.points, kAny, 0);
}

// The values a core holds after start-up that the detector reset (by kind),
// the variant record and the natural-dynamics bands write.
struct CoreExpect {
  // Initialised by position at the call sites. For example {0, 1, 8192, 1, 4, 250, 3, 0, 2097152}
  // means detection 0, feedback 1, threshold 8192, knee 1, attack 4, release 250, ratio 3,
  // separation 0 and limit 2097152. Reordering the float members would still compile and silently
  // shift the expectations.
  int32_t detection_type;
  float feedback;
  // The scale depends on the detection type: cores with type 0 expect 8192 or 16384 here, while
  // the post-AGC core, with type 1, expects a relative 1.5.
  float threshold;
  float knee;
  float attack;
  float release;
  float ratio;
  float channel_separation;
  float limit_level;
};

// The rows fall into two groups. The nine values taken from e, together with output_level, are
// rewritten by resets; the others keep whatever was last stored, because nothing in the reset path
// writes them. When a reset starts to cover another core field, its class has to change here.
void core(Cases& out, const std::string& prefix, const Rec<CompressorSettings>& rec, const CoreExpect& e) {
  // Only what the detector reset and the multiband reset write comes back.
  R(enabled, kNever, 0);
  R(difference, kNever, 0);
  // Stays 2 for every core listed through this function, even those of the natural-dynamics
  // record, whose own compressor_type is 1. The two fields are separate and belong to different
  // reset classes.
  R(compressor_type, kNever, 2);
  R(density, kNever, 1);
  R(aggressiveness, kNever, 1);
  R(attack_time_factor, kNever, 1);
  R(release_time_factor, kNever, 1);
  R(drive, kNever, 1);
  R(output_level, kAny, 1);
  R(threshold, kAny, e.threshold);
  R(knee, kAny, e.knee);
  R(attack, kAny, e.attack);
  R(release, kAny, e.release);
  // The cast is needed because the macro puts the value in a braced list of doubles. Converting a
  // non-constant int32_t there is a narrowing conversion, which does not compile; the float
  // members widen to double without one.
  R(detection_type, kAny, static_cast<double>(e.detection_type));
  R(feedback, kAny, e.feedback);
  R(ratio, kAny, e.ratio);
  R(channel_separation, kAny, e.channel_separation);
  // The core's curve points survive resets, unlike those of the emphasis slots and equalizers,
  // which are cleared again.
  R(curve.points, kNever, 0);
  R(bs1770_band, kNever, 0);
  R(bs1770_head, kNever, 0);
  R(bs1770_bass, kNever, 0);
  R(peq_on, kNever, 0);
  R(limit_level, kAny, e.limit_level);
  R(gate_level, kNever, 512);
  R(limit_before_compress, kNever, 1);
}

// Detector values of the natural-dynamics bands that differ from the record's
// own defaults.
struct NaturalBand {
  // The order matters, because the plain defaults and the nine-row band table below fill it by
  // position. It holds just the values that change from band to band; the two that merely differ
  // between natural and plain detectors are chosen inside detector().
  float multiplier, new_method_subtract, punch_rise_time, punch_spread_time_multiplier,
      look_ahead_time, smooth_time_left, smooth_time_right, punch_big_spike_removal;
};

// A null natural means a plain detector and is a normal argument: the multiband 3 and 5 bands and
// both single-band detectors pass it or end up with it. A non-null pointer supplies one band's row
// and also switches two further fields.
void detector(Cases& out, const std::string& prefix, const Rec<CompressorDetectorSettings>& rec,
              const NaturalBand* natural) {
  const NaturalBand plain = {1, 0.1f, 0.0166f, 2, 0, 1, 0.05f, 3.5f};
  // Binds to the caller's row or to the local defaults without copying. The reference is used only
  // within this function, so the lifetime of plain is long enough; the numbers themselves are
  // copied into each case's list.
  const NaturalBand& v = natural ? *natural : plain;
  R(plain_gain_mode, kAny, 0);
  R(weighted_copy_mode, kAny, 0);
  R(spare_flag, kAny, 0);
  R(soft_release_start, kAny, 25);
  R(dynamic_release_speed, kAny, 1);
  R(dynamic_release_to_0db, kAny, 0);
  R(fast_attack_enabled, kAny, 0);
  R(fast_attack_ratio, kAny, 2);
  R(fast_attack, kAny, 1.5f);
  R(fast_release_speedup, kAny, 1);
  R(loud_burst_minimum_drop, kAny, 4);
  R(look_ahead_time, kAny, v.look_ahead_time);
  R(attack_gamma, kAny, 1);
  R(release_gamma, kAny, 1);
  R(inertia, kAny, 0);
  R(limiter_attack_distortion, kAny, 0.03f);
  R(rms_block_size, kAny, 10);
  R(peak_smoothing, kAny, 1.5678f);
  R(peak_bass_detection, kAny, 160);
  R(smoothing_bass_power, kAny, 3);
  R(limiter_maximum_release, kAny, 70);
  R(gass_mode, kAny, 0);
  R(attack_compatibility_mode, kAny, 1);
  R(attack_time_divisor, kAny, 1);
  R(hold_time_factor, kAny, 1);
  R(slope_mode, kAny, 1);
  // Chosen by the presence of natural rather than by a table column, because the value is the same
  // for all natural bands: 0.2 there and 0 for plain detectors. punch_subtract works the same way,
  // with 0 against 0.5.
  R(dynamics_detection, kAny, natural ? 0.2f : 0.0f);
  R(spare_factor_1, kAny, 1.25f);
  R(spare_factor_2, kAny, 1.5f);
  R(multiplier, kAny, v.multiplier);
  R(use_punch_detection, kAny, 1);
  R(punch_multiplier, kAny, 1);
  R(punch_subtract, kAny, natural ? 0.0f : 0.5f);
  R(punch_rise_time, kAny, v.punch_rise_time);
  R(punch_spread_time_multiplier, kAny, v.punch_spread_time_multiplier);
  R(smooth_time_left, kAny, v.smooth_time_left);
  R(smooth_time_right, kAny, v.smooth_time_right);
  R(new_method_multiply, kAny, 0.4f);
  R(new_method_subtract, kAny, v.new_method_subtract);
  R(new_method_max, kAny, 1);
  R(follow_speed, kAny, 0.00001f);
  R(punch_big_spike_removal, kAny, v.punch_big_spike_removal);
  R(global_multiplier, kAny, 1);
  R(initialised, kNever, 1);
}

// The reset class is a parameter because identical start-up values behave differently by owner.
// The multiband and second single-band envelopes are restored by resets, while the post-AGC
// envelope is set at start-up and then left alone.
void envelope(Cases& out, const std::string& prefix, const Rec<CompressorEnvelopeSettings>& rec, Reset reset) {
  R(auto_fix_attack_shape, reset, 1);
  R(attack_shape, reset, 1);
  R(auto_fix_release_shape, reset, 1);
  R(release_shape, reset, 1);
  R(release_oil_temperature_effect, reset, 0);
  R(max_release_speed, reset, 50);
  R(attack_oil_temperature_effect, reset, 0.1f);
  R(max_attack_speed, reset, 50);
  R(exponential_release, reset, 0);
  R(peak_mode, reset, 1);
  R(attack_decay_switch, reset, 1);
  R(look_ahead, reset, 0);
  R(lowpass_filter_frequency, reset, 200);
  R(attack_oil_temperature_rise_speed, reset, 0.05f);
  R(release_oil_temperature_rise_speed, reset, 0.025f);
  R(limit_speed, reset, 4);
  R(release_gate_speed, reset, 4);
  R(release_gate_stop, reset, 0);
  R(density_drive, reset, 1);
  R(shape_factor_attack, reset, 1);
  R(shape_factor_release, reset, 1);
  R(initialised, kNever, 1);
}

// Identifies the record in two ways: as a switch key for the expected values, and, cast to int, as
// the first index stored with an accessor. The numeric values carry no other meaning here.
enum class MultibandRecord { kMb3, kMb5, kRazediz };

// Turns the stored integer back into a record of the block at hand. Band accessors cannot capture
// the enum, so they carry it as an int and resolve it here on each access.
MultibandSettings& multiband_record(SettingsBlock& block, int which) {
  switch (static_cast<MultibandRecord>(which)) {
    case MultibandRecord::kMb3:
      return block.multiband3;
    case MultibandRecord::kMb5:
      return block.multiband5;
    case MultibandRecord::kRazediz:
      // Leaves the switch so that the final return serves this record. The function therefore has
      // a return on every path, and an integer outside the enum also ends at this record.
      break;
  }
  return block.razediz_uvazaduv2;
}

// One table covers three records. Most rows are common; natural selects between the third record's
// tuning and that of the other two, and the switches cover what differs in all three. The band
// loop at the end adds the cores, detectors and envelopes that belong to the record.
void multiband(Cases& out, const std::string& prefix, const Rec<MultibandSettings>& rec, MultibandRecord which) {
  const bool natural = which == MultibandRecord::kRazediz;
  R(enabled, kAny, 0);
  R(difference, kAny, 0);
  // Type 2 whenever the bands have envelopes ("Multiband Compressor 3" and 5).
  R(compressor_type, kAny, natural ? 1.0 : 2.0);
  R(drive, kAny, 1);
  R(density, kAny, 1);
  R(output_level, kAny, 1);
  R(flat_frequency_response, kAny, natural ? 0.44f : 0.54f);
  R(steepness_left, kAny, 32);
  R(steepness_right, kAny, 32);
  // Nine centre frequencies are listed whatever the band count: the first record uses 5 bands and
  // the second 7, yet the entries beyond them are reset too and so are checked.
  switch (which) {
    case MultibandRecord::kMb3:
      R(number_of_bands, kAny, 5);
      R(center_frequency, kAny, 60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000);
      break;
    case MultibandRecord::kMb5:
      R(number_of_bands, kAny, 7);
      R(center_frequency, kAny, 40, 130, 330, 860, 2240, 5800, 15000, 20000, 22000);
      break;
    case MultibandRecord::kRazediz:
      R(number_of_bands, kAny, 9);
      R(center_frequency, kAny, 26, 59, 131, 296, 677, 1575, 3471, 7388, 14765);
      break;
  }
  R(monitor, kAny, 0);
  R(aggressiveness, kAny, 1);
  R(spare, kAny, 1);
  R(attack_multiplier, kAny, 1);
  R(release_multiplier, kAny, 1);
  R(release_hold_multiplier, kAny, 1);
  R(band_coupling, kAny, natural ? 0.2f : 0.4f);
  R(only_pull_down, kAny, 0);
  R(first_band_freedom, kAny, natural ? 0.61f : 0.71f);
  R(last_band_freedom, kAny, natural ? 0.61f : 0.71f);
  R(coupling_2_to_1, kAny, 0);
  R(coupling_3_to_2, kAny, 0);
  R(coupling_n2_to_n1, kAny, 0);
  R(coupling_n1_to_n, kAny, 0);
  R(non_linear_coupling, kAny, 0);
  R(hide_median, kAny, 0);
  R(flat_band_tops, kAny, 0);
  R(flat_band_top_value, kAny, 0.75f);
  R(protect_weird_shapes, kAny, 1);
  // Written by the reset only for the natural-dynamics record.
  R(global_multiplier, natural ? kAny : kNever, 1);
  // The matrix is split into one case per row, which keeps each case a flat run of elements. Row
  // 2, for example, expects 0, 0, 1 and then zeros: the identity matrix, in which each band takes
  // nothing from its neighbours.
  for (int row = 0; row < kMultibandBands; ++row) {
    std::vector<double> identity(kMultibandBands, 0.0);
    identity[row] = 1.0;
    out.push_back(member(prefix + ".coupling_matrix[" + std::to_string(row) + "]", kAny, identity, rec,
                         rec.of(probe_block()).coupling_matrix[row]));
  }
  R(coupling_automatic, kAny, 1);
  R(coupling_normalize, kAny, 1);
  R(matrix_changed, kAny, 1);
  R(release_gate_speed, kAny, 4);
  R(release_gate_stop, kAny, 0);
  R(gate_level, kAny, 512);
  R(compatibility_mode, kAny, 0);
  R(initialised, kNever, 1);
  R(spectral_balance_compensation, kAny, 0);
  R(sbc_start_from_100, kAny, 1);
  R(sbc_threshold, kAny, 2.5f);
  R(sbc_slope, kAny, 3);
  R(sbc_power, kAny, 2);
  R(combine_with_previous_filter, kAny, 0);

  // Columns follow the member order of NaturalBand. Row 0 thus reads multiplier 0.88, subtract
  // 0.15, rise time 0.0157, spread 2.5, look-ahead 4, smoothing 0.15 and 0.01, spike removal 3.5.
  // Towards the upper bands look-ahead and rise time shrink while both smoothing times grow.
  static const NaturalBand kNaturalBands[kMultibandBands] = {
      {0.88f, 0.15f, 0.0157f, 2.5f, 4, 0.15f, 0.01f, 3.5f},
      {0.88f, 0.15f, 0.0078f, 2.6f, 3, 0.3f, 0.02f, 3.5f},
      {0.88f, 0.13f, 0.0062f, 2.7f, 2.5f, 0.4f, 0.03f, 3.5f},
      {0.88f, 0.1f, 0.0044f, 2.5f, 2, 0.5f, 0.04f, 3.5f},
      {0.88f, 0.1f, 0.004f, 2.4f, 1.5f, 0.6f, 0.05f, 3.5f},
      {0.86f, 0.1f, 0.0032f, 2.3f, 1.2f, 0.7f, 0.06f, 3.5f},
      {0.84f, 0.13f, 0.0028f, 2.1f, 0.9f, 0.8f, 0.07f, 3.5f},
      {0.82f, 0.33f, 0.0024f, 1.9f, 0.7f, 0.85f, 0.08f, 3.3f},
      {0.8f, 0.5f, 0.0018f, 1.7f, 0.5f, 0.9f, 0.09f, 2.9f},
  };
  // Runs over the full band capacity rather than number_of_bands, because the reset also fills
  // bands that the record does not use at start-up.
  for (int b = 0; b < kMultibandBands; ++b) {
    // Names count bands from 1 while the accessor index b counts from 0, so a failure reported for
    // band3 concerns element 2 of the pointer arrays.
    const std::string band = prefix + ".band" + std::to_string(b + 1);
    CoreExpect e;
    switch (which) {
      case MultibandRecord::kMb3:  // detector kind 2
        e = {0, 1, 8192, 1, 4, 250, 3, 0, 2097152};
        break;
      case MultibandRecord::kMb5: {  // kind 2, then the variant's speeds
        const float attack[] = {1.8f, 1.2f, 0.6f};
        const float release[] = {5.625f, 3.75f, 1.875f};
        // Bands from the third onward share the last speed. With b = 0 the pair is 1.8 and 5.625,
        // with b = 1 it is 1.2 and 3.75, and b = 5 is held at index 2, giving 0.6 and 1.875.
        // Without the limit the index would run past the three-element arrays.
        const int i = b < 2 ? b : 2;
        e = {0, 1, 8192, 1, attack[i], release[i], 1000, 1, 2097152};
        break;
      }
      case MultibandRecord::kRazediz:  // kind -1; the reset clears detection and separation
        // Differs from the multiband 3 core in two places: feedback is 0 instead of 1, and the
        // threshold is 16384 instead of 8192.
        e = {0, 0, 16384, 1, 4, 250, 3, 0, 2097152};
        break;
    }
    const int record = static_cast<int>(which);
    // The accessor returns the band_cores entry without taking its address, since the entry itself
    // leads to the core. It is looked up afresh in the block passed in, so offsets are relative to
    // the core and the same case works on different blocks.
    core(out, band + ".core",
         {{[](SettingsBlock& s, int r, int k) -> void* { return multiband_record(s, r).band_cores[k]; }, record, b}},
         e);
    // The pointer into the band table is what tells detector() to expect the natural-dynamics
    // values; the other two records pass null and get the plain ones.
    detector(out, band + ".detector",
             {{[](SettingsBlock& s, int r, int k) -> void* { return multiband_record(s, r).band_detectors[k]; }, record, b}},
             natural ? &kNaturalBands[b] : nullptr);
    // The natural-dynamics record gets no envelope cases, in line with its compressor_type of 1;
    // the other two list one envelope per band.
    if (!natural) {
      envelope(out, band + ".envelope",
               {{[](SettingsBlock& s, int r, int k) -> void* { return multiband_record(s, r).band_envelopes[k]; }, record, b}},
               kAny);
    }
  }
}

// Resets restore the main clipping controls but leave the composite and mask settings as they are,
// so the two classes are interleaved here. When adding a field, check which of the two groups the
// reset puts it in rather than copying the class of the row above.
void clipper(Cases& out) {
  const std::string prefix = "clipper";
  const Rec<ClipperSettings> rec = {{[](SettingsBlock& b, int, int) -> void* { return &b.clipper; }}};
  R(composite_clip_demodulated_peaks, kNever, 0);
  R(composite_clip_demodulated_at, kNever, 1.2f);
  R(composite_oversampled_preclip, kNever, 0);
  R(mask_allow_overshoots, kNever, 1);
  R(mask_cpu_audio_quality, kNever, 3);
  R(mask_cpu_use_area, kNever, 0.75f);
  R(mask_step_bias, kNever, 0.45f);
  R(mask_step_exponent, kNever, 2);
  R(mask_step_scale, kNever, 0.56f);
  R(spare_int, kNever, 1);
  R(composite_allow_lr_asymmetry, kNever, 0);
  R(composite_asymmetry_extra_steps, kNever, 3);
  R(composite_asymmetry_max_level, kNever, 0.1f);
  R(clipping_strictness, kAny, 6);
  // The block's resets always pass the clipper a clear full flag.
  R(composite_clipping_strictness, kNever, 15);
  R(reflection_strength, kAny, 0.1f);
  R(take_cpu_shortcuts, kAny, 0);
  R(take_oversampling_shortcuts, kAny, 1);
  R(allow_more_distortion, kAny, 0);
  R(dirty_bass, kAny, 0);
  R(allow_more_distortion_highs, kAny, 0);
  R(distortion_tone_protection, kAny, 1);
  R(distortion_only_loud_highs, kAny, 0);
  R(advanced_bass_protection, kAny, 1);
  R(clip_very_deep_bass_at, kAny, 0.71f);
  R(strict_clipping_frequency_1, kAny, 80);
  R(strict_clipping_frequency_2, kAny, 220);
  R(never_raise_bass_above, kAny, 0.91f);
  R(spare_2_4, kAny, 2.4f);
  R(vibration_sensitivity, kAny, 1.5f);
  R(vibration_highs_sensitivity, kAny, 1);
  R(frame_sensitivity, kAny, 0.75f);
  R(spare_2, kAny, 2);
  R(smoothe_mid_frequencies, kAny, 4);
  R(smoothe_peak_steepness, kAny, 0.27863947f);
  R(allowed_highs_distortion, kAny, 0.01f);
  R(highs_clipping_level, kAny, 1.42f);
  R(mids_clipping_level, kAny, 1.19f);
  R(sparkling_punch_vs_purity, kAny, 0.25f);
  R(sparkling_brilliance, kAny, 50);
  R(sparkling_soft_focus, kAny, 0);
  R(sparkling_highs, kAny, 1);
  R(sparkling_multiplier, kAny, 1);
  R(reduce_asymmetric_bass, kAny, 1);
  R(bass_smooth_slope, kAny, 1);
  R(spare_flag, kAny, 0);
  R(delay_clipping, kAny, 0.033f);
  R(delay_clipping_fallback_level, kAny, 1);
  R(delay_clipping_response_speed, kAny, 20);
  R(delay_clipping_sensitivity, kAny, 0.5f);
  R(bass_shape_strength, kAny, 0);
  R(bass_shape_max_harmonics, kAny, 160);
  R(bass_shape_badness, kAny, 1);
  R(highs_priority, kAny, 0.05f);
  R(time_spread_short, kAny, 0.2f);
  R(time_spread_medium, kAny, 0.2f);
  R(airy_highs_short, kAny, 2);
  R(airy_highs_long, kAny, 0);
  R(airy_highs_tone_sensitivity, kAny, 0.5f);
  R(gap_protection_always, kAny, 0);
  R(gap_protection_always_hq, kAny, 0);
  R(gap_protection_preemphasized, kAny, 0);
  R(gap_protection_preemphasized_hq, kAny, 0);
  R(new_gap_protection, kAny, 3);
  R(gap_protection_bass_priority, kAny, 1);
  R(gap_protection_threshold, kAny, 4);
  R(smoothe_highs_early, kAny, 0);
  R(bass_clipping_strictness, kAny, 1);
  R(highs_vs_bass_strictness, kAny, 3);
  R(sloppy_follow_up, kAny, 1);
  R(reduce_voice_vibrations, kAny, 1);
  R(controlled_distortion, kAny, 0);
  R(controlled_distortion_base, kAny, 0.1f);
  R(imd_sensitivity, kAny, 15);
  R(imd_threshold, kAny, 3.5f);
  // The clipper's curve and the composite flag after it lie among reset fields but are themselves
  // left alone by resets.
  R(curve.points, kNever, 0);
  R(composite_not_for_low_frequencies, kNever, 0);
  R(pre_limiter_enabled, kAny, 0);
  R(pre_limiter_bands, kAny, 8);
  R(pre_limiter_level_clipping, kAny, 1);
  R(pre_limiter_clipping_threshold, kAny, 0.95f);
  R(pre_limiter_smothering, kAny, 1);
  R(pre_limiter_after_abdp, kAny, 0);
  R(pre_limiter_monitor_output, kAny, 0);
  R(pre_limiter_difference, kAny, 0);
  R(bass_protection_difference, kAny, 0);
  R(pre_limiter_tones_only, kAny, 0);
  R(pre_limiter_tones_threshold, kAny, 0.5f);
  R(small_filter_1024, kAny, 1);
  R(upsampled_highs_clipping, kAny, 0);
  R(orvo_cpu_load_trick, kAny, 1);
  R(orvo_clipping_strictness, kAny, 8);
  R(orvo_upsample_quality, kAny, 3);
  R(medium_filtering_steps, kAny, 2);
}

// There is one declipper, so the rows use F with the full path and need no accessor or prefix.
// Every field listed is restored by whichever reset runs.
void declipper(Cases& out) {
  F(declipper.enabled, kAny, 0);
  F(declipper.spare_flag, kAny, 0);
  F(declipper.analog_input, kAny, 0);
  F(declipper.maximum_restored_peak, kAny, 4);
  F(declipper.quality, kAny, 25);
  F(declipper.reduction_precision, kAny, 0.87f);
  F(declipper.maximum_expected_distortion, kAny, 0.11f);
  F(declipper.definitely_clipped_below, kAny, 0.97f);
  F(declipper.probably_clipped_below, kAny, 0.8f);
  F(declipper.maybe_clipped_below, kAny, 0.67f);
  F(declipper.not_clipped_below, kAny, 2040);
  F(declipper.only_if_tilt_known, kAny, 1);
  F(declipper.straight_line_margin, kAny, 0.45f);
  F(declipper.short_term_margin, kAny, 0.27f);
  F(declipper.short_term_margin_enabled, kAny, 1);
  F(declipper.restored_not_below_clipped, kAny, 0);
  F(declipper.resemblance_threshold, kAny, 1);
  F(declipper.resemblance_texture_threshold, kAny, 1);
  F(declipper.peak_removal_long_term, kAny, 0.31f);
  F(declipper.peak_removal_short_term, kAny, 0.62f);
  F(declipper.tilt_default_level, kAny, 0);
  F(declipper.tilt_max_adjustment, kAny, 0.027777778f);
  F(declipper.tilt_detection_enabled, kAny, 1);
  F(declipper.tilt_minimum_level, kAny, -0.25f);
  F(declipper.tilt_maximum_level, kAny, 0.25f);
  F(declipper.only_if_histogram_symmetrical, kAny, 0);
  F(declipper.declip_if_type, kAny, 3);
  F(declipper.type4_long_term_margin, kAny, 0.92f);
  F(declipper.raise_probably_clipped_level, kAny, 1);
  F(declipper.raise_maybe_clipped_level, kAny, 1);
  F(declipper.veil_normal_down_speed, kAny, 0.44f);
  F(declipper.veil_after_spike_down_speed, kAny, 1.16f);
  F(declipper.veil_speed_drop_reduction_time, kAny, 1.62f);
  F(declipper.veil_margin, kAny, 0.9f);
  F(declipper.mp3_input, kAny, 1);
  F(declipper.mp3_margin, kAny, 0.925f);
  F(declipper.mp3_samples, kAny, 1);
}

// Nothing in this group is restored by a reset, including the noise profiles, so collected noise
// data outlives one. The values only describe the state after start-up.
void pnr(Cases& out) {
  F(pnr.enabled, kNever, 0);
  F(pnr.difference, kNever, 0);
  F(pnr.collect_data, kNever, 0);
  F(pnr.minimum_median_position, kNever, 0.1f);
  F(pnr.ignore_lowest, kNever, 0.1f);
  F(pnr.ignore_highest, kNever, 0.1f);
  F(pnr.minimum_multiplier, kNever, 1);
  F(pnr.average_multiplier, kNever, 1);
  F(pnr.sigma, kNever, 3);
  F(pnr.sigma_steepness, kNever, 0.5f);
  F(pnr.spare_flag_1, kNever, 0);
  F(pnr.spare_flag_2, kNever, 0);
  // The loop declares its own prefix and rec because R looks them up by name; the F rows around it
  // use the whole block instead.
  for (int p = 0; p < 2; ++p) {
    const std::string prefix = "pnr.profiles[" + std::to_string(p) + "]";
    const Rec<PnrNoiseProfile> rec = {{[](SettingsBlock& b, int index, int) -> void* { return &b.pnr.profiles[index]; }, p}};
    R(block_size, kNever, 0);
    R(flag, kNever, 0);
    // The profile arrays are sampled at one position each, at indices 0, 7 and 3, instead of being
    // listed in full. Such a case covers a single element, so the neighbouring elements are
    // neither read nor scribbled by it.
    R(minimum[0], kNever, 0);
    R(average[7], kNever, 0);
    R(sigma[3], kNever, 0);
  }
  F(pnr.profile_loaded, kNever, 0);
}

// The limiter settings return on resets, while the measurement rate and the whole calibration part
// below them keep their values.
void bs412(Cases& out) {
  F(bs412.rate_limit, kAny, 0);
  F(bs412.headroom, kAny, 0.15f);
  F(bs412.max_mpx_deviation, kAny, 75);
  F(bs412.input_amplification, kAny, 1);
  F(bs412.target_max_level_db, kAny, 0);
  F(bs412.allowed_dynamics_db, kAny, 2.75f);
  F(bs412.deesser_threshold_db, kAny, 1);
  F(bs412.debasser_threshold_db, kAny, 1);
  F(bs412.debasser_pumping, kAny, 0);
  F(bs412.volume_dropping_shape, kAny, 3);
  F(bs412.attack_speed, kAny, 0.000022565f);
  F(bs412.decay_speed, kAny, 0.000252777f);
  F(bs412.remove_peaks_above, kAny, 1.5f);
  F(bs412.debasser_compatibility, kAny, 0);
  F(bs412.target_power_level, kAny, 1);
  F(bs412.dynamic_power_limit, kAny, 1);
  F(bs412.power_limit, kAny, 1);
  // Starts at -1 and is not restored. From here to the end of the function the rows are of the
  // kNever class, so a calibration survives resets of the limiter settings.
  F(bs412.measurement_rate, kNever, -1);
  F(bs412.fm_calibration.phases, kNever, 0);
  F(bs412.fm_calibration.volumes, kNever, 1);
  F(bs412.fm_calibration.test_frequency_index, kNever, 0);
  F(bs412.fm_calibration.test_mode, kNever, 0);
  F(bs412.fm_calibration.test_signal_type, kNever, 0);
  F(bs412.fm_calibration.test_signal_enabled, kNever, 0);
  F(bs412.fm_calibration.test_signal_frequency, kNever, 30);
}

// These two records are where the full reset matters. An ordinary reset clears just the enabling
// flag of each transmitter and leaves pilot level, masks, asymmetry and the other settings as
// configured; a full reset restores those as well.
void transmitters(Cases& out) {
  F(fm_transmitter.enabled, kAny, 0);
  F(fm_transmitter.pre_emphasize, kFull, 0);
  F(fm_transmitter.output_pre_emphasized, kFull, 0);
  F(fm_transmitter.nonlinear_deemphasis, kFull, 0);
  F(fm_transmitter.stereo_encoder, kFull, 0);
  F(fm_transmitter.polar_stereo, kFull, 0);
  F(fm_transmitter.rds_encoder, kFull, 0);
  F(fm_transmitter.composite_clipping, kFull, 0);
  F(fm_transmitter.composite_clipping_drive, kFull, 1);
  F(fm_transmitter.sm1268_mask, kFull, 0);
  F(fm_transmitter.sm1268_mask_output_level, kFull, 0.91f);
  F(fm_transmitter.bs412_enabled, kFull, 0);
  F(fm_transmitter.rds_volume, kFull, 4.5f);
  F(fm_transmitter.pilot_volume, kFull, 9);
  F(fm_transmitter.single_sideband, kFull, 0);
  F(fm_transmitter.multipath_clipper, kFull, 0);
  F(fm_transmitter.multipath_clipper_level, kFull, 1);
  F(fm_transmitter.single_sideband_type, kFull, 3);
  F(fm_transmitter.sm1268_mask_without_composite, kFull, 0);
  F(fm_transmitter.spare_flag, kFull, 0);
  // Follows the FM pattern: the enabling flag goes back to 0 on whichever reset runs, and the
  // remaining AM rows wait for a full one.
  F(am_transmitter.am_enabled, kAny, 0);
  F(am_transmitter.asymmetry_enabled, kFull, 0);
  F(am_transmitter.asymmetry_direction, kFull, 0);
  F(am_transmitter.asymmetry_strength, kFull, 1.25f);
  F(am_transmitter.headroom_volume_reduction, kFull, 1);
  F(am_transmitter.modified_75us_pre_emphasis, kFull, 0);
  F(am_transmitter.pre_emphasized_output, kFull, 1);
  F(am_transmitter.cquam_stereo, kFull, 1);
  F(am_transmitter.mono_output, kFull, 1);
}

// Two records share the layout, and fine picks the second tuning: enabled from the start, strength
// 1.41 instead of 1, band distance 0.25 instead of 0.5, and a range of 600 to 800 instead of 9200
// to 11025.
void highs_fill(Cases& out, const std::string& prefix, const Rec<HighsFillSettings>& rec, bool fine) {
  R(enabled, kAny, fine ? 1.0 : 0.0);
  R(difference, kAny, 0);
  R(strength, kAny, fine ? 1.41f : 1.0f);
  R(band_head, kAny, 1.5f, 100, 24, 5, 0.3f, 160, 1);
  R(single_band, kAny, 0);
  R(oversample_x4, kAny, 0);
  R(band_width, kAny, 32);
  R(band_distance, kAny, fine ? 0.25f : 0.5f);
  R(block_while_collecting, kAny, 1);
  // Written with decimal points on purpose: an int chosen at run time could not go into the
  // macro's braced list of doubles without a narrowing error, whereas a plain literal such as 32
  // can.
  R(upper_freq, kAny, fine ? 800.0 : 11025.0);
  R(lower_freq, kAny, fine ? 600.0 : 9200.0);
  R(follow_reference, kAny, 1);
  R(auto_highpass, kAny, 0);
  R(peak_distance_multiplier, kAny, 2.5f);
  R(peak_distance_max, kAny, 1000);
  R(position, kAny, 2);
  R(threshold, kAny, 5);
  R(top_part, kAny, 0);
  R(top_part_if_likely, kAny, 1);
  R(slow_rise, kAny, 1);
  R(avoid_flutter, kAny, 1);
  R(stronger_flutter_protection, kAny, 0);
  R(repair_flag_a, kAny, 0);
  R(repair_flag_b, kAny, 0);
  R(detect_mpeg, kAny, 1);
  R(histograms, kAny, 0);
}

// The four parameters are the per-band tuning; the remaining rows are equal for both bands.
// difference, pre_ringing_level and the two voice fields are not restored by resets, although the
// rest of the band is.
void biyf_band(Cases& out, int band, float volume, float peak, float slope, float look) {
  const std::string prefix = "duro_zizi.bands[" + std::to_string(band) + "]";
  const Rec<BiyfBandSettings> rec = {{[](SettingsBlock& b, int index, int) -> void* { return &b.duro_zizi.bands[index]; }, band}};
  R(enabled, kAny, 1);
  R(difference, kNever, 0);
  R(volume, kAny, volume);
  R(drop_steepness, kAny, 1.5f);
  R(peak_frequency, kAny, peak);
  R(upper_slope, kAny, slope);
  R(look_up_factor, kAny, look);
  R(pre_ringing_level, kNever, 0.3f);
  R(voice_start, kNever, 160);
  R(voice_rumble, kNever, 1);
  // The field must equal the band's own position in the array, so the expectation comes from the
  // same number that selects the record. Resets write it back, which repairs a scribbled index.
  R(band_index, kAny, static_cast<double>(band));
}

// Collects the records that exist once and need no parameters, plus a few values lying directly in
// the block. Most return on resets; low_latency, delossifier and stereo_delay are the groups here
// that do not.
void plain_groups(Cases& out) {
  F(phase_rotator.enabled, kAny, 0);
  F(phase_rotator.start_frequency, kAny, 700);
  F(phase_rotator.start_speed, kAny, 1400);
  F(phase_rotator.rotations, kAny, 4);
  F(phase_rotator.smoothness, kAny, 0.98f);

  F(singleband_compressor.enabled, kAny, 0);
  F(singleband_compressor.difference, kAny, 0);
  F(singleband_compressor.spare, kAny, 0);
  F(singleband_compressor.maximum_volume, kAny, 1.5f);
  F(singleband_compressor.full_scale, kAny, 32767);
  F(singleband_compressor.attack_speed, kAny, 0.004095f);
  F(singleband_compressor.decay_speed, kAny, 0.000539601f);
  F(singleband_compressor.above_top_limiter, kAny, 0);

  F(channel_delay.fake_stereo, kAny, 0);
  F(channel_delay.delay, kAny, 0);

  F(output_filter.nonlinear_highpass_order, kAny, 6);
  // Both output filters start with the same values, so one loop covers them, and the index stored
  // with the accessor picks the filter.
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = "output_filter.filters[" + std::to_string(i) + "]";
    const Rec<OutputFilterSettings> rec = {{[](SettingsBlock& b, int index, int) -> void* { return &b.output_filter.filters[index]; }, i}};
    R(lowpass_frequency, kAny, 20000);
    R(fm_lowpass_frequency, kAny, 15500);
    R(fm_lowpass_enabled, kAny, 1);
    R(am_lowpass_frequency, kAny, 4500);
    R(am_lowpass_enabled, kAny, 1);
    R(fade_start, kAny, -1);
    R(hard_cut, kAny, 0);
    R(highpass_frequency, kAny, 20);
    R(linear_phase_highpass, kAny, 0);
    R(highpass_exact, kAny, 0);
    R(highpass_lower_bin, kAny, 1);
  }

  F(noise_gate_levels.noise_level, kAny, 1);
  F(noise_gate_levels.relative_level, kAny, 1);
  F(noise_gate_levels.highs_gate_threshold, kAny, 0);
  F(noise_gate_levels.highs_relative_level, kAny, 1);

  F(bass_protection.enabled, kAny, 0);
  F(bass_protection.two_steps, kAny, 0);
  F(bass_protection.clip_level, kAny, 140);
  F(bass_protection.deep_bass_boost, kAny, 0);

  F(singleband_rms.attack_speed, kAny, 0.000007f);
  F(singleband_rms.decay_speed, kAny, 0.000241506f);
  F(singleband_rms.target_rms_level, kAny, 25000);
  F(singleband_rms.remove_peaks_above, kAny, 1.5f);

  F(fm_hiss.enabled, kAny, 0);
  F(fm_hiss.difference, kAny, 0);
  F(fm_hiss.median_position, kAny, 25);
  F(fm_hiss.measure_max_multiplier, kAny, 2);
  F(fm_hiss.reduction, kAny, 150);
  F(fm_hiss.delay, kAny, 2.5f);
  F(fm_hiss.delay_median, kAny, 7.5f);

  // A bare member of the block rather than of a record; since F measures from the start of the
  // block, it needs no special handling. deesser_slope, hard_limit_output and
  // stereo_boost_reverb_protection are listed the same way.
  F(deesser_limit, kAny, 200000);

  F(pre_compressor_bass.enabled, kAny, 0);
  F(pre_compressor_bass.spare_flag, kAny, 0);
  F(pre_compressor_bass.maximum_relative_volume, kAny, 1.2f);
  F(pre_compressor_bass.attack_speed, kAny, 0.000050304f);
  F(pre_compressor_bass.decay_speed, kAny, 0.00214576f);
  F(pre_compressor_bass.remove_peaks_above, kAny, 1);

  // Look-ahead and look-back are kept across resets, so a test may expect 32 and 128 only in a
  // block that has not been altered since start-up.
  F(low_latency.look_ahead, kNever, 32);
  F(low_latency.look_back, kNever, 128);

  F(dequantizer.enabled, kAny, 0);
  F(dequantizer.spare_flag, kAny, 0);
  F(dequantizer.quality, kAny, 0.8f);
  F(dequantizer.step_reduction, kAny, 0.71f);
  F(dequantizer.input_bits, kAny, 16);
  F(dequantizer.max_reduction, kAny, 2);
  F(dequantizer.reduction_start, kAny, 1);
  F(dequantizer.block_sizes, kAny, 2);

  F(final_limiter.pre_limiter_enabled, kAny, 0);
  F(final_limiter.pre_limiter_relative_volume, kAny, 1.75f);
  F(final_limiter.reduced_cpu, kAny, 0);
  F(final_limiter.difference, kAny, 0);
  F(final_limiter.pre_amp, kAny, 1);
  F(final_limiter.enabled, kAny, 0);

  F(deesser_slope, kAny, 0.25f);

  F(equalizer.enabled, kAny, 0);
  F(equalizer.curve.points, kAny, 0);
  F(phase_equalizer.enabled, kAny, 0);
  F(phase_equalizer.curve.points, kAny, 0);
  F(phase_equalizer.slow_fir, kAny, 0);
  F(phase_equalizer.lookahead, kAny, 1);
  F(phase_equalizer.lookahead_slope, kAny, 0.5f);

  F(delossifier.enabled, kNever, 0);
  F(delossifier.pre_ringing_killer, kNever, 1);
  F(delossifier.difference, kNever, 0);
  F(delossifier.left_only, kNever, 0);
  F(delossifier.max_reduction, kNever, 1.5f);

  F(bass_boost.enabled, kAny, 0);
  F(bass_boost.strength, kAny, 1);
  F(bass_boost.drive, kAny, 0.5f);
  F(bass_boost.input_lowpass_start, kAny, 0);
  F(bass_boost.input_lowpass_end, kAny, 120);
  F(bass_boost.output_lowpass_start, kAny, 120);
  F(bass_boost.output_lowpass_end, kAny, 250);
  F(bass_boost.clip_level, kAny, 1.5f);
  F(bass_boost.clip_level_relative, kAny, 1);
  F(bass_boost.preserve_louder_peaks, kAny, 1);
  F(bass_boost.difference, kAny, 0);

  F(hard_limit_output, kAny, 0);
  F(stereo_boost_reverb_protection, kAny, 0);

  // The whole stereo delay group is set at start-up and untouched by resets, including its
  // enabling flag.
  F(stereo_delay.enabled, kNever, 0);
  F(stereo_delay.difference, kNever, 0);
  F(stereo_delay.delay, kNever, 10);
  F(stereo_delay.boost, kNever, 1);
  F(stereo_delay.limit_below, kNever, 0.33f);
  F(stereo_delay.nothing_if_wider_than, kNever, 0.66f);
  F(stereo_delay.nothing_if_smaller_than, kNever, 0.02f);
  F(stereo_delay.lookahead_time, kNever, 2);
  F(stereo_delay.off_if_stereo_too_fast, kNever, 0.000014f);
  F(stereo_delay.peak_follow_attack, kNever, 0.1f);
  F(stereo_delay.peak_follow_release, kNever, 0.00005f);
  F(stereo_delay.attenuation_attack, kNever, 0.01f);
  F(stereo_delay.attenuation_release, kNever, 0.001f);
  F(stereo_delay.secondary_speedup, kNever, 16);
  F(stereo_delay.highpass_start, kNever, 40);
  F(stereo_delay.highpass_stop, kNever, 200);
  F(stereo_delay.lowpass_start, kNever, 10000);
  F(stereo_delay.lowpass_stop, kNever, 20000);
  F(stereo_delay.lowpass_end_level, kNever, 0.5f);
  F(stereo_delay.spare_flag, kNever, 0);
  F(stereo_delay.spare_factor, kNever, 1);
  F(stereo_delay.peak_drop_speed, kNever, 0.001f);
  F(stereo_delay.peak_attack_speed, kNever, 0.02f);
  F(stereo_delay.peak_release_speed, kNever, 0.0008f);
  F(stereo_delay.peak_relative_release_for_volume, kNever, 0.5f);
  F(stereo_delay.peak_speedup_multiplier, kNever, 1);
  F(stereo_delay.peak_volume_effect, kNever, 0.75f);
  F(stereo_delay.peak_contrast_sum, kNever, 1.3f);
  F(stereo_delay.peak_contrast_difference, kNever, 2.5f);
  F(stereo_delay.peak_method1_release, kNever, 0.00004f);

  F(duro_zizi.enabled, kAny, 0);
  F(duro_zizi.position, kAny, 0);
  F(duro_zizi.relative_highpass, kAny, 0.67f);
  // Arguments are band, volume, peak frequency, upper slope and look-up factor: band 0 peaks at 50
  // with slope 48, band 1 at 85 with slope 96.
  biyf_band(out, 0, 1.25f, 50, 48, 6);
  biyf_band(out, 1, 1.0f, 85, 96, 4);
}

}  // namespace

// Built on first use and deliberately not deleted, so the address stays valid for the whole run
// and no destructor runs at exit. The tables above use it only to name members and take their
// addresses; the values under test live in the block handed to read() or scribble().
SettingsBlock& probe_block() {
  static SettingsBlock* const block = new SettingsBlock();
  return *block;
}

// Expected values are written as doubles, but a field stores less. Passing the expectation through
// the field's own type gives the number that read() would return, so the two can be compared
// exactly: 0.1 becomes the nearest float, about 0.100000001. Integers drop their fraction, and the
// value must fit the target type, because an out-of-range conversion is undefined.
double as_element(ElementKind kind, double value) {
  switch (kind) {
    case ElementKind::kByte:
      return static_cast<double>(static_cast<uint8_t>(value));
    case ElementKind::kInt32:
      return static_cast<double>(static_cast<int32_t>(value));
    case ElementKind::kFloat:
      break;
  }
  return static_cast<double>(static_cast<float>(value));
}

namespace {

// Finds the record in the given block, then adds the field's offset and the element's position, so
// element 3 of a float array lies 12 bytes past its start. kSize is indexed by the numeric value
// of ElementKind and depends on the order byte, int32, float; reordering that enum would give
// wrong strides.
char* field_address(const FieldCase& c, SettingsBlock& block, int element) {
  static constexpr int kSize[] = {1, 4, 4};
  return static_cast<char*>(c.record.in(block)) + c.offset + element * kSize[static_cast<int>(c.kind)];
}

}  // namespace

// Returns count elements as doubles, in order. Bytes, 32-bit integers and floats all fit a double
// exactly, so no precision is lost before the comparison with as_element().
std::vector<double> FieldCase::read(SettingsBlock& block) const {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    const char* at = field_address(*this, block, i);
    switch (kind) {
      case ElementKind::kByte:
        // The step through uint8_t keeps the result between 0 and 255 where char is signed; a
        // stored 0xA5 reads as 165 and not as -91.
        values.push_back(static_cast<uint8_t>(*at));
        break;
      case ElementKind::kInt32: {
        int32_t v;
        // Copying the bytes avoids reading an int32_t through a char pointer cast, which would
        // break the aliasing and alignment rules. The float branch does the same.
        std::memcpy(&v, at, sizeof v);
        values.push_back(v);
        break;
      }
      case ElementKind::kFloat: {
        float v;
        std::memcpy(&v, at, sizeof v);
        values.push_back(v);
        break;
      }
    }
  }
  return values;
}

// Overwrites the field with values far from the listed defaults, so that a default seen after a
// reset shows that the reset wrote it. The pattern shifts with the element index, which also
// exposes elements that were swapped or skipped.
void FieldCase::scribble(SettingsBlock& block) const {
  for (int i = 0; i < count; ++i) {
    char* at = field_address(*this, block, i);
    switch (kind) {
      // Element 0 receives 0xA5, element 1 receives 0xA6 and so on, read back as 165 and 166.
      case ElementKind::kByte:
        *at = static_cast<char>(0xA5 + i);
        break;
      case ElementKind::kInt32: {
        const int32_t v = -4242 - i;
        std::memcpy(at, &v, sizeof v);
        break;
      }
      case ElementKind::kFloat: {
        // Element 2 becomes 779.25. The quarter is exact in a float, so the scribble reads back
        // unchanged and can be compared without a tolerance.
        const float v = 777.25f + static_cast<float>(i);
        std::memcpy(at, &v, sizeof v);
        break;
      }
    }
  }
}

// Builds the list anew on each call and returns it by value, so callers may filter or change their
// copy. A new record in the block needs a call here, since a table function on its own adds
// nothing to the result.
std::vector<FieldCase> settings_block_cases() {
  Cases out;
  spectral_stereo(out, "spectral_stereo[0]", {{[](SettingsBlock& b, int, int) -> void* { return &b.spectral_stereo[0]; }}}, 1, 1, 0, 0);
  spectral_stereo(out, "spectral_stereo[1]", {{[](SettingsBlock& b, int, int) -> void* { return &b.spectral_stereo[1]; }}}, 1, 1, 0, 0);
  // The third record differs from the first two by a phase gain of 0 and by limits of 3500 and
  // 6000.
  spectral_stereo(out, "spectral_stereo[2]", {{[](SettingsBlock& b, int, int) -> void* { return &b.spectral_stereo[2]; }}}, 0, 1, 3500, 6000);
  multiband_compressor(out);
  pre_compressor(out);
  curve_slot(out, "fm_pre_emphasis", {{[](SettingsBlock& b, int, int) -> void* { return &b.fm_pre_emphasis; }}});
  curve_slot(out, "emphasis_slot_2", {{[](SettingsBlock& b, int, int) -> void* { return &b.emphasis_slot_2; }}});
  curve_slot(out, "emphasis_slot_3", {{[](SettingsBlock& b, int, int) -> void* { return &b.emphasis_slot_3; }}});
  // The levels are the results of the two products described above noise_gate(): 40.96 for gate 0,
  // and the floor of 0.1 for gate 1, whose product is zero.
  noise_gate(out, 0, 40.96f);
  noise_gate(out, 1, 0.1f);
  declipper(out);
  clipper(out);
  multiband(out, "multiband3", {{[](SettingsBlock& b, int, int) -> void* { return &b.multiband3; }}}, MultibandRecord::kMb3);
  multiband(out, "multiband5", {{[](SettingsBlock& b, int, int) -> void* { return &b.multiband5; }}}, MultibandRecord::kMb5);
  multiband(out, "razediz_uvazaduv2", {{[](SettingsBlock& b, int, int) -> void* { return &b.razediz_uvazaduv2; }}},
            MultibandRecord::kRazediz);
  pnr(out);
  // Single-band compressor 2: kind 0. Post-AGC: kind 1, a relative threshold.
  detector(out, "singleband2_detector", {{[](SettingsBlock& b, int, int) -> void* { return &b.singleband2_detector; }}}, nullptr);
  envelope(out, "singleband2_envelope", {{[](SettingsBlock& b, int, int) -> void* { return &b.singleband2_envelope; }}}, kAny);
  // Differs from the natural-dynamics cores in feedback, 1 instead of 0, and in ratio, 6 instead
  // of 3.
  core(out, "singleband2_core", {{[](SettingsBlock& b, int, int) -> void* { return &b.singleband2_core; }}},
       {0, 1, 16384, 1, 4, 250, 6, 0, 2097152});
  detector(out, "post_agc_detector", {{[](SettingsBlock& b, int, int) -> void* { return &b.post_agc_detector; }}}, nullptr);
  // The one envelope passed as kNever: it starts with the same values as the others, but resets do
  // not restore them, although the detector and core beside it do come back.
  envelope(out, "post_agc_envelope", {{[](SettingsBlock& b, int, int) -> void* { return &b.post_agc_envelope; }}}, kNever);
  core(out, "post_agc_core", {{[](SettingsBlock& b, int, int) -> void* { return &b.post_agc_core; }}},
       {1, 0, 1.5f, 1, 4, 50, 3, 0, 2097152});
  bs412(out);
  transmitters(out);
  // false selects the wide, initially disabled tuning; the next call passes true for the narrow
  // one that starts enabled.
  highs_fill(out, "vuriviza_vuzer", {{[](SettingsBlock& b, int, int) -> void* { return &b.vuriviza_vuzer; }}}, false);
  highs_fill(out, "spectral_hole_filler", {{[](SettingsBlock& b, int, int) -> void* { return &b.spectral_hole_filler; }}}, true);
  plain_groups(out);
  return out;
}

}  // namespace kalvora::settings_test
