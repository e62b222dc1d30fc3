// Where -x writes, from what the program writes and prints: through a link
// to the link's file, straight into a stream (/dev/stdout, a FIFO), never
// over a directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace kalvora::test
