// The passes driven by a test engine: delay compensation, lengths, headers and
// trailing data, the calls the engine sees, the data-size cases, and the R128
// pass loop with its endings and its temporary file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <thread>

#include "support/fake_engine.h"
#include "frontend/pass_runner.h"
#include "support/ebur128_reference.h"
#include "support/run_program.h"
#include "support/scoped_environment.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

using test::FakeEngine;
using test::ScratchDirectory;

struct Outcome {
  int exit_code = -1;
  std::string output;
  std::string messages;
};

// Runs the passes from a file holding `input` to a file; the temporary
// directory is `dir`.
Outcome run_passes_with(FakeEngine& engine, const std::string& input, RunOptions options, const ScratchDirectory& dir) {
  test::write_file(dir.file("input"), input);
  if (options.input_name.empty()) options.input_name = dir.file("input");
  if (options.output_name.empty()) options.output_name = dir.file("output");
  test::ScopedEnvironment temporary_dir("TMPDIR", dir.path().c_str());
  auto buffers = std::make_unique<PassBuffers>();
  PassRunner<FakeEngine> runner(engine, options, *buffers);
  Outcome outcome;
  testing::internal::CaptureStderr();
  outcome.exit_code = runner.run_passes();
  outcome.messages = testing::internal::GetCapturedStderr();
  if (outcome.exit_code == 0) outcome.output = test::read_file(options.output_name);
  return outcome;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A 44-byte header whose RIFF and "data" sizes are those of a file of
// `file_size` bytes.
std::string header_of_size(std::string header, size_t file_size) {
  const auto put = [&header](size_t at, size_t value) {
    for (size_t i = 0; i < 4; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(4, file_size - 8);
  put(40, file_size - 44);
  return header.substr(0, 44);
}

RunOptions quiet_options() {
  RunOptions options;
  options.quiet = true;
  return options;
}

std::vector<int16_t> sawtooth_words(size_t count) {
  std::vector<int16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<int16_t>((i * 97) % 60000 - 30000);
  return words;
}

// With a delaying engine that changes nothing, the output is the input, byte
// for byte: the delay is dropped at the start and flushed at the end, and the
// dither never moves an integer sample.
TEST(PassRunner, PassThroughKeepsEveryByte) {
  ScratchDirectory dir;
  test::WavLayout with_trailer;
  with_trailer.after_data = {{"LIST", "trailing text"}, {"odd ", "xyz"}};
  const std::string inputs[] = {
      "",
      test::pcm_bytes(sawtooth_words(5)),                      // shorter than the header probe
      test::pcm_bytes(sawtooth_words(5)) + "!",                // and an odd byte
      test::pcm_bytes(sawtooth_words(8192)),                   // exactly the delay
      test::pcm_bytes(sawtooth_words(100001)),                 // odd sample count, several blocks
      test::make_wav(sawtooth_words(3000)),                    // shorter than the delay
      test::make_wav(sawtooth_words(70000), with_trailer),
  };
  for (int32_t delay : {0, 1, 10, 8192}) {
    for (const std::string& input : inputs) {
      FakeEngine engine(delay);
      const Outcome outcome = run_passes_with(engine, input, quiet_options(), dir);
      ASSERT_EQ(outcome.exit_code, 0);
      EXPECT_EQ(outcome.output, input) << "delay " << delay << ", " << input.size() << " bytes";
      EXPECT_EQ(engine.channel_errors, 0);
      // The engine ends on a whole frame.
      EXPECT_EQ(engine.calls % 2, 0);
    }
  }
}

TEST(PassRunner, EnginePrimedThenFedWithUpdatesEvery2048Words) {
  ScratchDirectory dir;
  FakeEngine engine(8192);
  RunOptions options = quiet_options();
  options.sample_rate = 48000.0f;
  const size_t samples = 10000;
  ASSERT_EQ(run_passes_with(engine, test::pcm_bytes(sawtooth_words(samples)), options, dir).exit_code, 0);
  // 32,768 priming frames, then the samples, then the flush of the delay.
  EXPECT_EQ(engine.calls, 65536 + static_cast<int64_t>(samples) + 8192);
  const std::vector<int64_t> expected_updates = {0, 65536, 65536 + 2048, 65536 + 4096, 65536 + 6144, 65536 + 8192};
  EXPECT_EQ(engine.update_calls, expected_updates);
  EXPECT_EQ(engine.seen_rate, 48000.0f);
}

// A "data" size of 0 or 0xFFFFFFFF (streaming writers) or beyond the file:
// the audio to the end of the file is processed, not copied through, and the
// output's header gets the sizes of what it holds.
TEST(PassRunner, DataSizeThatDoesNotFitIsProcessedToTheEnd) {
  ScratchDirectory dir;
  const std::vector<int16_t> audio = sawtooth_words(20000);
  std::vector<int16_t> inverted(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) inverted[i] = static_cast<int16_t>(-audio[i]);
  struct Case {
    uint32_t data_size;
    std::string message;
  };
  const Case cases[] = {
      {0, ""},
      {0xFFFFFFFFu, ""},
      {100000, "Unexpected end of file encountered, c=20000\n"},
      {0x90000000u, "Unexpected end of file encountered, c=20000\n"},
  };
  for (const Case& c : cases) {
    test::WavLayout layout;
    layout.data_size_field = c.data_size;
    const std::string input = test::make_wav(audio, layout);
    FakeEngine engine(8192, -1.0f);
    const Outcome outcome = run_passes_with(engine, input, quiet_options(), dir);
    ASSERT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.messages, c.message) << c.data_size;
    ASSERT_EQ(outcome.output.size(), input.size()) << c.data_size;
    EXPECT_EQ(outcome.output.substr(0, 44), header_of_size(input, input.size())) << c.data_size;
    EXPECT_EQ(test::pcm_samples(outcome.output.substr(44)), inverted) << c.data_size;
  }
}

// An engine that hands back samples beyond full scale (a composite clipper's
// channels can): the written words saturate, they never wrap round.
TEST(PassRunner, EngineOutputBeyondFullScaleSaturates) {
  ScratchDirectory dir;
  const std::vector<int16_t> audio = sawtooth_words(20000);
  FakeEngine engine(8192, 1.5f);
  const Outcome outcome = run_passes_with(engine, test::make_wav(audio), quiet_options(), dir);
  ASSERT_EQ(outcome.exit_code, 0);
  const std::vector<int16_t> samples = test::pcm_samples(outcome.output.substr(44));
  ASSERT_EQ(samples.size(), audio.size());
  int saturated = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    const float expected = std::clamp(1.5f * audio[i], -32768.0f, 32767.0f);
    // Half-way values may round either way under the dither.
    ASSERT_NEAR(samples[i], expected, 1.0f) << i << ": " << audio[i];
    if (std::fabs(1.5f * audio[i]) > 32768.0f) ++saturated;
  }
  EXPECT_GT(saturated, 1000);
}

TEST(PassRunner, DataSizeSmallerThanTheFileLeavesTheRestUnprocessed) {
  ScratchDirectory dir;
  test::WavLayout layout;
  layout.data_size_field = 2000;  // 1000 of the 3000 samples
  const std::vector<int16_t> audio = sawtooth_words(3000);
  const std::string input = test::make_wav(audio, layout);
  FakeEngine engine(10, -1.0f);
  const Outcome outcome = run_passes_with(engine, input, quiet_options(), dir);
  ASSERT_EQ(outcome.exit_code, 0);
  const std::vector<int16_t> samples = test::pcm_samples(outcome.output.substr(44));
  ASSERT_EQ(samples.size(), 3000u);
  for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(samples[i], i < 1000 ? -audio[i] : audio[i]) << i;
}

// A file much shorter than its header says, and shorter than the delay:
// exactly the samples that are there come back, under a header of their size.
TEST(PassRunner, TruncatedFileShorterThanTheDelay) {
  ScratchDirectory dir;
  test::WavLayout layout;
  layout.data_size_field = 1000000;
  const std::string input = test::make_wav(sawtooth_words(100), layout);
  FakeEngine engine(8192);
  const Outcome outcome = run_passes_with(engine, input, quiet_options(), dir);
  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.messages, "Unexpected end of file encountered, c=100\n");
  EXPECT_EQ(outcome.output, header_of_size(input, input.size()) + input.substr(44));
}

