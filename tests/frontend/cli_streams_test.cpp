// The program end to end on files and pipes: lengths, headers, trailing
// chunks, failed writes, and the R128 run with its temporary file. Only what
// holds for any engine is checked here; the audio itself is checked with a
// test engine (pass_runner_test).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console_texts_fixture.h"
#include "support/ebur128_reference.h"
#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

std::vector<int16_t> music_pcm(double seconds, double gain_db = -6.0) {
  return to_pcm16(scaled(music_like(seconds, 44100, 11), std::pow(10.0, gain_db / 20.0)));
}

ProgramRun quiet_run(std::vector<std::string> args) {
  ProgramRun run;
  run.args = std::move(args);
  run.args.insert(run.args.end(), {"-q", "-s", ""});
  return run;
}

bool has_temporary_file(const ScratchDirectory& dir) { return dir.has_entry_starting_with("_kalvora_"); }

TEST(CliStreams, FilesAndPipesKeepLengthHeaderAndTrailingChunks) {
  ScratchDirectory dir;
  WavLayout layout;
  layout.before_data = {{"LIST", "before the audio"}};
  layout.after_data = {{"LIST", "after the audio!"}, {"id3 ", "tag"}};
  // Many blocks, fewer where the sanitizers slow every run down.
  const std::string wav = make_wav(music_pcm(kSanitizedBuild ? 0.4 : 1.5), layout);
  const std::string raw = pcm_bytes(music_pcm(kSanitizedBuild ? 0.3 : 1.0)) + "\x11";  // odd length
  write_file(dir.file("in.wav"), wav);
  write_file(dir.file("in.raw"), raw);
  const size_t wav_audio_end = wav.size() - (8 + 16) - (8 + 4);

  for (const std::string kind : {"wav", "raw"}) {
    const std::string& input = kind == "wav" ? wav : raw;
    const std::string in_path = dir.file("in." + kind);
    struct Way {
      const char* name;
      ProgramRun run;
      bool output_on_stdout;
      bool input_from_stdin;
    };
    ProgramRun file_to_file = quiet_run({in_path, dir.file("out")});
    ProgramRun pipe_to_pipe = quiet_run({"-", "-"});
    pipe_to_pipe.stdin_data = input;
    ProgramRun redirected = quiet_run({"-", "-"});
    redirected.stdin_path = in_path;
    redirected.stdout_path = dir.file("out");
    const Way ways[] = {{"file to file", file_to_file, false, false},
                        {"pipe to pipe", pipe_to_pipe, true, true},
                        {"redirected files", redirected, false, true}};
    for (const Way& way : ways) {
      const ProgramResult result = run_kalvora(way.run);
      ASSERT_EQ(result.exit_code, 0) << kind << " " << way.name << "\n" << result.err;
      const std::string output = way.output_on_stdout ? result.out : read_file(dir.file("out"));
      if (!way.output_on_stdout) {
        EXPECT_EQ(result.out, "") << kind << " " << way.name;
      }
      ASSERT_EQ(output.size(), input.size()) << kind << " " << way.name;
      if (kind == "raw") {
        EXPECT_EQ(output.back(), '\x11') << way.name;
        continue;
      }
      const auto parsed = parse_wav(output);
      ASSERT_TRUE(parsed) << way.name;
      EXPECT_EQ(parsed->header, parse_wav(wav)->header) << way.name;
      // From a file the chunks after the data are copied; standard input is
      // read as audio to its end.
      if (!way.input_from_stdin) {
        EXPECT_EQ(output.substr(wav_audio_end), wav.substr(wav_audio_end)) << way.name;
      }
    }
  }
}

// What a run prints under -q besides the start-up text: the R128 verdicts,
// and nothing else.
std::string lines_besides_r128_verdicts(const std::string& err) {
  std::string rest = err.starts_with(startup_text()) ? err.substr(startup_text().size()) : err;
  std::string others;
  size_t at = 0;
  while (at < rest.size()) {
    const size_t end = std::min(rest.find('\n', at), rest.size() - 1);
    const std::string line = rest.substr(at, end - at + 1);
    if (line != "\n" && !line.starts_with("R128 ")) others += line;
    at = end + 1;
  }
  return others;
}

// Streaming writers leave RIFF and "data" sizes of 0xFFFFFFFF or 0 in a
// header they cannot go back to; some leave a RIFF size of 0. A file output
// states the sizes of what it holds whatever the input said, silently, with
// every sample processed; a "data" chunk of a true size keeps it, and the
// chunks after it stay trailing data.
TEST(CliStreams, FileOutputStatesTheSizesItHoldsWhateverTheInputHeaderSaid) {
  ScratchDirectory dir;
  const std::vector<int16_t> music = music_pcm(0.5);
  const size_t audio_bytes = 2 * music.size();
  constexpr uint32_t kStreaming = 0xFFFFFFFFu;
  // A header as a streaming encoder writes it, with a LIST chunk before the
  // audio.
  const std::vector<WavChunk> encoder_tag = {{"LIST", "INFOISFT\x0E\0\0\0stream writer\0"}};
  const std::vector<WavChunk> trailing_tag = {{"LIST", "after the audio!"}};
  struct Case {
    const char* what;
    bool from_standard_input;
    std::optional<uint32_t> riff_size_field;
    std::optional<uint32_t> data_size_field;
    std::vector<WavChunk> after_data;
    bool r128;
  };
  // Ordered so that every second case, all a sanitized build runs, still
  // has each kind of header.
  const std::vector<Case> cases = {
      {"pipe, 0xFFFFFFFF sizes", true, kStreaming, kStreaming, {}, false},
      {"pipe, data size 0", true, std::nullopt, 0u, {}, false},
      {"file, data size 0", false, std::nullopt, 0u, {}, false},
      {"file, 0xFFFFFFFF sizes", false, kStreaming, kStreaming, {}, false},
      {"file, RIFF size 0, a chunk after the data", false, 0u, std::nullopt, trailing_tag, false},
      {"file, RIFF size 0", false, 0u, std::nullopt, {}, false},
      {"file, 0xFFFFFFFF sizes, R128", false, kStreaming, kStreaming, {}, true},
      {"file, data size 0, R128", false, std::nullopt, 0u, {}, true},
      {"pipe, 0xFFFFFFFF sizes, R128", true, kStreaming, kStreaming, {}, true},
  };
  for (const Case& c : sanitized_sample(cases, 2)) {
    WavLayout layout;
    layout.before_data = encoder_tag;
    layout.after_data = c.after_data;
    layout.riff_size_field = c.riff_size_field;
    layout.data_size_field = c.data_size_field;
    const std::string input = make_wav(music, layout);
    const std::string trailing = input.substr(input.size() - (c.after_data.empty() ? 0 : 8 + 16));
    write_file(dir.file("in.wav"), input);
    ProgramRun run = quiet_run({c.from_standard_input ? "-" : dir.file("in.wav"), dir.file("out.wav")});
    if (c.from_standard_input) run.stdin_data = input;
    if (c.r128) run.args.push_back("-1");
    run.environment["TMPDIR"] = dir.path();
    const ProgramResult result = run_kalvora(run);
    ASSERT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    EXPECT_EQ(lines_besides_r128_verdicts(result.err), "") << c.what;
    const std::string output = read_file(dir.file("out.wav"));
    ASSERT_EQ(output.size(), input.size()) << c.what;
    const auto parsed = parse_wav(output);
    ASSERT_TRUE(parsed) << c.what;
    EXPECT_EQ(parsed->riff_size, output.size() - 8) << c.what;
    EXPECT_EQ(parsed->data_size, audio_bytes) << c.what;
    EXPECT_EQ(parsed->samples.size(), music.size()) << c.what;
    EXPECT_TRUE(parsed->trailing == trailing) << c.what << ": " << parsed->trailing.size() << " bytes after the data";
    // Every byte of the header between the two sizes is the input's.
    const size_t header_bytes = parsed->header.size();
    EXPECT_EQ(output.substr(8, header_bytes - 12), input.substr(8, header_bytes - 12)) << c.what;
  }
}

