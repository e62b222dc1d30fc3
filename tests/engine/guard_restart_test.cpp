// A fault that lasts one block: a hostile value for a single block, then the
// value of the settings again. The guard silences that block of the stage
// that made it and names its section; the stage starts over, so the music
// plays on in the blocks that follow, and every word after the fault is
// what a run gives whose stage was started over by hand once that block
// had run (starting over twice is starting over once). A stage that kept
// its state would differ there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/agc/bs412_stage.h"
#include "dsp/dynamics/multiband_engine.h"
#include "dsp/fft/fft_equalizer.h"
#include "dsp/output/output_stage.h"
#include "engine/audio_engine.h"
#include "fm/rds_clock.h"
#include "fm/rds_encoder.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "support/default_settings_run.h"
#include "support/signals.h"

namespace kalvora {
namespace {

struct FaultRun {
  std::vector<float> output;  // interleaved stereo words as the engine hands them back
  std::string named_section;
  size_t fault_word = 0;  // the first input word after the faulty block
};

using EngineStep = std::function<void(AudioEngine&)>;

// 16-bit music at `rate` through an engine `configure` set up; `fault`
// turns the hostile value on (true) for the block after block `fault_block`
// and off (false) once that block has run, when the engine refreshes its
// state and `after_fault` (if any) runs too. `before_fault` (if any) runs
// once block `fault_block` has run, before the faulty block.
FaultRun run_with_one_block_fault(float rate, double seconds, const EngineStep& configure,
                                  const std::function<void(AudioEngine&, bool)>& fault, int fault_block,
                                  const EngineStep& after_fault = nullptr, const EngineStep& before_fault = nullptr) {
  init_fft_tables();
  const std::vector<float> input =
      test::to_float(test::to_pcm16(test::scaled(test::music_like(seconds, static_cast<int>(rate), 5), 0.8)));
  FaultRun run;
  run.output.resize(input.size());
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    test::apply_default_settings(*engine);
    configure(*engine);
    random_seed(1);
    int blocks = 0;
    for (size_t word = 0; word < input.size(); ++word) {
      // Held before every word until the block has run, so that no state
      // refresh in between undoes it.
      if (blocks == fault_block) fault(*engine, true);
      float value = input[word];
      engine->process_sample(value, rate, word % 2048 == 0, static_cast<int32_t>(word % 2));
      run.output[word] = value;
      if (engine->words_since_block != 0) continue;
      ++blocks;
      if (blocks == fault_block && before_fault) before_fault(*engine);
      if (blocks == fault_block + 1) {
        fault(*engine, false);
        engine->refresh_pending = 1;
        run.fault_word = word + 1;
        if (after_fault) after_fault(*engine);
      }
    }
    if (const char* section = engine->front_end.non_finite_section) run.named_section = section;
  });
  runner.join();
  return run;
}

// RMS of each tenth of a second of the output from `first` word on.
std::vector<double> tenth_rms(const std::vector<float>& words, size_t first, float rate) {
  const size_t stretch = 2 * static_cast<size_t>(rate) / 10;
  std::vector<double> result;
  for (size_t start = first; start + stretch <= words.size(); start += stretch) {
    double sum = 0.0;
    for (size_t i = start; i < start + stretch; ++i) sum += double(words[i]) * words[i];
    result.push_back(std::sqrt(sum / stretch));
  }
  return result;
}

struct OneBlockCase {
  const char* name;
  float rate;
  EngineStep configure;
  std::function<void(AudioEngine&, bool)> fault;
  const char* section;
  EngineStep restart;  // what the guard starts over, by hand
};

void PrintTo(const OneBlockCase& c, std::ostream* os) { *os << c.name; }

class OneBlockFault : public ::testing::TestWithParam<OneBlockCase> {};

constexpr int kFaultBlock = 12;

