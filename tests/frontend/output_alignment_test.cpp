// The program end to end: the processed output lines up with its input (the
// delay the front end drops and flushes is the delay the chain adds) and
// keeps its length, for the default preset and with the stages that add
// latency switched in and out through an edited settings file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/band_lag.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

// The settings file the default preset gives, exported by the program once.
const std::string& exported_default_settings() {
  static const std::string text = [] {
    const ScratchDirectory dir;
    ProgramRun run;
    run.args = {"-q", "-s", "", "-x", dir.file("default.kvx")};
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return read_file(dir.file("default.kvx"));
  }();
  return text;
}

// `text` with the value of `key` in `section` replaced.
std::string with_setting(std::string text, const std::string& section, const std::string& key,
                         const std::string& value) {
  const size_t start = text.find("[" + section + "]\r\n");
  EXPECT_NE(start, std::string::npos) << section;
  if (start == std::string::npos) return text;
  const size_t line = text.find("\r\n" + key + "=", start);
  const size_t next_section = text.find("\r\n[", start + 1);
  EXPECT_LT(line, next_section) << section << "/" << key;
  if (line >= next_section) return text;
  const size_t value_start = line + 2 + key.size() + 1;
  text.replace(value_start, text.find("\r\n", value_start) - value_start, value);
  return text;
}

struct AlignmentCase {
  const char* name;
  int rate;
  bool phase_equalizer;
  const char* latency;  // "Common" / "Latency (samples)"
};

void PrintTo(const AlignmentCase& c, std::ostream* out) { *out << c.name; }

class OutputAlignment : public ::testing::TestWithParam<AlignmentCase> {};

// Broadband noise with peaks near full scale: every band carries enough to
// correlate after compression and clipping.
TEST_P(OutputAlignment, OutputLinesUpWithTheInputAndKeepsItsLength) {
  const AlignmentCase& c = GetParam();
  ScratchDirectory dir;
  std::string settings = exported_default_settings();
  settings = with_setting(settings, "Phase Equalizer", "Enabled", c.phase_equalizer ? "1" : "0");
  settings = with_setting(settings, "Common", "Latency (samples)", c.latency);
  write_file(dir.file("run.kvx"), settings);

  const std::vector<int16_t> input = to_pcm16(stereo_noise(-16.0, 2.0, c.rate, 7));
  WavLayout layout;
  layout.sample_rate = c.rate;
  write_file(dir.file("in.wav"), make_wav(input, layout));
  ProgramRun run;
  run.args = {dir.file("in.wav"), dir.file("out.wav"), "-q", "-s", dir.file("run.kvx"), "-r",
              std::to_string(c.rate)};
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::optional<ParsedWav> output = parse_wav(read_file(dir.file("out.wav")));
  ASSERT_TRUE(output.has_value());
  ASSERT_EQ(output->samples.size(), input.size());

  const std::vector<double> in = mono_sum(to_float(input));
  const std::vector<double> out = mono_sum(to_float(output->samples));
  // The phase equaliser's curve delays the bass on purpose; the mid and high
  // bands carry no delay of their own.
  EXPECT_NEAR(band_lag(in, out, c.rate, 1000.0, 8000.0, 2000), 0.0, 1.0) << "1 to 8 kHz";
  if (!c.phase_equalizer) {
    EXPECT_NEAR(band_lag(in, out, c.rate, 120.0, 500.0, 2000), 0.0, 1.0) << "120 to 500 Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(
    DelayCompensation, OutputAlignment,
    ::testing::Values(AlignmentCase{"default_preset_44k1", 44100, true, "4096"},
                      AlignmentCase{"default_preset_48k", 48000, true, "4096"},
                      AlignmentCase{"no_phase_equalizer_44k1", 44100, false, "4096"},
                      AlignmentCase{"no_phase_equalizer_48k", 48000, false, "4096"},
                      AlignmentCase{"no_phase_equalizer_latency_1024_44k1", 44100, false, "1024"},
                      AlignmentCase{"no_phase_equalizer_latency_1024_48k", 48000, false, "1024"}),
    [](const ::testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvora::test