TEST(PassRunner, MessagesOfANormalPass) {
  ScratchDirectory dir;
  RunOptions options;
  // The progress line is shown on a terminal, or with -v as here.
  options.summary = true;
  FakeEngine engine(8192);
  const Outcome outcome = run_passes_with(engine, test::make_wav(sawtooth_words(5000)), options, dir);
  ASSERT_EQ(outcome.exit_code, 0);
  const std::string progress_start = "         9K ";
  const std::string expected_start =
      "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
      "Encountered RIFF/WAVE header \"data\", processing 10000 bytes\n"
      "Determining delay..." + std::string(20, '\b') + std::string(20, ' ') + std::string(20, '\b') +
      "DELAY: 8192 samples (4096 stereo samples)\n"
      "         9K bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n";
  ASSERT_EQ(outcome.messages.substr(0, expected_start.size()), expected_start);
  // One progress line at sample 4096 (the first check only charges the
  // accumulator), the closing one, and the blanking.
  const std::string rest = outcome.messages.substr(expected_start.size());
  EXPECT_EQ(rest.substr(0, 12), "         8K ");
  const size_t closing = rest.find('\r') + 1;
  EXPECT_EQ(rest.substr(closing, 12), progress_start);
  EXPECT_EQ(rest.substr(rest.size() - 154), std::string(77, ' ') + std::string(77, '\b'));
}

