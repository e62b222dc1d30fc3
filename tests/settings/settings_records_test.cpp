// The records on their own: curve slots, the kind- and mode-dependent
// defaults, and the engine-level settings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/compressor_settings.h"
#include "settings/duro_zizi_settings.h"
#include "settings/engine_level_settings.h"
#include "settings/eq_curve.h"
#include "settings/spectral_stereo_settings.h"

namespace kalvora {
namespace {

// All the points hold 2.5 while only 64 are in use, so a clear that ran over the whole array would
// fail the second loop, and one that stopped short would fail the first.
TEST(EqCurveSlot, ClearZeroesOnlyThePointsInUseAndBumpsOnce) {
  EqCurveSlot slot;
  slot.mode = 1;
  slot.enabled = 1;
  slot.curve.point_count = 64;
  for (float& p : slot.curve.points) p = 2.5f;
  // Starting at 41 tells one bump (42) apart from a double bump (43) and from a counter that is
  // reset to zero.
  slot.curve.change_counter = 41;

  slot.clear();
  EXPECT_EQ(slot.mode, 0);
  EXPECT_EQ(slot.enabled, 0);
  EXPECT_EQ(slot.curve.change_counter, 42);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(slot.curve.points[i], 0.0f) << i;
  for (int i = 64; i < kEqCurvePoints; ++i) EXPECT_EQ(slot.curve.points[i], 2.5f) << i;

  slot.clear();  // already zero: still counts as a change
  EXPECT_EQ(slot.curve.change_counter, 43);
}

TEST(EqCurveSlot, PointCountsOutsideTheArrayAreClamped) {
  struct Case {
    int32_t point_count;
    int cleared;
  };
  // The rows straddle both ends of the range: -1 and 0 must clear nothing, while 257 and the
  // largest int32 must stop at 256 instead of writing past the array. The limit is written out
  // here, so changing kEqCurvePoints means changing these rows too.
  const Case kCases[] = {{-1, 0}, {0, 0}, {1, 1}, {256, 256}, {257, 256},
                         {std::numeric_limits<int32_t>::max(), 256}};
  for (const Case& c : kCases) {
    EqCurveSlot slot;
    for (float& p : slot.curve.points) p = 1.0f;
    slot.curve.point_count = c.point_count;
    slot.clear();
    for (int i = 0; i < kEqCurvePoints; ++i) {
      EXPECT_EQ(slot.curve.points[i], i < c.cleared ? 0.0f : 1.0f) << c.point_count << " point " << i;
    }
  }
}

// Signed overflow is undefined behaviour in C++, so a plain increment at the maximum cannot be
// relied on. The bump has to carry 2147483647 round to -2147483648.
TEST(EqCurve, ChangeCounterWrapsInsteadOfOverflowing) {
  EqCurve curve;
  curve.change_counter = std::numeric_limits<int32_t>::max();
  curve.bump_change_counter();
  EXPECT_EQ(curve.change_counter, std::numeric_limits<int32_t>::min());
}

TEST(EqCurve, ExtraValueCountsOnlyRealChanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    float value;
    bool changed;
  };
  // A NaN never equals anything, itself included.
  const Step kSteps[] = {{0.0f, false}, {1.5f, true}, {1.5f, false}, {nan, true}, {nan, true}, {0.0f, true}};
  EqCurve curve;
  // Taken from the curve rather than assumed to be zero, so only the increments matter.
  int32_t counter = curve.change_counter;
  // One curve runs through all the steps, so each value is compared with the one before it and the
  // order of the rows matters. The first 0.0 matches the initial value and the second 1.5 repeats
  // the first. The other four steps count, including the second NaN, so the counter ends four
  // higher.
  for (const Step& s : kSteps) {
    EXPECT_EQ(curve.set_extra_value(s.value), s.changed) << s.value;
    if (s.changed) ++counter;
    EXPECT_EQ(curve.change_counter, counter) << s.value;
  }
}

TEST(EqCurve, InitGivesTheDefaultLayout) {
  // None of these arguments equals a value expected after init(), so a layout field that init()
  // skipped would show.
  EqCurve curve = EqCurve::with_layout(64, 12, 5, 1, 1);
  curve.points[10] = 3.0f;
  curve.extra_value = 2.0f;
  curve.init();
  EXPECT_EQ(curve.point_count, 256);
  EXPECT_EQ(curve.first_layout, 9);
  EXPECT_EQ(curve.second_layout, -1);
  EXPECT_EQ(curve.combine_mode, -2);
  EXPECT_EQ(curve.flag, 0);
  EXPECT_EQ(curve.points[10], 0.0f);
  EXPECT_EQ(curve.extra_value, 0.0f);
  curve.set_layout(64, 12);
  EXPECT_EQ(curve.point_count, 64);
  EXPECT_EQ(curve.first_layout, 12);
}

// Core values the detector reset writes, by kind and natural-dynamics flag.
TEST(CompressorDetectorSettings, ResetWritesTheKindValuesIntoItsCore) {
  struct Case {
    int32_t kind;
    bool natural;
    int32_t detection_type;
    float feedback, threshold, limit_level, ratio, release, channel_separation, look_ahead;
  };
  // Kind and natural flag act together. Kind 3 with the flag set keeps its limit level of 24525
  // and ratio of 1, but the flag turns detection type to 1, feedback to 0 and look-ahead to 1.
  // Channel separation becomes 0.5 for the other natural rows, yet stays 0 for kind 3.
  const Case kCases[] = {
      {0, false, 0, 1, 16384, 2097152, 6, 250, 0, 0},
      {1, false, 1, 0, 1.5f, 2097152, 3, 50, 0, 0},
      {2, false, 0, 1, 8192, 2097152, 3, 250, 0, 0},
      {3, false, 0, 1, 16384, 24525, 1, 250, 0, 0},
      {-1, true, 1, 0, 16384, 2097152, 3, 250, 0.5f, 1},
      // No record is built like these; the rules still decide.
      {3, true, 1, 0, 16384, 24525, 1, 250, 0, 1},
      {2, true, 1, 0, 8192, 2097152, 3, 250, 0.5f, 1},
  };
  for (const Case& c : kCases) {
    // Declared before the detector, which keeps a plain pointer to it, so the core is destroyed
    // last. Each row gets a fresh pair and inherits nothing from the row before.
    CompressorSettings core;
    CompressorDetectorSettings detector(c.kind, c.natural);
    detector.core = &core;
    // Neither 5 nor 9 is an expected result, so both fields pass only if the reset writes them.
    detector.limiter_maximum_release = 5.0f;
    detector.look_ahead_time = 9.0f;
    core.gate_level = 77.0f;
    detector.reset_defaults();
    // The rows share the same checks, so a failure needs the kind and flag to show which row it
    // came from.
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " natural " << c.natural);
    EXPECT_EQ(core.detection_type, c.detection_type);
    EXPECT_EQ(core.feedback, c.feedback);
    EXPECT_EQ(core.threshold, c.threshold);
    EXPECT_EQ(core.limit_level, c.limit_level);
    EXPECT_EQ(core.ratio, c.ratio);
    EXPECT_EQ(core.release, c.release);
    EXPECT_EQ(core.channel_separation, c.channel_separation);
    // Knee, attack and output level are the same for every row, so they are literals here and not
    // columns.
    EXPECT_EQ(core.knee, 1.0f);
    EXPECT_EQ(core.attack, 4.0f);
    EXPECT_EQ(core.output_level, 1.0f);
    EXPECT_EQ(core.gate_level, 77.0f) << "not a kind value";
    EXPECT_EQ(detector.limiter_maximum_release, 70.0f);
    EXPECT_EQ(detector.look_ahead_time, c.look_ahead);
    // The reset picks its values by kind and writes through the link, so both must survive for a
    // later reset to work.
    EXPECT_EQ(detector.band_kind, c.kind);
    EXPECT_EQ(detector.core, &core);
  }
}

