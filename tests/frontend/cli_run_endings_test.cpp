// How a run that does not end normally leaves its output, as a user finds it:
// stopped by a signal, out of file space, from an input shorter than its
// header says, with a header that is refused, and short of memory. A WAV
// output that can be mended always ends with a header whose sizes are those
// of the file; a stopped run ends on a whole stereo frame, or about a second
// after the signal where its output's reader takes no more, as do its waits
// for an export's reader; a FIFO nobody opens is given up at once, and a
// settings file is still replaced whole; a refused run writes nothing;
// memory that runs out ends the run with the program's own line. Every run
// starts with the stop signals as a login shell gives them, whatever the
// tests were started with.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace run_endings {

constexpr size_t kWavHeaderBytes = 44;
// 16-bit stereo.
constexpr size_t kFrameBytes = 4;
// The blocks the program reads and writes.
constexpr size_t kBlockBytes = 65536;

std::vector<int16_t> music_pcm(double seconds) {
  return to_pcm16(scaled(music_like(seconds, 44100, 7), std::pow(10.0, -6.0 / 20.0)));
}

ProgramRun quiet_run(std::vector<std::string> args) {
  ProgramRun run;
  run.args = std::move(args);
  run.args.insert(run.args.end(), {"-q", "-s", ""});
  return run;
}

