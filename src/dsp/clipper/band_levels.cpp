/*
 * Scales clip limit curves in place by low, mid and high levels that cross over at 250 to 500 Hz
 * and 4 to 6 kHz. Short frames take a weight table computed once per frame size from each bin's
 * frequency, while the whole block is cut into bin ranges with fades between them. The levels
 * multiply what the curves hold, so a second call on the same curves applies them twice.
 */
#include "dsp/clipper/band_levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kalvora {
namespace {

// trunc(x + 0.5) capped at `cap` before the conversion.
int round_bin(float x, int cap) {
  const float r = x + 0.5f;
  // A NaN fails the comparison and gives `cap`, so it never reaches the conversion.
  return r < static_cast<float>(cap) ? static_cast<int>(r) : cap;
}
int up_to_8(int n) { return (n + 7) & ~7; }

void scale_limit(float* curve, int k, float g) {
  curve[2 * k] *= g;
  curve[2 * k + 1] *= g;
}

// One frame size: weights per bin up to the 6 kHz bin, the high level above.
void scale_frames(float* frames, int count, int frame, int stride, float fs, const BandLevels& levels) {
  const int half = frame / 2;
  // 256 points at 44100 Hz give bin 35, rounded up to 40. The cap at half keeps nb within the
  // table, as 512 is already a multiple of 8.
  const int nb = up_to_8(round_bin(static_cast<float>(6000 * frame) / fs, half));
  std::array<float, 513> table{};
  const float bin_hz = fs / static_cast<float>(frame);
  for (int k = 0; k < nb; ++k) {
    const CrossoverWeights w = crossover_weights3(k, bin_hz);
    table[k] = w.mid * levels.mid + w.low * levels.low + w.high * levels.high;
  }
  for (int f = 0; f < count; ++f) {
    // Without a stride the frames lie back to back, each holding half + 1 bins of two floats.
    float* curve = frames + static_cast<long>(f) * (stride > 0 ? stride : frame + 2);
    for (int k = 0; k < nb; ++k) scale_limit(curve, k, table[k]);
    for (int k = nb; k <= half; ++k) scale_limit(curve, k, levels.high);
  }
}

// Bins from..to - 1 faded from level `from_level` to `to_level` with half-bin offsets.
void scale_fade(float* curve, int from, int to, float from_level, float to_level) {
  const int width = to - from;
  for (int j = 0; j < width; ++j) {
    // Neither end level is reached: over four bins t runs 0.9, 0.7, 0.5, 0.3. An empty range does
    // nothing.
    const float t = 1.0f - (static_cast<float>(j) + 0.5f) / static_cast<float>(width + 1);
    scale_limit(curve, from + j, to_level + (from_level - to_level) * t);
  }
}

// The ranges share their edges and the edges never decrease, so each bin from 0 to h is scaled
// exactly once. For 4096 points at 44100 Hz they are 23, 46, 376 and 560.
void scale_block(float* curve, int n, float fs, const BandLevels& levels) {
  const int h = n / 2;
  const float nf = static_cast<float>(n);
  auto bin = [&](float hz) { return round_bin(nf * hz / fs, h); };
  const int b250 = bin(250.0f);
  const int b500 = bin(500.0f);
  // Rounded up to 8 bins, but never past Nyquist.
  const int b4000 = std::min(h, up_to_8(bin(4000.0f)));
  const int b6000 = std::min(h, up_to_8(bin(6000.0f)));
  for (int k = 0; k < b250; ++k) scale_limit(curve, k, levels.low);
  scale_fade(curve, b250, b500, levels.low, levels.mid);
  for (int k = b500; k < b4000; ++k) scale_limit(curve, k, levels.mid);
  scale_fade(curve, b4000, b6000, levels.mid, levels.high);
  for (int k = std::max(b6000, 0); k <= h; ++k) scale_limit(curve, k, levels.high);
}

}  // namespace

CrossoverWeights crossover_weights3(int k, float bin_hz) {
  const float f = static_cast<float>(k) * bin_hz;
  CrossoverWeights w;
  if (f < 250.0f) {
    w.low = 1.0f;
  } else if (f < 500.0f) {
    // 0.004 is 1 / 250, the width of the fade in Hz: 375 Hz gives low and mid 0.5 each. Weights
    // sum to 1, so equal levels scale every bin alike.
    const float t = (500.0f - f) * 0.004f;
    w.low = t;
    w.mid = 1.0f - t;
  } else if (f < 4000.0f) {
    w.mid = 1.0f;
  } else if (f < 6000.0f) {
    const float t = (6000.0f - f) * 0.0005f;
    w.mid = t;
    w.high = 1.0f - t;
  } else {
    w.high = 1.0f;
  }
  return w;
}

int frames_in_block(int n, int frame, int overlap) {
  // The clamp keeps the step at 1 or more for the division below. For n 4096, frame 1024 and
  // overlap 512 the result is 7.
  const int step = frame - std::clamp(overlap, 0, frame - 1);
  if (n < frame) return 0;
  return (n - frame) / step + 1;
}

void apply_band_levels(const ClipLimitCurves& curves, const BandLevels& levels, float fs) {
  // Rejects NaN as well as zero and negative rates, since the bin positions divide by fs.
  if (!(fs > 0.0f)) return;
  const int n = curves.block_size;
  auto frame_count = [&](int frame, int overlap) {
    const int count = frames_in_block(n, frame, overlap);
    return curves.max_frames > 0 ? std::min(count, curves.max_frames) : count;
  };
  if (curves.frames_256 && n >= 256) {
    scale_frames(curves.frames_256, frame_count(256, curves.overlap_256), 256, curves.frame_stride, fs, levels);
  }
  if (curves.frames_1024 && n >= 1024) {
    scale_frames(curves.frames_1024, frame_count(1024, curves.overlap_1024), 1024, curves.frame_stride, fs, levels);
  }
  if (curves.block && n >= 2) scale_block(curves.block, n, fs, levels);
}

}  // namespace kalvora