// With no core linked, the reset must skip the core values instead of writing through a null
// pointer, and still restore the detector's own fields.
TEST(CompressorDetectorSettings, UnlinkedResetTouchesOnlyItself) {
  CompressorDetectorSettings detector(0, false);
  detector.soft_release_start = 3.0f;
  detector.reset_defaults();
  EXPECT_EQ(detector.soft_release_start, 25.0f);
  EXPECT_EQ(detector.core, nullptr);
}

TEST(SpectralStereoSettings, ModeWordPicksTheDefaults) {
  struct Case {
    int32_t mode;
    float phase, width, lower, upper;
  };
  // Only mode 2 has non-zero frequency limits, and only mode 0 has a phase gain of 1.
  const Case kCases[] = {{0, 1, 1, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 1, 3500, 6000}};
  for (const Case& c : kCases) {
    SpectralStereoSettings s(c.mode);
    s.azimuth_enabled = 1;
    s.phase_gain = 0.3f;
    s.initialised = 0;
    s.reset_defaults();
    EXPECT_EQ(s.azimuth_enabled, 0) << c.mode;
    EXPECT_EQ(s.phase_gain, c.phase) << c.mode;
    EXPECT_EQ(s.width_gain, c.width) << c.mode;
    EXPECT_EQ(s.full_phase_below_hz, c.lower) << c.mode;
    EXPECT_EQ(s.no_phase_above_hz, c.upper) << c.mode;
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.initialised, 0) << "the reset leaves the initialised flag";
  }
}

