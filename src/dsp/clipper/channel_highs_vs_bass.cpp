// The highs-vs-bass residue limiter: where the bass makes the highs'
// clipping residue jump, the jump is bridged by straight lines between the
// quieter blocks on either side and the residue is clipped block by block to
// the bridged level.

#include <algorithm>
#include <cmath>

#include "dsp/clipper/channel_bass_protection.h"
#include "dsp/clipper/channel_clip_kernels.h"
#include "stage/float_index.h"
#include "stage/sample_range.h"

namespace kalvora {
namespace {

constexpr int kBlockHop = 25;
constexpr int kBlockLength = 50;
constexpr int kHistogramBins = 1024;
constexpr int kLevelBins = 512;

}  // namespace

void ChannelBassProtection::limit_highs_vs_bass(const float* r2, float* r1) {
  const int n = n_;
  const float* w = t_.clip_window;
  const float* y = t_.inverse_clip_window;
  const int nb = std::min(n / kBlockHop, static_cast<int>(level_table_.size()));
  const int m = nb - 1;
  if (m < 1) return;
  float* a = level_no_bass_.data();
  float* b = level_with_bass_.data();
  float* q = block_ratio_.data();
  float* l = block_limit_.data();
  float* t = level_table_.data();

  // 1. Block levels. The blocks overlap by half, so each sample's terms are
  // formed once, in a loop that runs in vectors, and summed per block after;
  // the low-bass envelope's work buffers (N + 2 floats, unused after it) hold
  // them.
  float* ta = low_bass_copy_.data();
  float* tb = limit_ceiling_.data();
  float* tw = limit_target_.data();
  for (int i = 0; i < n; ++i) {
    const float inv = 1.0f / (w[i] * w[i]);
    ta[i] = r2[i] * r2[i] * inv;
    tb[i] = r1[i] * r1[i] * inv;
    tw[i] = r2[i] * r2[i];
  }
  float peak = 0.0f;
  for (int j = 0; j < m; ++j) {
    const int s = kBlockHop * j;
    const int end = std::min(n, s + kBlockLength);
    float ea = 0.001f, eb = 0.001f, ew = 0.001f;
    for (int i = s; i < end; ++i) {
      ea += ta[i];
      eb += tb[i];
      ew += tw[i];
    }
    a[j] = std::sqrt(ea);
    b[j] = std::sqrt(eb);
    peak = std::max(peak, std::sqrt(ew));
  }
  // 2, 3. Ratios.
  for (const int j : {0, 1, m - 2, m - 1, m}) {
    if (j >= 0) q[j] = 1.0f;
  }
  float min_q = 2.0f;
  float floor = 1.0e14f;
  if (m >= 5) {
    for (int j = 2; j <= nb - 4; ++j) {
      q[j] = std::max({b[j - 1] / a[j - 1], b[j] / a[j], b[j + 1] / a[j + 1]});
      if (a[j] > 0.5f * peak) {
        min_q = std::min(min_q, q[j]);
        floor = std::min(floor, std::max({b[j - 1], b[j], b[j + 1]}));
      }
    }
  }
  // 4. Percentile of the ratios.
  int32_t* histogram = histogram_.data();
  for (int j = 0; j < m; ++j) {
    const float binf = 1024.0f * q[j] + 0.5f;
    if (binf >= 0.0f && binf < static_cast<float>(kHistogramBins)) ++histogram[static_cast<int>(binf)];
  }
  int idx = 0;
  int counted = 0;
  for (int i = 0; i < kHistogramBins; ++i) {
    counted += histogram[i];
    histogram[i] = 0;
    if (counted <= m / 5) idx = i;
  }
  const float p = static_cast<float>(idx + 1) / 1024.0f;
  const float g = 1.0f - 3.0f * (1.0f - p);
  // 5. Allowance per block.
  for (int j = 0; j < m; ++j) {
    const int lo = std::max(1, j - 16);
    const int hi = std::min(j + 16, nb - 2);
    float s = 0.0f;
    for (int i = lo; i <= hi; ++i) s += (1.0f - 0.05f * static_cast<float>(std::abs(i - j))) * std::fabs(a[i] - a[j]);
    const float f = std::max(1.05f, 1.0125f + 0.0125f * s / a[j]);
    q[j] = std::min(1.0f, std::max(q[j], std::max(f * min_q, g)));
  }
  // 6, 7. Bridges over the peaks of the ratio.
  for (int j = 0; j < m; ++j) l[j] = 1.0f;
  int right_edge = -1;
  int left_edge = -1;
  if (m >= 5) {
    for (int j = 2; j <= nb - 4; ++j) {
      const bool rises = q[j] >= q[j - 1] || j == 2;
      const bool falls = q[j] > q[j + 1] || (q[j] == q[j + 1] && j == 2) || j == nb - 4;
      if (!rises || !falls) continue;
      float cur_r = q[j];
      int r = -1;
      for (int k = j + 2; k < m; ++k) {
        if (q[k] < cur_r) {
          cur_r = q[k];
          r = k;
        } else if (q[k] > cur_r + 0.2f * (q[j] - cur_r)) {
          break;
        }
      }
      float cur_l = q[j];
      int lft = -1;
      for (int k = j - 2; k >= 1; --k) {
        if (q[k] < cur_l) {
          cur_l = q[k];
          lft = k;
        } else if (q[k] > cur_l + 0.2f * (q[j] - cur_l)) {
          break;
        }
      }
      if (j == 2 && r - lft < 20) right_edge = r;
      if (j == nb - 4 && r - lft < 20) left_edge = lft;
      if (lft >= 0 && r >= 0 && lft + 1 < r) {
        for (int i = lft + 1; i < r; ++i) {
          l[i] = std::min(l[i], cur_l + static_cast<float>(i - lft) * (cur_r - cur_l) / static_cast<float>(r - lft));
        }
      }
    }
  }
  // 8. Edge ramps; reference entries outside the blocks count as 1.
  auto entry = [&](int i) { return i >= 0 && i < m ? l[i] : 1.0f; };
  if (right_edge >= 1 && entry(right_edge + 1) < 1.0f && entry(right_edge + 2) < 1.0f) {
    const float d = std::fabs(entry(right_edge + 1) - entry(right_edge + 2));
    float v = entry(right_edge + 1);
    for (int i = right_edge - 1; i >= 0; --i) {
      v = std::min(1.0f, v + d);
      l[i] = std::min(l[i], v);
    }
  }
  if (left_edge >= 0 && left_edge + 1 < m && entry(left_edge - 1) < 1.0f && entry(left_edge - 2) < 1.0f) {
    const float d = std::fabs(entry(left_edge - 1) - entry(left_edge - 2));
    float v = entry(left_edge - 1);
    for (int i = left_edge + 1; i < m; ++i) {
      v = std::min(1.0f, v + d);
      l[i] = std::min(l[i], v);
    }
  }
  // 9. Allowed distortion.
  const float allowed = finite_or(s_.allowed_highs_distortion, 0.0f);
  const float factor = 1.0f + std::min(1.0f, std::max(0.0f, allowed));
  for (int j = 0; j < m; ++j) l[j] = std::min(1.0f, factor * l[j]);
  // 10. Ceilings from the energy the block may keep.
  for (int j = 0; j < m; ++j) {
    const float target = std::max(l[j] * a[j], floor);
    if (target > 0.95f * a[j]) {
      t[j] = 65536.0f;
      continue;
    }
    const int s = kBlockHop * j;
    const int count = std::clamp(n - s, 0, kBlockLength);
    int level_bins[kBlockLength];
    for (int k = 0; k < count; ++k) {
      const float binf = std::fabs(r1[s + k] * y[s + k]) / 128.0f + 0.75f;
      level_bins[k] = float_index(binf, 0, kLevelBins, kLevelBins);
      ++histogram[level_bins[k]];
    }
    // The energy the block keeps under a ceiling of 128 i never falls as i
    // grows, and its sums are whole numbers well within a double's exact
    // range: the ceiling is the last one at or under the target, and the
    // scan ends at the first one over it.
    int above = count;
    double below_energy = 0.0;
    float ceiling = 0.0f;
    const double t2 = static_cast<double>(target) * target;
    for (int i = 0; i <= kLevelBins; ++i) {
      const double v = 128.0 * i;
      below_energy += histogram[i] * v * v;
      above -= histogram[i];
      if (!(below_energy + above * v * v <= t2)) break;
      ceiling = static_cast<float>(v);
    }
    for (int k = 0; k < count; ++k) histogram[level_bins[k]] = 0;
    t[j] = ceiling;
  }
  t[m] = m > 0 ? t[m - 1] : 65536.0f;
  // 11.
  limit_to_level_table(r1, n, t, w);
}

}  // namespace kalvora
