// Fuzz target for the audio input path: arbitrary bytes are run as the input
// file (or as standard input) through the passes with an engine that passes
// every sample through after a delay. Whatever the header step, the chunk walk
// and the sample loop make of the bytes, a completed run must give back the
// input byte for byte (from a redirected file, the one WAV file it takes),
// with a WAV header's sizes made true; a refused run must leave no output
// behind.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain/run_mode.h"
#include "engine/front_end_link.h"
#include "frontend/pass_runner.h"
#include "frontend/run_options.h"
#include "platform/paths.h"

namespace kalvora {
namespace {

// The engine interface of the passes: a delay line and nothing else.
class PassThroughEngine {
 public:
  explicit PassThroughEngine(size_t delay) : line_(delay, 0.0f) {}

  void process_sample(float& sample, float, bool, int32_t) {
    reported_delay = static_cast<int32_t>(line_.size());
    if (line_.empty()) return;
    const float out = line_[position_];
    line_[position_] = sample;
    sample = out;
    position_ = (position_ + 1) % line_.size();
  }

  MeterReadings take_meter_readings() { return MeterReadings(); }

  int32_t reported_delay = 0;
  RunMode run_mode;
  FrontEndLink front_end;

 private:
  std::vector<float> line_;
  size_t position_ = 0;
};

struct Scratch {
  std::string directory;
  std::string input;
  std::string output;
  FILE* silent = nullptr;
  PassBuffers* buffers = nullptr;
};

Scratch& scratch() {
  static Scratch* made = [] {
    auto* s = new Scratch();
    std::string pattern = join_path(temp_dir(), "kalvora_fuzz_XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    s->directory = pattern;
    s->input = pattern + "/input";
    s->output = pattern + "/output";
    std::atexit([] {
      const Scratch& made = scratch();
      ::unlink(made.input.c_str());
      ::unlink(made.output.c_str());
      ::rmdir(made.directory.c_str());
    });
    s->silent = std::fopen("/dev/null", "w");
    s->buffers = new PassBuffers();
    return s;
  }();
  return *made;
}

std::string read_all(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// Where the "data" chunk's size field of a RIFF/WAVE image sits, as the
// header step walks the chunks; 0 when there is none.
size_t data_size_field(const std::string& bytes) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return 0;
  uint64_t at = 12;
  while (at + 8 <= bytes.size()) {
    if (bytes.compare(at, 4, "data") == 0) return static_cast<size_t>(at + 4);
    const uint64_t size = u32_at(bytes, at + 4);
    at += 8 + size + (size & 1);
  }
  return 0;
}

// How much of the input a run from a redirected file takes: that WAV file
// alone, up to the end its RIFF size gives (and at least its "data" chunk
// with its pad byte), or its "data" chunk alone when the RIFF size is a
// streaming writer's 0 or 0xFFFFFFFF; all of it when the "data" size says
// nothing of the length, or there is no "data" chunk.
size_t taken_from_standard_input(const std::string& bytes) {
  const size_t field = data_size_field(bytes);
  if (field == 0) return bytes.size();
  const uint32_t data_size = u32_at(bytes, field);
  if (data_size == 0 || data_size == 0xFFFFFFFFu) return bytes.size();
  const uint64_t data_end = field + 4 + uint64_t{data_size} + (data_size & 1);
  const uint32_t riff_size = u32_at(bytes, 4);
  const bool riff_states = riff_size != 0 && riff_size != 0xFFFFFFFFu;
  const uint64_t end = riff_states ? std::max<uint64_t>(8 + uint64_t{riff_size}, data_end) : data_end;
  return static_cast<size_t>(std::min<uint64_t>(end, bytes.size()));
}

// The output is the input but for its size fields: where the header step
// reached a "data" chunk, the RIFF size counts the file, and the "data" size
// is either the input's or the length of what follows it, and the latter
// where the input gave a streaming writer's 0 or 0xFFFFFFFF.
bool is_input_with_true_sizes(const std::string& input, const std::string& output) {
  if (input.size() != output.size()) return false;
  const size_t field = data_size_field(input);
  if (field == 0) return input == output;
  for (size_t i = 0; i < input.size(); ++i) {
    const bool size_byte = (i >= 4 && i < 8) || (i >= field && i < field + 4);
    if (!size_byte && input[i] != output[i]) return false;
  }
  const uint32_t stated = u32_at(input, field);
  const uint32_t written = u32_at(output, field);
  const bool placeholder = stated == 0 || stated == 0xFFFFFFFFu;
  const bool data_size_true =
      written == static_cast<uint32_t>(output.size() - field - 4) || (!placeholder && written == stated);
  return u32_at(output, 4) == static_cast<uint32_t>(output.size() - 8) && data_size_true;
}

}  // namespace
}  // namespace kalvora

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvora;
  if (size == 0) return 0;
  Scratch& s = scratch();
  // The first byte picks the delay, the rate, quiet mode and the way in.
  constexpr size_t kDelays[] = {0, 1, 7, 100};
  const uint8_t mode = data[0];
  const bool through_stdin = (mode & 0x10) != 0;
  RunOptions options;
  options.quiet = (mode & 0x04) != 0;
  // Given as -r, or taken from a header.
  options.sample_rate_given = (mode & 0x08) != 0;
  options.sample_rate = options.sample_rate_given ? 48000.0f : 44100.0f;
  options.input_name = through_stdin ? "-" : s.input;
  options.output_name = s.output;
  write_all(s.input, data + 1, size - 1);
  ::unlink(s.output.c_str());

  int saved_stdin = -1;
  // Shares standard input's position, which the run leaves for the next reader.
  int position_probe = -1;
  if (through_stdin) {
    saved_stdin = ::dup(STDIN_FILENO);
    const int fd = ::open(s.input.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    position_probe = fd;
  }
  PassThroughEngine engine(kDelays[mode & 3]);
  int exit_code = 0;
  {
    FILE* console = stderr;
    stderr = s.silent;
    PassRunner<PassThroughEngine> runner(engine, options, *s.buffers);
    exit_code = runner.run_passes();
    stderr = console;
  }
  off_t left_at = 0;
  if (through_stdin) {
    left_at = ::lseek(position_probe, 0, SEEK_CUR);
    ::close(position_probe);
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
  }

  const bool has_output = ::access(s.output.c_str(), F_OK) == 0;
  if (exit_code == 0) {
    std::string expected(reinterpret_cast<const char*>(data + 1), size - 1);
    // What follows this file in a redirected one is left for the next reader.
    if (through_stdin) expected.resize(taken_from_standard_input(expected));
    if (!has_output || !is_input_with_true_sizes(expected, read_all(s.output))) std::abort();
    if (through_stdin && left_at != static_cast<off_t>(expected.size())) std::abort();
  } else if (exit_code != 1 || has_output || left_at != 0) {
    // Files here never fail to read or write: only a refusal may end the run,
    // and it leaves no output, and standard input where it was.
    std::abort();
  }
  return 0;
}
