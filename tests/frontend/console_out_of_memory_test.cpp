// The whole program with its allocations failing from one point on, at many
// points of the start-up and of a run (settings, the FFT planner, the
// engine's blocks, the chain's workers, the passes): every run either
// completes or ends with the program's own line and exit code 1. Each attempt
// runs in a child process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console_texts_fixture.h"
#include "frontend/console_main.h"
#include "support/malloc_counter.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace console_out_of_memory {

struct ChildRun {
  int status = 0;
  std::string err;
};

// console_main on `args` in a child whose allocations fail from `first` on
// (-1: none fail; then the count of its allocations goes to `count_path`).
ChildRun run_console_child(std::vector<std::string> args, long first, const std::string& err_path,
                           const std::string& count_path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (first >= 0) {
      test::fail_allocations_from(first);
      ::_exit(console_main(static_cast<int>(args.size()), argv.data()));
    }
    test::begin_counting_mallocs();
    const int code = console_main(static_cast<int>(args.size()), argv.data());
    const test::MallocCounts counts = test::end_counting_mallocs();
    if (std::FILE* out = std::fopen(count_path.c_str(), "w")) {
      std::fprintf(out, "%ld\n", counts.plain + counts.aligned);
      std::fclose(out);
    }
    ::_exit(code);
  }
  ChildRun run;
  ::waitpid(pid, &run.status, 0);
  run.err = test::read_file(err_path);
  return run;
}

// Fails the allocations of a run of `args` from points spread over all it
// makes (the first few, then evenly, then the last few): each run ends with
// the program's line, or completes.
void expect_own_line_wherever_memory_ends(const std::vector<std::string>& args, const test::ScratchDirectory& dir) {
  const ChildRun counted = run_console_child(args, -1, dir.file("err"), dir.file("count"));
  ASSERT_TRUE(WIFEXITED(counted.status) && WEXITSTATUS(counted.status) == 0) << counted.err;
  const long allocations = std::stol(test::read_file(dir.file("count")));
  ASSERT_GT(allocations, 100);
  std::vector<long> points = {0, 1, 2, 5, 20};
  for (int i = 1; i <= 12; ++i) points.push_back(allocations * i / 13);
  for (const long back : {100, 10, 1}) points.push_back(allocations - back);
  size_t completed = 0;
  for (const long first : points) {
    const ChildRun run = run_console_child(args, first, dir.file("err"), dir.file("count"));
    ASSERT_TRUE(WIFEXITED(run.status)) << "allocation " << first << " of " << allocations << ": ended by signal "
                                       << WTERMSIG(run.status) << "\n" << run.err;
    // Late points may leave only allocations that cannot fail here.
    if (WEXITSTATUS(run.status) == 0) {
      ++completed;
      EXPECT_EQ(test::read_file(dir.file("out.wav")).size(), test::read_file(dir.file("in.wav")).size()) << first;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << "allocation " << first << "\n" << run.err;
    const std::string line = "Error: not enough memory\n";
    EXPECT_TRUE(run.err.size() >= line.size() && run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
        << "allocation " << first << " of " << allocations << "\n" << run.err;
  }
  EXPECT_LT(completed, points.size() / 4);
}

TEST(ConsoleOutOfMemory, EveryFailedAllocationEndsWithTheProgramsOwnLine) {
  if (!test::malloc_counting_supported()) GTEST_SKIP() << "the sanitizer keeps the allocator to itself";
  test::ScratchDirectory dir;
  test::write_file(dir.file("in.wav"), test::make_wav(test::to_pcm16(test::music_like(0.3, 44100))));
  for (const bool r128 : {false, true}) {
    std::vector<std::string> args = {"kalvora", dir.file("in.wav"), dir.file("out.wav"), "-q", "-s", ""};
    if (r128) args.push_back("-1");
    expect_own_line_wherever_memory_ends(args, dir);
  }
}

}  // namespace console_out_of_memory
}  // namespace
}  // namespace kalvora