uint32_t u32_at(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The RIFF size and the "data" size of a 44-byte header say what the file
// holds.
void expect_true_sizes(const std::string& file, const std::string& what) {
  ASSERT_GE(file.size(), kWavHeaderBytes) << what;
  ASSERT_EQ(file.substr(36, 4), "data") << what;
  EXPECT_EQ(u32_at(file, 4), file.size() - 8) << what;
  EXPECT_EQ(u32_at(file, 40), file.size() - kWavHeaderBytes) << what;
}

// A stopped run's audio: whole frames, all of it under the "data" size, at the
// level of processed music.
void expect_whole_frames(const std::string& image, size_t header_bytes, const std::string& what) {
  ASSERT_GE(image.size(), header_bytes) << what;
  const uint32_t data_size = u32_at(image, header_bytes - 4);
  EXPECT_EQ(data_size % kFrameBytes, 0u) << what << ": " << data_size << " bytes of audio";
  EXPECT_EQ((image.size() - header_bytes) % kFrameBytes, 0u) << what << ": " << image.size() << " bytes written";
  int peak = 0;
  for (const int16_t sample : pcm_samples(std::string_view(image).substr(header_bytes))) {
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  EXPECT_GT(peak, 8192) << what;
}

off_t file_size(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A run fed through a pipe that the test holds open: it is stopped while it
// waits for more (or still works on what it got).
struct PipedRun {
  pid_t pid = -1;
  int input = -1;
  // The reading end of its standard output, when that is a pipe.
  int output = -1;
  // Where its standard error goes.
  std::string error_path;
};

enum class StandardOutput { kInherited, kPipe };

// How the run is started, past its arguments.
struct Launch {
  StandardOutput output = StandardOutput::kInherited;
  // Standard input from /dev/null instead of the test's pipe.
  bool input_from_null = false;
  // Signals the program starts with set to be ignored, as nohup starts it
  // with the hang-up signal.
  std::vector<int> ignored = {};
  // Signals it starts with blocked, as a launcher's mask survives exec.
  std::vector<int> blocked = {};
  // Variables set for it.
  std::vector<std::pair<std::string, std::string>> environment = {};
};

// The stop signals start as a login shell gives them, whatever the tests were
// started with, and then as `launch` asks.
PipedRun start_piped(const std::vector<std::string>& args, const ScratchDirectory& dir, const Launch& launch = {}) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  int output_fds[2] = {-1, -1};
  if (launch.output == StandardOutput::kPipe) {
    EXPECT_EQ(::pipe(output_fds), 0);
  }
  PipedRun run;
  run.error_path = dir.file("stderr.txt");
  run.pid = ::fork();
  if (run.pid == 0) {
    if (launch.input_from_null) {
      ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    } else {
      ::dup2(pipe_fds[0], STDIN_FILENO);
    }
    ::close(pipe_fds[1]);
    if (launch.output == StandardOutput::kPipe) {
      ::dup2(output_fds[1], STDOUT_FILENO);
      ::close(output_fds[0]);
    }
    const int error_file = ::open(run.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(error_file, STDERR_FILENO);
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
    restore_default_stop_signals();
    for (const int signal_number : launch.ignored) ::signal(signal_number, SIG_IGN);
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : launch.blocked) sigaddset(&held, signal_number);
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    const std::string binary = kalvora_binary();
    std::vector<std::string> words = {binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  run.input = pipe_fds[1];
  if (launch.output == StandardOutput::kPipe) {
    ::close(output_fds[1]);
    run.output = output_fds[0];
  }
  return run;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Waits until `path` holds at least `bytes`; false after some 20 seconds.
bool wait_for_size(const std::string& path, off_t bytes) {
  for (int i = 0; i < 2000; ++i) {
    if (file_size(path) >= bytes) return true;
    ::usleep(10000);
  }
  return false;
}

// Waits until `path` holds at least `bytes` and has not grown for half a
// second: the run has done what it was given and waits for more.
bool wait_until_settled(const std::string& path, off_t bytes) {
  if (!wait_for_size(path, bytes)) return false;
  off_t last = file_size(path);
  for (int still = 0, i = 0; still < 50 && i < 3000; ++i) {
    ::usleep(10000);
    const off_t now = file_size(path);
    still = now == last ? still + 1 : 0;
    last = now;
  }
  return true;
}

// Feeds `bytes` to `fd` from a thread of its own: a run that waits to write
// takes no more input meanwhile. A run that ends first makes the writes fail
// (EPIPE, the signal held off in that thread).
std::thread feed_aside(int fd, const std::string& bytes) {
  return std::thread([fd, &bytes] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    write_all(fd, bytes);
  });
}

// Waits until the pipe read through `fd` is full, the run waiting in a write
// to it, and returns its capacity; 0 when it is not full after some 20
// seconds.
int wait_until_full(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int held = 0;
  for (int i = 0; i < 2000 && held < capacity; ++i) {
    ::usleep(10000);
    ::ioctl(fd, FIONREAD, &held);
  }
  return held == capacity ? capacity : 0;
}

// Reads what comes a page at a time, a few milliseconds apart, to the end.
std::string read_slowly(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0; ::usleep(5000)) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// Waits for the run to end, at most `seconds`; one that has not ended then is
// killed, and the result says so.
struct RunEnd {
  bool in_time = false;
  int status = 0;
  double seconds = 0.0;
};

RunEnd wait_for_end(pid_t pid, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  RunEnd end;
  for (;;) {
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (::waitpid(pid, &end.status, WNOHANG) == pid) {
      end.in_time = true;
      return end;
    }
    if (end.seconds > seconds) break;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &end.status, 0);
  return end;
}

std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

int stop_and_wait(const PipedRun& run, int signal_number) {
  ::kill(run.pid, signal_number);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  ::close(run.input);
  return status;
}

// 20 seconds promised, 4 given (2.5 under the sanitizers, still well past
// what the wait below asks for), and the run stopped while it waits for more:
// it ends by the signal (a shell sees 128 + its number) and the file keeps
// what was written under a header of that size.
TEST(CliRunEndings, StoppedRunKeepsWhatItWroteUnderItsTrueSize) {
  ScratchDirectory dir;
  const std::vector<int16_t> music = music_pcm(kSanitizedBuild ? 2.5 : 4.0);
  WavLayout layout;
  layout.data_size_field = 20 * 44100 * 4;
  const std::string input = make_wav(music, layout);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string out = dir.file("out.wav");
    ::unlink(out.c_str());
    const PipedRun run = start_piped({"-", out, "-q", "-s", ""}, dir);
    ASSERT_TRUE(write_all(run.input, input));
    // Whole blocks of processed audio have reached the file.
    ASSERT_TRUE(wait_for_size(out, 256 * 1024)) << signal_number;
    const int status = stop_and_wait(run, signal_number);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << " " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    const std::string written = read_file(out);
    EXPECT_LE(written.size(), input.size()) << signal_number;
    expect_true_sizes(written, "signal " + std::to_string(signal_number));
    expect_whole_frames(written, kWavHeaderBytes, "signal " + std::to_string(signal_number));
    EXPECT_EQ(written.substr(8, 28), input.substr(8, 28));
  }
}

// A stop that comes while the run waits for input that ended inside a frame
// (a left sample without its right): the output still ends on a whole
// frame, all of it under its "data" size. The input ends a few words past a
// block, where the run has just taken up a new block, and further in.
TEST(CliRunEndings, StopWhileTheInputEndsInsideAFrameKeepsWholeFrames) {
  ScratchDirectory dir;
  WavLayout layout;
  layout.data_size_field = 20 * 44100 * 4;
  const std::string input = make_wav(music_pcm(2.0), layout);
  struct Case {
    size_t words_past_a_block;
    int signal_number;
  };
  const Case cases[] = {{1, SIGINT}, {11, SIGTERM}, {4097, SIGHUP}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.words_past_a_block) + " words past a block";
    const std::string out = dir.file("out.wav");
    ::unlink(out.c_str());
    const PipedRun run = start_piped({"-", out, "-q", "-s", ""}, dir);
    ASSERT_TRUE(write_all(run.input, input.substr(0, 3 * kBlockBytes + 2 * c.words_past_a_block))) << what;
    ASSERT_TRUE(wait_until_settled(out, 2 * kBlockBytes)) << what;
    const int status = stop_and_wait(run, c.signal_number);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << what << " " << status;
    const std::string written = read_file(out);
    expect_true_sizes(written, what);
    expect_whole_frames(written, kWavHeaderBytes, what);
    EXPECT_GE(written.size(), 2 * kBlockBytes) << what;
  }
}

// A stop that comes while the run waits to write to a full pipe: the write
// goes on once the pipe is read, by a reader that waits a little or one that
// reads slowly, within a second of the stop, and the output ends on a whole
// frame. The header is 54 bytes, so that a block's end is not a frame's.
TEST(CliRunEndings, StopWhileAPipeOutputWaitsKeepsWholeFrames) {
  ScratchDirectory dir;
  WavLayout layout;
  layout.data_size_field = 20 * 44100 * 4;
  layout.before_data = {{"LIST", "ab"}};
  const std::string input = make_wav(music_pcm(2.0), layout);
  constexpr size_t kHeaderBytes = 54;
  for (const bool slowly : {false, true}) {
    const std::string what = slowly ? "read slowly" : "read after a pause";
    const PipedRun run = start_piped({"-", "-", "-q", "-s", ""}, dir, {.output = StandardOutput::kPipe});
    std::thread feeder = feed_aside(run.input, input);
    const int capacity = wait_until_full(run.output);
    ::usleep(200000);
    ::kill(run.pid, SIGTERM);
    // The stop reaches the waiting write before the pipe is read.
    if (!slowly) ::usleep(200000);
    const std::string written = slowly ? read_slowly(run.output) : read_to_end(run.output);
    ::close(run.output);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    feeder.join();
    ::close(run.input);
    ASSERT_GT(capacity, 0) << what;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << what << " " << status;
    EXPECT_EQ(written.substr(0, kHeaderBytes), input.substr(0, kHeaderBytes)) << what;
    expect_whole_frames(written, kHeaderBytes, what);
    EXPECT_GT(written.size(), static_cast<size_t>(capacity)) << what;
  }
}

// Fills the pipe that `pid` writes its standard output to, through a
// description of its own that does not wait, so that the run's own
// descriptor stays as it was. Returns that descriptor, to be closed once the
// run has ended.
int fill_output_pipe(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/1";
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string filler(4096, '\0');
  while (fd >= 0 && ::write(fd, filler.data(), filler.size()) > 0) {
  }
  return fd;
}

// A run whose output pipe is never read, as behind a hung encoder or network
// sink: one stop signal ends it, about a second later, by that signal and
// without a word of a failed write. The signal finds the run waiting in a
// write to the full pipe; or at work, the pipe then filled from another
// writer, so that its next write waits with no signal to interrupt it; or
// waiting in a write of the data that follows the audio. Whatever the
// launcher did to the alarm signal, which the program uses to give up the
// wait, it has no say: blocked or ignored from the start, it changes nothing.
TEST(CliRunEndings, StopEndsARunWhoseOutputPipeIsNeverRead) {
  ScratchDirectory dir;
  WavLayout long_audio;
  long_audio.data_size_field = 20 * 44100 * 4;
  const std::string music = make_wav(music_pcm(2.0), long_audio);
  WavLayout long_trailer;
  long_trailer.after_data = {{"LIST", std::string(size_t{2} << 20, 'x')}};
  const std::string trailed = make_wav(music_pcm(0.5), long_trailer);
  enum class Moment { kInAWrite, kAtWork, kInTrailingData };
  struct Case {
    int signal_number;
    Moment moment;
    const char* what;
    std::vector<int> ignored;
    std::vector<int> blocked;
  };
  const Case cases[] = {{SIGTERM, Moment::kInAWrite, "SIGTERM in a write", {}, {}},
                        {SIGINT, Moment::kInAWrite, "SIGINT in a write", {}, {}},
                        {SIGHUP, Moment::kInAWrite, "SIGHUP in a write", {}, {}},
                        {SIGTERM, Moment::kAtWork, "SIGTERM at work", {}, {}},
                        {SIGTERM, Moment::kInTrailingData, "SIGTERM in the trailing data", {}, {}},
                        {SIGTERM, Moment::kInAWrite, "SIGTERM in a write, the alarm blocked", {}, {SIGALRM}},
                        {SIGINT, Moment::kAtWork, "SIGINT at work, the alarm blocked", {}, {SIGALRM}},
                        {SIGHUP, Moment::kInAWrite, "SIGHUP in a write, the alarm ignored", {SIGALRM}, {}}};
  for (const Case& c : cases) {
    const std::string& input = c.moment == Moment::kInTrailingData ? trailed : music;
    const PipedRun run = start_piped({"-", "-", "-q", "-s", ""}, dir,
                                     {.output = StandardOutput::kPipe, .ignored = c.ignored, .blocked = c.blocked});
    // Room for all of the audio, or for some of it, so that the run is found
    // past it or at work.
    if (c.moment != Moment::kInAWrite) ::fcntl(run.output, F_SETPIPE_SZ, 1 << 20);
    std::thread feeder = feed_aside(run.input, input);
    int other_writer = -1;
    bool under_way = true;
    if (c.moment == Moment::kAtWork) {
      int queued = 0;
      for (int i = 0; i < 20000 && queued < 128 * 1024; ++i) {
        ::usleep(1000);
        ::ioctl(run.output, FIONREAD, &queued);
      }
      under_way = queued >= 128 * 1024;
      ::kill(run.pid, c.signal_number);
      other_writer = fill_output_pipe(run.pid);
    } else {
      under_way = wait_until_full(run.output) > 0;
      ::kill(run.pid, c.signal_number);
    }
    // Generous, for loaded machines and the sanitizers: a run that is not
    // let go of waits for as long as the pipe is not read.
    const RunEnd end = wait_for_end(run.pid, 5.0);
    if (other_writer >= 0) ::close(other_writer);
    const std::string held = read_to_end(run.output);
    ::close(run.output);
    feeder.join();
    ::close(run.input);
    ASSERT_TRUE(under_way) << c.what;
    ASSERT_TRUE(end.in_time) << c.what << ": still running " << end.seconds << " s after the signal";
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.signal_number) << c.what << " " << end.status;
    EXPECT_EQ(held.substr(0, kWavHeaderBytes), input.substr(0, kWavHeaderBytes)) << c.what;
    EXPECT_EQ(read_file(run.error_path), startup_text()) << c.what;
  }
}

// A second stop signal does not wait for the first one's second: the run
// ends at once, by the second signal, while its output pipe is still full.
TEST(CliRunEndings, SecondStopSignalEndsTheRunAtOnce) {
  ScratchDirectory dir;
  WavLayout long_audio;
  long_audio.data_size_field = 20 * 44100 * 4;
  const std::string input = make_wav(music_pcm(2.0), long_audio);
  const std::pair<int, int> signal_pairs[] = {{SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& [first, second] : signal_pairs) {
    const std::string what = std::to_string(first) + " then " + std::to_string(second);
    const PipedRun run = start_piped({"-", "-", "-q", "-s", ""}, dir, {.output = StandardOutput::kPipe});
    std::thread feeder = feed_aside(run.input, input);
    const bool full = wait_until_full(run.output) > 0;
    ::kill(run.pid, first);
    ::usleep(100000);
    ::kill(run.pid, second);
    const RunEnd end = wait_for_end(run.pid, 5.0);
    ::close(run.output);
    feeder.join();
    ::close(run.input);
    ASSERT_TRUE(full) << what;
    ASSERT_TRUE(end.in_time) << what;
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == second) << what << " " << end.status;
  }
}

// Waits until the run's main thread has been waiting in an open for a
// while, as a FIFO's open waits for its other end; false after some 20
// seconds. Where the system does not show what a thread waits in, a second
// stands in for the sight.
bool wait_in_open(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const std::string open_call = std::to_string(SYS_openat) + " ";
  int seen = 0;
  for (int i = 0; i < 2000 && seen < 10; ++i) {
    ::usleep(10000);
    std::ifstream in(path);
    std::string call;
    if (!std::getline(in, call)) {
      ::sleep(1);
      return true;
    }
    seen = call.starts_with(open_call) ? seen + 1 : 0;
  }
  return seen >= 10;
}

bool is_fifo(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A row's arguments name the file: only then can it say what became of it.
bool names(const std::vector<std::string>& args, const std::string& file) {
  return std::ranges::find(args, file) != args.end();
}

// The run ended in time, by SIGTERM, and said nothing but its start-up text.
void expect_quiet_stop(const PipedRun& run, const RunEnd& end, const std::string& what) {
  EXPECT_TRUE(end.in_time) << what << ": still running " << end.seconds << " s after the signal";
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << what << " " << end.status;
  EXPECT_EQ(read_file(run.error_path), startup_text()) << what;
}

// What the FIFO rows run on: a second of audio, an output not there yet and
// the name of a FIFO, each row making it anew.
struct FifoRunFiles {
  ScratchDirectory dir;
  std::string in = dir.file("in.wav");
  std::string out = dir.file("out.wav");
  std::string fifo = dir.file("fifo");

  FifoRunFiles() { write_file(in, make_wav(music_pcm(1.0))); }
};

// A stop that finds the run waiting for a reader of its settings export (a
// pipe or a FIFO that takes nothing), or for the other end of a FIFO to
// open (its audio output, audio input, export or settings file), ends it
// about a second after the signal at most, by that signal, with no word of
// a failed write or read. The export comes before any audio, so no audio
// file is left, and a FIFO stays as it was. Standard input is /dev/null,
// which the run must not take for the FIFO it gave up.
TEST(CliRunEndings, StopEndsAWaitForAnExportsReaderOrAFifosOtherEnd) {
  const FifoRunFiles files;
  const ScratchDirectory& dir = files.dir;
  const std::string &in = files.in, &out = files.out, &fifo = files.fifo;
  // What shows that the run waits: the pipe of its standard output full, the
  // FIFO full, or the run waiting in an open.
  enum class Wait { kOutputPipeFull, kFifoFull, kInOpen };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Wait wait;
  };
  const Case cases[] = {
      {"-X /dev/stdout into a pipe never read", {in, out, "-q", "-s", "", "-X", "/dev/stdout"}, Wait::kOutputPipeFull},
      {"-x /dev/stdout alone into a pipe never read", {"-q", "-s", "", "-x", "/dev/stdout"}, Wait::kOutputPipeFull},
      {"-X to a FIFO whose reader never reads", {in, out, "-q", "-s", "", "-X", fifo}, Wait::kFifoFull},
      {"-x to a FIFO nobody opens", {"-q", "-s", "", "-x", fifo}, Wait::kInOpen},
      {"the audio output a FIFO nobody opens", {in, fifo, "-q", "-s", ""}, Wait::kInOpen},
      {"the audio input a FIFO nobody opens", {fifo, out, "-q", "-s", ""}, Wait::kInOpen},
      {"the settings file a FIFO nobody opens", {in, out, "-q", "-s", fifo}, Wait::kInOpen},
  };
  for (const Case& c : cases) {
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << c.what;
    // Opened without waiting for a writer; it never reads.
    const int fifo_reader = c.wait == Wait::kFifoFull ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const PipedRun run = start_piped(c.args, dir, {.output = StandardOutput::kPipe, .input_from_null = true});
    const bool waiting = c.wait == Wait::kOutputPipeFull ? wait_until_full(run.output) > 0
                         : c.wait == Wait::kFifoFull     ? wait_until_full(fifo_reader) > 0
                                                         : wait_in_open(run.pid);
    ::kill(run.pid, SIGTERM);
    const RunEnd end = wait_for_end(run.pid, 5.0);
    const std::string held = read_to_end(c.wait == Wait::kFifoFull ? fifo_reader : run.output);
    if (fifo_reader >= 0) ::close(fifo_reader);
    ::close(run.output);
    ::close(run.input);
    ASSERT_TRUE(waiting) << c.what << ": the run was not found waiting";
    expect_quiet_stop(run, end, c.what);
    if (c.wait != Wait::kInOpen) {
      EXPECT_TRUE(held.starts_with("[AM Transmitter]\r\n")) << c.what << ": " << held.substr(0, 40);
    }
    if (names(c.args, out)) {
      EXPECT_EQ(file_size(out), -1) << c.what;
    }
    if (names(c.args, fifo)) {
      EXPECT_TRUE(is_fifo(fifo)) << c.what << ": the FIFO is gone";
    }
  }
}

// A stop that comes before the run opens a FIFO that nobody has opened (its
// settings file, export, audio input or output) is seen before that open
// waits: the run ends as soon as it gets there, not at the stop's next
// alarm a second later, by the signal and without a line. A FIFO whose
// reader is already there takes the export all the same. The stop is sent
// from inside the program, just before it first looks at or opens the FIFO.
TEST(CliRunEndings, StopBeforeAFifosOpenEndsTheRunWithoutWaiting) {
  const FifoRunFiles files;
  const ScratchDirectory& dir = files.dir;
  const std::string &in = files.in, &out = files.out, &fifo = files.fifo;
  const std::string note = dir.file("stopped_at");
  const std::string whole = exported_defaults(dir);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool reader_there = false;
  };
  const Case cases[] = {
      {"the settings file", {in, out, "-q", "-s", fifo}},
      {"-x alone", {"-q", "-s", "", "-x", fifo}},
      {"-X with audio", {in, out, "-q", "-s", "", "-X", fifo}},
      {"the audio input", {fifo, out, "-q", "-s", ""}},
      {"the audio output", {in, fifo, "-q", "-s", ""}},
      {"-x alone, its reader there", {"-q", "-s", "", "-x", fifo}, true},
  };
  for (const Case& c : cases) {
    ::unlink(fifo.c_str());
    ::unlink(note.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << c.what;
    const int reader = c.reader_there ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    if (reader >= 0) ::fcntl(reader, F_SETPIPE_SZ, 1 << 20);
    const PipedRun run = start_piped(c.args, dir,
                                     {.input_from_null = true,
                                      .environment = {{"LD_PRELOAD", KALVORA_IO_FAULTS},
                                                      {"KALVORA_FAULT_STOP_AT", fifo},
                                                      {"KALVORA_FAULT_STOP_NOTE", note}}});
    const RunEnd end = wait_for_end(run.pid, 10.0);
    const auto ended_at = std::chrono::steady_clock::now();
    const std::string received = reader >= 0 ? read_to_end(reader) : "";
    if (reader >= 0) ::close(reader);
    ::close(run.input);
    expect_quiet_stop(run, end, c.what);
    const std::string stopped_at = read_file(note);
    ASSERT_FALSE(stopped_at.empty()) << c.what << ": the run never reached the FIFO";
    const double after_the_stop =
        std::chrono::duration<double>(ended_at.time_since_epoch()).count() - std::stod(stopped_at) * 1e-9;
    EXPECT_LT(after_the_stop, 0.7) << c.what << ": the open waited for the stop's alarm";
    EXPECT_TRUE(is_fifo(fifo)) << c.what << ": the FIFO is gone";
    if (names(c.args, out)) {
      EXPECT_EQ(file_size(out), -1) << c.what;
    }
    if (c.reader_there) {
      EXPECT_TRUE(received == whole) << c.what << ": " << received.size() << " of " << whole.size() << " bytes";
    }
  }
}

// Reads `bytes` at a time, `pause` apart, to the end; once `ended` says the
// writer has gone, what is left is taken without pausing.
std::string read_at_a_pace(int fd, size_t bytes, std::chrono::milliseconds pause, const std::atomic<bool>& ended) {
  std::string received;
  std::vector<char> buffer(bytes);
  for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    received.append(buffer.data(), static_cast<size_t>(got));
    if (!ended) std::this_thread::sleep_for(pause);
  }
  return received;
}

