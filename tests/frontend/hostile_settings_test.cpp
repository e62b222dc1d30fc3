// Extreme values in a settings file, run on music: the engine neither
// crashes nor latches its output silent, and it names the section whose
// stage made non-finite or out-of-range audio. Each case starts from the
// default settings or a preset as the program exports them and changes a few
// keys; the engine cases load that file as the program does and run in this
// process, one case runs the program to check what it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "params/settings_file.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/random.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

constexpr int kRate = 44100;
// The highs lift fails in its first blocks; a stage that starts over must
// give music again in the last second.
constexpr double kShortSeconds = 0.5;
constexpr double kLongSeconds = 1.5;
constexpr double kTableSeconds = 1.0;
// The presets some cases start from, as `-p` names them.
constexpr const char* kWebIbiza = "WEB/DAB/HD RADIO STATIONS/Pelmar - Ibiza";
constexpr const char* kFmSevenWonders = "FM RADIO STATIONS - EUROPE (50 µs)/Pelmar - 7 Wonders FM (50 µs)";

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

// 16-bit music at 0.8 of its full level, interleaved stereo.
std::vector<int16_t> music_words(double seconds) { return to_pcm16(scaled(music_like(seconds, kRate, 5), 0.8)); }

// RMS of the last second of interleaved stereo words.
template <class T>
double last_second_rms(const std::vector<T>& words) {
  const size_t count = 2 * kRate;
  if (words.size() < count) return 0.0;
  double sum = 0.0;
  for (size_t i = words.size() - count; i < words.size(); ++i) sum += double(words[i]) * words[i];
  return std::sqrt(sum / count);
}

class HostileSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new ScratchDirectory();
    exports_ = new std::map<std::string, std::string>();
    init_fft_tables();
  }
  static void TearDownTestSuite() {
    delete exports_;
    delete directory_;
  }

  // The settings as the program exports them: the defaults (preset "") or
  // the preset `-p` chooses.
  static const std::string& exported_settings(const std::string& preset) {
    auto found = exports_->find(preset);
    if (found != exports_->end()) return found->second;
    const std::string path = directory_->file("export.kvx");
    ProgramRun export_run;
    export_run.args = {"-q", "-x", path};
    if (preset.empty()) {
      export_run.args.insert(export_run.args.end(), {"-s", ""});
    } else {
      export_run.args.insert(export_run.args.end(), {"-p", preset});
    }
    const ProgramResult exported = run_kalvora(export_run);
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    return exports_->emplace(preset, read_file(path)).first->second;
  }

  // The settings of `preset` (the defaults for "") with `changes`, as a file.
  static std::string settings_file(const std::vector<KeyValue>& changes, const std::string& preset = "") {
    const std::string path = directory_->file("hostile.kvx");
    write_file(path, with_values(exported_settings(preset), changes));
    return path;
  }

  struct EngineRun {
    std::vector<float> output;
    // The section the engine names for the front end's warning.
    std::string named_section;
  };

  // `seconds` of music through an engine loaded with the settings of
  // `preset` (the defaults for "") and `changes` as the program loads a
  // settings file, on a thread of its own with flush to zero as the
  // program's processing thread.
  static EngineRun run_engine_with(double seconds, const std::vector<KeyValue>& changes,
                                   const std::string& preset = "") {
    const std::string path = settings_file(changes, preset);
    const std::vector<int16_t> input = music_words(seconds);
    EngineRun run;
    run.output.resize(input.size());
    bool loaded = false;
    std::thread runner([&] {
      enable_flush_to_zero();
      auto engine = std::make_unique<AudioEngine>();
      auto registry = std::make_unique<ParameterRegistry>(*engine);
      loaded = load_settings_from_command_line(*engine, *registry, path, false);
      registry->read_parameters_from_engine(*engine);
      random_seed(1);
      for (size_t word = 0; word < input.size(); ++word) {
        float value = input[word];
        engine->process_sample(value, static_cast<float>(kRate), word % 2048 == 0, static_cast<int32_t>(word % 2));
        run.output[word] = value;
      }
      if (const char* section = engine->front_end.non_finite_section) run.named_section = section;
    });
    runner.join();
    EXPECT_TRUE(loaded);
    return run;
  }

  static inline ScratchDirectory* directory_ = nullptr;
  static inline std::map<std::string, std::string>* exports_ = nullptr;
};

bool all_finite(const std::vector<float>& words) {
  for (const float v : words)
    if (!std::isfinite(v)) return false;
  return true;
}