TEST(PassRunner, UnopenableStreamsEndWithTheirExitCodes) {
  ScratchDirectory dir;
  FakeEngine engine;
  RunOptions options = quiet_options();
  options.input_name = dir.file("missing.wav");
  Outcome outcome = run_passes_with(engine, "", options, dir);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.messages, "Error reading file " + dir.file("missing.wav") + "\nNo such file or directory\n");
  options = quiet_options();
  options.output_name = dir.file("no/such/dir.wav");
  outcome = run_passes_with(engine, "", options, dir);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.messages, "Error writing file " + dir.file("no/such/dir.wav") + "\nNo such file or directory\n");
}

TEST(PassRunner, FailedWriteEndsWithExitCodeTwo) {
  ScratchDirectory dir;
  FakeEngine engine;
  RunOptions options = quiet_options();
  options.output_name = "/dev/full";
  const Outcome outcome = run_passes_with(engine, test::pcm_bytes(sawtooth_words(100000)), options, dir);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.messages, "Error writing file /dev/full\nNo space left on device\n");
  // Also when everything fits into the last buffer.
  const Outcome small = run_passes_with(engine, test::pcm_bytes(sawtooth_words(10)), options, dir);
  EXPECT_EQ(small.exit_code, 2);
}

// What cannot be read as audio is refused when opened; a read that fails is
// an error, never the end of the input.
TEST(PassRunner, InputsThatAreNoAudioStream) {
  ScratchDirectory dir;
  struct Case {
    std::string input_name;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {dir.path(), 1, "Error reading file " + dir.path() + "\nNot a regular file or a pipe\n"},
      {"/dev/urandom", 1, "Error reading file /dev/urandom\nNot a regular file or a pipe\n"},
      {"/dev/zero", 1, "Error reading file /dev/zero\nNot a regular file or a pipe\n"},
      // A regular file whose first read fails (EIO).
      {"/proc/self/mem", 2, "Error reading file /proc/self/mem\nInput/output error\n"},
  };
  for (const Case& c : cases) {
    FakeEngine engine;
    RunOptions options = quiet_options();
    options.input_name = c.input_name;
    const Outcome outcome = run_passes_with(engine, "", options, dir);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.input_name;
    EXPECT_EQ(outcome.messages, c.message);
    EXPECT_FALSE(exists(dir.file("output"))) << c.input_name;
  }
}

std::string fmt_chunk_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t sub_format = 0) {
  std::string body;
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) body += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  if (tag == 0xFFFE) {
    put(22, 2);
    put(bits, 2);
    put(3, 4);  // front left and right
    put(sub_format, 2);
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return body;
}

