// Where -x writes, from what the program writes and prints: through a link
// to the link's file, straight into a stream (/dev/stdout, a FIFO), never
// over a directory; an export that fails leaves the old file as it was and
// nothing of its own.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

std::string exported_defaults(const ScratchDirectory& dir) {
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", dir.file("plain.kvx")});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return read_file(dir.file("plain.kvx"));
}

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

std::set<std::string> entries_of(const ScratchDirectory& dir) {
  std::set<std::string> names;
  DIR* listing = ::opendir(dir.path().c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(listing);
  return names;
}

// The old file cannot be moved aside (its ".bak" name is a directory), the
// new text has no name to go to (its ".NEW" name is a directory), or it
// cannot be written (a file-size limit): exit code 2, the file that failed
// named with the reason (the ".bak" or ".NEW" name in the way, else the
// export's own), the old file unchanged, and no ".NEW" or other file left.
TEST(ExportTarget, AFailedExportNamesTheFileThatFailedAndLeavesTheOldFile) {
  const std::string old_settings = "[Final Limiter]\r\nPre-amp=0.5\r\n";
  struct Case {
    const char* what;
    const char* directory_in_the_way;  // "" for none
    std::optional<long> file_size_limit;
    const char* failed;
    const char* reason;
  };
  const Case cases[] = {
      {"the .bak name is a directory", "settings.kvx.bak", std::nullopt, "settings.kvx.bak", "Is a directory"},
      {"the .NEW name is a directory", "settings.kvx.NEW", std::nullopt, "settings.kvx.NEW", "Is a directory"},
      {"a file-size limit", "", 4096, "settings.kvx", "File too large"},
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
    EXPECT_EQ(result.exit_code, 2) << c.what;
    EXPECT_EQ(result.err, startup_text() + "Error writing file " + dir.file(c.failed) + "\n" + c.reason + "\n")
        << c.what;
    EXPECT_EQ(read_file(path), old_settings) << c.what;
    EXPECT_EQ(entries_of(dir), expected_entries) << c.what;
    if (!in_the_way.empty()) {
      EXPECT_EQ(read_file(dir.file(in_the_way) + "/kept"), "x") << c.what;
    }
  }
}

}  // namespace
}  // namespace kalvora::test