TEST_P(OneBlockFault, NamesTheStageAndPlaysOnAfterIt) {
  const OneBlockCase& c = GetParam();
  const FaultRun run = run_with_one_block_fault(c.rate, 2.0, c.configure, c.fault, kFaultBlock);
  ASSERT_GT(run.fault_word, 0u);
  EXPECT_EQ(run.named_section, c.section);
  for (const float v : run.output) ASSERT_TRUE(std::isfinite(v));
  // The silenced block reaches the output after the engine's delay (well
  // under half a second); from then on each tenth of a second is music.
  const std::vector<double> rms = tenth_rms(run.output, run.fault_word + static_cast<size_t>(c.rate), c.rate);
  ASSERT_GE(rms.size(), 3u);
  for (size_t k = 0; k < rms.size(); ++k) EXPECT_GT(rms[k], 1000.0) << "tenth " << k << " after the fault";
  // The fault did silence something: some tenth near it is far quieter.
  const std::vector<double> around = tenth_rms(run.output, 0, c.rate);
  double quietest = 1e30;
  for (size_t k = 5; k < around.size(); ++k) quietest = std::min(quietest, around[k]);
  EXPECT_LT(quietest, 0.8 * rms.front()) << "the faulty block left no trace";
}

TEST_P(OneBlockFault, StartsTheStageOver) {
  const OneBlockCase& c = GetParam();
  const FaultRun guarded = run_with_one_block_fault(c.rate, 1.0, c.configure, c.fault, kFaultBlock);
  const FaultRun by_hand = run_with_one_block_fault(c.rate, 1.0, c.configure, c.fault, kFaultBlock, c.restart);
  ASSERT_EQ(guarded.output.size(), by_hand.output.size());
  size_t differing = 0;
  for (size_t i = guarded.fault_word; i < guarded.output.size(); ++i)
    differing += guarded.output[i] == by_hand.output[i] ? 0 : 1;
  EXPECT_EQ(differing, 0u) << "of " << guarded.output.size() - guarded.fault_word << " words after the fault";
}

// Output path 1 itself makes the audio out of range, at the transmitter's
// rate: the multiplex's share for the audio, which the transmitter's levels
// set (held to their ranges where they are read), far below zero for a
// block. The output ceiling is on, so that a start over shows in its gain.
// The RDS clock is held mid-minute: on the system clock, a run that reached
// a minute's first second would send a clock-time group the other lacks.
void multiplex_at_192k(AudioEngine& e) {
  e.settings.hard_limit_output = 1;
  e.settings.fm_transmitter.enabled = 1;
  e.settings.fm_transmitter.stereo_encoder = 1;
  e.settings.fm_transmitter.rds_encoder = 1;
  e.rds_encoder->set_clock(RdsClock::fixed(1466431530, 0));
}

// Every point of `curve` at `db`, the bass below 120 Hz `bass_lift` higher.
void draw_flat(EqCurve& curve, float db, float bass_lift) {
  for (int32_t i = 0; i < kEqCurvePoints; ++i) {
    const double hz = 10.0 * std::exp(7.7832236 * i / kEqCurvePoints);
    curve.points[i] = db + (hz < 120.0 ? bass_lift : 0.0f);
  }
  curve.bump_change_counter();
}

constexpr float kBassLiftDb = 6.0f;

void equalizer_with_bass_lift(AudioEngine& e) {
  e.settings.equalizer.enabled = 1;
  draw_flat(e.settings.equalizer.curve, 0.0f, kBassLiftDb);
}

const OneBlockCase kOneBlockCases[] = {
    {"OutputPath1AudioShare", 192000.0f, multiplex_at_192k,
     [](AudioEngine& e, bool on) {
       if (on) e.output_level_factor = -3.4e38f;
     },
     "FM Transmitter",
     [](AudioEngine& e) { e.output_paths[0]->restart_running_state(); }},
    {"Multiband3BandLevel", 44100.0f, [](AudioEngine&) {},
     // One band's level: the stage leaves that band out of its sum and starts
     // the band over itself; the guard starts the whole stage over.
     [](AudioEngine& e, bool on) {
       static float kept = 1.0f;
       float& level = e.settings.multiband3.band_cores[4]->output_level;
       if (on) kept = level;
       level = on ? 3.4e38f : kept;
     },
     "Multiband Compressor 3", [](AudioEngine& e) { e.chain->dynamics.mb3_engine->restart_running_state(); }},
    {"Bs412InputAmplification", 44100.0f,
     // Driven hard and aimed low within their ranges, so that it is holding
     // the level down when the fault comes: a start over lets it up again.
     [](AudioEngine& e) {
       e.settings.fm_transmitter.enabled = 1;
       e.settings.fm_transmitter.bs412_enabled = 1;
       e.settings.bs412.input_amplification = 2.0f;
       e.settings.bs412.target_max_level_db = -3.0f;
     },
     [](AudioEngine& e, bool on) { e.settings.bs412.input_amplification = on ? 3.4e38f : 2.0f; }, "BS412",
     [](AudioEngine& e) { e.chain->dynamics.bs412->restart_running_state(); }},
    // The equaliser's curve far beyond its range for one block: its filter
    // carries each block's output into the next block's start, so that a
    // stage not started over hands the faulty block's lifted end on into
    // the music after it.
    {"EqualizerCurve", 44100.0f, equalizer_with_bass_lift,
     [](AudioEngine& e, bool on) { draw_flat(e.settings.equalizer.curve, on ? 300.0f : 0.0f, kBassLiftDb); },
     "Equalizer", [](AudioEngine& e) { e.chain->filters.equalizer->restart_running_state(); }},
};

