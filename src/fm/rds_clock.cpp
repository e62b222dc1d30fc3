#include "fm/rds_clock.h"

namespace kalvora {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t utc_seconds_of(const std::tm& t) {
  // Month overflow normalised like mktime does.
  int64_t year = t.tm_year + 1900;
  int64_t month = t.tm_mon;
  year += month >= 0 ? month / 12 : (month - 11) / 12;
  month -= (month >= 0 ? month / 12 : (month - 11) / 12) * 12;
  return days_from_civil(year, month + 1, 1) * 86400 + static_cast<int64_t>(t.tm_mday - 1) * 86400 +
         static_cast<int64_t>(t.tm_hour) * 3600 + static_cast<int64_t>(t.tm_min) * 60 + t.tm_sec;
}

}  // namespace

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

int64_t RdsClock::local_to_calendar(const std::tm& local_time) const {
  if (fixed_) return utc_seconds_of(local_time) - offset_;
  std::tm copy = local_time;  // its summer-time flag as given
  return static_cast<int64_t>(std::mktime(&copy));
}

}  // namespace kalvora