// A pipe output cannot be gone back to: its header stays as copied.
TEST(CliStreams, PipeOutputKeepsTheCopiedHeader) {
  WavLayout layout;
  layout.riff_size_field = 0xFFFFFFFFu;
  layout.data_size_field = 0xFFFFFFFFu;
  const std::string input = make_wav(music_pcm(0.5), layout);
  ProgramRun run = quiet_run({"-", "-"});
  run.stdin_data = input;
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, startup_text());
  ASSERT_EQ(result.out.size(), input.size());
  EXPECT_EQ(result.out.substr(0, 44), input.substr(0, 44));
}

TEST(CliStreams, EmptyInputGivesEmptyOutput) {
  ScratchDirectory dir;
  write_file(dir.file("empty"), "");
  ProgramRun run;
  // -v: the progress heading is shown also when standard error is a pipe.
  run.args = {dir.file("empty"), dir.file("out"), "-s", "", "-v"};
  const ProgramResult result = run_kalvora(run);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("out")), "");
  EXPECT_NE(result.err.find("No RIFF/WAVE header found, assuming raw PCM data.\nDetermining delay..."),
            std::string::npos);
  EXPECT_NE(result.err.find("         0K bnd1 bnd2"), std::string::npos);
  EXPECT_NE(result.err.find("Done.\n"), std::string::npos);
}