// Only 16-bit integer PCM with two channels is processed; the header of what
// is accepted still reaches the output byte for byte.
TEST(PassRunner, WaveFormatsOtherThan16BitStereoPcmAreRefused) {
  ScratchDirectory dir;
  struct Case {
    const char* name;
    std::string format;
    std::string refusal;  // empty: accepted
  };
  const std::string must = ": the input must be a 16 bit uncompressed stereo .WAV or PCM file (this one: format ";
  const Case cases[] = {
      {"16-bit stereo PCM", fmt_chunk_body(1, 2, 44100, 16), ""},
      {"extensible 16-bit stereo PCM", fmt_chunk_body(0xFFFE, 2, 44100, 16, 1), ""},
      {"24-bit", fmt_chunk_body(1, 2, 44100, 24), must + "0x0001, 2 channels, 24 bits)\n"},
      {"8-bit", fmt_chunk_body(1, 2, 44100, 8), must + "0x0001, 2 channels, 8 bits)\n"},
      {"float", fmt_chunk_body(3, 2, 44100, 32), must + "0x0003, 2 channels, 32 bits)\n"},
      {"mono", fmt_chunk_body(1, 1, 44100, 16), must + "0x0001, 1 channels, 16 bits)\n"},
      {"six channels", fmt_chunk_body(1, 6, 44100, 16), must + "0x0001, 6 channels, 16 bits)\n"},
      {"extensible float", fmt_chunk_body(0xFFFE, 2, 44100, 16, 3), must + "0xFFFE, 2 channels, 16 bits)\n"},
      {"too short", std::string("\x01\x00\x02\x00", 4), must + "0x0000, 0 channels, 0 bits)\n"},
  };
  for (const Case& c : cases) {
    test::WavLayout layout;
    layout.format_body = c.format;
    const std::string input = test::make_wav(sawtooth_words(3000), layout);
    FakeEngine engine(100);
    const Outcome outcome = run_passes_with(engine, input, quiet_options(), dir);
    if (c.refusal.empty()) {
      EXPECT_EQ(outcome.exit_code, 0) << c.name;
      EXPECT_EQ(outcome.output, input) << c.name;
    } else {
      EXPECT_EQ(outcome.exit_code, 1) << c.name;
      EXPECT_EQ(outcome.messages, "Error: " + dir.file("input") + c.refusal) << c.name;
      EXPECT_EQ(engine.calls, 0) << c.name;
    }
  }
}

// Without -r a header's rate is the rate the engine runs at; -r wins over
// the header, which then gets one warning line, also under -q. Raw input
// keeps the default.
TEST(PassRunner, SampleRateComesFromTheHeaderUnlessGiven) {
  ScratchDirectory dir;
  const auto wav_at = [](int rate) {
    test::WavLayout layout;
    layout.sample_rate = rate;
    return test::make_wav(sawtooth_words(3000), layout);
  };
  const std::string overridden = "Warning: " + dir.file("input") +
                                 " is 48000 Hz but is processed as 44100 Hz as -r asks; leave out -r to process it "
                                 "at its own rate\n";
  struct Case {
    const char* name;
    std::string input;
    std::optional<float> given;
    bool quiet;
    float engine_rate;
    std::string warning;
  };
  const Case cases[] = {
      {"48 kHz header", wav_at(48000), std::nullopt, false, 48000.0f, ""},
      {"22.05 kHz header", wav_at(22050), std::nullopt, true, 22050.0f, ""},
      {"raw input", test::pcm_bytes(sawtooth_words(3000)), std::nullopt, false, 44100.0f, ""},
      {"-r as the header says", wav_at(48000), 48000.0f, false, 48000.0f, ""},
      {"-r against the header", wav_at(48000), 44100.0f, false, 44100.0f, overridden},
      {"-r against the header, quiet", wav_at(48000), 44100.0f, true, 44100.0f, overridden},
      {"-r with a header rate of 0", wav_at(0), 44100.0f, true, 44100.0f,
       "Warning: " + dir.file("input") + " is 0 Hz but is processed as 44100 Hz as -r asks; leave out -r to process "
       "it at its own rate\n"},
  };
  for (const Case& c : cases) {
    FakeEngine engine(100);
    RunOptions options;
    options.quiet = c.quiet;
    if (c.given) {
      options.sample_rate = *c.given;
      options.sample_rate_given = true;
    }
    const Outcome outcome = run_passes_with(engine, c.input, options, dir);
    ASSERT_EQ(outcome.exit_code, 0) << c.name;
    EXPECT_EQ(outcome.output, c.input) << c.name;
    EXPECT_EQ(engine.seen_rate, c.engine_rate) << c.name;
    if (c.quiet) {
      EXPECT_EQ(outcome.messages, c.warning) << c.name;
    } else {
      const std::string header_lines = c.input.substr(0, 4) == "RIFF"
                                           ? "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
                                             "Encountered RIFF/WAVE header \"data\", processing 6000 bytes\n"
                                           : "No RIFF/WAVE header found, assuming raw PCM data.\n";
      EXPECT_EQ(outcome.messages.substr(0, header_lines.size() + c.warning.size() + 9),
                header_lines + c.warning + "Determini")
          << c.name;
    }
  }
  // A header rate that -r could not give is refused without -r.
  for (const int rate : {0, 199}) {
    ::unlink(dir.file("output").c_str());
    FakeEngine engine(100);
    const Outcome outcome = run_passes_with(engine, wav_at(rate), quiet_options(), dir);
    EXPECT_EQ(outcome.exit_code, 1) << rate;
    EXPECT_EQ(outcome.messages, "Error: " + dir.file("input") + ": the header's sample rate (" + std::to_string(rate) +
                                    " Hz) is not usable; give the rate with -r\n");
    EXPECT_EQ(engine.calls, 0);
    EXPECT_FALSE(exists(dir.file("output")));
  }
}

