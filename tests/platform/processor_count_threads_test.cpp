// The processor count follows the affinity mask the program runs under, as
// taskset or a container sets it, not the machine's number of processors.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>

#include "platform/threads.h"

namespace kalvora {
namespace {

TEST(ProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(processor_count(), CPU_COUNT(&allowed));
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;

  // A thread restricted to one processor counts one.
  int32_t counted = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0) counted = processor_count();
  });
  pinned.join();
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace kalvora