// A standard input redirected from a file, as scripts hand it over: one
// descriptor that the runs of a script read in turn.
namespace redirected_input {

constexpr int kRate = 44100;

// `script` under /bin/sh, with the program as $1 and `args` after it.
ProgramResult run_script(const std::string& script, const std::vector<std::string>& args,
                         const ScratchDirectory& dir) {
  ProgramRun run;
  run.args = {"-c", script, "sh", kalvora_binary()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.environment["TMPDIR"] = dir.path();
  return run_program("/bin/sh", run);
}

std::vector<int16_t> tone(double frequency, double seconds) {
  return to_pcm16(stereo_tone(frequency, {{-6.0, seconds}}, kRate));
}

// The frequency of a steady tone on the left channel, from its crossings of
// a band around zero (so that dither near silence adds none).
double left_frequency(const std::vector<int16_t>& samples) {
  constexpr int kBand = 500;
  int crossings = 0;
  int side = 0;
  for (size_t i = 0; i < samples.size(); i += 2) {
    const int now = samples[i] > kBand ? 1 : samples[i] < -kBand ? -1 : side;
    if (side != 0 && now != side) ++crossings;
    side = now;
  }
  return crossings / 2.0 / (static_cast<double>(samples.size() / 2) / kRate);
}

// The output of a run that read `source`: as long, with its header, the
// same bytes after its data, and carrying its tone.
void expect_output_of(const std::string& output, const std::string& source, double frequency,
                      const std::string& what) {
  const std::optional<ParsedWav> parsed = parse_wav(output);
  ASSERT_TRUE(parsed) << what << ": " << output.size() << " bytes, not a WAV file";
  const std::optional<ParsedWav> expected = parse_wav(source);
  EXPECT_EQ(output.size(), source.size()) << what;
  EXPECT_EQ(parsed->header, expected->header) << what;
  EXPECT_EQ(parsed->samples.size(), expected->samples.size()) << what;
  EXPECT_TRUE(parsed->trailing == expected->trailing)
      << what << ": " << parsed->trailing.size() << " bytes after the data, not " << expected->trailing.size();
  EXPECT_NEAR(left_frequency(parsed->samples), frequency, 0.05 * frequency) << what;
}

// `cat a.wav b.wav > two.wav; { kalvora - a_out.wav; kalvora - b_out.wav; }
// < two.wav`: each run takes one file, the first leaving the second to the
// next, also through the R128 passes.
TEST(CliStreams, TwoRunsFromOneRedirectReadItsWavsInTurn) {
  ScratchDirectory dir;
  const std::string first = make_wav(tone(500.0, 0.2));
  const std::string second = make_wav(tone(2500.0, 0.5));
  write_file(dir.file("two.wav"), first + second);
  for (const std::string option : {"", "-1"}) {
    const std::string script = "{ \"$1\" - \"$2\" -q -s '' $5 && \"$1\" - \"$3\" -q -s '' $5; } < \"$4\"";
    const ProgramResult result =
        run_script(script, {dir.file("a_out.wav"), dir.file("b_out.wav"), dir.file("two.wav"), option}, dir);
    ASSERT_EQ(result.exit_code, 0) << option << "\n" << result.err;
    expect_output_of(read_file(dir.file("a_out.wav")), first, 500.0, "first run " + option);
    expect_output_of(read_file(dir.file("b_out.wav")), second, 2500.0, "second run " + option);
  }
}

// `{ kalvora - out.wav; cat > rest; } < input`: the run leaves its standard
// input just past what it took (its WAV file, with the chunks its RIFF size
// counts), however it ends; a run refused leaves it where it was.
TEST(CliStreams, RedirectedInputIsLeftPastWhatTheRunTook) {
  ScratchDirectory dir;
  const std::vector<int16_t> audio = tone(500.0, 0.2);
  const std::string next = "bytes for the next reader";
  WavLayout with_chunk;
  with_chunk.after_data = {{"LIST", "after the audio!"}};
  WavLayout streaming;
  streaming.riff_size_field = 0xFFFFFFFFu;
  streaming.data_size_field = 0xFFFFFFFFu;
  WavLayout riff_size_zero = with_chunk;
  riff_size_zero.riff_size_field = 0u;
  WavLayout mono;
  mono.channels = 1;
  const std::string plain = make_wav(audio);
  const std::string chunked = make_wav(audio, with_chunk);
  const std::string unsized_riff = make_wav(audio, riff_size_zero);
  const std::string raw = pcm_bytes(audio) + "\x11";
  struct Case {
    const char* what;
    std::string input;
    const char* output;
    const char* option;
    int exit_code;
    // The output's size (0: not looked at), and what is left for `cat`.
    size_t output_size;
    std::string rest;
  };
  const Case cases[] = {
      {"true sizes", plain + next, "out.wav", "", 0, plain.size(), next},
      {"a chunk after the data", chunked + next, "out.wav", "", 0, chunked.size(), next},
      // Without a RIFF size nothing says the chunk after the data is this
      // file's.
      {"RIFF size 0", unsized_riff + next, "out.wav", "", 0, plain.size(),
       unsized_riff.substr(plain.size()) + next},
      {"streaming sizes: audio to the end", make_wav(audio, streaming) + next, "out.wav", "", 0,
       plain.size() + next.size(), ""},
      {"raw PCM: audio to the end", raw + next, "out.wav", "", 0, raw.size() + next.size(), ""},
      {"R128", plain + next, "out.wav", "-1", 0, plain.size(), next},
      {"failed write", plain + next, "/dev/full", "", 2, 0, next},
      {"refused header", make_wav(audio, mono) + next, "out.wav", "", 1, 0, make_wav(audio, mono) + next},
  };
  for (const Case& c : cases) {
    write_file(dir.file("in"), c.input);
    const std::string output = c.output[0] == '/' ? c.output : dir.file(c.output);
    const std::string script = "{ \"$1\" - \"$2\" -q -s '' $5; status=$?; cat > \"$3\"; exit $status; } < \"$4\"";
    const ProgramResult result = run_script(script, {output, dir.file("rest"), dir.file("in"), c.option}, dir);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << "\n" << result.err;
    EXPECT_TRUE(read_file(dir.file("rest")) == c.rest)
        << c.what << ": " << read_file(dir.file("rest")).size() << " bytes left, not " << c.rest.size();
    if (c.output_size != 0) {
      EXPECT_EQ(read_file(output).size(), c.output_size) << c.what;
    }
  }
}

// A WAV file whose "data" chunk holds one byte more than its words, and the
// pad byte after it.
std::string with_odd_data(std::vector<int16_t> audio, std::optional<uint32_t> riff_size_field) {
  audio.push_back(5);  // the odd byte 0x05, then the pad byte 0
  WavLayout layout;
  layout.data_size_field = static_cast<uint32_t>(2 * audio.size() - 1);
  layout.riff_size_field = riff_size_field;
  return make_wav(audio, layout);
}

// Where a run's input ends, in scripts that hand two WAV files joined to
// one run after another: a redirected file ends each run at its WAV file's
// end, however its RIFF size misleads and wherever the descriptor started;
// a pipe is taken to its end.
TEST(CliStreams, RunsTakeTheirWholeWavFileFromARedirectAndAllOfAPipe) {
  const std::vector<int16_t> first_audio = tone(500.0, 0.2);
  const std::string first = make_wav(first_audio);
  const std::string second = make_wav(tone(2500.0, 0.5));
  const auto with_riff_size = [&](uint32_t riff_size) {
    WavLayout layout;
    layout.riff_size_field = riff_size;
    return make_wav(first_audio, layout);
  };
  // $1 the program, $2 the input, $3 and $4 the outputs, $5 what `cat` gets.
  const char* const two_runs =
      "{ \"$1\" - \"$3\" -q -s '' && \"$1\" - \"$4\" -q -s ''; status=$?; cat > \"$5\"; exit $status; } < \"$2\"";
  const char* const after_ten_bytes =
      "{ dd of=/dev/null bs=10 count=1 2>/dev/null && \"$1\" - \"$3\" -q -s ''; status=$?; cat > \"$5\";"
      " exit $status; } < \"$2\"";
  const char* const piped = "cat \"$2\" | \"$1\" - \"$3\" -q -s ''";
  struct Output {
    // The file the output should be: its length, header and trailing bytes.
    std::string image;
    double frequency;
  };
  struct Case {
    const char* what;
    const char* script;
    std::string input;
    std::vector<Output> outputs;
    // What `cat` gets after the runs (nothing to look at for a pipe).
    std::optional<std::string> rest;
  };
  // File outputs state their true RIFF size, whatever the input's said.
  const Case cases[] = {
      {"RIFF size 0xFFFFFFFF", two_runs, with_riff_size(0xFFFFFFFFu) + second, {{first, 500.0}, {second, 2500.0}}, ""},
      {"RIFF size short of the data", two_runs, with_riff_size(1000) + second,
       {{first, 500.0}, {second, 2500.0}}, ""},
      {"odd data, its pad byte, RIFF size 0", two_runs, with_odd_data(first_audio, 0u) + second,
       {{with_odd_data(first_audio, std::nullopt), 500.0}, {second, 2500.0}}, ""},
      {"descriptor 10 bytes in", after_ten_bytes, std::string(10, '\x7F') + first + second, {{first, 500.0}},
       second},
      // What follows the data reaches the output unchanged, counted by its
      // RIFF size.
      {"pipe", piped, first + second,
       {{with_riff_size(static_cast<uint32_t>(first.size() + second.size() - 8)) + second, 500.0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    write_file(dir.file("in"), c.input);
    const ProgramResult result =
        run_script(c.script, {dir.file("in"), dir.file("a_out.wav"), dir.file("b_out.wav"), dir.file("rest")}, dir);
    ASSERT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    for (size_t i = 0; i < c.outputs.size(); ++i) {
      const std::string name = i == 0 ? "a_out.wav" : "b_out.wav";
      expect_output_of(read_file(dir.file(name)), c.outputs[i].image, c.outputs[i].frequency,
                       std::string(c.what) + ", " + name);
    }
    if (c.rest) {
      const std::string rest = read_file(dir.file("rest"));
      EXPECT_TRUE(rest == *c.rest) << c.what << ": " << rest.size() << " bytes left, not " << c.rest->size();
    }
  }
}

// `{ kalvora - out.wav & ...; kill -TERM; wait; cat > rest; } < long.wav`: a
// run stopped mid-file leaves the descriptor just past what it read, which
// is at least what it wrote.
TEST(CliStreams, StoppedRunLeavesRedirectedInputPastWhatItRead) {
  ScratchDirectory dir;
  // Two minutes of tone, far more than a run gets through before the stop.
  const std::string second_of_tone = pcm_bytes(tone(500.0, 1.0));
  std::string audio;
  for (int i = 0; i < 120; ++i) audio += second_of_tone;
  WavLayout layout;
  layout.data_size_field = static_cast<uint32_t>(audio.size());
  layout.riff_size_field = static_cast<uint32_t>(36 + audio.size());
  const std::string input = make_wav({}, layout) + audio;
  write_file(dir.file("in"), input);
  // Without job control a background run's standard input is /dev/null: it
  // is handed the redirect on 3. The stop comes once the output has grown.
  const std::string script =
      "{ \"$1\" - \"$3\" -q -s '' <&3 3<&- & pid=$!; i=0;"
      " while [ ! -s \"$3\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i + 1)); done;"
      " kill -TERM $pid; wait $pid; status=$?; cat > \"$4\"; exit $status; } < \"$2\" 3<&0";
  const ProgramResult result = run_script(script, {dir.file("in"), dir.file("out.wav"), dir.file("rest")}, dir);
  ASSERT_EQ(result.exit_code, 128 + SIGTERM) << result.err;

  const std::string output = read_file(dir.file("out.wav"));
  const std::optional<ParsedWav> parsed = parse_wav(output);
  ASSERT_TRUE(parsed) << output.size() << " bytes, not a WAV file";
  EXPECT_EQ(parsed->data_size, output.size() - parsed->header.size());
  EXPECT_NEAR(left_frequency(parsed->samples), 500.0, 25.0);

  // `cat` gets the input from where the run left the descriptor: its size
  // says where that was.
  struct stat rest_info {};
  ASSERT_EQ(::stat(dir.file("rest").c_str(), &rest_info), 0);
  ASSERT_LE(static_cast<size_t>(rest_info.st_size), input.size());
  const size_t taken = input.size() - static_cast<size_t>(rest_info.st_size);
  // The output lags what was read by the processing delay, well under a
  // second.
  const size_t second_bytes = 4 * kRate;
  EXPECT_GE(taken, output.size()) << "the run took " << taken << " bytes and wrote " << output.size();
  EXPECT_LE(taken, output.size() + second_bytes) << "the run took " << taken << " bytes and wrote " << output.size();
}

}  // namespace redirected_input

// Containers and compressed audio that would pass for raw PCM are refused,
// from a file and from a pipe: exit code 1, one line naming the format, no
// output left.
TEST(CliStreams, ForeignContainersAreRefused) {
  ScratchDirectory dir;
  std::string adts;
  for (int i = 0; i < 4; ++i) adts += std::string("\xFF\xF1\x50\x80\x2E\x7F\xFC", 7) + std::string(364, '\x21');
  const std::string wave64_riff("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00", 16);
  struct Case {
    const char* name;
    std::string input;
    const char* format;
  };
  const Case cases[] = {
      {"M4A", std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(4000, '\x05'), "an MP4 file (M4A, AAC or the like)"},
      {"ADTS", adts, "AAC audio (ADTS)"},
      {"W64", wave64_riff + std::string(8, '\x10') + "wave" + std::string(4000, '\x05'),
       "a Wave64 file (WAVE with 64-bit sizes)"},
      {"CAF", "caff" + std::string("\0\x01\0\0", 4) + "desc" + std::string(4000, '\x05'), "a CAF file"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("in"), c.input);
    for (const bool piped : {false, true}) {
      ProgramRun run;
      run.args = {piped ? "-" : dir.file("in"), dir.file("out"), "-q", "-s", ""};
      if (piped) run.stdin_data = c.input;
      const ProgramResult result = run_kalvora(run);
      EXPECT_EQ(result.exit_code, 1) << c.name << piped;
      EXPECT_NE(result.err.find(std::string(" is ") + c.format + ", not 16 bit uncompressed PCM"), std::string::npos)
          << c.name << "\n" << result.err;
      EXPECT_FALSE(dir.has_entry_starting_with("out")) << c.name << piped;
    }
  }
}

// A log file or a pipe gets no progress line: without -v or -V only the
// lines of the run; with them the line and its heading, as on a terminal.
TEST(CliStreams, NoProgressLineReachesAFileOrPipe) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(std::vector<int16_t>(3 * 44100, 1000)));
  for (const bool details : {false, true}) {
    ProgramRun run;
    run.args = {dir.file("in.wav"), dir.file("out.wav"), "-s", ""};
    if (details) run.args.push_back("-v");
    const ProgramResult result = run_kalvora(run);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find('\r') != std::string::npos, details) << details;
    EXPECT_EQ(result.err.find(" bnd1 bnd2") != std::string::npos, details) << details;
    EXPECT_NE(result.err.find("DELAY: "), std::string::npos);
    EXPECT_NE(result.err.find("Done.\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("out.wav")).size(), read_file(dir.file("in.wav")).size());
  }
}

TEST(CliStreams, OutputThatIsTheInputFileIsRefusedUnlessR128) {
  ScratchDirectory dir;
  const std::string wav = make_wav(music_pcm(1.0));
  write_file(dir.file("in.wav"), wav);
  ASSERT_EQ(::symlink(dir.file("in.wav").c_str(), dir.file("link.wav").c_str()), 0);

  for (const std::string& output : {dir.file("in.wav"), dir.file("link.wav")}) {
    const ProgramResult result = run_kalvora(quiet_run({dir.file("in.wav"), output}));
    EXPECT_EQ(result.exit_code, 1) << output;
    EXPECT_EQ(result.err, startup_text() + "Error: " + output +
                              " is both the input and the output file; the input would be lost.\n");
    EXPECT_EQ(read_file(dir.file("in.wav")), wav) << "the input must stay intact";
  }

  // An R128 run has read the whole input before it writes the output.
  const ProgramResult result = run_kalvora(quiet_run({dir.file("in.wav"), dir.file("in.wav"), "-1"}));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(dir.file("in.wav")).size(), wav.size());
}

// One file on both sides, reached through a standard stream or named as the
// settings export: refused before anything is truncated or replaced.
TEST(CliStreams, OneFileOnBothSidesThroughStreamsOrExportIsRefused) {
  ScratchDirectory dir;
  const std::string wav = make_wav(music_pcm(1.0));
  const std::string raw = pcm_bytes(music_pcm(1.0));
  struct Case {
    const char* name;
    ProgramRun run;
    std::string file;
    std::string message;
  };
  ProgramRun stdin_is_output = quiet_run({"-", dir.file("a.wav")});
  stdin_is_output.stdin_path = dir.file("a.wav");
  ProgramRun stdout_appends_to_input = quiet_run({dir.file("big.raw"), "-"});
  stdout_appends_to_input.stdout_path = dir.file("big.raw");
  stdout_appends_to_input.stdout_append = true;
  const std::string lost = " is both the input and the output file; the input would be lost.\n";
  const std::string replaced = " is also an audio file of this run; it would be replaced by the settings.\n";
  const Case cases[] = {
      {"stdin is the output", stdin_is_output, "a.wav", "Error: " + dir.file("a.wav") + lost},
      {"stdout appends to the input", stdout_appends_to_input, "big.raw", "Error: <stdout>" + lost},
      {"export onto the input", quiet_run({dir.file("a.wav"), dir.file("o.wav"), "-x", dir.file("a.wav")}), "a.wav",
       "Error: " + dir.file("a.wav") + replaced},
      {"export onto the output", quiet_run({dir.file("big.raw"), dir.file("a.wav"), "-X", dir.file("a.wav")}),
       "a.wav", "Error: " + dir.file("a.wav") + replaced},
      // An output that does not exist yet has no file to compare: the names
      // are resolved instead, through other spellings and dangling links.
      {"export onto the new output", quiet_run({dir.file("a.wav"), dir.file("new.wav"), "-x", dir.file("new.wav")}),
       "new.wav", "Error: " + dir.file("new.wav") + replaced},
      {"export onto the new output spelled otherwise",
       quiet_run({dir.file("a.wav"), dir.file("new.wav"), "-x", dir.file("./sub/../new.wav")}), "new.wav",
       "Error: " + dir.file("./sub/../new.wav") + replaced},
      {"export through a link to the new output",
       quiet_run({dir.file("a.wav"), dir.file("new.wav"), "-x", dir.file("sub/to_new")}), "new.wav",
       "Error: " + dir.file("sub/to_new") + replaced},
  };
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("../new.wav", dir.file("sub/to_new").c_str()), 0);
  for (const Case& c : cases) {
    write_file(dir.file("a.wav"), wav);
    write_file(dir.file("big.raw"), raw);
    const ProgramResult result = run_kalvora(c.run);
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, startup_text() + c.message) << c.name;
    if (c.file == "new.wav") {
      EXPECT_FALSE(dir.has_entry_starting_with("new.wav")) << c.name;
      ::unlink(dir.file("new.wav").c_str());
    } else {
      EXPECT_EQ(read_file(dir.file(c.file)), c.file == "a.wav" ? wav : raw) << c.name;
    }
  }
  // A different new name next to it is no clash.
  write_file(dir.file("a.wav"), wav);
  const ProgramResult apart =
      run_kalvora(quiet_run({dir.file("a.wav"), dir.file("new.wav"), "-x", dir.file("new.kvx")}));
  EXPECT_EQ(apart.exit_code, 0) << apart.err;
  EXPECT_EQ(read_file(dir.file("new.wav")).size(), wav.size());
  EXPECT_NE(read_file(dir.file("new.kvx")).find('['), std::string::npos);
  ::unlink(dir.file("sub/to_new").c_str());
  ::rmdir(dir.file("sub").c_str());
}