// A chunk list that runs past the end of the input is a malformed header: the
// run ends before any audio, and an output it created is removed.
TEST(PassRunner, ChunkListPastTheEndIsAMalformedHeader) {
  ScratchDirectory dir;
  const std::string wav = test::make_wav(sawtooth_words(1000));
  std::string past_the_end = wav.substr(0, 36) + "LIST" + std::string("\x00\x00\x00\x80", 4) + "some text";
  struct Case {
    const char* name;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"chunk size past the end", past_the_end,
       "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
       // The size field shown as a signed number, as streaming writers' -1 is.
       "Encountered RIFF/WAVE header \"LIST\", copying 2147483648 bytes\n"
       "Error: " + dir.file("input") + ": malformed RIFF/WAVE header: chunk \"LIST\" of 2147483648 bytes runs past the "
       "end\n"},
      {"no data chunk", wav.substr(0, 36),
       "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
       "Error: " + dir.file("input") + ": malformed RIFF/WAVE header: the input ends before a \"data\" chunk\n"},
  };
  for (const Case& c : cases) {
    FakeEngine engine;
    RunOptions options;
    const Outcome outcome = run_passes_with(engine, c.input, options, dir);
    EXPECT_EQ(outcome.exit_code, 1) << c.name;
    EXPECT_EQ(outcome.messages, c.message) << c.name;
    EXPECT_EQ(engine.calls, 0) << c.name;
    EXPECT_FALSE(exists(dir.file("output"))) << c.name;
  }
}

// Standard input as a pipe fed by a thread, for the time of one run.
class PipedStandardInput {
 public:
  explicit PipedStandardInput(std::string bytes) : saved_(::dup(STDIN_FILENO)) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    writer_ = std::thread([fd = ends[1], bytes = std::move(bytes)] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
      }
      ::close(fd);
    });
  }
  ~PipedStandardInput() {
    writer_.join();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
  std::thread writer_;
};

// From standard input a usable "data" size ends the audio; what follows is
// copied unchanged. The delay line shows 0 for its size.
TEST(PassRunner, StandardInputEndsItsAudioAtTheDataSize) {
  ScratchDirectory dir;
  const std::vector<int16_t> audio = sawtooth_words(20000);
  std::vector<int16_t> inverted(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) inverted[i] = static_cast<int16_t>(-audio[i]);
  test::WavLayout layout;
  layout.after_data = {{"LIST", "trailing text, not audio"}};
  const std::string input = test::make_wav(audio, layout);
  const size_t audio_end = 44 + 2 * audio.size();
  FakeEngine engine(100, -1.0f);
  RunOptions options;
  options.summary = true;
  options.input_name = "-";
  Outcome outcome;
  {
    PipedStandardInput piped(input);
    outcome = run_passes_with(engine, "", options, dir);
  }
  ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
  ASSERT_EQ(outcome.output.size(), input.size());
  EXPECT_EQ(outcome.output.substr(0, 44), input.substr(0, 44));
  EXPECT_EQ(test::pcm_samples(outcome.output.substr(44, audio_end - 44)), inverted);
  EXPECT_EQ(outcome.output.substr(audio_end), input.substr(audio_end));
  EXPECT_NE(outcome.messages.find("DELAY: 100 samples (50 stereo samples)\n         0K bnd1"), std::string::npos);
}