// "PER 43 Hz" (an equaliser point read by the extra-loudness highs lift with
// its controlled distortion, on the FM path) at every float extreme.
class HostileHighsLift : public HostileSettings, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileHighsLift, RunsToTheEndWithEveryExtreme) {
  const EngineRun run = run_engine_with(kShortSeconds, {{"Common", "PER 43 Hz", GetParam()},
                                                        {"Common", "Extra loudness - Enabled", "1"},
                                                        {"Common", "Extra loudness - Controlled Distortion Enabled", "1"},
                                                        {"FM Transmitter", "Enabled", "1"}});
  EXPECT_TRUE(all_finite(run.output));
}

INSTANTIATE_TEST_SUITE_P(FloatExtremes, HostileHighsLift,
                         ::testing::Values("1e4", "3.4e38", "-3.4e38", "inf", "-inf", "nan", "1e-45"));

struct StageCase {
  const char* name;
  KeyValue value;
  // The section the run names; empty where the stage's audio never goes
  // wrong (a crossover weight the value makes non-finite is left out when
  // the weights are built).
  const char* section;
  // Whether music plays in the last second. The value upsets one band or
  // the stage's running state now and then; where it makes every block of
  // the whole stage non-finite or out of range (the phase equaliser's point,
  // a multiband stage's own output level), the stage is silence, but said.
  bool audio_plays;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class HostileStage : public HostileSettings, public ::testing::WithParamInterface<StageCase> {};

TEST_P(HostileStage, KeepsPlayingAndNamesItsSection) {
  const StageCase& c = GetParam();
  std::vector<KeyValue> changes = {c.value};
  if (std::string(c.value.section) == "Razediz Uvazaduv 2") changes.push_back({c.value.section, "Enabled", "1"});
  const EngineRun run = run_engine_with(kLongSeconds, changes);
  EXPECT_TRUE(all_finite(run.output));
  EXPECT_EQ(run.named_section, c.section);
  // The music runs at some thousands RMS; a silenced stream is 0.
  if (c.audio_plays) {
    EXPECT_GT(last_second_rms(run.output), 1000.0);
  } else {
    EXPECT_LT(last_second_rms(run.output), 1.0);
  }
}

const StageCase kStageCases[] = {
    {"Mb3OutputLevel", {"Multiband Compressor 3", "Output Level band 5", "3.4e38"}, "Multiband Compressor 3", true},
    {"Mb3Feedback", {"Multiband Compressor 3", "Feedback band 5", "-3.4e38"}, "Multiband Compressor 3", true},
    {"Mb5Separation", {"Multiband Compressor 5", "Channel separation band 3", "-3.4e38"}, "Multiband Compressor 5",
     true},
    {"Mb5Steepness", {"Multiband Compressor 5", "Steepness left band 6", "-1e30"}, "", true},
    {"Mb5LimitLevel", {"Multiband Compressor 5", "Limit level band 6", "-1e30"}, "Multiband Compressor 5", true},
    {"Mb5HugeOutputLevel", {"Multiband Compressor 5", "Output Level band 3", "1e30"}, "Multiband Compressor 5", true},
    {"RazedizSteepness", {"Razediz Uvazaduv 2", "Steepness left band 5", "-1e30"}, "", true},
    {"Mb3StageOutputLevel", {"Multiband Compressor 3", "Output level", "1e30"}, "Multiband Compressor 3", false},
    {"PhaseEqualizerPoint", {"Phase Equalizer", "PEQ 22584 Hz", "-3.4e38"}, "Phase Equalizer", false},
};

INSTANTIATE_TEST_SUITE_P(IssueKeys, HostileStage, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; });

