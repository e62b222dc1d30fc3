// The progress line on a terminal, as the program writes it to a
// pseudo-terminal of a given width: shown without -v, and never wider than
// the terminal less one column, so that each update overwrites the last.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

struct TerminalRun {
  bool terminal = false;  // a pseudo-terminal could be opened
  int exit_code = -1;
  std::string err;
};

// Runs the program with standard error on a terminal `columns` wide.
TerminalRun run_on_terminal(const std::vector<std::string>& args, int columns) {
  int master = -1;
  int slave = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  TerminalRun run;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  run.terminal = true;
  const std::string binary = kalvora_binary();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(slave, 2);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.err.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed its side
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The stretches between carriage returns and line feeds that hold level
// bars, in characters.
std::vector<size_t> progress_line_widths(const std::string& text) {
  std::vector<size_t> widths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece.find("\xE2\x94\x80") != std::string::npos || piece.find("\xE2\x96") != std::string::npos) {
      size_t characters = 0;
      for (unsigned char byte : piece) characters += (byte & 0xC0) != 0x80;
      widths.push_back(characters);
    }
    start = end + 1;
  }
  return widths;
}

TEST(ProgressOnATerminal, IsShownAndKeptWithinTheWidth) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(std::vector<int16_t>(3 * 44100, 1000)));
  for (const int columns : {120, 40}) {
    SCOPED_TRACE(columns);
    const TerminalRun run = run_on_terminal({dir.file("in.wav"), dir.file("out.wav"), "-s", ""}, columns);
    if (!run.terminal) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<size_t> widths = progress_line_widths(run.err);
    ASSERT_GE(widths.size(), 2u) << run.err;
    for (size_t width : widths) EXPECT_LE(width, static_cast<size_t>(std::min(columns - 1, 77)));
    EXPECT_EQ(widths.front(), static_cast<size_t>(std::min(columns - 1, 77)));
    // The heading above it is fitted the same way.
    const size_t bands = run.err.find("K bnd1");
    ASSERT_NE(bands, std::string::npos) << run.err;
    const size_t heading = run.err.find_last_of("\r\n", bands) + 1;
    EXPECT_EQ(run.err.find_first_of("\r\n", heading) - heading, static_cast<size_t>(std::min(columns - 1, 76)));
  }
}

}  // namespace
}  // namespace kalvora::test