// A standard descriptor closed at start-up is never taken by the temporary
// file or the output: console text and audio keep out of them. Audio to or
// from a closed standard stream would be lost or missing: such a run stops
// before any processing, with an error and no temporary file.
TEST(CliStreams, ClosedStandardDescriptorsStayClosedToTheRun) {
  ScratchDirectory dir;
  const std::string wav = make_wav(music_pcm(2.0));
  write_file(dir.file("in.wav"), wav);
  ProgramRun no_stderr = quiet_run({dir.file("in.wav"), dir.file("out.wav"), "-1"});
  no_stderr.closed_descriptors = {2};
  no_stderr.environment["TMPDIR"] = dir.path();
  ProgramResult result = run_kalvora(no_stderr);
  EXPECT_EQ(result.exit_code, 0);
  const std::string out = read_file(dir.file("out.wav"));
  ASSERT_EQ(out.size(), wav.size());
  EXPECT_EQ(out.substr(0, 44), wav.substr(0, 44));
  EXPECT_FALSE(has_temporary_file(dir));

  const std::string no_stdout_error = startup_text() + "Error writing file <stdout>\nStandard output is closed\n";
  for (const bool r128 : {false, true}) {
    ProgramRun no_stdout = quiet_run({dir.file("in.wav"), "-"});
    if (r128) no_stdout.args.push_back("-1");
    no_stdout.closed_descriptors = {1};
    no_stdout.environment["TMPDIR"] = dir.path();
    result = run_kalvora(no_stdout);
    EXPECT_EQ(result.exit_code, 2) << "r128 " << r128;
    EXPECT_EQ(result.err, no_stdout_error) << "r128 " << r128;
    EXPECT_FALSE(has_temporary_file(dir));
  }
  // With a file as the output, a closed standard output is no matter.
  ::unlink(dir.file("out.wav").c_str());
  ProgramRun file_output = quiet_run({dir.file("in.wav"), dir.file("out.wav")});
  file_output.closed_descriptors = {1};
  result = run_kalvora(file_output);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(dir.file("out.wav")).size(), wav.size());

  ProgramRun no_stdin = quiet_run({"-", dir.file("new.wav")});
  no_stdin.closed_descriptors = {0};
  result = run_kalvora(no_stdin);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, startup_text() + "Error reading file <stdin>\nStandard input is closed\n");
  EXPECT_FALSE(dir.has_entry_starting_with("new.wav"));
  // Both closed: the input is named first.
  ProgramRun neither = quiet_run({"-", "-"});
  neither.closed_descriptors = {0, 1};
  result = run_kalvora(neither);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, startup_text() + "Error reading file <stdin>\nStandard input is closed\n");
}