// Compressed audio and foreign containers are refused before anything is
// written: exit code 1, one line, no output file, no engine call.
TEST(PassRunner, ForeignFormatsAreRefusedBeforeAnyOutput) {
  ScratchDirectory dir;
  std::string mp3;
  for (int i = 0; i < 4; ++i) mp3 += std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0');
  struct Case {
    const char* name;
    std::string input;
    const char* format;
  };
  const Case cases[] = {
      {"FLAC", "fLaC" + std::string("\x80\x00\x00\x22", 4) + std::string(3000, '\x11'), "FLAC audio"},
      {"MP3", mp3, "MPEG audio (MP3 or the like)"},
  };
  for (const Case& c : cases) {
    FakeEngine engine(100);
    const Outcome outcome = run_passes_with(engine, c.input, RunOptions(), dir);
    EXPECT_EQ(outcome.exit_code, 1) << c.name;
    EXPECT_EQ(outcome.messages, "Error: " + dir.file("input") + " is " + c.format +
                                    ", not 16 bit uncompressed PCM; decode it to a 16 bit stereo .WAV file first\n");
    EXPECT_EQ(engine.calls, 0) << c.name;
    EXPECT_FALSE(exists(dir.file("output"))) << c.name;
  }
}

// The look at the start of a pipe takes nothing from it: raw PCM whose first
// words could begin a frame header comes through whole.
TEST(PassRunner, LookAtAPipeKeepsEveryByte) {
  ScratchDirectory dir;
  std::vector<int16_t> audio = sawtooth_words(50001);
  audio[0] = static_cast<int16_t>(0xFBFF);
  audio[1] = static_cast<int16_t>(0x6490);
  const std::string input = test::pcm_bytes(audio) + "!";
  FakeEngine engine(8192);
  RunOptions options = quiet_options();
  options.input_name = "-";
  Outcome outcome;
  {
    PipedStandardInput piped(input);
    outcome = run_passes_with(engine, "", options, dir);
  }
  ASSERT_EQ(outcome.exit_code, 0) << outcome.messages;
  EXPECT_EQ(outcome.output, input);
}

// --- R128 ---

struct R128Run {
  Outcome outcome;
  std::vector<float> input;
  int engine_passes = 0;
  bool temporary_left = false;
};

R128Run run_r128(const std::vector<float>& signal, bool follows_pass_gain, float precision = 0.1f,
                 float target = -23.0f) {
  ScratchDirectory dir;
  R128Run run;
  run.input = test::to_float(test::to_pcm16(signal));
  // The meter's second filter stage is shared by the whole program: a second
  // of silence lets what earlier runs left in it die away.
  LoudnessPrepass settle;
  for (int i = 0; i < 2 * 48000; ++i) settle.measure_sample(0.0f, i & 1, 2);
  FakeEngine engine(8192);
  engine.follows_pass_gain = follows_pass_gain;
  // Stuck, the engine undoes the 2 dB true-peak margin each later pass
  // stores, so that the level stays where the first pass left it.
  engine.stuck_pass_factor = std::pow(10.0f, 2.0f / 20.0f);
  RunOptions options = quiet_options();
  options.r128 = true;
  options.r128_precision = precision;
  options.r128_target = target;
  run.outcome = run_passes_with(engine, test::make_wav(test::to_pcm16(signal)), options, dir);
  // Every engine pass primes with 65,536 calls and then feeds input and flush.
  const int64_t per_pass = 65536 + static_cast<int64_t>(run.input.size()) + 8192;
  run.engine_passes = static_cast<int>(engine.calls / per_pass);
  run.temporary_left = dir.has_entry_starting_with("_kalvora_");
  return run;
}

double output_loudness(const R128Run& run) {
  const auto wav = test::parse_wav(run.outcome.output);
  return wav ? test::reference_loudness(wav->samples, 44100) : 0.0;
}

std::vector<float> music_at(double lufs, double seconds) {
  const std::vector<float> music = test::music_like(seconds, 44100, 3);
  const double level = test::reference_loudness(music, 44100);
  return test::scaled(music, std::pow(10.0, (lufs - level) / 20.0));
}

