// Where -x writes, from what the program writes and prints: through a link
// to the link's file, straight into a stream (/dev/stdout, a FIFO), never
// over a directory; an export that fails names the step that failed and
// leaves the old file as it was and nothing of its own.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

TEST(ExportTarget, ThroughALinkTheLinkStaysAndItsFileIsWritten) {
  ScratchDirectory dir;
  const std::string expected = exported_defaults(dir);
  write_file(dir.file("real.kvx"), "old");
  ASSERT_EQ(::symlink("real.kvx", dir.file("my.kvx").c_str()), 0);
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", dir.file("my.kvx")});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  struct stat status {};
  ASSERT_EQ(::lstat(dir.file("my.kvx").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(read_file(dir.file("real.kvx")), expected);
  EXPECT_FALSE(dir.has_entry_starting_with("my.kvx."));
  EXPECT_FALSE(dir.has_entry_starting_with("real.kvx."));
}

TEST(ExportTarget, StandardOutputTakesTheTextInPlace) {
  ScratchDirectory dir;
  const std::string expected = exported_defaults(dir);
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", "/dev/stdout"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, startup_text());
}

TEST(ExportTarget, AFifoIsWrittenInPlace) {
  ScratchDirectory dir;
  const std::string expected = exported_defaults(dir);
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is open before the program runs, and holds the whole
  // text, so that the program's write neither waits for a reader nor blocks.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), static_cast<int>(expected.size()));
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", fifo});
  std::string received;
  char buffer[65536];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(got));
  ::close(reader);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(received, expected);
  struct stat status {};
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(dir.has_entry_starting_with("pipe."));
}

TEST(ExportTarget, ADirectoryIsRefused) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", dir.file("folder")});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, startup_text() + "Error writing file " + dir.file("folder") + "\nIs a directory\n");
  EXPECT_FALSE(dir.has_entry_starting_with("folder."));
}

// An export to a stream whose open or write really fails, whatever the
// reason, is told as a failed write (exit code 2, the file, the reason) and
// ends the run before any audio: never taken for a stop or for success. A
// full device, a pipe whose reader has gone, a terminal the run has none of,
// and a device whose driver times out or fails (given by an interposer).
TEST(ExportTarget, AStreamThatFailsIsToldWithOrWithoutAudio) {
  ScratchDirectory dir;
  write_file(dir.file("in.wav"), make_wav(std::vector<int16_t>(2 * 4410, 8000)));
  const std::string out = dir.file("out.wav");
  struct Case {
    const char* what;
    const char* target;
    const char* reason;
    bool reader_gone = false;
    bool no_terminal = false;
    int injected_error = 0;
  };
  const Case cases[] = {
      {"a full device", "/dev/full", "No space left on device"},
      {"a pipe whose reader has gone", "/dev/stdout", "Broken pipe", true},
      {"no terminal", "/dev/tty", "No such device or address", false, true},
      {"a device that times out", "/dev/null", "Connection timed out", false, false, ETIMEDOUT},
      {"a device that fails", "/dev/null", "Input/output error", false, false, EIO},
  };
  for (const Case& c : cases) {
    for (const bool with_audio : {false, true}) {
      const std::string what = std::string(c.what) + (with_audio ? ", -X with audio" : ", -x alone");
      ProgramRun run;
      run.args = {"-q", "-s", ""};
      if (with_audio) run.args.insert(run.args.begin(), {dir.file("in.wav"), out});
      run.args.insert(run.args.end(), {with_audio ? "-X" : "-x", c.target});
      run.stdout_reader_gone = c.reader_gone;
      run.new_session = c.no_terminal;
      if (c.injected_error != 0) {
        run.environment["LD_PRELOAD"] = KALVORA_IO_FAULTS;
        run.environment["KALVORA_FAULT_WRITE_TARGET"] = c.target;
        run.environment["KALVORA_FAULT_WRITE_ERROR"] = std::to_string(c.injected_error);
      }
      const ProgramResult result = run_kalvora(run);
      EXPECT_EQ(result.signal, 0) << what;
      EXPECT_EQ(result.exit_code, 2) << what;
      EXPECT_EQ(result.err, startup_text() + "Error writing file " + c.target + "\n" + c.reason + "\n") << what;
      EXPECT_FALSE(std::filesystem::exists(out)) << what << ": the audio was run";
    }
  }
}