TEST(BiyfBandSettings, InitWritesTheBandShapeAndKeepsTheRest) {
  struct Case {
    int32_t band;
    float volume, peak, slope, look;
  };
  const Case kCases[] = {{0, 1.25f, 50, 48, 6}, {1, 1, 85, 96, 4}, {5, 1, 100, 24, 5}};
  for (const Case& c : kCases) {
    BiyfBandSettings band;
    // These two are not part of the band shape. They are set before init() so that the checks at
    // the end can tell whether it left them alone.
    band.difference = 1;
    band.voice_start = 200.0f;
    band.init(c.band);
    EXPECT_EQ(band.enabled, 1) << c.band;
    EXPECT_EQ(band.band_index, c.band);
    EXPECT_EQ(band.volume, c.volume) << c.band;
    EXPECT_EQ(band.drop_steepness, 1.5f) << c.band;
    EXPECT_EQ(band.peak_frequency, c.peak) << c.band;
    EXPECT_EQ(band.upper_slope, c.slope) << c.band;
    EXPECT_EQ(band.look_up_factor, c.look) << c.band;
    EXPECT_EQ(band.difference, 1) << c.band;
    EXPECT_EQ(band.voice_start, 200.0f) << c.band;
  }
}

TEST(EngineLevelSettings, FullResetAlsoRestoresTheSideChannels) {
  // Lambdas without captures convert to plain function pointers, which lets one table cover fields
  // of different types, all read as double.
  struct Case {
    const char* name;
    double (*read)(const EngineLevelSettings&);
    void (*scribble)(EngineLevelSettings&);
    double start_up;
    bool full_only;
  };
// The cast goes through the field's own type. 123 fits even a signed byte, is exact as a float and
// is nobody's start-up value, so a scribbled field can't be mistaken for a restored one.
#define ENGINE_FIELD(field, value, full_only)                                                   \
  Case {                                                                                        \
    #field, [](const EngineLevelSettings& s) -> double { return s.field; },                     \
        [](EngineLevelSettings& s) { s.field = static_cast<decltype(s.field)>(123); }, value, full_only \
  }
  // A last column of true marks a field the partial reset must leave alone. The side channels are
  // split: their frequencies come back with either reset, but their enable flags, volumes and
  // shared lowpass only with the full one.
  const Case kCases[] = {
      ENGINE_FIELD(bypass, 0, false),
      ENGINE_FIELD(output_filter_enabled, 0, false),
      ENGINE_FIELD(lowpass_before_processing, 1, false),
      ENGINE_FIELD(phase_rotator_early, 1, false),
      ENGINE_FIELD(pnr_after_declipper, 0, false),
      ENGINE_FIELD(singleband_2b_active, 0, false),
      ENGINE_FIELD(highpass_linearity, 0, false),
      ENGINE_FIELD(highpass_post_filter, 1, false),
      ENGINE_FIELD(highpass_post_filter_avoid_artifacts, 1, false),
      ENGINE_FIELD(lossy_optimization, 0, false),
      ENGINE_FIELD(spike_protection_time, 15, false),
      ENGINE_FIELD(lossy_optimization_fm, 0, false),
      ENGINE_FIELD(spike_protection_time_fm, 0, false),
      ENGINE_FIELD(agc_rms_style, 0, false),
      ENGINE_FIELD(pre_amplifier, 1, false),
      ENGINE_FIELD(post_amplifier, 1, false),
      ENGINE_FIELD(plugin_output_level, 1, false),
      ENGINE_FIELD(extra_loudness_enabled, 0, false),
      ENGINE_FIELD(extra_loudness, 0, false),  // "Extra loudness" 1, stored minus 1
      ENGINE_FIELD(relative_loudness_non_fm, 1, false),
      ENGINE_FIELD(sca_channel1_frequency, 67000, false),
      ENGINE_FIELD(sca_channel2_frequency, 92000, false),
      ENGINE_FIELD(remove_loudness_dc, 0, false),
      ENGINE_FIELD(oversample_limiters, 0, false),
      ENGINE_FIELD(sca_channel1_enabled, 0, true),
      ENGINE_FIELD(sca_channel2_enabled, 0, true),
      ENGINE_FIELD(sca_channel1_volume, 10, true),
      ENGINE_FIELD(sca_channel2_volume, 10, true),
      ENGINE_FIELD(sca_lowpass_frequency, 7000, true),
      ENGINE_FIELD(fm_overdrive_volume, 1, false),
      ENGINE_FIELD(poll_kvx_enabled, 0, false),
  };
#undef ENGINE_FIELD
  for (bool full : {false, true}) {
    EngineLevelSettings settings;
    // A full reset comes first, so the start-up values are checked without relying on what the
    // constructor left.
    settings.reset_defaults(true);
    for (const Case& c : kCases) EXPECT_EQ(c.read(settings), c.start_up) << c.name;
    for (const Case& c : kCases) c.scribble(settings);
    settings.reset_defaults(full);
    for (const Case& c : kCases) {
      // After a partial reset sca_channel1_frequency reads 67000 again while sca_lowpass_frequency
      // still reads 123; after a full one the latter is back at 7000.
      const bool restored = full || !c.full_only;
      EXPECT_EQ(c.read(settings), restored ? c.start_up : 123.0) << c.name << (full ? " full" : " partial");
    }
  }
}

}  // namespace
}  // namespace kalvora
