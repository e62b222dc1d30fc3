// Every catalogue row, applied as -p applies it, gives its output back in line
// with its input: with the reported delay dropped at the start and flushed at
// the end, broadband noise keeps its timing in 1 to 8 kHz, apart from the
// phase that the row's own rotator and phase equaliser turn on purpose. The
// whole catalogue runs at 44.1 kHz; at 48 kHz a set of rows that covers each
// category and each stage that delays or turns the phase: the low-latency
// rotator of the rows at 1024 samples, delay curves that move the band, the
// delossifier, the BS.412 and AM rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "body_expectations.h"
#include "engine/audio_engine.h"
#include "engine/processing_geometry.h"
#include "frontend/text_encoding.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "preset_rig.h"
#include "presets/preset_catalogue.h"
#include "presets/preset_manager.h"
#include "settings/filter_group_settings.h"
#include "settings/settings_block.h"
#include "support/band_lag.h"
#include "support/intended_phase.h"
#include "support/sanitized_build.h"
#include "support/signals.h"

namespace kalvora {
namespace {

constexpr double kWalkSeconds = 0.5;
// RMS of the noise: its peaks come within 4 dB of full scale.
constexpr double kWalkNoiseDbfs = -8.0;
constexpr double kWalkLowHz = 1000.0;
constexpr double kWalkHighHz = 8000.0;

struct WalkRow {
  int32_t category = 0;
  int32_t entry = -1;
  std::string title;  // UTF-8
  int rate = 44100;
};

void PrintTo(const WalkRow& row, std::ostream* out) { *out << row.title << " at " << row.rate << " Hz"; }

std::string walk_test_name(const WalkRow& row) {
  static const char* const kCategoryNames[kCategoryCount] = {"Generic", "Web", "FmEurope", "FmUs", "Am"};
  std::string name = std::string(kCategoryNames[row.category]) + "_" +
                     (row.entry >= 0 ? std::to_string(row.entry) : std::string("missing")) + "_";
  for (const char ch : row.title) {
    const bool keep = std::isalnum(static_cast<unsigned char>(ch)) != 0 && static_cast<unsigned char>(ch) < 0x80;
    if (keep) name += ch;
    else if (name.back() != '_') name += '_';
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

std::vector<WalkRow> every_catalogue_row() {
  std::vector<WalkRow> rows;
  const PresetManager& presets = preset_test::presets();
  for (int32_t c = 0; c < kCategoryCount; ++c) {
    const auto& entries = presets.categories[static_cast<size_t>(c)].entries;
    for (size_t e = 0; e < entries.size(); ++e)
      if (entries[e].is_preset()) rows.push_back({c, static_cast<int32_t>(e), cp1252_to_utf8(entries[e].title), 44100});
  }
  return rows;
}

struct TitledWalkRow {
  int32_t category;
  const char* title;
};

// Rows for the 48 kHz walk.
constexpr TitledWalkRow kRowsAt48k[] = {
    {kGenericCategory, "Constant volume, increased stereo"},  // direct engine writes, no body
    {kGenericCategory, "Tamber - Coastal Dreams (soft)"},     // delossifier, 60 ms bass delay curve
    {kGenericCategory, "Peravoss - Mark (soft)"},             // delay curve below 0 in the band
    {kWebCategory, "Tamber - Coastal Dreams"},                // rotator, delay curve and delossifier
    {kWebCategory, "Hentrop - Zizevor Oduduziz"},             // rotator starting inside the band
    {kWebCategory, "Fennick 54 - The French Touch"},
    {kWebCategory, "Strandel - No 4350"},
    {kWebCategory, "Garvish - Loud 'n Clear"},
    {kWebCategory, "Peravoss - Mark"},
    {kFmEuropeCategory, "Pelmar - 7 Wonders FM (50 µs)"},
    {kFmEuropeCategory, "Velsmar - Vozodav 2 FM (50 µs)"},  // 1024 samples: low-latency rotator
    {kFmEuropeCategory, "Velsmar - Vozodav FM (50 µs)"},    // ... with the equaliser's lookahead at 0
    {kFmEuropeCategory, "Velsmar - Roverodiv FM (50 µs)"},
    {kFmEuropeCategory, "Marlo - BeamRider FM (50 µs)"},  // rotator at full turn by 100 Hz
    {kFmEuropeCategory, "Denholt - Analog MB FM (50 µs)"},
    {kFmEuropeCategory, "Lumvik - Massive Passive FM (BS412)"},
    {kFmEuropeCategory, "Kesto - Nürnberg 2012 (BS412)"},
    {kFmEuropeCategory, "Pelmar - Loud-D FM (BS412)"},
    {kFmEuropeCategory, "Pelmar - Radium FM (Kesto mod) (BS412)"},
    {kFmEuropeCategory, "Rudmark - Rockland (BS412)"},
    {kFmUsCategory, "Velsmar - Vozodav 2 FM (75 µs)"},
    {kFmUsCategory, "Velsmar - Vozodav FM (75 µs)"},
    {kFmUsCategory, "Velsmar - Roverodiv FM (75 µs)"},
    {kFmUsCategory, "Ulmstead - P2GL FM (75 µs)"},
    {kAmCategory, "AM Transmitter - Europe"},
    {kAmCategory, "AM Transmitter - North America - More bass"},
    {kAmCategory, "Soft AM Transmitter - Europe"},
};

std::vector<WalkRow> rows_at_48k() {
  std::vector<WalkRow> rows;
  for (const TitledWalkRow& row : kRowsAt48k)
    rows.push_back({row.category, preset_test::row_titled(row.category, row.title), row.title, 48000});
  return rows;
}

// An engine and registry of this test's own: the audio leaves running state
// in the engine, which the preset tests that read settings back never see.
struct AlignmentRig {
  std::unique_ptr<AudioEngine> engine;
  std::unique_ptr<ParameterRegistry> registry;
};

AlignmentRig& alignment_rig() {
  static AlignmentRig* shared = [] {
    init_fft_tables();
    auto* made = new AlignmentRig;
    made->engine = std::make_unique<AudioEngine>();
    made->registry = std::make_unique<ParameterRegistry>(*made->engine);
    return made;
  }();
  return *shared;
}

struct WalkRun {
  std::vector<float> output;  // as many words as went in
  int32_t delay_at_start = 0;
  int32_t delay_at_end = 0;
  test::IntendedPhase intended;
};

// The row applied to the test's engine, then the input fed as the front end
// feeds it (update flag every 2048 words, the delay read after the first
// word, the first `delay` words dropped, as many zeros flushed at the end)
// on a thread of its own with flush to zero, as the processing thread runs.
WalkRun run_walk_row(const WalkRow& row, const std::vector<float>& input) {
  WalkRun run;
  std::thread runner([&] {
    enable_flush_to_zero();
    AudioEngine& engine = *alignment_rig().engine;
    preset_test::presets().apply_preset_by_index(*alignment_rig().registry, engine, row.category, row.entry);
    random_seed(1);
    const float rate = static_cast<float>(row.rate);
    size_t delay = 0;
    run.output.reserve(input.size());
    for (size_t word = 0; run.output.size() < input.size(); ++word) {
      float value = word < input.size() ? input[word] : 0.0f;
      engine.process_sample(value, rate, word % 2048 == 0, static_cast<int32_t>(word % 2));
      if (word == 0) {
        run.delay_at_start = engine.reported_delay;
        delay = static_cast<size_t>(std::max(engine.reported_delay, 0));
      }
      if (word >= delay) run.output.push_back(value);
    }
    run.delay_at_end = engine.reported_delay;

    // What the row asks of its all-pass stages, at the rate the chain runs.
    const SettingsBlock& s = engine.settings;
    const double chain_rate = engine.internal_rate;
    const int order = std::clamp(engine.configuration.latency_order, kMinLatencyOrder, kMaxLatencyOrder);
    if (s.phase_rotator.enabled) {
      if (order >= 11) {
        run.intended.add_rotator(s.phase_rotator, order, chain_rate);
      } else {
        run.intended.add_short_rotator(s.phase_rotator, chain_rate, s.low_latency.look_ahead,
                                       s.low_latency.look_back);
      }
    }
    if (s.phase_equalizer.enabled) run.intended.add_phase_equalizer(s.phase_equalizer.curve);
  });
  runner.join();
  return run;
}

class CatalogueAlignment : public ::testing::TestWithParam<WalkRow> {};

TEST_P(CatalogueAlignment, OutputKeepsTheInputsTimingInOneToEightKilohertz) {
  const WalkRow& row = GetParam();
  ASSERT_GE(row.entry, 0) << "no row titled \"" << row.title << "\"";
  const std::vector<float> input =
      test::to_float(test::to_pcm16(test::stereo_noise(kWalkNoiseDbfs, kWalkSeconds, row.rate, 7)));
  const WalkRun run = run_walk_row(row, input);
  ASSERT_EQ(run.output.size(), input.size());
  EXPECT_EQ(run.delay_at_end, run.delay_at_start) << "the delay the front end read no longer holds";

  const std::vector<double> in = test::mono_sum(input);
  const std::vector<double> out = test::mono_sum(run.output);
  const test::BandGroupDelay plain = test::band_group_delay(in, out, row.rate, kWalkLowHz, kWalkHighHz,
                                                            [](double) { return 0.0; });
  const test::BandGroupDelay lag = test::band_group_delay(in, out, row.rate, kWalkLowHz, kWalkHighHz,
                                                          run.intended.as_function());
  EXPECT_GT(lag.coherence, 0.2) << "the output does not carry the input";
  EXPECT_NEAR(lag.samples, 0.0, 1.0) << "reported delay " << run.delay_at_start << " words; group delay "
                                     << plain.samples << " samples before the row's intended phase is taken out";
}

// A sanitized build walks every sixth row: forty rows over every category.
INSTANTIATE_TEST_SUITE_P(At44k, CatalogueAlignment, ::testing::ValuesIn(test::sanitized_sample(every_catalogue_row(), 6)),
                         [](const ::testing::TestParamInfo<WalkRow>& info) { return walk_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(At48k, CatalogueAlignment, ::testing::ValuesIn(test::sanitized_sample(rows_at_48k(), 3)),
                         [](const ::testing::TestParamInfo<WalkRow>& info) { return walk_test_name(info.param); });

}  // namespace
}  // namespace kalvora
