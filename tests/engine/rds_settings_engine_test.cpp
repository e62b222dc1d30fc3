// RDS through the engine as a settings file sets it up: the multiplex the
// engine writes carries the PI and PS as set, RadioText and its RadioText
// Plus tags only while "RDS RadioText Enabled" is on. The engine runs at a
// multiplex rate, so its output words are the multiplex; they are decoded by
// the tests' RDS receiver.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "params/settings_file.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "support/engine_driver.h"
#include "support/rds_decoder.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

constexpr float kMultiplexRate = 192000.0f;
constexpr char kRadiotext[] = "Blue Harbour by Ana Vey";

// A settings file as a user writes one: the FM transmitter with its stereo
// and RDS encoders, and the station's RDS settings.
std::string settings_file(bool radiotext_on) {
  const std::string lines[] = {
      "[FM Transmitter]",
      "Enabled=1",
      "Stereo encoder enabled=1",
      "RDS encoder enabled=1",
      "RDS PI=49374",
      "RDS PS text=KALVORA1",
      "RDS RadioText text=\\+ti" "Blue Harbour\\- by \\+arAna Vey\\-",
      std::string("RDS RadioText Enabled=") + (radiotext_on ? "1" : "0"),
      "RDS ClockTime Enabled=0",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Loads the file as -s does, runs `seconds` of stereo tones through the
// engine and returns the left channel of what it writes: the multiplex.
std::vector<double> multiplex_after_loading(const std::string& path, double seconds) {
  init_fft_tables();
  std::vector<double> multiplex;
  std::thread runner([&] {
    enable_flush_to_zero();
    auto engine = std::make_unique<AudioEngine>();
    auto registry = std::make_unique<ParameterRegistry>(*engine);
    ASSERT_TRUE(load_settings_from_command_line(*engine, *registry, path, false));
    registry->read_parameters_from_engine(*engine);
    random_seed(1);
    const auto frames = static_cast<int64_t>(seconds * kMultiplexRate);
    multiplex.reserve(static_cast<size_t>(frames));
    for (int64_t word = 0; word < 2 * frames; ++word) {
      const auto channel = static_cast<int32_t>(word % 2);
      float value = test::test_tone(word / 2, channel, kMultiplexRate);
      engine->process_sample(value, kMultiplexRate, word % 2048 == 0, channel);
      if (channel == 0) multiplex.push_back(value);
    }
  });
  runner.join();
  return multiplex;
}

TEST(RdsSettings, RadiotextGoesOnAirOnlyWhenSwitchedOn) {
  test::ScratchDirectory dir;
  for (const bool radiotext_on : {false, true}) {
    SCOPED_TRACE(radiotext_on ? "RadioText on" : "RadioText off");
    const std::string path = dir.file(radiotext_on ? "on.kvx" : "off.kvx");
    test::write_file(path, settings_file(radiotext_on));
    // Six seconds: the 64-character RadioText takes 16 groups among the PS.
    const std::vector<double> multiplex = multiplex_after_loading(path, 6.0);
    // The receiver's filters settle in the first 8192 samples; the engine's
    // output starts after its delay.
    const test::RdsDecoded d = test::decode_rds(multiplex, kMultiplexRate, 65536);

    EXPECT_GT(d.groups, 50);
    EXPECT_EQ(d.block_errors, 0);
    EXPECT_EQ(d.pi, 0xC0DEu);
    EXPECT_EQ(d.ps, "KALVORA1");
    if (!radiotext_on) {
      EXPECT_EQ(d.groups_of(2, 'A') + d.groups_of(2, 'B'), 0);
      EXPECT_EQ(d.groups_of(3, 'A') + d.groups_of(12, 'A'), 0) << "no RadioText Plus either";
      continue;
    }
    EXPECT_EQ(d.radiotext, kRadiotext + std::string(64 - std::string(kRadiotext).size(), ' '));
    EXPECT_TRUE(d.rtplus_announced);
    ASSERT_EQ(d.rtplus.size(), 2u);
    EXPECT_EQ(d.rtplus[0].type, 1);  // item title: "Blue Harbour"
    EXPECT_EQ(d.rtplus[0].start, 0);
    EXPECT_EQ(d.rtplus[0].length_marker, 11);
    EXPECT_EQ(d.rtplus[1].type, 4);  // item artist: "Ana Vey"
    EXPECT_EQ(d.rtplus[1].start, 16);
    EXPECT_EQ(d.rtplus[1].length_marker, 6);
  }
}

}  // namespace
}  // namespace kalvora
