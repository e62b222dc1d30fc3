#pragma once
// Counts every operator new of the test program while counting is on, on any
// thread. Linking this file replaces the global operator new and delete.

#include <utility>

namespace kalvora::test {

void begin_counting_allocations();
// Stops counting and returns the allocations since the begin.
long end_counting_allocations();

template <class Work>
long allocations_during(Work&& work) {
  begin_counting_allocations();
  std::forward<Work>(work)();
  return end_counting_allocations();
}

}  // namespace kalvora::test
