#include "dsp/dynamics/band_b_detector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/vector_width.h"

namespace kalvora {

namespace {

struct BassPoint {
  float hz;
  float weight;
};

// Bass weighting: straight lines between these points, 1.0 from 300 Hz on.
constexpr BassPoint kBassPoints[] = {{0.0f, 0.175f},   {10.0f, 0.225f},  {20.0f, 0.3f},   {30.0f, 0.4f},
                                     {40.0f, 0.53f},   {50.0f, 0.631f},  {60.0f, 0.724f}, {80.0f, 0.794f},
                                     {100.0f, 0.861f}, {200.0f, 0.966f}, {300.0f, 1.0f}};

struct HeadSegment {
  float from, to;  // Hz, [from, to)
  float base;
  float slope;
};

// Head weighting; 1.5849 from 5 kHz on. The 1400 .. 2000 segment ends at
// 1.40 and the next starts at 1.42, as the curve was tuned.
constexpr HeadSegment kHeadSegments[] = {
    {500.0f, 800.0f, 1.0f, 0.00013333333f}, {800.0f, 1000.0f, 1.04f, 0.0002f},
    {1000.0f, 1400.0f, 1.08f, 0.00045f},    {1400.0f, 2000.0f, 1.26f, 0.00023333334f},
    {2000.0f, 3000.0f, 1.42f, 0.00011f},    {3000.0f, 5000.0f, 1.53f, 0.00002745f},
};

float bass_weight_b(float f) {
  if (!(f < 300.0f)) return 1.0f;
  for (int i = 1; i < static_cast<int>(std::size(kBassPoints)); ++i) {
    const BassPoint& lo = kBassPoints[i - 1];
    const BassPoint& hi = kBassPoints[i];
    if (f < hi.hz) return lo.weight + (hi.weight - lo.weight) * (f - lo.hz) / (hi.hz - lo.hz);
  }
  return 1.0f;
}

float head_weight_b(float f, float w) {
  if (f >= 5000.0f) return 1.5849f;
  for (const HeadSegment& s : kHeadSegments) {
    if (f >= s.from && f < s.to) return s.base + (f - s.from) * s.slope;
  }
  return w;
}

}  // namespace

namespace {

// The detector's sample loops after the transforms: the drive `g` on the
// input, the lookahead head blended with the kept tail and the rest faded.
// `weighted`: `out` holds the weighted band, else it is made from the input.
struct DetectorLoops {
  const float* fade;
  const float* tail_table;
  int blend;
  int length;
};

[[gnu::always_inline]] inline void detector_loops(bool weighted, float g, const DetectorLoops& d, float* in,
                                                  float* out, float* tail) {
  const int e = d.length;
  const int c = d.blend;
  const float* k_table = d.fade;
  const float* l_table = d.tail_table;
  if (weighted) {
    for (int k = 0; k < c; ++k) {
      in[k] = g * in[k];
      out[k] = g * std::fabs(out[k] * k_table[k] + tail[e - c + k]);
    }
    for (int k = c; k < e; ++k) {
      in[k] = g * in[k];
      tail[k] = out[k] * k_table[k];
      out[k] = g * std::fabs(out[k] * l_table[k]);
    }
    return;
  }
  for (int k = 0; k < c; ++k) {
    const float m = g * in[k];
    in[k] = m;
    out[k] = std::fabs(m * k_table[k] + tail[e - c + k]);
  }
  for (int k = c; k < e; ++k) {
    const float m = g * in[k];
    in[k] = m;
    tail[k] = m * k_table[k];
    out[k] = std::fabs(m * l_table[k]);
  }
}

// The same steps eight samples at a time (no FMA: nothing is contracted).
[[gnu::target("avx")]] void detector_loops_wide(bool weighted, float g, const DetectorLoops& d, float* in,
                                                float* out, float* tail) {
  detector_loops(weighted, g, d, in, out, tail);
}

}  // namespace

void prepare_band_b_detector(bool weighting, float g, const float* weights, const BandBDetectorGeometry& geo, float* in,
                             float* out, float* tail) {
  const int e = geo.block_length;
  const DetectorLoops loops{geo.fade_table, geo.tail_table, std::clamp(geo.lookahead, 0, e / 2), e};
  if (weighting) {
    const int n = geo.fft_size;
    if (geo.split.known()) {
      weigh_split_spectrum(geo.split, weights, g, n, out);
    } else {
      fft_forward(in, out, geo.fft, geo.fft_work);
      for (int k = 0; k <= n / 2; ++k) {
        out[2 * k] *= g * weights[k];
        out[2 * k + 1] *= g * weights[k];
      }
    }
    fft_inverse_in_place(out, geo.fft, geo.fft_work);
  }
  if (vector_width() >= 256) {
    detector_loops_wide(weighting, g, loops, in, out, tail);
  } else {
    detector_loops(weighting, g, loops, in, out, tail);
  }
}

void build_band_b_sidechain_weights(bool head, bool bass, const float* peq_db, float sample_rate, int n,
                                    float* weights) {
  for (int k = 0; k <= n / 2; ++k) {
    const float f = static_cast<float>(k) * sample_rate / static_cast<float>(n);
    float w = 1.0f;
    if (bass) w = bass_weight_b(f);
    if (head) w = head_weight_b(f, w);
    if (peq_db != nullptr) w *= std::pow(10.0f, 0.05f * peq_db[k]);
    weights[k] = w;
  }
}

}  // namespace kalvora