// BS.412 on an FM run; for one block an input amplification of 1e12 takes
// the first stage's levels out of range while its samples stay under the
// bound (some 17 dB over full scale).
void configure_bs412(AudioEngine& e) {
  e.settings.fm_transmitter.enabled = 1;
  e.settings.fm_transmitter.bs412_enabled = 1;
  e.settings.bs412.input_amplification = 2.0f;
  e.settings.bs412.target_max_level_db = -3.0f;
}

void bs412_amplification_fault(AudioEngine& e, bool on) { e.settings.bs412.input_amplification = on ? 1e12f : 2.0f; }

// What reaches the output of the faulty block is silence, as the warning
// says, not the clipper's full scale.
TEST(Bs412OneBlockFault, BlockMadeFromLevelsOutOfRangeIsSilenced) {
  const FaultRun run = run_with_one_block_fault(44100.0f, 1.0, configure_bs412, bs412_amplification_fault, kFaultBlock);
  EXPECT_EQ(run.named_section, "BS412");
  // The longest stretch of stereo frames within 1 LSB of silence: music
  // has none as long as a block's step.
  size_t longest = 0;
  size_t current = 0;
  for (size_t i = 0; i + 1 < run.output.size(); i += 2) {
    const bool quiet = std::fabs(run.output[i]) < 1.0f && std::fabs(run.output[i + 1]) < 1.0f;
    current = quiet ? current + 1 : 0;
    longest = std::max(longest, current);
  }
  EXPECT_GE(longest, 1024u);
}

// An input amplification that takes BS.412's first stage's levels out of
// range while the audio it hands on stays in range: the block plays on
// (limited far above full scale) and the stage starts over at once, so the
// second stage works on that block from its own start. The second stage's
// running state started over by hand before the faulty block (all that the
// first stage does not read) then changes no word. A first stage that left
// the start over to the second stage's own guard, later in the block, would
// let the second stage work that block from its running state.
TEST(Bs412OneBlockFault, SecondStageWorksTheFaultyBlockFromItsStart) {
  const auto second_stage_start = [](AudioEngine& e) {
    Bs412Stage& stage = *e.chain->dynamics.bs412;
    const float first_stage_reads = stage.long_term_gain;
    stage.reset_power_history();
    stage.long_term_gain = first_stage_reads;
    stage.applied_gain = 1.0f;
    stage.ceiling_speed = 0.0f;
  };
  const FaultRun guarded =
      run_with_one_block_fault(44100.0f, 1.0, configure_bs412, bs412_amplification_fault, kFaultBlock);
  const FaultRun by_hand = run_with_one_block_fault(44100.0f, 1.0, configure_bs412, bs412_amplification_fault,
                                                    kFaultBlock, nullptr, second_stage_start);
  EXPECT_EQ(guarded.named_section, "BS412");
  ASSERT_EQ(guarded.output.size(), by_hand.output.size());
  size_t differing = 0;
  double largest = 0.0;
  for (size_t i = 0; i < guarded.output.size(); ++i) {
    const double d = std::fabs(double(guarded.output[i]) - by_hand.output[i]);
    differing += d == 0.0 ? 0 : 1;
    largest = std::max(largest, d);
  }
  EXPECT_EQ(differing, 0u) << "largest difference " << largest;
}

INSTANTIATE_TEST_SUITE_P(Stages, OneBlockFault, ::testing::ValuesIn(kOneBlockCases),
                         [](const ::testing::TestParamInfo<OneBlockCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora
