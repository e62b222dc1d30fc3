#pragma once
// The calendar time and time zone the RDS text engine reads: clock-time
// groups and the date and time escapes of the text templates. The system
// clock by default; a fixed time and zone offset for reproducible output.

#include <cstdint>
#include <ctime>

namespace kalvora {

class RdsClock {
 public:
  // The C runtime's current time and local zone.
  static RdsClock system();
  // A clock that always reads `now` (seconds since 1970, UTC) in a zone
  // `utc_offset_seconds` east of UTC without summer time.
  static RdsClock fixed(int64_t now, int32_t utc_offset_seconds);

  int64_t now() const;
  // Broken-down forms; false when the conversion fails.
  bool utc(int64_t t, std::tm* out) const;
  bool local(int64_t t, std::tm* out) const;
  // Seconds east of UTC of the zone's standard time (summer time left
  // out) at `t`: what a local reading of the UTC fields, taken as
  // standard time, puts between them. On the system clock it reads the
  // zone through localtime_r only, which allocates nothing once the zone
  // is loaded (mktime re-reads the zone on every call and, with TZ unset,
  // allocates each time).
  int64_t standard_offset(int64_t t) const;

 private:
  bool fixed_ = false;
  int64_t fixed_now_ = 0;
  int32_t offset_ = 0;
};

}  // namespace kalvora
