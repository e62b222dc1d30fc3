// The word reader and writer on files and pipes, and the RIFF/WAVE header step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/audio_stream.h"
#include "frontend/pass_runner.h"
#include "frontend/riff_header.h"
#include "frontend/word_reader.h"
#include "frontend/word_writer.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

using test::ScratchDirectory;

std::vector<int16_t> ramp(size_t count) {
  std::vector<int16_t> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = static_cast<int16_t>(i * 7 + 3);
  return words;
}

AudioStream open_read_write(const std::string& path) {
  return AudioStream(::open(path.c_str(), O_RDWR), path, true);
}

AudioStream open_read_write_created(const std::string& path) {
  return AudioStream(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644), path, true);
}

// The later R128 passes read and write one file: the writer follows the
// reader by some words and must only overwrite what was read.
TEST(WordStreams, InPlaceRewriteOfOneFile) {
  ScratchDirectory dir;
  const std::string path = dir.file("data");
  const std::vector<int16_t> original = ramp(100000);  // three blocks and a part
  struct Case {
    size_t lag;        // words the writer stays behind
    size_t rewritten;  // words written back in all
  };
  for (const Case c : {Case{0, 100000}, Case{8192, 100000}, Case{16384, 40000}, Case{3, 32768}}) {
    test::write_file(path, test::pcm_bytes(original));
    AudioStream stream = open_read_write(path);
    auto reader = std::make_unique<WordReader>();
    auto writer = std::make_unique<WordWriter>();
    reader->reset(stream);
    writer->reset(stream);
    std::deque<uint16_t> pending;
    size_t written = 0;
    uint16_t word = 0;
    while (reader->read(word)) {
      pending.push_back(word);
      if (pending.size() > c.lag && written < c.rewritten) {
        writer->write(static_cast<uint16_t>(~pending.front()));
        pending.pop_front();
        ++written;
      }
    }
    for (; written < c.rewritten; ++written, pending.pop_front()) writer->write(static_cast<uint16_t>(~pending.front()));
    ASSERT_TRUE(writer->flush());
    stream.close();
    std::vector<int16_t> expected = original;
    for (size_t i = 0; i < c.rewritten; ++i) expected[i] = static_cast<int16_t>(~expected[i]);
    const std::vector<int16_t> result = test::pcm_samples(test::read_file(path));
    ASSERT_EQ(result.size(), expected.size()) << c.lag << " " << c.rewritten;
    EXPECT_EQ(result, expected) << c.lag << " " << c.rewritten;
  }
}

TEST(WordStreams, ReplayDeliversTheProbedWordsOnce) {
  ScratchDirectory dir;
  const std::string path = dir.file("short.raw");
  test::write_file(path, test::pcm_bytes({11, 22, 33, 44, 55}));  // 10 bytes
  AudioStream stream = AudioStream::open_input(path);
  auto reader = std::make_unique<WordReader>();
  reader->reset(stream);
  uint16_t word = 0;
  int probed = 0;
  while (probed < 6 && reader->read(word)) ++probed;
  EXPECT_EQ(probed, 5);
  reader->replay();
  std::vector<uint16_t> words;
  while (reader->read(word)) words.push_back(word);
  EXPECT_EQ(words, (std::vector<uint16_t>{11, 22, 33, 44, 55}));
  EXPECT_FALSE(reader->has_trailing_byte());
}

TEST(WordStreams, OddLastByteIsKeptForTheOutput) {
  ScratchDirectory dir;
  const std::string path = dir.file("odd.raw");
  test::write_file(path, test::pcm_bytes(ramp(40000)) + "\x5A");
  AudioStream stream = AudioStream::open_input(path);
  auto reader = std::make_unique<WordReader>();
  reader->reset(stream);
  size_t words = 0;
  for (uint16_t word = 0; reader->read(word);) ++words;
  EXPECT_EQ(words, 40000u);
  ASSERT_TRUE(reader->has_trailing_byte());
  EXPECT_EQ(reader->trailing_byte(), 0x5A);

  // The writer puts it after its last word.
  const std::string out_path = dir.file("out.raw");
  AudioStream out = AudioStream::open_output(out_path);
  auto writer = std::make_unique<WordWriter>();
  writer->reset(out);
  writer->write(0x0201);
  writer->set_trailing_byte(0x03);
  ASSERT_TRUE(writer->flush());
  out.close();
  EXPECT_EQ(test::read_file(out_path), "\x01\x02\x03");
}