// With standard error closed and console output on (-v writes the progress
// line to a file or pipe too), the output file is the first thing the run
// opens: it must not take descriptor 2, or the progress text would land in
// the audio. The words match a run whose
// standard error is open, to within the dither and noise.
TEST(CliStreams, ClosedStandardErrorKeepsConsoleTextOutOfTheOutputFile) {
  ScratchDirectory dir;
  const std::string wav = make_wav(music_pcm(kSanitizedBuild ? 0.5 : 2.0));
  auto run_from_pipe = [&](const std::string& output, bool close_stderr) {
    ProgramRun run;
    run.args = {"-", dir.file(output), "-s", "", "-v"};
    run.stdin_data = wav;
    if (close_stderr) run.closed_descriptors = {2};
    return run_kalvora(run);
  };
  const ProgramResult open_run = run_from_pipe("open.wav", false);
  ASSERT_EQ(open_run.exit_code, 0) << open_run.err;
  ASSERT_FALSE(open_run.err.empty()) << "console output is on";
  const ProgramResult closed_run = run_from_pipe("closed.wav", true);
  ASSERT_EQ(closed_run.exit_code, 0);

  const std::string closed_bytes = read_file(dir.file("closed.wav"));
  ASSERT_EQ(closed_bytes.size(), wav.size());
  const auto closed = parse_wav(closed_bytes);
  const auto open = parse_wav(read_file(dir.file("open.wav")));
  ASSERT_TRUE(closed && open);
  EXPECT_EQ(closed->header, open->header);
  ASSERT_EQ(closed->samples.size(), open->samples.size());
  // The generator is seeded from the clock, so the two runs' noise and
  // dither differ a little, and the dynamics after them carry that on; text
  // in the audio would shift every word after it.
  double difference = 0.0;
  double signal = 0.0;
  for (size_t i = 0; i < closed->samples.size(); ++i) {
    const double d = closed->samples[i] - open->samples[i];
    difference += d * d;
    signal += static_cast<double>(open->samples[i]) * open->samples[i];
  }
  EXPECT_LT(difference, 1e-4 * signal) << "console text in the audio";
}

