// Standard output as a shell hands it over: a regular file opened read-write
// over a longer one (`1<>file`), a file the run's output shares with what the
// shell writes before and after it, and a file appended to (`>>`). The header
// states what the run wrote, not what the file holds; nothing of an older
// file's tail stays past a run written from the file's start; what the shell
// writes next follows the run's output; an appended file grows by exactly
// what the run writes to a pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace standard_output {

constexpr int kRate = 44100;
constexpr size_t kHeaderBytes = 44;
constexpr uint32_t kStreaming = 0xFFFFFFFFu;
// The program as the scripts call it ($1), with its output file ($2).
constexpr const char* kRun = "\"$1\" - - -q -s ''";

const std::vector<int16_t>& music() {
  static const std::vector<int16_t> pcm =
      to_pcm16(scaled(music_like(kSanitizedBuild ? 0.5 : 3.0, kRate, 5), std::pow(10.0, -3.0 / 20.0)));
  return pcm;
}

// What a streaming writer sends (`-f wav -` to a pipe): sizes of 0xFFFFFFFF.
std::string streaming_wav() {
  WavLayout layout;
  layout.riff_size_field = kStreaming;
  layout.data_size_field = kStreaming;
  return make_wav(music(), layout);
}

// An older output, longer than the run's, of other audio.
std::string older_longer_wav() {
  return make_wav(to_pcm16(stereo_noise(-10.0, kSanitizedBuild ? 2.0 : 11.3, kRate, 9)));
}

// `script` under /bin/sh with `input` on its standard input.
ProgramResult run_shell(const std::string& script, const std::string& file, const std::string& input) {
  ProgramRun run;
  run.args = {"-c", script, "sh", kalvora_binary(), file};
  run.stdin_data = input;
  return run_program("/bin/sh", run);
}

double peak_dbfs(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  return 20.0 * std::log10(std::max(peak, 1) / kFullScale);
}

// A WAV image as a reader of its header takes it: the sizes say how long the
// audio is, and the image holds that much.
void expect_states_the_input_length(const std::string& image, const std::string& input, const std::string& what) {
  const std::optional<ParsedWav> parsed = parse_wav(image);
  ASSERT_TRUE(parsed) << what;
  EXPECT_EQ(parsed->riff_size, image.size() - 8) << what;
  EXPECT_EQ(parsed->data_size, 2 * music().size()) << what;
  // The length a player shows: the "data" size over 4 bytes a frame.
  EXPECT_DOUBLE_EQ(parsed->data_size / 4.0 / kRate, static_cast<double>(music().size() / 2) / kRate) << what;
  EXPECT_EQ(image.size(), kHeaderBytes + 2 * music().size()) << what;
  EXPECT_EQ(parsed->samples.size(), music().size()) << what;
  // Processed audio at its level, with the input's header between the sizes.
  EXPECT_GT(peak_dbfs(parsed->samples), -12.0) << what;
  EXPECT_EQ(image.substr(8, 28), input.substr(8, 28)) << what;
}

// `1<>file` over a longer file: the file ends up as `>` would leave it, the
// run's output alone with its true sizes, from a streaming header or a true
// one.
TEST(CliStandardOutput, ReadWriteOverALongerFileHoldsTheRunsOutputAlone) {
  ScratchDirectory dir;
  const std::string true_header = make_wav(music());
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {{"streaming header", streaming_wav()}, {"true header", true_header}};
  for (const Case& c : cases) {
    const std::string file = dir.file("out.wav");
    write_file(file, older_longer_wav());
    const ProgramResult result = run_shell(std::string(kRun) + " 1<>\"$2\"", file, c.input);
    ASSERT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    expect_states_the_input_length(read_file(file), c.input, c.what);
  }
}

// The run's output among other bytes of one descriptor: what the shell writes
// after the run follows it, and a header written further in than the file's
// start gets its sizes there. Read-write from further in, the file is not the
// run's alone: what lies past the run's output stays.
TEST(CliStandardOutput, OutputAmongOtherBytesOfItsDescriptor) {
  ScratchDirectory dir;
  const std::string input = streaming_wav();
  const std::string older = older_longer_wav();
  const size_t run_bytes = kHeaderBytes + 2 * music().size();
  struct Case {
    const char* what;
    std::string script;
    std::string before;
    std::string after;
    bool over_older_file;
  };
  const Case cases[] = {
      {"between two printfs, >", std::string("{ printf BEFORE; ") + kRun + "; printf AFTER; } > \"$2\"", "BEFORE",
       "AFTER", false},
      {"after a printf, 1<> over a longer file", std::string("{ printf x; ") + kRun + "; } 1<>\"$2\"", "x", "", true},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file("out.wav");
    write_file(file, c.over_older_file ? older : "");
    const ProgramResult result = run_shell(c.script, file, input);
    ASSERT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    const std::string image = read_file(file);
    const size_t run_end = c.before.size() + run_bytes;
    const std::string rest = c.over_older_file ? older.substr(run_end) : c.after;
    ASSERT_EQ(image.size(), run_end + rest.size()) << c.what;
    EXPECT_EQ(image.substr(0, c.before.size()), c.before) << c.what;
    expect_states_the_input_length(image.substr(c.before.size(), run_bytes), input, c.what);
    EXPECT_TRUE(image.substr(run_end) == rest) << c.what;
  }
}

// Appended to, a file cannot have its header mended: it grows by exactly what
// the same run writes to a pipe, the header as copied. Dither and the
// anti-denormal noise are seeded from the clock, so the audio of two runs is
// alike, not equal.
TEST(CliStandardOutput, AppendedFileGrowsByWhatAPipeGets) {
  ScratchDirectory dir;
  const std::string input = streaming_wav();
  ProgramRun to_pipe;
  to_pipe.args = {"-", "-", "-q", "-s", ""};
  to_pipe.stdin_data = input;
  const ProgramResult piped = run_kalvora(to_pipe);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  ASSERT_EQ(piped.out.size(), input.size());
  const std::vector<int16_t> piped_audio = pcm_samples(std::string_view(piped.out).substr(kHeaderBytes));
  struct Case {
    const char* what;
    std::string older;
  };
  const Case cases[] = {{"an older WAV file", make_wav(music())}, {"an empty file", ""}};
  for (const Case& c : cases) {
    const std::string file = dir.file("out.wav");
    write_file(file, c.older);
    const ProgramResult result = run_shell(std::string(kRun) + " >> \"$2\"", file, input);
    ASSERT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    const std::string image = read_file(file);
    ASSERT_EQ(image.size(), c.older.size() + piped.out.size()) << c.what;
    EXPECT_TRUE(image.substr(0, c.older.size()) == c.older) << c.what;
    const std::string appended = image.substr(c.older.size());
    EXPECT_EQ(appended.substr(0, kHeaderBytes), input.substr(0, kHeaderBytes)) << c.what;
    const std::vector<int16_t> audio = pcm_samples(std::string_view(appended).substr(kHeaderBytes));
    ASSERT_EQ(audio.size(), piped_audio.size()) << c.what;
    double difference = 0.0, power = 0.0;
    for (size_t i = 0; i < audio.size(); ++i) {
      difference += std::pow(static_cast<double>(audio[i]) - piped_audio[i], 2.0);
      power += std::pow(static_cast<double>(piped_audio[i]), 2.0);
    }
    EXPECT_LT(difference, power * 1e-4) << c.what;
    EXPECT_GT(peak_dbfs(audio), -12.0) << c.what;
  }
}

}  // namespace standard_output
}  // namespace
}  // namespace kalvora::test