// A file that grows while it is read (the output appended to it) ends where
// it ended when the pass took its size; an output is truncated only by its
// first write, so a run refused before that leaves an old file as it was.
TEST(WordStreams, LimitAndDeferredTruncation) {
  ScratchDirectory dir;
  const std::string path = dir.file("growing.raw");
  test::write_file(path, test::pcm_bytes(ramp(40000)));
  AudioStream stream = AudioStream::open_input(path);
  auto reader = std::make_unique<WordReader>();
  reader->reset(stream, stream.size());
  {
    AudioStream appender(::open(path.c_str(), O_WRONLY | O_APPEND), path, true);
    ASSERT_TRUE(appender.write_at(0, test::pcm_bytes(ramp(50000)).data(), 100000));
  }
  size_t words = 0;
  for (uint16_t word = 0; reader->read(word);) ++words;
  EXPECT_EQ(words, 40000u);
  EXPECT_FALSE(reader->failed());

  const std::string old_path = dir.file("old.raw");
  test::write_file(old_path, "old content");
  AudioStream untouched = AudioStream::open_output(old_path);
  untouched.abandon();
  EXPECT_EQ(test::read_file(old_path), "old content");
  AudioStream replaced = AudioStream::open_output(old_path);
  auto writer = std::make_unique<WordWriter>();
  writer->reset(replaced);
  ASSERT_TRUE(writer->flush());
  replaced.close();
  EXPECT_EQ(test::read_file(old_path), "");

  // A new file that nothing was written to goes again.
  const std::string new_path = dir.file("new.raw");
  AudioStream created = AudioStream::open_output(new_path);
  created.abandon();
  EXPECT_NE(::access(new_path.c_str(), F_OK), 0);
}