// Power of one channel at `frequency`, Hann-windowed, averaged over the
// windows of the second half of the signal (after the processing settles).
double channel_power(const std::vector<int16_t>& interleaved, int channel, double frequency, int sample_rate) {
  constexpr size_t kWindow = 4096;
  const size_t frames = interleaved.size() / 2;
  double total = 0.0;
  int windows = 0;
  for (size_t start = frames / 2; start + kWindow <= frames; start += kWindow / 2, ++windows) {
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < kWindow; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kWindow);
      const double x = hann * interleaved[2 * (start + i) + static_cast<size_t>(channel)];
      const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / sample_rate;
      re += x * std::cos(phase);
      im -= x * std::sin(phase);
    }
    total += re * re + im * im;
  }
  return total / windows;
}

// The lowest frequency above the pass band whose level is `drop_db` below
// the pass band's (1 to 3 kHz), searched in 25 Hz steps.
double low_pass_corner(const std::vector<int16_t>& interleaved, int sample_rate, double drop_db) {
  double pass = 0.0;
  int count = 0;
  for (double f = 1000.0; f <= 3000.0; f += 100.0, ++count) pass += channel_power(interleaved, 0, f, sample_rate);
  pass /= count;
  for (double f = 3000.0; f < 8000.0; f += 25.0) {
    if (10.0 * std::log10(channel_power(interleaved, 0, f, sample_rate) / pass) < -drop_db) return f;
  }
  return 8000.0;
}

// A 48 kHz file runs at 48 kHz without -r: the AM preset's 4.5 kHz output
// low-pass stays at 4.5 kHz. With -r 44100 the option wins, the filter moves
// by 48/44.1 to 4.9 kHz, and a warning says so, also under -q.
TEST(CliStreams, WaveHeaderRateIsTheProcessingRateUnlessGiven) {
  ScratchDirectory dir;
  const int rate = 48000;
  WavLayout layout;
  layout.sample_rate = rate;
  const std::string wav = make_wav(to_pcm16(stereo_noise(-15.0, 1.0, rate, 5)), layout);
  write_file(dir.file("in.wav"), wav);
  struct Case {
    std::vector<std::string> options;
    double corner_hz;
    std::string err;
  };
  const Case cases[] = {
      {{}, 4500.0, startup_text()},
      {{"-r", "44100"}, 4500.0 * 48000.0 / 44100.0,
       startup_text() + "Warning: " + dir.file("in.wav") +
           " is 48000 Hz but is processed as 44100 Hz as -r asks; leave out -r to process it at its own rate\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run =
        quiet_run({dir.file("in.wav"), dir.file("out.wav"), "-p", "am/AM Transmitter - Europe - More bass"});
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    const ProgramResult result = run_kalvora(run);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, c.err);
    const auto output = parse_wav(read_file(dir.file("out.wav")));
    ASSERT_TRUE(output);
    // The header, rate included, is the input's.
    EXPECT_EQ(output->header, wav.substr(0, 44));
    ASSERT_EQ(output->samples.size(), parse_wav(wav)->samples.size());
    // The filter is steep: 20 dB down within a few tens of Hz of its corner.
    EXPECT_NEAR(low_pass_corner(output->samples, rate, 20.0), c.corner_hz, 150.0) << result.err;
  }
}

