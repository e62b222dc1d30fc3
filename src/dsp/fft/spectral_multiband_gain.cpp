// The ZA2 stage's per-sample gain computer over the ten band signals.

#include <algorithm>
#include <cmath>

#include "dsp/fft/spectral_multiband.h"

namespace kalvora {

namespace {

constexpr int32_t kGainLastBand = 10;
constexpr int32_t kLinkPeriod = 16;
// Share of its neighbours' samples in a band's detector.
constexpr float kNeighbourWeight[SpectralMultiband::kBands] = {
    0.0f,        0.218579248f, 0.218579248f, 0.218579248f, 0.218579248f, 0.23845008f,
    0.258320928f, 0.278191775f, 0.31793344f,  0.357675135f, 0.3974168f};
// A missing neighbour counts as this share of the band's own sample.
constexpr float kEdgeNeighbour = 0.7625f;

// Pulls the gain down by the fraction `attack` of the overshoot of
// (level + offset) x gain over the threshold and lets it recover at `release`;
// the recovery restarts slow after each reduction.
void update_gain(float level, float offset, float threshold, float attack, float release, float& gain,
                 float& counter) {
  const float load = (level + offset) * gain;
  float g = gain;
  if (load > threshold) {
    g = gain * (attack * threshold / load + 1.0f - attack);
    counter = 0.0f;
  }
  counter = std::min(1.0f, counter + 4.0f * release);
  g = g + (1.0f - g) * counter * release;
  // Degenerate settings (zero thresholds, runaway rates) must not reach a
  // division by zero or an overflow further on.
  if (!(g > 1e-20f)) g = 1e-20f;
  if (g > 1e20f) g = 1e20f;
  gain = g;
}

float safe_reciprocal(float v) { return 1.0f / (v > 1e-20f ? v : 1e-20f); }

}  // namespace

void SpectralMultiband::recompute_link_steps(const FrameSettings& f) {
  GainState& g = state;
  auto index = [](int32_t j) { return j == 1 ? 1 : (j == kGainLastBand ? kGainLastBand : j - 1); };
  for (int32_t c = 0; c < 2; ++c) {
    float gain[kBands], up_u[kBands], up_l[kBands], down_u[kBands], down_l[kBands];
    for (int32_t j = 1; j <= kGainLastBand; ++j) {
      if (f.use_band_levels) g.applied_gain[j][c] *= f.band_level_setting[j];
      gain[j] = g.applied_gain[j][c];
    }
    up_u[1] = up_l[1] = gain[1];
    for (int32_t j = 2; j <= kGainLastBand; ++j) {
      const float q = 1.0f + f.link_amount * link_width[index(j)];
      up_u[j] = std::min(gain[j], up_u[j - 1] * q);
      up_l[j] = std::max(gain[j], up_l[j - 1] * inverse_link_ratio[index(j)]);
    }
    down_u[kGainLastBand] = down_l[kGainLastBand] = gain[kGainLastBand];
    for (int32_t j = kGainLastBand - 1; j >= 2; --j) {
      const float q = 1.0f + f.link_amount * link_width[index(j)];
      down_u[j] = std::min(gain[j], down_u[j + 1] * q);
      down_l[j] = std::max(gain[j], down_l[j + 1] * inverse_link_ratio[index(j)]);
    }
    // Band 1 leans on band 2's bounds of the previous recomputation.
    const float q1 = 1.0f + f.link_amount * link_width[1];
    down_u[1] = std::min(gain[1], g.link_bounds[2][c][2] * q1);
    down_l[1] = std::max(gain[1], g.link_bounds[2][c][3] * inverse_link_ratio[1]);
    for (int32_t j = 1; j <= kGainLastBand; ++j) {
      float* bounds = g.link_bounds[j][c];
      bounds[0] = up_u[j];
      bounds[1] = up_l[j];
      bounds[2] = down_u[j];
      bounds[3] = down_l[j];
      const float lo = std::min(up_u[j], down_u[j]);
      const float hi = std::max(up_l[j], down_l[j]);
      const float harmonic = 2.0f / (safe_reciprocal(lo) + safe_reciprocal(hi));
      float step = (harmonic * safe_reciprocal(gain[j]) - g.link_gain[j][c]) * 0.0625f;
      if (!std::isfinite(step)) step = 0.0f;
      g.link_step[j][c] = step;
    }
  }
}

void SpectralMultiband::band_stereo(int32_t j, const FrameSettings& fs, float* out_pair, float* detector) {
  GainState& g = state;
  const float threshold = effective_threshold[j];
  const float release = fs.release[j];
  const float attack = fs.attack[j];
  const float dl = detector[0], dr = detector[1];
  const float m = (std::fabs(dl) + std::fabs(dr)) * 0.5f;
  const float e = (dl - dr) * 0.5f;
  const float mid = (out_pair[0] + out_pair[1]) * 0.5f;
  const float side = (out_pair[0] - out_pair[1]) * 0.5f;
  StereoStats& st = stereo_stats;
  if (st.first_sample) {
    st = StereoStats{};
    st.first_sample = 0;
  }
  st.band_level[0] += m;
  st.band_level[1] += m;
  st.side_level[0] += std::fabs(side);
  st.side_level[1] += std::fabs(side);
  ++st.samples;

  g.side_level[j] = std::max((1.0f - release) * g.side_level[j], std::max(m, 0.0000001f));
  const float scale = 32768.0f / g.side_level[j];
  update_gain(std::fabs(m * fs.sensitivity * scale), threshold, threshold, attack, release, g.side_gain[j][0],
              g.side_counter[j][0]);
  update_gain(std::fabs(e * fs.sensitivity * scale), threshold, threshold, attack, release, g.side_gain[j][1],
              g.side_counter[j][1]);
  float factor = g.side_gain[j][1] / g.side_gain[j][0];
  if (fs.max_gain >= 0.0f) factor = std::min(factor, fs.max_gain);
  float new_side = fs.amount * side * factor;
  float new_e = fs.amount * e * factor;
  if (fs.no_narrowing && std::fabs(new_side) < std::fabs(side)) {
    new_side = side;
    new_e = e;
  }
  out_pair[0] = mid + new_side;
  out_pair[1] = mid - new_side;
  st.processed_side += std::fabs(new_side);
  const float detector_mid = (dl + dr) * 0.5f;
  detector[0] = detector_mid + new_e;
  detector[1] = detector_mid - new_e;
}

void SpectralMultiband::run_gain_computer(const FrameSettings& f) {
  GainState& g = state;
  const int32_t n = f.n;
  const int32_t ov = f.ov;
  const int32_t handover = ov > 0 ? n - ov : n - 1;
  const bool fill = f.fill_ratio > 1.05f;
  const bool couple = f.coupling > 0.0f;
  const float coupling = f.coupling * 0.5f;
  const bool sum_limit = f.sum_limit < 0.991f;
  const float sum_level = std::max(0.0f, sum_limit_level);
  const float* current[kBands];
  const float* previous[kBands];
  for (int32_t j = 1; j <= kGainLastBand; ++j) {
    current[j] = band_signal[frame_parity][j];
    previous[j] = band_signal[frame_parity ^ 1][j];
  }

  // A meter read since the last frame starts again from 0 before this frame
  // can raise it.
  for (int32_t j = 1; j <= kGainLastBand; ++j)
    for (int32_t c = 0; c < 2; ++c)
      if (meter_reset[j][c]) {
        clip_peak_meter[j][c] = 0.0f;
        meter_reset[j][c] = 0;
      }

  for (int32_t i = 0; i < n; ++i) {
    if (f.link_bands) {
      if (++g.link_counter >= kLinkPeriod) {
        g.link_counter = 0;
        recompute_link_steps(f);
      }
      for (int32_t j = 1; j <= kGainLastBand; ++j) {
        g.link_gain[j][0] += g.link_step[j][0];
        g.link_gain[j][1] += g.link_step[j][1];
      }
    }
    if (fill) {
      for (auto& limits : fill_limit) limits[0] = limits[1] = 0.0f;
      for (int32_t k = f.fill_first; k <= f.fill_last; ++k)
        for (int32_t c = 0; c < 2; ++c) {
          const auto& b = g.band_gain;
          fill_limit[k][c] =
              std::max(b[k][c], std::min(std::max(b[k - 1][c], b[k + 1][c]), std::min(b[k - 2][c], b[k + 2][c])));
        }
    }
    if (couple)
      for (int32_t c = 0; c < 2; ++c) {
        const float r1 = safe_reciprocal(g.band_gain[1][c]), r2 = safe_reciprocal(g.band_gain[2][c]);
        low_band_gain[1][c] = 1.0f / (coupling * r2 + (1.0f - coupling) * r1);
        low_band_gain[2][c] = 1.0f / ((1.0f - coupling) * r2 + coupling * r1);
      }

    // Detector samples of every band at the signal's own level: cross-faded
    // with the previous frame over the overlap, the window taken back out
    // after it. The tail's gains reach the output through the cross-fade
    // with the next frame's head, so both must hear the same level: a tail
    // detector on the windowed samples (against a threshold scaled by the
    // frame weight) releases where the next head compresses, and a steady
    // tone flutters at the frame rate.
    float detector[kBands + 1][2];
    if (i < ov) {
      const int32_t p = n - ov + i;
      for (int32_t j = 1; j <= kGainLastBand; ++j)
        for (int32_t c = 0; c < 2; ++c)
          detector[j][c] = current[j][2 * i + c] * frame_weight[i] + previous[j][2 * p + c] * frame_weight[p];
    } else {
      const float restore = tail_restore[i];
      for (int32_t j = 1; j <= kGainLastBand; ++j)
        for (int32_t c = 0; c < 2; ++c) detector[j][c] = current[j][2 * i + c] * restore;
    }

    float sum[2] = {0.0f, 0.0f};
    bool gathered[kBands] = {};
    auto gain_of = [&](int32_t k, int32_t c) {
      return (couple && k <= 2) ? low_band_gain[k][c] : g.band_gain[k][c];
    };
    for (int32_t j = 1; j <= kGainLastBand; ++j) {
      float own[2] = {detector[j][0], detector[j][1]};
      float below[2], above[2];
      for (int32_t c = 0; c < 2; ++c) {
        below[c] = j == 1 ? own[c] * kEdgeNeighbour : detector[j - 1][c];
        above[c] = j == kGainLastBand ? own[c] * kEdgeNeighbour : detector[j + 1][c];
      }
      float out_pair[2] = {current[j][2 * i], current[j][2 * i + 1]};
      if (f.stereo && j >= 3) band_stereo(j, f, out_pair, own);

      const float threshold = effective_threshold[j];
      const float clip = f.clip_factor[j];
      const bool clipping = f.band_clip && clip < 20.0f;
      // The band's clip level at the signal's own level, on the windowed
      // sample: the window times the level. A limit that stayed above the
      // window towards the frame's ends ((0.8 v + 0.2) times the level)
      // clipped less there than in the middle, and a steady band over it
      // came out of the cross-fade modulated at the frame rate.
      const float limit = clip_shape[i] * effective_threshold[j] * clip;
      for (int32_t c = 0; c < 2; ++c) {
        const float level =
            std::max(std::fabs((below[c] + own[c] + above[c]) * kNeighbourWeight[j]), std::fabs(own[c]));
        update_gain(level, f.detector_offset * threshold, threshold, f.attack[j], f.release[j], g.band_gain[j][c],
                    g.attack_counter[j][c]);
        const float gj = gain_of(j, c);
        float out = std::min(gj, (gain_of(std::max(1, j - 1), c) + gj + gain_of(std::min(kGainLastBand, j + 1), c)) *
                                     0.33333334f);
        if (fill) out = std::max(out, std::min(fill_limit[j][c], out * f.fill_ratio));
        g.applied_gain[j][c] = out;
        float y = out_pair[c] * out * g.link_gain[j][c];
        if (clipping) {
          gathered[j] = true;
          sum[c] += y;
          if (std::fabs(y) > limit) {
            const float clipped = y > 0.0f ? limit : -limit;
            sum[c] += clipped - y;
            const float amount = (1.0f - clipped / y) * clip_shape[i] * frame_weight[i];
            clip_peak[j][c] = std::max(clip_peak[j][c], amount);
            clip_peak_meter[j][c] = std::max(clip_peak_meter[j][c], amount);
            ++band_clip_count[j];
            y = clipped;
          }
        }
        band_output[j][2 * i + c] = y;
      }
    }
    // The sum is of windowed band samples, so its limit follows the window:
    // a flat limit spared the frame's ends and held its middle, and a steady
    // sum over the limit came out of the cross-fade modulated at the frame
    // rate.
    const float frame_sum_level = sum_level * clip_shape[i];
    if (sum_limit)
      for (int32_t c = 0; c < 2; ++c) {
        const float total = std::fabs(sum[c]);
        if (!(total > frame_sum_level)) continue;
        const bool negative = std::signbit(sum[c]);
        float same_sign = 0.0f;
        for (int32_t j = 1; j <= kGainLastBand; ++j)
          if (gathered[j] && std::signbit(band_output[j][2 * i + c]) == negative) same_sign += band_output[j][2 * i + c];
        const float factor = 1.0f - (total - frame_sum_level) / std::fabs(same_sign);
        for (int32_t j = 1; j <= kGainLastBand; ++j)
          if (gathered[j] && std::signbit(band_output[j][2 * i + c]) == negative) band_output[j][2 * i + c] *= factor;
      }
    if (i == handover) {
      saved_state = g;
      for (int32_t j = 1; j <= kGainLastBand; ++j)
        for (int32_t c = 0; c < 2; ++c) {
          const int32_t bin = static_cast<int32_t>(std::min(127.0f, std::max(0.0f, 128.0f * g.band_gain[j][c])));
          ++gain_histogram[j][c][bin];
        }
      ++histogram_total;
    }
  }
}

}  // namespace kalvora
