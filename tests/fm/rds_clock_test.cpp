// The system clock's standard-time offset, which the clock-time groups
// carry, against what the C runtime's own mktime makes of the same instant,
// in zones east and west, with and without summer time; and reading it
// allocates nothing, as it runs on the processing path once a minute.

#include "fm/rds_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "support/malloc_counter.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

// What mktime puts between the local reading of `t` and its UTC fields read
// as local standard time.
int64_t runtime_standard_offset(int64_t t) {
  const std::time_t value = static_cast<std::time_t>(t);
  std::tm local{};
  std::tm utc{};
  localtime_r(&value, &local);
  gmtime_r(&value, &utc);
  return static_cast<int64_t>(std::mktime(&local)) - static_cast<int64_t>(std::mktime(&utc));
}

TEST(RdsClock, StandardOffsetIsTheRuntimesInEveryZone) {
  const char* const zones[] = {"UTC",           "Europe/Berlin",   "America/New_York", "America/Sao_Paulo",
                               "Asia/Kolkata",  "Asia/Kathmandu",  "Australia/Lord_Howe", "Pacific/Chatham",
                               "Europe/Dublin", "Africa/Casablanca"};
  // Winter and summer in both hemispheres, and days either side of a
  // change to and from summer time in Europe and North America.
  const int64_t instants[] = {1451606400, 1466431500, 1490486400, 1490576400, 1509235200,
                              1509325200, 1520740800, 1520838000, 1541300000, 1700000000};
  for (const char* zone : zones) {
    test::ScopedEnvironment tz("TZ", zone);
    tzset();
    for (const int64_t t : instants) {
      EXPECT_EQ(RdsClock::system().standard_offset(t), runtime_standard_offset(t)) << zone << " at " << t;
    }
  }
  tzset();
}

TEST(RdsClock, StandardOffsetAllocatesNothing) {
  if (!test::malloc_counting_supported()) GTEST_SKIP() << "allocations are not counted in this build";
  // With TZ unset the runtime reads the system's zone; mktime would read it
  // again, and allocate, on every call.
  test::ScopedEnvironment tz("TZ", nullptr);
  tzset();
  const RdsClock clock = RdsClock::system();
  int64_t sum = clock.standard_offset(1466431500);
  test::begin_counting_mallocs();
  for (int64_t minute = 0; minute < 60; ++minute) sum += clock.standard_offset(1466431500 + 60 * minute);
  const test::MallocCounts counts = test::end_counting_mallocs();
  EXPECT_EQ(counts.plain + counts.aligned, 0) << sum;
}

}  // namespace
}  // namespace kalvora