// Input that a run refuses: named as a file, or (name "-") given on a pipe.
struct RefusedInput {
  const char* name;
  std::string input;
  std::string message;
};

const std::string kNotPcm = ", not 16 bit uncompressed PCM; decode it to a 16 bit stereo .WAV file first\n";

// Each case ends with exit code 1, its message, and no output left behind.
template <size_t N>
void expect_refused(const ScratchDirectory& dir, const RefusedInput (&cases)[N]) {
  for (const RefusedInput& c : cases) {
    ProgramRun run = quiet_run({c.input.empty() ? dir.file(c.name) : c.name, dir.file("out.wav")});
    run.stdin_data = c.input;
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, startup_text() + c.message);
    EXPECT_FALSE(dir.has_entry_starting_with("out")) << c.name;
  }
}

// Compressed files are refused with exit code 1 and leave no output behind,
// from a file or a pipe.
TEST(CliStreams, CompressedInputIsRefused) {
  ScratchDirectory dir;
  // A FLAC stream marker and its first metadata block header; MPEG-1 Layer III
  // frames of 417 bytes (128 kbit/s, 44.1 kHz) behind an ID3 tag.
  const std::string flac = "fLaC" + std::string("\x80\x00\x00\x22", 4) + std::string(2000, '\x11');
  std::string mp3 = "ID3" + std::string("\x04\x00\x00\x00\x00\x00\x00", 7);
  for (int i = 0; i < 5; ++i) mp3 += std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0');
  write_file(dir.file("in.flac"), flac);
  write_file(dir.file("in.mp3"), mp3);
  const RefusedInput cases[] = {
      {"in.flac", "", "Error: " + dir.file("in.flac") + " is FLAC audio" + kNotPcm},
      {"in.mp3", "", "Error: " + dir.file("in.mp3") + " is audio with an ID3 tag (MP3 or the like)" + kNotPcm},
      {"-", mp3, "Error: <stdin> is audio with an ID3 tag (MP3 or the like)" + kNotPcm},
  };
  expect_refused(dir, cases);
}

// WAVE in the other forms of its header (64-bit sizes, big-endian words)
// would be processed as raw PCM, header included: refused like compressed
// input, from a file or a pipe, and no output is left behind.
TEST(CliStreams, Rf64AndRifxInputIsRefused) {
  ScratchDirectory dir;
  const std::vector<int16_t> music = music_pcm(0.5);
  // RF64: sizes of 0xFFFFFFFF in the header words, the real ones in "ds64".
  const std::string wav = make_wav(music);
  std::string rf64 = "RF64" + std::string(4, '\xFF') + "WAVE" + "ds64" + std::string("\x1C\0\0\0", 4) +
                     std::string(28, '\0') + wav.substr(12, 24) + "data" + std::string(4, '\xFF') + pcm_bytes(music);
  // RIFX: the same header with big-endian words, and big-endian samples.
  std::string rifx = wav.substr(0, 44 - 8) + "data" + wav.substr(40, 4);
  rifx.replace(0, 4, "RIFX");
  for (const size_t word : {4, 16, 24, 28, 40}) std::reverse(rifx.begin() + word, rifx.begin() + word + 4);
  for (const size_t half : {20, 22, 32, 34}) std::swap(rifx[half], rifx[half + 1]);
  std::string swapped = pcm_bytes(music);
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  rifx += swapped;
  write_file(dir.file("in.rf64"), rf64);
  write_file(dir.file("in.rifx"), rifx);
  const RefusedInput cases[] = {
      {"in.rf64", "", "Error: " + dir.file("in.rf64") + " is an RF64 file (WAVE with 64-bit sizes)" + kNotPcm},
      {"in.rifx", "", "Error: " + dir.file("in.rifx") + " is a RIFX file (big-endian RIFF)" + kNotPcm},
      {"-", rf64, "Error: <stdin> is an RF64 file (WAVE with 64-bit sizes)" + kNotPcm},
      {"-", rifx, "Error: <stdin> is a RIFX file (big-endian RIFF)" + kNotPcm},
  };
  expect_refused(dir, cases);
}

TEST(CliStreams, MalformedHeaderFromAPipeEndsTheRun) {
  const std::string wav = make_wav(music_pcm(0.5));
  ProgramRun run = quiet_run({"-", "-"});
  run.stdin_data = wav.substr(0, 36) + "LIST" + std::string("\x10\x00\x00\x00", 4) + "cut";
  const ProgramResult result = run_kalvora(run);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            startup_text() + "Error: <stdin>: malformed RIFF/WAVE header: chunk \"LIST\" of 16 bytes runs past the end\n");
}

TEST(CliStreams, FailedWritesEndWithExitCodeTwo) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(music_pcm(6.0)));
  ProgramRun full = quiet_run({dir.file("in.wav"), "/dev/full"});
  ProgramResult result = run_kalvora(full);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, startup_text() + "Error writing file /dev/full\nNo space left on device\n");

  ProgramRun closed_pipe = quiet_run({dir.file("in.wav"), "-"});
  closed_pipe.program_name = kProgramName;
  closed_pipe.stdout_read_limit = 1000;
  result = run_kalvora(closed_pipe);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err, startup_text() + "Error writing file <stdout>\nBroken pipe\n");

  // A file-size limit fails the write, in the output or in the R128
  // temporary file, instead of ending the run by a signal.
  for (const bool r128 : {false, true}) {
    ProgramRun limited = quiet_run({dir.file("in.wav"), dir.file("out.wav")});
    if (r128) limited.args.push_back("-1");
    limited.file_size_limit = 64 * 1024;
    limited.environment["TMPDIR"] = dir.path();
    result = run_kalvora(limited);
    EXPECT_EQ(result.signal, 0) << r128;
    EXPECT_EQ(result.exit_code, 2) << r128 << "\n" << result.err;
    EXPECT_NE(result.err.find("\nFile too large\n"), std::string::npos) << result.err;
    EXPECT_FALSE(has_temporary_file(dir)) << r128;
  }
}