// The old file cannot be moved aside (its ".bak" name is a directory), the
// new text has no name to go to (its ".NEW" name is a directory), or it
// cannot be written (a file-size limit): exit code 2, the file and the step
// that failed named with the reason, the old file unchanged, and no ".NEW"
// or other file left.
TEST(ExportTarget, AFailedExportNamesTheStepThatFailedAndLeavesTheOldFile) {
  const std::string old_settings = "[Final Limiter]\r\nPre-amp=0.5\r\n";
  struct Case {
    const char* what;
    const char* directory_in_the_way;  // "" for none
    std::optional<long> file_size_limit;
    // What follows the export's name in the first line, with "@" for it.
    const char* step;
    const char* reason;
  };
  const Case cases[] = {
      {"the .bak name is a directory", "settings.kvx.bak", std::nullopt, ": it could not be moved aside to @.bak",
       "Is a directory"},
      {"the .NEW name is a directory", "settings.kvx.NEW", std::nullopt,
       ": @.NEW could not be created for the new settings", "Is a directory"},
      {"a file-size limit", "", 4096, ": the new settings could not be written to @.NEW", "File too large"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    const std::string path = dir.file("settings.kvx");
    write_file(path, old_settings);
    std::set<std::string> expected_entries = {"settings.kvx"};
    const std::string in_the_way = c.directory_in_the_way;
    if (!in_the_way.empty()) {
      ASSERT_EQ(::mkdir(dir.file(in_the_way).c_str(), 0700), 0);
      write_file(dir.file(in_the_way) + "/kept", "x");
      expected_entries.insert(in_the_way);
    }
    ProgramRun run;
    run.args = {"-q", "-s", "", "-x", path};
    run.file_size_limit = c.file_size_limit;
    const ProgramResult result = run_kalvora(run);
    const std::string step = export_step_text(c.step, path);
    EXPECT_EQ(result.exit_code, 2) << c.what;
    EXPECT_EQ(result.err, startup_text() + "Error writing file " + path + step + "\n" + c.reason + "\n") << c.what;
    EXPECT_EQ(read_file(path), old_settings) << c.what;
    EXPECT_EQ(dir.entries(), expected_entries) << c.what;
    if (!in_the_way.empty()) {
      EXPECT_EQ(read_file(dir.file(in_the_way) + "/kept"), "x") << c.what;
    }
  }
}

// The user nobody's programs have no home to write to.
constexpr uid_t kOtherUser = 65534;

// A shared folder with the sticky bit (as /tmp), holding another user's
// settings file: the export may create its ".NEW" file there but not move
// the other user's file aside. The program runs as another user, which only
// root can arrange; it runs from a copy the other user can reach.
TEST(ExportTarget, InAStickyFolderAnotherUsersFileIsNotMovedAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
  ScratchDirectory dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string program = dir.file("kalvora");
  std::filesystem::copy_file(kalvora_binary(), program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string sticky = dir.file("sticky");
  ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const std::string path = sticky + "/k.kvx";
  const std::string old_settings = "[Final Limiter]\r\nPre-amp=0.5\r\n";
  write_file(path, old_settings);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  // The child takes the other user's ids and hands back the exit code and
  // what the program printed.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_ends[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(3);
    ProgramRun run;
    run.args = {"-q", "-s", "", "-x", path};
    const ProgramResult result = run_program(program, run);
    const std::string report = std::to_string(result.exit_code) + "\n" + result.err;
    const bool sent = ::write(pipe_ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 4);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not run the program as user 65534";
  const size_t line_end = report.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_EQ(report.substr(0, line_end), "2");
  EXPECT_EQ(report.substr(line_end + 1), startup_text() + "Error writing file " + path +
                                             ": it could not be moved aside to " + path +
                                             ".bak\nOperation not permitted\n");
  EXPECT_EQ(read_file(path), old_settings);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(sticky)) left.insert(entry.path().filename());
  EXPECT_EQ(left, std::set<std::string>{"k.kvx"});
}

}  // namespace
}  // namespace kalvora::test
