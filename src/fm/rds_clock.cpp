#include "fm/rds_clock.h"

#include <cstdint>
#include <ctime>
#include <initializer_list>

namespace kalvora {

RdsClock RdsClock::system() { return RdsClock(); }

RdsClock RdsClock::fixed(int64_t now, int32_t utc_offset_seconds) {
  RdsClock clock;
  clock.fixed_ = true;
  clock.fixed_now_ = now;
  clock.offset_ = utc_offset_seconds;
  return clock;
}

int64_t RdsClock::now() const { return fixed_ ? fixed_now_ : static_cast<int64_t>(std::time(nullptr)); }

bool RdsClock::utc(int64_t t, std::tm* out) const {
  const std::time_t value = static_cast<std::time_t>(t);
  return gmtime_r(&value, out) != nullptr;
}

bool RdsClock::local(int64_t t, std::tm* out) const {
  if (fixed_) {
    const std::time_t shifted = static_cast<std::time_t>(t + offset_);
    return gmtime_r(&shifted, out) != nullptr;
  }
  const std::time_t value = static_cast<std::time_t>(t);
  return localtime_r(&value, out) != nullptr;
}

int64_t RdsClock::standard_offset(int64_t t) const {
  if (fixed_) return offset_;
  // The nearest instant in standard time, probed a week at a time on both
  // sides over some 17 years, as the C runtime's own search for a time of
  // the other summer-time flag goes; a zone that never leaves summer time
  // keeps the offset it has.
  constexpr int64_t kStep = 601200;
  constexpr int64_t kSteps = 536454000 / kStep;
  std::tm local_time{};
  if (!local(t, &local_time)) return 0;
  if (local_time.tm_isdst <= 0) return local_time.tm_gmtoff;
  for (int64_t k = 1; k <= kSteps; ++k) {
    for (const int64_t probe : {t - k * kStep, t + k * kStep}) {
      std::tm other{};
      if (local(probe, &other) && other.tm_isdst == 0) return other.tm_gmtoff;
    }
  }
  return local_time.tm_gmtoff;
}

}  // namespace kalvora