// `-x /dev/stdout` into a pipe whose reader reads, stopped while the export
// waits for it: a reader that keeps up gets the whole text within the
// stop's second, and the run then ends by the signal; one slower than that
// is left about a second after the signal, even though each write still
// moves on, with what it had by then.
TEST(CliRunEndings, StoppedExportToAReaderThatReads) {
  ScratchDirectory dir;
  const std::string whole = exported_defaults(dir);
  struct Case {
    const char* what;
    std::chrono::milliseconds pause;
    bool takes_all;
  };
  const Case cases[] = {{"1,000 bytes every 10 ms", std::chrono::milliseconds(10), true},
                        {"1,000 bytes every 100 ms", std::chrono::milliseconds(100), false},
                        {"1,000 bytes every 200 ms", std::chrono::milliseconds(200), false}};
  for (const Case& c : cases) {
    const PipedRun run = start_piped({"-q", "-s", "", "-x", "/dev/stdout"}, dir, {.output = StandardOutput::kPipe});
    const bool full = wait_until_full(run.output) > 0;
    std::string received;
    std::atomic<bool> ended = false;
    std::thread reader([&] { received = read_at_a_pace(run.output, 1000, c.pause, ended); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(run.pid, SIGTERM);
    const RunEnd end = wait_for_end(run.pid, 10.0);
    ended = true;
    reader.join();
    ::close(run.output);
    ::close(run.input);
    ASSERT_TRUE(full) << c.what << ": the export was not found waiting";
    expect_quiet_stop(run, end, c.what);
    EXPECT_TRUE(whole.starts_with(received)) << c.what;
    if (c.takes_all) {
      EXPECT_EQ(received.size(), whole.size()) << c.what << ": the export was given up at the stop itself";
    } else {
      EXPECT_LT(end.seconds, 2.0) << c.what << ": the export went on after the stop's second";
      EXPECT_LT(received.size(), whole.size()) << c.what;
    }
  }
}

// `-x s.kvx` over an old file, stopped while its new text is on its way to
// the disk (its sync held for 2.5 s): the file is still replaced whole, long
// after the stop's second, with nothing of the export's left beside it, and
// the run ends by the signal.
TEST(CliRunEndings, StoppedExportToAFileIsReplacedWhole) {
  ScratchDirectory dir;
  const std::string whole = exported_defaults(dir);
  const std::string folder = dir.file("settings");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/s.kvx";
  write_file(path, "[Final Limiter]\r\nPre-amp=0.5\r\n");
  const PipedRun run = start_piped({"-q", "-s", "", "-x", path}, dir,
                                   {.environment = {{"LD_PRELOAD", KALVORA_IO_FAULTS}, {"KALVORA_FAULT_FSYNC_MS", "2500"}}});
  const bool written = wait_for_size(path + ".NEW", static_cast<off_t>(whole.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(run.pid, SIGTERM);
  const RunEnd end = wait_for_end(run.pid, 10.0);
  ::close(run.input);
  ASSERT_TRUE(written) << "no " << path << ".NEW of " << whole.size() << " bytes";
  expect_quiet_stop(run, end, "held sync");
  EXPECT_EQ(read_file(path), whole);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.insert(entry.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"s.kvx"});
}

// A run that is never stopped waits for its output's reader for as long as
// the reader likes: one that pauses far longer than a stop's grace, then
// reads, gets every byte.
TEST(CliRunEndings, UnstoppedRunWaitsForAReaderThatPauses) {
  ScratchDirectory dir;
  const std::string input = make_wav(music_pcm(2.0));
  const PipedRun run = start_piped({"-", "-", "-q", "-s", ""}, dir, {.output = StandardOutput::kPipe});
  std::thread feeder = feed_aside(run.input, input);
  const int capacity = wait_until_full(run.output);
  ::sleep(2);
  std::string written;
  std::thread reader([&written, &run] { written = read_to_end(run.output); });
  // The run ends once its input has.
  feeder.join();
  ::close(run.input);
  const RunEnd end = wait_for_end(run.pid, 20.0);
  reader.join();
  ::close(run.output);
  ASSERT_GT(capacity, 0);
  ASSERT_TRUE(end.in_time);
  ASSERT_TRUE(WIFEXITED(end.status)) << "ended by signal " << (WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0);
  EXPECT_EQ(WEXITSTATUS(end.status), 0) << read_file(run.error_path);
  EXPECT_EQ(written.size(), input.size());
  EXPECT_EQ(written.substr(0, kWavHeaderBytes), input.substr(0, kWavHeaderBytes));
  EXPECT_EQ(read_file(run.error_path), startup_text());
}

// A run started with the hang-up signal ignored (nohup) keeps it ignored: a
// hang-up in mid-run changes nothing, and the run writes all of its input
// and ends as usual. The signal comes while the run waits for the rest of
// its input, so it surely arrives during the run.
TEST(CliRunEndings, RunStartedWithHangUpIgnoredRunsToItsEnd) {
  ScratchDirectory dir;
  const std::string input = make_wav(music_pcm(kSanitizedBuild ? 2.5 : 4.0));
  const std::string out = dir.file("out.wav");
  const PipedRun run = start_piped({"-", out, "-q", "-s", ""}, dir, {.ignored = {SIGHUP}});
  const size_t first_part = input.size() * 3 / 4;
  ASSERT_TRUE(write_all(run.input, input.substr(0, first_part)));
  // Processed audio has reached the file: the run is under way.
  ASSERT_TRUE(wait_for_size(out, 128 * 1024));
  // The signal is pending for the run before kill returns.
  ASSERT_EQ(::kill(run.pid, SIGHUP), 0);
  // A run that stopped after all has closed its input: the test must not die
  // of writing to it.
  ::signal(SIGPIPE, SIG_IGN);
  const bool rest_taken = write_all(run.input, input.substr(first_part));
  ::close(run.input);
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(rest_taken);
  const std::string written = read_file(out);
  EXPECT_EQ(written.size(), input.size());
  expect_true_sizes(written, "hang-up ignored");
}

// An R128 run stopped before its final pass has written nothing to its
// output: the output it created goes with the temporary file, and one that
// was there stays as it was.
TEST(CliRunEndings, StoppedR128RunLeavesNoEmptyOutput) {
  ScratchDirectory dir;
  const std::string input = make_wav(music_pcm(2.0));
  for (const bool existing : {false, true}) {
    const std::string out = dir.file("out.wav");
    ::unlink(out.c_str());
    if (existing) write_file(out, "what the file held");
    const PipedRun run = start_piped({"-", out, "-1", "-q", "-s", ""}, dir);
    ASSERT_TRUE(write_all(run.input, input.substr(0, input.size() / 2)));
    bool temporary = false;
    for (int i = 0; i < 2000 && !temporary; ++i) {
      temporary = dir.has_entry_starting_with("_kalvora_");
      if (!temporary) ::usleep(10000);
    }
    ASSERT_TRUE(temporary);
    const int status = stop_and_wait(run, SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(dir.has_entry_starting_with("_kalvora_"));
    if (existing) {
      EXPECT_EQ(read_file(out), "what the file held");
    } else {
      EXPECT_EQ(file_size(out), -1);
    }
  }
}

// A write that fails for lack of room keeps what was written, under a header
// of that size: at a file-size limit, and on a full file system.
TEST(CliRunEndings, FailedWriteKeepsWhatItWroteUnderItsTrueSize) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(music_pcm(3.0)));
  ProgramRun run = quiet_run({dir.file("in.wav"), dir.file("out.wav")});
  run.file_size_limit = 200 * 1024 + 100;
  const ProgramResult result = run_kalvora(run);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  const std::string written = read_file(dir.file("out.wav"));
  EXPECT_EQ(written.size(), 200u * 1024 + 100);
  expect_true_sizes(written, "file-size limit");
}

// A small file system of its own, where the test may mount one (as root).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    ::mkdir(path.c_str(), 0700);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(CliRunEndings, FullFileSystemKeepsWhatFitsUnderItsTrueSize) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(music_pcm(3.0)));
  const SmallFileSystem small(dir.file("small"));
  if (!small.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::string out = dir.file("small/out.wav");
  const ProgramResult result = run_kalvora(quiet_run({dir.file("in.wav"), out}));
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  const std::string written = read_file(out);
  EXPECT_GT(written.size(), 128u * 1024);
  expect_true_sizes(written, "full file system");
  ::unlink(out.c_str());
}

// An input that ends before its header's data size: the run does what the
// input holds, says so with the same line from a file, standard input or a
// named pipe, and the output header tells that size.
TEST(CliRunEndings, TruncatedInputGivesAnOutputOfItsTrueSize) {
  ScratchDirectory dir;
  const std::vector<int16_t> music = music_pcm(1.0);
  WavLayout layout;
  layout.data_size_field = static_cast<uint32_t>(3 * music.size() * 2);
  const std::string input = make_wav(music, layout);
  write_file(dir.file("in.wav"), input);
  enum class Source { kFile, kStandardInput, kNamedPipe };
  struct Case {
    const char* what;
    Source source;
    bool r128;
  };
  const Case cases[] = {{"file", Source::kFile, false},
                        {"standard input", Source::kStandardInput, false},
                        {"named pipe", Source::kNamedPipe, false},
                        {"file, R128", Source::kFile, true}};
  for (const Case& c : cases) {
    const std::string fifo = dir.file("in.fifo");
    std::string input_name = dir.file("in.wav");
    if (c.source == Source::kStandardInput) input_name = "-";
    if (c.source == Source::kNamedPipe) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      input_name = fifo;
    }
    ProgramRun run = quiet_run({input_name, dir.file("out.wav")});
    if (c.source == Source::kStandardInput) run.stdin_data = input;
    if (c.r128) run.args.push_back("-1");
    run.environment["TMPDIR"] = dir.path();
    // The FIFO's writer waits for the program to open it for reading; a
    // program that ended without reading it all makes its writes fail
    // (EPIPE, the signal held off in that thread) instead of ending the test.
    std::thread feeder;
    if (c.source == Source::kNamedPipe) {
      feeder = std::thread([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        write_all(fd, input);
        ::close(fd);
      });
    }
    const ProgramResult result = run_kalvora(run);
    if (feeder.joinable()) {
      // A reader of our own frees a writer that the program never met.
      const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (unblock >= 0) ::close(unblock);
      feeder.join();
    }
    ::unlink(fifo.c_str());
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    EXPECT_NE(result.err.find("Unexpected end of file encountered, c=88200\n"), std::string::npos)
        << c.what << "\n" << result.err;
    const std::string written = read_file(dir.file("out.wav"));
    EXPECT_EQ(written.size(), input.size()) << c.what;
    expect_true_sizes(written, c.what);
  }
}

// A header that is refused writes nothing: not to a pipe, and not over a file
// that was there, however long the chunks before the refusal.
TEST(CliRunEndings, RefusedHeaderWritesNothing) {
  ScratchDirectory dir;
  const std::vector<int16_t> music = music_pcm(0.5);
  // A "junk" chunk that claims 0x7FFFFFF0 bytes and holds 200 kB.
  std::string huge_junk = make_wav(music).substr(0, 36) + "junk" + std::string("\xF0\xFF\xFF\x7F", 4);
  huge_junk += std::string(200000, '\0');
  // 8-bit mono after a chunk of 150 kB.
  WavLayout mono;
  mono.channels = 1;
  mono.format_body = std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x44\xAC\x00\x00\x01\x00\x08\x00", 16);
  mono.before_data.push_back(WavChunk{"LIST", std::string(150000, 'x')});
  const std::string long_mono = make_wav(music, mono);
  struct Case {
    const char* what;
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {"huge junk", huge_junk,
       "Error: <stdin>: malformed RIFF/WAVE header: chunk \"junk\" of 2147483632 bytes runs past the end\n"},
      {"long header, 8-bit mono", long_mono,
       "Error: <stdin>: the input must be a 16 bit uncompressed stereo .WAV or PCM file (this one: format 0x0001, "
       "1 channels, 8 bits)\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = quiet_run({"-", "-"});
    run.stdin_data = c.input;
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out.size(), 0u) << c.what;
    EXPECT_EQ(result.err, startup_text() + c.message) << c.what;

    write_file(dir.file("in.wav"), c.input);
    write_file(dir.file("out.wav"), "what the file held");
    ProgramRun to_file = quiet_run({dir.file("in.wav"), dir.file("out.wav")});
    EXPECT_EQ(run_kalvora(to_file).exit_code, 1) << c.what;
    EXPECT_EQ(read_file(dir.file("out.wav")), "what the file held") << c.what;
  }
}

// RDS texts that name a FIFO without a writer and standard input, with the
// audio piped in: the run neither waits for the FIFO nor takes audio as text,
// and tells once of each file that it could not be read.
TEST(CliRunEndings, RdsTextFilesThatAreNoFilesNeitherHangNorTakeAudio) {
  ScratchDirectory dir;
  const std::string fifo = dir.file("title.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string settings = "[FM Transmitter]\r\nEnabled=1\r\nStereo encoder enabled=1\r\nRDS encoder enabled=1\r\n"
                               "RDS PS text=\\R\"" + fifo + "\"\\F\"/dev/stdin\"/KALVORA\r\n";
  write_file(dir.file("run.kvx"), settings);
  WavLayout layout;
  layout.sample_rate = 192000;
  const std::vector<int16_t> audio = to_pcm16(scaled(music_like(1.0, 192000, 3), 0.3));
  ProgramRun run;
  run.args = {"-", "-", "-q", "-s", dir.file("run.kvx")};
  run.stdin_data = make_wav(audio, layout);
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.size(), run.stdin_data.size());
  const auto told = [&result](const std::string& name) {
    const std::string line = "Warning: the RDS text file \"" + name +
                             "\" cannot be read (not a regular file); it adds no text until it can be read.\n";
    size_t count = 0;
    for (size_t at = result.err.find(line); at != std::string::npos; at = result.err.find(line, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(told(fifo), 1u) << result.err;
  EXPECT_EQ(told("/dev/stdin"), 1u) << result.err;
}

// Under address-space limits that run out at many points of the start-up and
// of the run (the FFT planner, the engine's blocks, the workers' scratch,
// their stacks), the run either completes or ends with the program's own line
// and exit code 1: never an abort, a hang or a message of the C++ runtime.
TEST(CliRunEndings, MemoryThatRunsOutEndsTheRunWithItsOwnLine) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  ScratchDirectory dir;
  const std::string input = make_wav(music_pcm(0.5));
  write_file(dir.file("in.wav"), input);
  int completed = 0, out_of_memory = 0;
  for (long megabytes = 40; megabytes <= 880; megabytes += 120) {
    for (const bool r128 : {false, true}) {
      ProgramRun run = quiet_run({dir.file("in.wav"), dir.file("out.wav")});
      if (r128) run.args.push_back("-1");
      run.environment["TMPDIR"] = dir.path();
      run.address_space_limit = megabytes << 20;
      const ProgramResult result = run_kalvora(run);
      const std::string what = std::to_string(megabytes) + " MB" + (r128 ? ", R128" : "");
      ASSERT_EQ(result.signal, 0) << what << "\n" << result.err;
      if (result.exit_code == 0) {
        ++completed;
        EXPECT_EQ(read_file(dir.file("out.wav")).size(), input.size()) << what;
      } else {
        ++out_of_memory;
        EXPECT_EQ(result.exit_code, 1) << what;
        EXPECT_EQ(result.err, startup_text() + "Error: not enough memory\n") << what;
      }
      EXPECT_FALSE(dir.has_entry_starting_with("_kalvora_")) << what;
    }
  }
  EXPECT_GT(completed, 0);
  EXPECT_GT(out_of_memory, 0);
}

}  // namespace run_endings
}  // namespace
}  // namespace kalvora::test