// A stream that goes on past the input (another file after it, on one
// redirected descriptor): an end set after the first block was read cuts
// what is buffered, or holds for the blocks to come; an odd end leaves its
// byte for the output; the delivered end says how far the input was taken.
TEST(WordStreams, EndCutsWhatIsBufferedAndTheBlocksToCome) {
  ScratchDirectory dir;
  const std::string path = dir.file("two.raw");
  const std::vector<int16_t> words = ramp(80000);
  const std::string bytes = test::pcm_bytes(words);
  test::write_file(path, bytes);
  constexpr int64_t kBlockBytes = 2 * WordReader::kBlockWords;
  for (const int64_t end : {int64_t{2001}, int64_t{2000}, kBlockBytes, kBlockBytes + 7, int64_t{2 * 80000 + 10}}) {
    AudioStream stream = AudioStream::open_input(path);
    auto reader = std::make_unique<WordReader>();
    reader->reset(stream);
    uint16_t word = 0;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(reader->read(word));
    reader->end_at(end);
    size_t delivered = 100;
    while (reader->read(word)) {
      EXPECT_EQ(word, static_cast<uint16_t>(words[delivered])) << end;
      ++delivered;
    }
    const int64_t input_end = std::min<int64_t>(end, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(delivered, static_cast<size_t>(input_end / 2)) << end;
    EXPECT_EQ(reader->delivered_end(), input_end / 2 * 2) << end;
    ASSERT_EQ(reader->has_trailing_byte(), input_end % 2 != 0) << end;
    if (input_end % 2 != 0) {
      EXPECT_EQ(reader->trailing_byte(), static_cast<uint8_t>(bytes[static_cast<size_t>(input_end - 1)])) << end;
    }
  }
}

// A pipe delivers its data in pieces; only the end of the stream ends the data.
TEST(WordStreams, PipeReadsAreCompleteAcrossShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = test::pcm_bytes(ramp(35000));
  std::thread feeder([&] {
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, bytes.size() - at);
      ASSERT_EQ(::write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
      if (at % 20000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fds[1]);
  });
  AudioStream stream(fds[0], "pipe", true);
  EXPECT_FALSE(stream.seekable());
  auto reader = std::make_unique<WordReader>();
  reader->reset(stream);
  std::vector<int16_t> words;
  for (uint16_t word = 0; reader->read(word);) words.push_back(static_cast<int16_t>(word));
  feeder.join();
  EXPECT_EQ(words, ramp(35000));
}

TEST(WordStreams, FailedWritesAreReported) {
  ::signal(SIGPIPE, SIG_IGN);
  AudioStream full = AudioStream::open_output("/dev/full");
  ASSERT_TRUE(full.is_open());
  auto writer = std::make_unique<WordWriter>();
  writer->reset(full);
  // A full block goes out with the word after it.
  for (size_t i = 0; i <= WordWriter::kBlockWords; ++i) writer->write(1);
  EXPECT_TRUE(writer->failed());
  EXPECT_EQ(writer->error(), ENOSPC);
  EXPECT_FALSE(writer->flush());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  AudioStream broken(fds[1], "pipe", true);
  writer->reset(broken);
  writer->write(1);
  EXPECT_FALSE(writer->flush());
  EXPECT_EQ(writer->error(), EPIPE);
}

// Offsets and sizes beyond 4 GiB, on a sparse file.
// Held words (a header under check) reach the stream only when released, in
// their order before what follows; a reset drops them.
TEST(WordStreams, HeldWordsWaitForTheirRelease) {
  ScratchDirectory dir;
  const std::string path = dir.file("out");
  const std::vector<int16_t> words = ramp(3 * WordWriter::kBlockWords + 5);
  for (const bool released : {true, false}) {
    test::write_file(path, "");
    AudioStream stream = open_read_write(path);
    auto writer = std::make_unique<WordWriter>();
    writer->reset(stream);
    writer->hold();
    for (size_t i = 0; i < 2 * WordWriter::kBlockWords + 1; ++i) writer->write(static_cast<uint16_t>(words[i]));
    EXPECT_EQ(test::read_file(path).size(), 0u) << released;
    if (!released) {
      writer->reset(stream);
      ASSERT_TRUE(writer->flush());
      EXPECT_EQ(test::read_file(path).size(), 0u);
      continue;
    }
    writer->release();
    for (size_t i = 2 * WordWriter::kBlockWords + 1; i < words.size(); ++i) {
      writer->write(static_cast<uint16_t>(words[i]));
    }
    ASSERT_TRUE(writer->flush());
    EXPECT_EQ(test::pcm_samples(test::read_file(path)), words);
  }
}

// The last word written can be taken back, also one that filled a block: a
// stop drops a left sample whose right one did not come.
TEST(WordStreams, LastWordIsTakenBackAlsoAtABlockEnd) {
  ScratchDirectory dir;
  const std::string path = dir.file("out");
  const std::vector<int16_t> words = ramp(2 * WordWriter::kBlockWords);
  for (const size_t written : {size_t{5}, WordWriter::kBlockWords, words.size()}) {
    AudioStream stream = open_read_write_created(path);
    auto writer = std::make_unique<WordWriter>();
    writer->reset(stream);
    for (size_t i = 0; i < written; ++i) writer->write(static_cast<uint16_t>(words[i]));
    EXPECT_TRUE(writer->take_back_last_word()) << written;
    ASSERT_TRUE(writer->flush());
    stream.close();
    const std::vector<int16_t> expected(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(written - 1));
    EXPECT_EQ(test::pcm_samples(test::read_file(path)), expected) << written;
  }
}

TEST(WordStreams, OffsetsBeyondFourGigabytes) {
  ScratchDirectory dir;
  const std::string path = dir.file("sparse");
  const int64_t far = (int64_t{5} << 30) + 6;
  {
    AudioStream stream = open_read_write_created(path);
    ASSERT_TRUE(stream.write_at(far, "\x34\x12", 2));
  }
  AudioStream stream = open_read_write(path);
  EXPECT_EQ(stream.size(), far + 2);
  char bytes[2] = {};
  ASSERT_EQ(stream.read_at(far, bytes, 2), 2u);
  EXPECT_EQ(std::string(bytes, 2), "\x34\x12");
  const StreamHeader raw;
  const SampleCount count = input_sample_count(stream, raw);
  EXPECT_TRUE(count.bounds_loop);
  EXPECT_EQ(count.samples, (far + 2) / 2);
}

struct HeaderRun {
  StreamHeader header;
  std::string output;
  std::string messages;
};

HeaderRun run_header_step(const std::string& input, bool quiet) {
  ScratchDirectory dir;
  test::write_file(dir.file("in"), input);
  AudioStream in = AudioStream::open_input(dir.file("in"));
  AudioStream out = AudioStream::open_output(dir.file("out"));
  auto reader = std::make_unique<WordReader>();
  auto writer = std::make_unique<WordWriter>();
  reader->reset(in);
  writer->reset(out);
  HeaderRun run;
  testing::internal::CaptureStderr();
  run.header = copy_riff_header(*reader, *writer, quiet);
  run.messages = testing::internal::GetCapturedStderr();
  writer->flush();
  out.close();
  run.output = test::read_file(dir.file("out"));
  return run;
}

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// An output whose header the header step copied and which the run then wrote
// up to `file_bytes` (a sparse file: the audio is zeros), finished at the end
// of its pass.
struct FinishedOutput {
  std::string path;
  std::string header;
  std::string messages;
};

FinishedOutput finish_output_of_size(const ScratchDirectory& dir, const std::string& input, int64_t file_bytes,
                                     bool ended_short) {
  FinishedOutput finished;
  finished.path = dir.file("out.wav");
  test::write_file(dir.file("in.wav"), input);
  AudioStream in = AudioStream::open_input(dir.file("in.wav"));
  AudioStream out = open_read_write_created(finished.path);
  auto reader = std::make_unique<WordReader>();
  auto writer = std::make_unique<WordWriter>();
  reader->reset(in);
  writer->reset(out);
  const StreamHeader header = copy_riff_header(*reader, *writer, true);
  EXPECT_TRUE(writer->flush());
  EXPECT_TRUE(out.write_at(file_bytes - 2, "\0\0", 2));
  testing::internal::CaptureStderr();
  finish_header_sizes(out, header, ended_short);
  finished.messages = testing::internal::GetCapturedStderr();
  out.close();
  std::ifstream file(finished.path, std::ios::binary);
  finished.header.resize(static_cast<size_t>(header.header_bytes));
  file.read(finished.header.data(), static_cast<std::streamsize>(finished.header.size()));
  EXPECT_EQ(::unlink(finished.path.c_str()), 0);
  return finished;
}

// An output larger than the RIFF size can state keeps its bytes and gets the
// largest sizes, 0xFFFFFFFF, where a size cannot hold what it counts (a
// complete "data" chunk with trailing chunks after it keeps its own size),
// with one line that says so; up to the largest size it states, the sizes of
// what it holds and no line.
TEST(RiffHeader, OutputBeyondWhatTheHeaderStatesGetsTheLargestSizesAndOneLine) {
  ScratchDirectory dir;
  constexpr int64_t kLargestRiffFile = int64_t{0xFFFFFFFF} + 8;
  constexpr int64_t kFourAndAHalfGiB = int64_t{9} << 29;
  const std::string both_largest =
      "more than a WAV header can state: its RIFF and \"data\" sizes are set to 4294967295 (0xFFFFFFFF), the "
      "largest they hold.\n";
  struct Case {
    const char* what;
    std::optional<uint32_t> data_size_field;
    int64_t file_bytes;
    bool ended_short;
    uint32_t riff_size;
    uint32_t data_size;
    // After "Warning: <output> holds <file_bytes> bytes, "; empty for no line.
    std::string line;
  };
  const Case cases[] = {
      {"streaming header, 4.5 GiB", 0xFFFFFFFFu, kFourAndAHalfGiB, false, 0xFFFFFFFFu, 0xFFFFFFFFu, both_largest},
      {"streaming header of zeros, 4.5 GiB", 0u, kFourAndAHalfGiB, false, 0xFFFFFFFFu, 0xFFFFFFFFu, both_largest},
      {"stopped at 4.5 GiB", 4000000000u, kFourAndAHalfGiB, true, 0xFFFFFFFFu, 0xFFFFFFFFu, both_largest},
      {"a data chunk of 1000 bytes, trailing data to 4.5 GiB", 1000u, kFourAndAHalfGiB, false, 0xFFFFFFFFu, 1000u,
       "more than a WAV header can state: its RIFF size is set to 4294967295 (0xFFFFFFFF), the largest it holds, "
       "and its \"data\" size to 1000.\n"},
      // 44 header bytes: the audio is 4294967260 bytes, which its size holds.
      {"one byte past the largest RIFF size", 0xFFFFFFFFu, kLargestRiffFile + 1, false, 0xFFFFFFFFu, 4294967260u,
       "more than a WAV header can state: its RIFF size is set to 4294967295 (0xFFFFFFFF), the largest it holds, "
       "and its \"data\" size to 4294967260.\n"},
      {"the largest RIFF size", 0xFFFFFFFFu, kLargestRiffFile, false, 0xFFFFFFFFu, 4294967259u, ""},
      {"stopped at the largest RIFF size", 0xFFFFFFFFu, kLargestRiffFile, true, 0xFFFFFFFFu, 4294967259u, ""},
  };
  for (const Case& c : cases) {
    test::WavLayout layout;
    layout.data_size_field = c.data_size_field;
    const FinishedOutput out = finish_output_of_size(dir, test::make_wav({}, layout), c.file_bytes, c.ended_short);
    ASSERT_EQ(out.header.size(), 44u) << c.what;
    EXPECT_EQ(out.header.substr(0, 4), "RIFF") << c.what;
    EXPECT_EQ(out.header.substr(36, 4), "data") << c.what;
    EXPECT_EQ(u32_at(out.header, 4), c.riff_size) << c.what;
    EXPECT_EQ(u32_at(out.header, 40), c.data_size) << c.what;
    const std::string expected =
        c.line.empty() ? "" : "Warning: " + out.path + " holds " + std::to_string(c.file_bytes) + " bytes, " + c.line;
    EXPECT_EQ(out.messages, expected) << c.what;
  }
}

TEST(RiffHeader, PlainHeaderIsCopiedUpToTheData) {
  const std::string wav = test::make_wav(ramp(100));
  const HeaderRun run = run_header_step(wav, false);
  EXPECT_EQ(run.messages,
            "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
            "Encountered RIFF/WAVE header \"data\", processing 200 bytes\n");
  EXPECT_EQ(run.output, wav.substr(0, 44));
  EXPECT_FALSE(run.header.raw_pcm);
  EXPECT_TRUE(run.header.found_data);
  EXPECT_EQ(run.header.data_size, 200u);
  EXPECT_EQ(run.header.header_bytes, 44);
}

TEST(RiffHeader, OddChunkIsCopiedWithItsPadByte) {
  test::WavLayout layout;
  layout.before_data = {{"odd ", "abc"}};
  layout.data_size_field = 0xFFFFFFFFu;
  const std::string wav = test::make_wav(ramp(10), layout);
  const HeaderRun run = run_header_step(wav, false);
  EXPECT_EQ(run.messages,
            "Encountered RIFF/WAVE header \"fmt \", copying 16 bytes\n"
            "Encountered RIFF/WAVE header \"odd \", copying 3 bytes\n"
            "Encountered RIFF/WAVE header \"data\", processing 4294967295 bytes\n");
  EXPECT_EQ(run.header.header_bytes, 44 + 12);
  EXPECT_EQ(run.output, wav.substr(0, 56));
  EXPECT_EQ(run.header.data_size, 0xFFFFFFFFu);
}

TEST(RiffHeader, RawInputAndQuietMode) {
  const HeaderRun raw = run_header_step(test::pcm_bytes(ramp(50)), false);
  EXPECT_EQ(raw.messages, "No RIFF/WAVE header found, assuming raw PCM data.\n");
  EXPECT_TRUE(raw.header.raw_pcm);
  EXPECT_EQ(raw.output, "");
  const HeaderRun quiet = run_header_step(test::make_wav(ramp(50)), true);
  EXPECT_EQ(quiet.messages, "");
  EXPECT_TRUE(quiet.header.found_data);
  // Fewer than 12 bytes can never be a header, whatever the buffer held.
  EXPECT_TRUE(run_header_step("RIFF", false).header.raw_pcm);
}

TEST(RiffHeader, InputEndingInsideTheChunkListStopsTheWalk) {
  const std::string wav = test::make_wav(ramp(10));
  // Cut inside the "fmt " chunk, and inside a chunk header.
  for (size_t cut : {size_t{30}, size_t{40}}) {
    const HeaderRun run = run_header_step(wav.substr(0, cut), true);
    EXPECT_FALSE(run.header.found_data);
    EXPECT_FALSE(run.header.raw_pcm);
    EXPECT_EQ(run.output, wav.substr(0, cut));
  }
}

}  // namespace
}  // namespace kalvora
