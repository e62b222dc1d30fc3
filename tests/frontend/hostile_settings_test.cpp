// Extreme values in a settings file, run end to end on music: the program
// neither crashes nor latches its output silent, and it names the section
// whose stage made non-finite audio. Each case starts from the default
// settings as the program exports them and changes a few keys.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

constexpr int kRate = 44100;
// Each case is a whole run of the program (start-up and delay measurement
// included), so the music is as short as still shows the behaviour: the
// highs lift fails in its first blocks; a stage that starts over must give
// music again in the last second.
constexpr double kShortSeconds = 0.5;
constexpr double kLongSeconds = 1.5;

struct KeyValue {
  const char* section;
  const char* key;
  const char* value;
};

// `kvx` with each key of its section set to its value; every key must be
// present.
std::string with_values(const std::string& kvx, const std::vector<KeyValue>& changes) {
  std::string result;
  std::string section;
  std::vector<bool> applied(changes.size(), false);
  size_t start = 0;
  while (start < kvx.size()) {
    size_t end = kvx.find('\n', start);
    end = end == std::string::npos ? kvx.size() : end + 1;
    std::string line = kvx.substr(start, end - start);
    start = end;
    if (line.starts_with('[')) {
      section = line.substr(1, line.find(']') - 1);
    } else {
      for (size_t i = 0; i < changes.size(); ++i) {
        const std::string prefix = std::string(changes[i].key) + "=";
        if (section == changes[i].section && line.starts_with(prefix)) {
          line = prefix + changes[i].value + "\r\n";
          applied[i] = true;
        }
      }
    }
    result += line;
  }
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_TRUE(applied[i]) << changes[i].section << "/" << changes[i].key;
  return result;
}

class HostileSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new ScratchDirectory();
    ProgramRun export_run;
    export_run.args = {"-q", "-s", "", "-x", directory_->file("default.kvx")};
    const ProgramResult exported = run_kalvora(export_run);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    defaults_ = new std::string(read_file(directory_->file("default.kvx")));
    for (const double seconds : {kShortSeconds, kLongSeconds}) {
      const std::vector<int16_t> music = to_pcm16(scaled(music_like(seconds, kRate, 5), 0.8));
      write_file(input_path(seconds), make_wav(music));
      (seconds == kShortSeconds ? short_size_ : long_size_) = music.size();
    }
  }
  static void TearDownTestSuite() {
    delete defaults_;
    delete directory_;
  }

  struct Run {
    ProgramResult result;
    std::vector<int16_t> output;
  };

  static std::string input_path(double seconds) {
    return directory_->file(seconds == kShortSeconds ? "short.wav" : "long.wav");
  }

  // `seconds` of music through the default settings with `changes`.
  static Run run_with(double seconds, const std::vector<KeyValue>& changes) {
    const std::string settings = directory_->file("hostile.kvx");
    write_file(settings, with_values(*defaults_, changes));
    ProgramRun run;
    run.args = {input_path(seconds), directory_->file("out.wav"), "-q", "-s", settings};
    Run done;
    done.result = run_kalvora(run);
    if (auto parsed = parse_wav(read_file(directory_->file("out.wav")))) done.output = parsed->samples;
    return done;
  }

  static double last_second_rms(const std::vector<int16_t>& samples) {
    const size_t count = 2 * kRate;
    if (samples.size() < count) return 0.0;
    double sum = 0.0;
    for (size_t i = samples.size() - count; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
  }

  static inline ScratchDirectory* directory_ = nullptr;
  static inline std::string* defaults_ = nullptr;
  static inline size_t short_size_ = 0;
  static inline size_t long_size_ = 0;
};

// "PER 43 Hz" (an equaliser point read by the extra-loudness highs lift with
// its controlled distortion, on the FM path) at every float extreme.
class HostileHighsLift : public HostileSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileHighsLift, RunsToTheEndWithEveryExtreme) {
  const Run run = run_with(kShortSeconds, {{"Common", "PER 43 Hz", GetParam()},
                            {"Common", "Extra loudness - Enabled", "1"},
                            {"Common", "Extra loudness - Controlled Distortion Enabled", "1"},
                            {"FM Transmitter", "Enabled", "1"}});
  EXPECT_EQ(run.result.signal, 0) << run.result.err;
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.output.size(), short_size_);
}

INSTANTIATE_TEST_SUITE_P(FloatExtremes, HostileHighsLift,
                         ::testing::Values("1e4", "3.4e38", "-3.4e38", "inf", "-inf", "nan", "1e-45"));

struct StageCase {
  const char* name;
  KeyValue value;
  // The section named in the warning.
  const char* section;
  // Whether the music goes on: the value upsets the stage's running state
  // now and then. The others make every block of the stage non-finite (a
  // steepness that turns the crossover weights into NaN, a separation or
  // output factor on every sample): silence, but said.
  bool audio_returns;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class HostileStage : public HostileSettings, public ::testing::WithParamInterface<StageCase> {};

TEST_P(HostileStage, StartsOverAndNamesItsSection) {
  const StageCase& c = GetParam();
  std::vector<KeyValue> changes = {c.value};
  if (std::string(c.section) == "Razediz Uvazaduv 2") changes.push_back({c.section, "Enabled", "1"});
  const Run run = run_with(kLongSeconds, changes);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_EQ(run.output.size(), long_size_);
  const std::string warning = "Warning: the stage of section [" + std::string(c.section) +
                              "] made non-finite audio; it starts over and those samples are silenced.\n";
  const size_t first = run.result.err.find(warning);
  EXPECT_NE(first, std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("Warning", first + 1), std::string::npos) << "said once\n" << run.result.err;
  if (c.audio_returns) {
    // The music runs at some thousands RMS; a silenced stream is 0.
    EXPECT_GT(last_second_rms(run.output), 1000.0);
  }
}

const StageCase kStageCases[] = {
    {"Mb3OutputLevel", {"Multiband Compressor 3", "Output Level band 5", "3.4e38"}, "Multiband Compressor 3", false},
    {"Mb3Feedback", {"Multiband Compressor 3", "Feedback band 5", "-3.4e38"}, "Multiband Compressor 3", false},
    {"Mb5Separation", {"Multiband Compressor 5", "Channel separation band 3", "-3.4e38"}, "Multiband Compressor 5",
     false},
    {"Mb5Steepness", {"Multiband Compressor 5", "Steepness left band 6", "-1e30"}, "Multiband Compressor 5", false},
    {"Mb5LimitLevel", {"Multiband Compressor 5", "Limit level band 6", "-1e30"}, "Multiband Compressor 5", true},
    {"RazedizSteepness", {"Razediz Uvazaduv 2", "Steepness left band 5", "-1e30"}, "Razediz Uvazaduv 2", false},
    {"PhaseEqualizerPoint", {"Phase Equalizer", "PEQ 22584 Hz", "-3.4e38"}, "Phase Equalizer", false},
};

INSTANTIATE_TEST_SUITE_P(IssueKeys, HostileStage, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::test