TEST(CliStreams, R128RunMeetsTheTargetOnAMusicLikeSignal) {
  KALVORA_REQUIRE_EBUR128();
  ScratchDirectory dir;
  // Every pass runs the whole input: shorter where the sanitizers slow each
  // run down (the memory checks see the same passes).
  const std::vector<int16_t> music = music_pcm(kSanitizedBuild ? 3.0 : 5.0, -12.0);
  write_file(dir.file("in.wav"), make_wav(music));
  struct Case {
    std::vector<std::string> options;
    double target, precision;
    bool through_pipes;
  };
  const Case cases[] = {
      {{"-1"}, -23.0, 0.1, false},
      {{"--r128", "--r128-target", "16", "--r128-precision", "0.5"}, -16.0, 0.5, false},
      {{"-1"}, -23.0, 0.1, true},
  };
  for (const Case& c : cases) {
    ProgramRun run = c.through_pipes ? quiet_run({"-", "-"}) : quiet_run({dir.file("in.wav"), dir.file("out.wav")});
    if (c.through_pipes) run.stdin_data = read_file(dir.file("in.wav"));
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    run.environment["TMPDIR"] = dir.path();
    const ProgramResult result = run_kalvora(run);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto output = parse_wav(c.through_pipes ? result.out : read_file(dir.file("out.wav")));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->header, parse_wav(read_file(dir.file("in.wav")))->header);
    ASSERT_EQ(output->samples.size(), music.size());
    EXPECT_NEAR(reference_loudness(output->samples, 44100), c.target, c.precision) << result.err;
    EXPECT_FALSE(has_temporary_file(dir));
  }
}

TEST(CliStreams, R128RunOnUnmeasurableInputEnds) {
  ScratchDirectory dir;
  struct Case {
    const char* name;
    std::string input;
    const char* precision;
  };
  const Case cases[] = {
      {"silence", make_wav(std::vector<int16_t>(2 * 44100, 0)), "0.1"},
      {"shorter than a block", make_wav(music_pcm(0.3)), "0.1"},
      {"below -70 LUFS", make_wav(to_pcm16(stereo_tone(1000.0, {{-75.0, 1.0}}, 44100))), "0.1"},
      {"below -70 LUFS, precision 0", make_wav(to_pcm16(stereo_tone(1000.0, {{-75.0, 1.0}}, 44100))), "0"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("in.wav"), c.input);
    ProgramRun run = quiet_run({dir.file("in.wav"), dir.file("out.wav"), "-1", "--r128-precision", c.precision});
    run.environment["TMPDIR"] = dir.path();
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 0) << c.name << "\n" << result.err;
    EXPECT_EQ(read_file(dir.file("out.wav")).size(), c.input.size()) << c.name;
    EXPECT_FALSE(has_temporary_file(dir)) << c.name;
  }
}

TEST(CliStreams, R128TemporaryFileIsRemovedOnErrors) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(music_pcm(1.0)));
  struct Case {
    std::vector<std::string> names;
    int exit_code;
  };
  const Case cases[] = {
      {{dir.file("missing.wav"), dir.file("out.wav")}, 1},
      {{dir.file("in.wav"), dir.file("no/dir/out.wav")}, 2},
  };
  for (const Case& c : cases) {
    ProgramRun run = quiet_run(c.names);
    run.args.push_back("-1");
    run.environment["TMPDIR"] = dir.path();
    EXPECT_EQ(run_kalvora(run).exit_code, c.exit_code);
    EXPECT_FALSE(has_temporary_file(dir));
  }
  // No temporary file can be made: the run ends before reading anything.
  ProgramRun run = quiet_run({dir.file("in.wav"), dir.file("out.wav"), "-1"});
  run.environment["TMPDIR"] = dir.file("no/such/dir");
  const ProgramResult result = run_kalvora(run);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("Cannot create temporary file - sorry!\n"), std::string::npos);
}

// Stopped by a signal while it waits for input, the program still removes its
// temporary file.
TEST(CliStreams, R128TemporaryFileIsRemovedWhenStopped) {
  ScratchDirectory dir;
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    restore_default_stop_signals();
    const std::string binary = kalvora_binary();
    ::execl(binary.c_str(), binary.c_str(), "-", dir.file("out.wav").c_str(), "-1", "-q", "-s", "", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  bool appeared = false;
  for (int i = 0; i < 600 && !appeared; ++i) {
    appeared = has_temporary_file(dir);
    if (!appeared) ::usleep(20000);
  }
  EXPECT_TRUE(appeared);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(input[1]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(has_temporary_file(dir));
}

TEST(CliStreams, R128MessagesInOrder) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(music_pcm(2.0)));
  ProgramRun run;
  run.args = {dir.file("in.wav"), dir.file("out.wav"), "-1", "-s", ""};
  run.environment["TMPDIR"] = dir.path();
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0);
  const std::string& err = result.err;
  const size_t temporary = err.find("R128: Using temporary file " + dir.path() + "/_kalvora_");
  const size_t first = err.find("R128 pass 1\n", temporary);
  const size_t true_peak = err.find("; level reduced to 79.4% for TruePeak\n", first);
  const size_t verdict = err.find("R128 ", true_peak);
  const size_t final_pass = err.find("R128 final pass: Writing output to " + dir.file("out.wav") + "\n", verdict);
  const size_t done = err.find("Done.\n", final_pass);
  EXPECT_NE(temporary, std::string::npos);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(true_peak, std::string::npos);
  EXPECT_NE(final_pass, std::string::npos);
  EXPECT_NE(done, std::string::npos) << err;
}

}  // namespace
}  // namespace kalvora::test