// The longest run of consecutive words the writer would clamp to full scale.
size_t longest_full_scale_run(const std::vector<float>& words) {
  size_t longest = 0;
  size_t run = 0;
  for (const float v : words) {
    run = std::isfinite(v) && std::fabs(v) < 32767.0f ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Whether a tenth of a second of the output after its start-up delay is
// silent (the music never is).
bool has_silent_stretch(const std::vector<float>& words, int rate = kRate) {
  const size_t stretch = 2 * static_cast<size_t>(rate) / 10;
  for (size_t start = 2 * static_cast<size_t>(rate) / 4; start + stretch <= words.size(); start += stretch) {
    double sum = 0.0;
    for (size_t i = start; i < start + stretch; ++i) sum += double(words[i]) * words[i];
    if (std::sqrt(sum / stretch) < 1.0) return true;
  }
  return false;
}

// The settings files of the reliability campaign that silenced their output
// without a warning, named another stage, or let non-finite samples reach
// the writer: one value each (with its stage switched on where it is off),
// over the defaults or a preset.
struct CampaignCase {
  const char* name;
  const char* preset;  // "": the defaults
  std::vector<KeyValue> changes;
  // The section the warning names; "" where no audio goes wrong and the
  // music plays.
  const char* section;
};

void PrintTo(const CampaignCase& c, std::ostream* os) { *os << c.name; }

class HostileCampaign : public HostileSettings, public ::testing::WithParamInterface<CampaignCase> {};

TEST_P(HostileCampaign, NamesTheStageThatMadeIt) {
  const CampaignCase& c = GetParam();
  const EngineRun run = run_engine_with(kTableSeconds, c.changes, c.preset);
  EXPECT_EQ(run.named_section, c.section);
  EXPECT_TRUE(all_finite(run.output));
  // Non-finite samples clamped by the writer would be a run of full scale;
  // the limited music touches it for a few samples at most.
  EXPECT_LT(longest_full_scale_run(run.output), 8u);
  if (run.named_section.empty()) {
    EXPECT_FALSE(has_silent_stretch(run.output)) << "silenced without a warning";
  }
}

const CampaignCase kCampaignCases[] = {
    {"PreAmplifier", "", {{"Common", "Pre amplifier", "3.4e38"}}, "Common"},
    {"StereoDelayBoost", "", {{"Stereo Delay", "Boost", "-1e30"}}, "Stereo Delay"},
    {"DuroZiziVolume", "", {{"Duro Zizi", "Volume 1", "3.4e38"}}, "Duro Zizi"},
    {"FmHissReduce", "", {{"FM Hiss", "Enabled", "1"}, {"FM Hiss", "FM reduce", "3.4e38"}}, "FM Hiss"},
    {"BassBoostDrive", "", {{"Bass Boost", "Enabled", "1"}, {"Bass Boost", "Drive", "3.4e38"}}, "Bass Boost"},
    {"Bs412InputAmplification",
     "",
     {{"FM Transmitter", "Enabled", "1"}, {"BS412", "Enabled", "1"}, {"BS412", "Input amplification", "3.4e38"}},
     "BS412"},
    {"Singleband2OutputLevel", kWebIbiza, {{"Singleband Compressor 2", "Output Level", "-1e30"}},
     "Singleband Compressor 2"},
    // The composite clipper works at the headroom the pilot leaves; the
    // pilot is used at the top of its range, so the music plays.
    {"PilotVolume",
     kFmSevenWonders,
     {{"FM Transmitter", "Pilot signal volume", "3.4e38"},
      {"FM Transmitter", "Stereo encoder enabled", "1"},
      {"BS412", "Use composite clipping", "1"},
      {"FM Transmitter", "Calculate FM signal even if no FM high samplerate output is generated", "1"}},
     ""},
    // Beyond its range the start level held the AGC's gain at nothing: now
    // it counts as full scale and the music plays.
    {"StartupInputLevel", "", {{"Pre Compressor", "Startup input level", "3.4e38"}}, ""},
    {"PostAgcSeparation", "", {{"Post Agc Compressor", "Channel separation", "-1e30"}}, "Post Agc Compressor"},
    {"Singleband2Separation", kWebIbiza, {{"Singleband Compressor 2", "Channel separation", "-1e30"}},
     "Singleband Compressor 2"},
    {"PreCompressorSeparation", kWebIbiza, {{"Pre Compressor", "Channel separation", "-1e30"}}, "Pre Compressor"},
    {"PostAmplifier", kWebIbiza, {{"Common", "Post amplifier", "3.4e38"}}, "Common"},
    // Between full scale and 4 x 10^8 the old guard let these pass: the
    // writer wrote them as full scale, or a later gain took them beyond and
    // the later stage was named.
    {"PostAmplifierThousand", kWebIbiza, {{"Common", "Post amplifier", "1000"}}, "Common"},
    {"EqualizerLift",
     kFmSevenWonders,
     {{"Equalizer", "PEQ 900 Hz", "100"},
      {"Equalizer", "PEQ 928 Hz", "100"},
      {"Equalizer", "PEQ 956 Hz", "100"},
      {"Equalizer", "PEQ 986 Hz", "100"},
      {"Equalizer", "PEQ 1016 Hz", "100"},
      {"Equalizer", "PEQ 1048 Hz", "100"},
      {"Equalizer", "PEQ 1080 Hz", "100"},
      {"Equalizer", "PEQ 1113 Hz", "100"},
      {"Equalizer", "PEQ 1148 Hz", "100"},
      {"Equalizer", "PEQ 1183 Hz", "100"},
      {"Equalizer", "PEQ 1220 Hz", "100"},
      {"Equalizer", "PEQ 1257 Hz", "100"},
      {"Equalizer", "PEQ 1296 Hz", "100"}},
     "Equalizer"},
    // Held to its range where the multiplex reads it: nothing goes wrong.
    {"SideChannelVolume",
     "",
     {{"FM Transmitter", "Enabled", "1"},
      {"FM Transmitter", "Calculate FM signal even if no FM high samplerate output is generated", "1"},
      {"Side Channels", "Channel 1 Enabled", "1"},
      {"Side Channels", "Channel 1 Volume", "1e20"}},
     ""},
};

INSTANTIATE_TEST_SUITE_P(IssueFiles, HostileCampaign, ::testing::ValuesIn(kCampaignCases),
                         [](const ::testing::TestParamInfo<CampaignCase>& info) { return info.param.name; });

// The program says once, also under -q, which section made such audio, and
// still writes every sample.
TEST_F(HostileSettings, ProgramWarnsOnceNamingTheSection) {
  const std::vector<int16_t> music = music_words(kShortSeconds);
  write_file(directory_->file("in.wav"), make_wav(music));
  ProgramRun run;
  run.args = {directory_->file("in.wav"), directory_->file("out.wav"), "-q", "-s",
              settings_file({{"Multiband Compressor 5", "Output Level band 3", "1e30"}})};
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto output = parse_wav(read_file(directory_->file("out.wav")));
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->samples.size(), music.size());
  const std::string warning =
      "Warning: the stage of section [Multiband Compressor 5] made audio out of its range; each such block is "
      "silenced and the stage starts over.\n";
  const size_t first = result.err.find(warning);
  EXPECT_NE(first, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Warning", first + 1), std::string::npos) << "said once\n" << result.err;
}

// One hostile value in a settings file of that section alone (the rest at
// the defaults), run by the program: what it says is what it wrote. No
// stretch of the output is the writer's full scale. Where the value wrecks
// its stage, the program names the stage once, also under -q, and the
// blocks it says it silenced are silent; where the value is held to its
// range where it is read, nothing is claimed and the music plays.
struct ProgramCase {
  const char* name;
  int rate;
  const char* settings;
  const char* section;  // "": held to its range, no claim
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class HostileProgram : public HostileSettings, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(HostileProgram, SilencesTheBlocksItSays) {
  const ProgramCase& c = GetParam();
  const std::vector<int16_t> music = to_pcm16(scaled(music_like(kLongSeconds, c.rate, 5), 0.8));
  WavLayout layout;
  layout.sample_rate = c.rate;
  write_file(directory_->file("in.wav"), make_wav(music, layout));
  write_file(directory_->file("section.kvx"), c.settings);
  ProgramRun run;
  run.args = {directory_->file("in.wav"), directory_->file("out.wav"), "-q", "-s", directory_->file("section.kvx")};
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string claim = "made audio out of its range; each such block is silenced and the stage starts over.\n";
  const size_t first = result.err.find(claim);
  if (*c.section != '\0') {
    const std::string warning = std::string("Warning: the stage of section [") + c.section + "] " + claim;
    EXPECT_NE(result.err.find(warning), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(claim, first + 1), std::string::npos) << "said once\n" << result.err;
  } else {
    EXPECT_EQ(first, std::string::npos) << result.err;
  }
  const auto output = parse_wav(read_file(directory_->file("out.wav")));
  ASSERT_TRUE(output.has_value());
  ASSERT_EQ(output->samples.size(), music.size());
  const std::vector<float> words = to_float(output->samples);
  EXPECT_LT(longest_full_scale_run(words), 8u);
  if (*c.section != '\0') {
    EXPECT_TRUE(has_silent_stretch(words, c.rate)) << "said silenced, but no block is";
  } else {
    EXPECT_FALSE(has_silent_stretch(words, c.rate)) << "silenced without a warning";
  }
}

const ProgramCase kProgramCases[] = {
    {"FmHissReduce", kRate, "[FM Hiss]\r\nEnabled=1\r\nFM reduce=-1e9\r\n", "FM Hiss"},
    {"PostAmplifier", kRate, "[Common]\r\nPost amplifier=1000\r\n", "Common"},
    {"SideChannelVolume", 192000,
     "[FM Transmitter]\r\nEnabled=1\r\nStereo encoder enabled=1\r\n[Side Channels]\r\nChannel 1 "
     "Enabled=1\r\nChannel 1 Volume=1e20\r\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(OneSection, HostileProgram, ::testing::ValuesIn(kProgramCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kalvora::test