TEST(R128Passes, ReachesTheTargetThroughTheirVerdicts) {
  KALVORA_REQUIRE_EBUR128();
  struct Case {
    double input_lufs;
    std::string verdicts;  // printed also when quiet
    int engine_passes;
  };
  const Case cases[] = {
      // The first pass stores 2 dB below the engine output (true-peak margin).
      {-21.0, "R128 target level reached, writing output...\n\n", 1},
      {-12.0, "R128 output is too loud, needs to be reduced to 35.", 1},
      {-30.0, "R128 output is too soft, needs to be increased to ", 2},
  };
  for (const Case& c : cases) {
    const R128Run run = run_r128(music_at(c.input_lufs, 8.0), true);
    ASSERT_EQ(run.outcome.exit_code, 0);
    EXPECT_EQ(run.outcome.messages.substr(0, c.verdicts.size()), c.verdicts) << run.outcome.messages;
    EXPECT_EQ(run.engine_passes, c.engine_passes) << c.input_lufs;
    EXPECT_NEAR(output_loudness(run), -23.0, 0.1) << c.input_lufs;
    EXPECT_EQ(run.outcome.output.size(), 44 + 2 * run.input.size());
    EXPECT_FALSE(run.temporary_left);
  }
}

// The precision setting is a window of +-precision dB around the target: a
// first pass that stores 0.15 dB off the target with a 0.1 dB window needs a
// second pass, one 0.05 dB off does not (the first pass stores 2 dB below the
// input, the true-peak margin).
// Steady noise: every 400 ms block measures alike, so the stored level is
// known to a few hundredths of a dB.
std::vector<float> noise_at(double lufs, double seconds) {
  const std::vector<float> noise = test::stereo_noise(-20.0, seconds, 44100, 7);
  const double level = test::reference_loudness(noise, 44100);
  return test::scaled(noise, std::pow(10.0, (lufs - level) / 20.0));
}

TEST(R128Passes, PrecisionIsAWindowInDecibels) {
  KALVORA_REQUIRE_EBUR128();
  struct Case {
    double stored_offset_db;  // stored loudness minus target
    int engine_passes;
  };
  const Case cases[] = {{-0.15, 2}, {-0.05, 1}, {0.05, 1}, {0.15, 2}};
  for (const Case& c : cases) {
    const R128Run run = run_r128(noise_at(-21.0 + c.stored_offset_db, 2.0), true, 0.1f);
    ASSERT_EQ(run.outcome.exit_code, 0);
    EXPECT_EQ(run.engine_passes, c.engine_passes) << c.stored_offset_db << "\n" << run.outcome.messages;
    EXPECT_NEAR(output_loudness(run), -23.0, 0.1) << c.stored_offset_db;
  }
}

