// Memory that runs out inside FFTW's planner: the set-up call says so (a
// missing plan for lack of memory) instead of FFTW ending the program. Each
// attempt runs in a child process, whose planner is left unusable by it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/fft.h"
#include "support/malloc_counter.h"

namespace kalvora {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace fft_memory {

// A prime length: FFTW plans it with twiddle tables and buffers of its own,
// many allocations inside its planner.
constexpr int kPrimeLength = 100003;

// What a child that plans the DFT reports in its exit status.
enum ChildOutcome { kPlanned = 0, kNoMemory = 1, kOtherStatus = 2, kCount = 3 };

// Runs `work` in a child and returns its wait status.
template <class Work>
int in_child(Work&& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

int plan_dft() {
  DftSpec* spec = nullptr;
  const int status = dft_init_alloc(&spec, kPrimeLength);
  if (status == kFftOk && spec != nullptr) return kPlanned;
  return status == kFftNoMemory ? kNoMemory : kOtherStatus;
}

TEST(FftMemory, PlannerShortOfMemoryReportsItInsteadOfEndingTheProgram) {
  if (!test::malloc_counting_supported()) GTEST_SKIP() << "the sanitizer keeps the allocator to itself";
  // How many allocations planning takes (the exit status holds a count up
  // to 255 in steps of 16).
  const int counted = in_child([] {
    test::begin_counting_mallocs();
    plan_dft();
    const test::MallocCounts counts = test::end_counting_mallocs();
    return static_cast<int>(std::min<long>((counts.plain + counts.aligned) / 16, 255));
  });
  ASSERT_TRUE(WIFEXITED(counted));
  const long allocations = 16L * WEXITSTATUS(counted);
  ASSERT_GT(allocations, 16);
  int no_memory = 0;
  for (long first = 0; first < allocations; first += std::max<long>(allocations / 40, 1)) {
    const int status = in_child([first] {
      test::fail_allocations_from(first);
      return plan_dft();
    });
    ASSERT_TRUE(WIFEXITED(status)) << "allocation " << first << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kNoMemory) << "allocation " << first;
    no_memory += WEXITSTATUS(status) == kNoMemory;
  }
  EXPECT_GT(no_memory, 10);
}

}  // namespace fft_memory
}  // namespace
}  // namespace kalvora
