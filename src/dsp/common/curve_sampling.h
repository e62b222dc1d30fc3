#pragma once
// Samples a settings frequency curve (points on a log axis from 10 Hz to
// 24 kHz) onto the bins of an FFT: each bin averages the curve under a
// raised-cosine weight one bin wide on either side.

namespace kalvora {

struct EqCurve;

inline constexpr int kCurveMaxPoints = 256;

// A curve as the sampler reads it. `combine_mode` -1 takes the smaller of the
// bin-centre value and the average, 1 the larger, anything else the average.
struct CurvePoints {
  const float* values = nullptr;  // at least kCurveMaxPoints readable floats
  int count = kCurveMaxPoints;    // points in use; clamped to 2 .. kCurveMaxPoints
  float floor_value = 0.0f;       // lower bound when the caller asks for it
  int combine_mode = -2;
};

// Fills out[0 .. n/2] (n/2 + 1 floats; 2 when n < 2). With `apply_floor` no
// bin is below the floor; without it neighbouring bins differ by at most
// 2 x (1 + 0.125 x (4096 / n - 1)). out[n/2] repeats out[n/2 - 1].
void sample_curve_to_bins(const CurvePoints& curve, float rate, int n, float* out, bool apply_floor);
// The same for a settings curve (its points, point count, extra value as the
// floor and combine mode).
void sample_curve_to_bins(const EqCurve& curve, float rate, int n, float* out, bool apply_floor);

}  // namespace kalvora