// Every R128 run ends, and never raises the level without bound: material
// without a block above -70 LUFS at unity is written unscaled (as the engine
// gave it, the true-peak margin taken out again), the gain of all passes
// together stops at +18.1 dB, and the number of passes is bounded.
TEST(R128Passes, AlwaysEnd) {
  KALVORA_REQUIRE_EBUR128();
  const std::vector<float> silence(2 * 44100 * 3, 0.0f);
  const std::vector<float> short_tone = test::stereo_tone(1000.0, {{-20.0, 0.2}}, 44100);
  const std::vector<float> very_soft = test::stereo_tone(1000.0, {{-80.0, 3.0}}, 44100);
  std::vector<float> dithered_silence(2 * 44100 * 3);
  for (size_t i = 0; i < dithered_silence.size(); ++i) dithered_silence[i] = static_cast<float>(i * 7919 % 3) - 1.0f;
  struct Case {
    const char* name;
    std::vector<float> signal;
    bool follows_pass_gain;
    float precision;
    std::string last_line_start;
    int engine_passes;
    bool unscaled;
  };
  const std::string unmeasurable =
      "R128: no measurable loudness (silent, or shorter than one 400 ms block), writing output unscaled.\n";
  const Case cases[] = {
      {"silence", silence, true, 0.1f, unmeasurable, 1, true},
      {"dithered silence", dithered_silence, true, 0.1f, unmeasurable, 1, true},
      {"shorter than a block", short_tone, true, 0.1f, unmeasurable, 1, true},
      {"below -70 LUFS", very_soft, true, 0.1f, unmeasurable, 1, true},
      // Stored at -47, it would need +24 dB: the first pass gives +18, the
      // second asks for +6 more, beyond the bound.
      {"soft beyond the gain bound", music_at(-45.0, 3.0), true, 0.1f,
       "R128: the level would rise by more than 18.1 dB in all, writing output with 100.0%.\n", 2, false},
      // The engine cannot lift the level and no window is ever met.
      {"precision 0", music_at(-21.5, 3.0), false, 0.0f,
       "R128: target not reached after 10 passes, writing output with the last gain (1", 10, false},
  };
  for (const Case& c : cases) {
    const R128Run run = run_r128(c.signal, c.follows_pass_gain, c.precision);
    ASSERT_EQ(run.outcome.exit_code, 0) << c.name;
    const std::string& messages = run.outcome.messages;
    const size_t last_line = messages.rfind('\n', messages.size() - 2) + 1;
    EXPECT_EQ(messages.substr(last_line, c.last_line_start.size()), c.last_line_start) << c.name << "\n" << messages;
    EXPECT_EQ(run.engine_passes, c.engine_passes) << c.name;
    EXPECT_EQ(run.outcome.output.size(), 44 + 2 * run.input.size()) << c.name;
    EXPECT_FALSE(run.temporary_left) << c.name;
    const auto wav = test::parse_wav(run.outcome.output);
    ASSERT_TRUE(wav) << c.name;
    if (c.unscaled) {
      EXPECT_EQ(test::to_float(wav->samples), run.input) << c.name;
    } else {
      EXPECT_LE(output_loudness(run), test::reference_loudness(run.input, 44100) + 18.1 + 0.1) << c.name;
    }
  }
}

TEST(R128Passes, UnopenableOutputEndsTheRunBeforeAnyPass) {
  ScratchDirectory dir;
  FakeEngine engine;
  RunOptions options;
  options.r128 = true;
  options.output_name = dir.file("no/such/dir.wav");
  const Outcome outcome = run_passes_with(engine, test::pcm_bytes(sawtooth_words(50000)), options, dir);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.messages, "Error writing file " + dir.file("no/such/dir.wav") + "\nNo such file or directory\n");
  EXPECT_EQ(engine.calls, 0);
  EXPECT_FALSE(dir.has_entry_starting_with("_kalvora_"));
}

// The last descriptor this process opened on a path, if any.
int last_descriptor_of(const std::string& path) {
  int found = -1;
  for (int fd = 3; fd < 1024; ++fd) {
    char link[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (length > 0 && std::string(link, static_cast<size_t>(length)) == path) found = fd;
  }
  return found;
}

// When the output is the input, the final pass replaces the input; if it then
// fails, the temporary file holds the only copy of the audio and stays.
TEST(R128Passes, TemporaryFileIsKeptWhenTheFinalPassLosesTheInput) {
  ScratchDirectory dir;
  FakeEngine engine;
  RunOptions options = quiet_options();
  options.r128 = true;
  options.input_name = options.output_name = dir.file("input");
  const std::string input = test::pcm_bytes(sawtooth_words(50000));
  test::write_file(dir.file("input"), input);
  // At the last engine call of the first pass the output's descriptor (opened
  // after the input's) is pointed at a full device.
  engine.hook_at_call = 65536 + 50000 + 8192;
  engine.hook = [&] {
    const int output = last_descriptor_of(dir.file("input"));
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(output, 0);
    ::dup2(full, output);
    ::close(full);
  };
  const Outcome outcome = run_passes_with(engine, input, options, dir);
  EXPECT_EQ(outcome.exit_code, 2);
  const size_t kept_at = outcome.messages.find("R128: " + dir.file("input") + " could not be written; its processed "
                                               "audio stays in ");
  ASSERT_NE(kept_at, std::string::npos) << outcome.messages;
  EXPECT_TRUE(dir.has_entry_starting_with("_kalvora_"));
  const size_t path_at = outcome.messages.find(dir.path() + "/_kalvora_", kept_at);
  ASSERT_NE(path_at, std::string::npos);
  const std::string kept = outcome.messages.substr(path_at, outcome.messages.find(' ', path_at) - path_at);
  EXPECT_EQ(test::read_file(kept).size(), 2 * input.size());
}

}  // namespace
}  // namespace kalvora
