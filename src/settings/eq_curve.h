#pragma once
// Frequency curve records of the settings: a fixed array of points on a
// logarithmic frequency axis, with the layout values the stages read when they
// sample the curve onto their FFT bins.

#include <cstdint>

namespace kalvora {

inline constexpr int32_t kEqCurvePoints = 256;

struct EqCurve {
  // Point i of N sits at 10 x e^(7.7832236 x i / N) Hz (10 Hz to about 24 kHz).
  float points[kEqCurvePoints] = {};
  // The two layout integers are interpreted by the stage that reads the curve.
  int32_t first_layout = 9;
  int32_t second_layout = -1;
  // Bumped on every change of the points or the extra value; readers resample
  // the curve when it differs from the value they saw last.
  int32_t change_counter = 0;
  uint8_t flag = 0;
  // Points in use; a settings file can store anything here, so readers go
  // through used_points().
  int32_t point_count = kEqCurvePoints;
  // Lower bound applied to the sampled curve when the reader asks for it.
  float extra_value = 0.0f;
  // How points falling into one FFT bin combine: -1 minimum, 1 maximum,
  // anything else the raised-cosine-weighted average.
  int32_t combine_mode = -2;

  // A curve with the default layout and the given overrides, points all 0.
  static constexpr EqCurve with_layout(int32_t point_count, int32_t first_layout,
                                       int32_t second_layout, int32_t combine_mode,
                                       uint8_t flag = 0) {
    EqCurve curve;
    curve.point_count = point_count;
    curve.first_layout = first_layout;
    curve.second_layout = second_layout;
    curve.combine_mode = combine_mode;
    curve.flag = flag;
    return curve;
  }

  // Default layout, all 256 points 0, counter 0.
  void init();
  // Point count and first layout integer (the clipper curve: 64 and 12).
  void set_layout(int32_t point_count, int32_t first_layout);
  // Stores x and bumps the counter when x differs (a NaN never equals
  // anything); reports whether it stored.
  bool set_extra_value(float x);
  // point_count clamped to 0..256.
  int32_t used_points() const;
  float point(int32_t i) const { return points[i]; }
  // Wraps instead of overflowing: readers only compare for inequality.
  void bump_change_counter() {
    change_counter = static_cast<int32_t>(static_cast<uint32_t>(change_counter) + 1u);
  }

  bool operator==(const EqCurve&) const = default;
};

// The layout every compressor curve and every curve slot of the block uses.
inline constexpr EqCurve kSlotCurveLayout = EqCurve::with_layout(kEqCurvePoints, 12, -1, -1);

// A curve with an integer and a flag: the FM pre-emphasis slot holds
// "FM Transmitter" / "Pre-emphasis time" (0 = 50 us, 1 = 75 us, other = none)
// in `mode`; the pre-compressor's slot holds "Pre Compressor" / "Peq On" in
// `enabled`.
struct EqCurveSlot {
  int32_t mode = 0;
  uint8_t enabled = 0;
  EqCurve curve = kSlotCurveLayout;

  // mode and flag 0, points 0 .. N-1 zeroed, counter bumped once. Points from
  // N on keep their values.
  void clear();

  bool operator==(const EqCurveSlot&) const = default;
};

}  // namespace kalvora
