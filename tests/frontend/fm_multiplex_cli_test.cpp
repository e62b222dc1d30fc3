// The FM multiplex in the written file, as a user gets it: a settings file
// that switches on the FM transmitter, its stereo encoder and RDS, a WAV at
// a multiplex rate, and the words the program writes decoded here by the
// tests' own stereo and RDS receivers. Below the rate the 38 kHz subcarrier
// needs the program keeps left and right apart and says so once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/band_lag.h"
#include "support/rds_decoder.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/stereo_decoder.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 8000.0;
// "Pilot signal volume" 9 % of 16-bit full scale (percent x 327.66998).
constexpr double kPilotAmplitude = 9.0 * 327.66998;

std::string multiplex_settings() {
  const std::string lines[] = {
      "[FM Transmitter]", "Enabled=1",    "Stereo encoder enabled=1", "RDS encoder enabled=1",
      "RDS PI=49374",     "RDS PS text=KALVORA9",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A 1 kHz tone on the left channel only, over quiet noise of its own on each
// channel (broadband content that shows the output's lag).
std::vector<int16_t> left_tone_over_noise(int rate, double seconds) {
  std::vector<float> words = stereo_noise(-40.0, seconds, rate, 5);
  for (size_t t = 0; t < words.size() / 2; ++t)
    words[2 * t] += static_cast<float>(
        kToneAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(t) / rate));
  return to_pcm16(words);
}

struct ProcessedFile {
  ProgramResult result;
  std::optional<ParsedWav> output;
};

ProcessedFile run_program_on(const std::vector<int16_t>& input, int rate, const std::string& settings,
                             const std::vector<std::string>& options) {
  ScratchDirectory dir;
  WavLayout layout;
  layout.sample_rate = rate;
  write_file(dir.file("in.wav"), make_wav(input, layout));
  write_file(dir.file("run.kvx"), settings);
  ProgramRun program;
  program.args = {dir.file("in.wav"), dir.file("out.wav"), "-s", dir.file("run.kvx")};
  program.args.insert(program.args.end(), options.begin(), options.end());
  ProcessedFile run;
  run.result = run_kalvora(program);
  run.output = parse_wav(read_file(dir.file("out.wav")));
  return run;
}

double separation_db(double wanted, double crosstalk) { return 20.0 * std::log10(wanted / std::max(crosstalk, 1e-9)); }

class MultiplexOutput : public ::testing::TestWithParam<int> {};

TEST_P(MultiplexOutput, CarriesPilotStereoAndRds) {
  const int rate = GetParam();
  // A second and a half: some 17 RDS groups.
  const std::vector<int16_t> input = left_tone_over_noise(rate, 1.5);
  const ProcessedFile run = run_program_on(input, rate, multiplex_settings(), {"-q"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.result.err.find("Warning"), std::string::npos) << run.result.err;
  ASSERT_TRUE(run.output.has_value());
  ASSERT_EQ(run.output->samples.size(), input.size());
  EXPECT_EQ(run.output->sample_rate, rate);

  // The multiplex goes out on both channels.
  const std::vector<double> multiplex = channel_of(run.output->samples, 0);
  const std::vector<double> copy = channel_of(run.output->samples, 1);
  for (size_t i = 0; i < multiplex.size(); ++i) ASSERT_NEAR(copy[i], multiplex[i], 1.0) << i;

  const size_t settle = static_cast<size_t>(rate) / 10;
  const StereoDecoded stereo = decode_stereo(multiplex, rate, settle);
  EXPECT_NEAR(stereo.pilot, kPilotAmplitude, 0.002 * kPilotAmplitude);
  // Whole periods of the tone between the settled start and the end.
  const size_t begin = settle;
  const size_t end = multiplex.size() - static_cast<size_t>(rate) / 10;
  const double left = tone_amplitude(stereo.left, rate, kToneHz, begin, end);
  const double right = tone_amplitude(stereo.right, rate, kToneHz, begin, end);
  EXPECT_GT(left, 0.5 * kToneAmplitude) << "the programme, at the level left after pilot and RDS";
  EXPECT_GE(separation_db(left, right), 40.0) << "left " << left << ", right " << right;

  // Decoded, the programme lines up with the input.
  std::vector<double> in_mono(stereo.left.size()), out_mono(stereo.left.size());
  for (size_t t = 0; t < in_mono.size(); ++t) {
    in_mono[t] = static_cast<double>(input[2 * t]) + input[2 * t + 1];
    out_mono[t] = stereo.left[t] + stereo.right[t];
  }
  EXPECT_NEAR(band_lag(in_mono, out_mono, rate, 1500.0, 8000.0, 2000), 0.0, 1.0);

  const RdsDecoded rds = decode_rds(multiplex, rate, 8192);
  EXPECT_GT(rds.groups, 8);
  EXPECT_EQ(rds.block_errors, 0);
  EXPECT_EQ(rds.pi, 0xC0DEu);
  EXPECT_EQ(rds.ps, "KALVORA9");
}

// Pilot and RDS at 100 %, far outside their ranges (0 to 18 % and 0 to 9 %):
// the reader says so, and the multiplex holds them at their range's top, so
// that the programme keeps its share, its sign and its level.
TEST(MultiplexLevelsOutsideRange, AreHeldToTheirRange) {
  constexpr int kRate = 192000;
  const std::vector<int16_t> input = left_tone_over_noise(kRate, 1.0);
  const ProcessedFile run = run_program_on(
      input, kRate, multiplex_settings() + "Pilot signal volume=100\r\nRDS signal volume=100\r\n", {"-q"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("': [FM Transmitter] Pilot signal volume=100 is outside its range 0 to 18\n"),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("': [FM Transmitter] RDS signal volume=100 is outside its range 0 to 9\n"),
            std::string::npos)
      << run.result.err;
  ASSERT_TRUE(run.output.has_value());
  ASSERT_EQ(run.output->samples.size(), input.size());
  const std::vector<double> multiplex = channel_of(run.output->samples, 0);
  for (double word : multiplex) ASSERT_LT(std::abs(word), 32767.0) << "no hard-clipped words";

  const size_t settle = kRate / 10;
  const StereoDecoded stereo = decode_stereo(multiplex, kRate, settle);
  EXPECT_NEAR(stereo.pilot, 18.0 * 327.66998, 0.002 * 18.0 * 327.66998);
  const size_t end = multiplex.size() - settle;
  EXPECT_GT(tone_amplitude(stereo.left, kRate, kToneHz, settle, end), 0.5 * kToneAmplitude);
  // Not inverted: the decoded left follows the input's left.
  double correlation = 0.0;
  for (size_t t = settle; t < end; ++t) correlation += stereo.left[t] * input[2 * t];
  EXPECT_GT(correlation, 0.0);
}

INSTANTIATE_TEST_SUITE_P(MultiplexRates, MultiplexOutput, ::testing::Values(192000, 176400),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Below a rate that carries the 38 kHz subcarrier the stereo encoder cannot
// work: the file keeps the processed left and right, no pilot, and the run
// says once, also under -q, which rate the multiplex needs.
TEST(MultiplexRateTooLow, KeepsLeftAndRightAndWarnsOnce) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const std::vector<int16_t> input = left_tone_over_noise(rate, 0.5);
    const ProcessedFile run = run_program_on(input, rate, multiplex_settings(), {"-q"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::string warning = "Warning: the FM stereo encoder needs a sample rate above 114000 Hz";
    const size_t first = run.result.err.find(warning);
    ASSERT_NE(first, std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find(warning, first + 1), std::string::npos) << run.result.err;
    EXPECT_NE(run.result.err.find("at " + std::to_string(rate) + " Hz"), std::string::npos) << run.result.err;

    ASSERT_TRUE(run.output.has_value());
    ASSERT_EQ(run.output->samples.size(), input.size());
    const std::vector<double> left = channel_of(run.output->samples, 0);
    const std::vector<double> right = channel_of(run.output->samples, 1);
    const size_t begin = static_cast<size_t>(rate) / 10;
    const size_t end = left.size() - begin;
    const double left_tone = tone_amplitude(left, rate, kToneHz, begin, end);
    EXPECT_GT(left_tone, 0.5 * kToneAmplitude);
    EXPECT_GE(separation_db(left_tone, tone_amplitude(right, rate, kToneHz, begin, end)), 40.0);
    EXPECT_LT(tone_amplitude(left, rate, 19000.0, begin, end), 10.0) << "no pilot";
  }
}

// With the stereo encoder off, RDS alone needs a rate above 120 kHz (57 kHz
// and its sidebands): below that the run says so once, in full, also under
// -q, and names no stereo encoder.
TEST(MultiplexRateTooLow, RdsAloneWarnsOnceWithItsOwnRate) {
  std::string settings = multiplex_settings();
  const std::string stereo_on = "Stereo encoder enabled=1";
  settings.replace(settings.find(stereo_on), stereo_on.size(), "Stereo encoder enabled=0");
  for (const int rate : {96000, 48000}) {
    SCOPED_TRACE(rate);
    const ProcessedFile run = run_program_on(left_tone_over_noise(rate, 0.3), rate, settings, {"-q"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::string warning = "Warning: RDS needs a sample rate above 120000 Hz, such as 192000 Hz; at " +
                                std::to_string(rate) + " Hz the output carries no RDS.\n";
    const size_t first = run.result.err.find(warning);
    ASSERT_NE(first, std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("Warning: RDS", first + 1), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("stereo encoder"), std::string::npos) << run.result.err;
    ASSERT_TRUE(run.output.has_value());
  }
}

// An R128 run feeds each pass's output to the next and scales the last as a
// whole, which would re-encode the multiplex and move its pilot: it
// normalises plain left and right and says so once.
TEST(MultiplexLoudnessRun, KeepsLeftAndRightAndWarnsOnce) {
  constexpr int kRate = 192000;
  const std::vector<int16_t> input = left_tone_over_noise(kRate, 0.5);
  const ProcessedFile run = run_program_on(input, kRate, multiplex_settings(), {"-q", "-1"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::string warning = "Warning: an R128 run (-1) normalises plain left and right";
  const size_t first = run.result.err.find(warning);
  ASSERT_NE(first, std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find(warning, first + 1), std::string::npos) << run.result.err;

  ASSERT_TRUE(run.output.has_value());
  ASSERT_EQ(run.output->samples.size(), input.size());
  const std::vector<double> left = channel_of(run.output->samples, 0);
  const std::vector<double> right = channel_of(run.output->samples, 1);
  const size_t begin = kRate / 10;
  const size_t end = left.size() - begin;
  const double left_tone = tone_amplitude(left, kRate, kToneHz, begin, end);
  EXPECT_GT(left_tone, 100.0);
  EXPECT_GE(separation_db(left_tone, tone_amplitude(right, kRate, kToneHz, begin, end)), 40.0);
  EXPECT_LT(tone_amplitude(left, kRate, 19000.0, begin, end), 0.001 * left_tone) << "no pilot";
}

}  // namespace
}  // namespace kalvora::test
