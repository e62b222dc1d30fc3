/*
 * Prepares a stereo block for being processed as two separate halves and joins it again
 * afterwards. split saves the samples at both ends of the block and fades them towards the middle;
 * merge fades the seam and puts the saved samples back through restore. So each merge needs the
 * split of the same block and geometry before it.
 */
#include "dsp/clipper/thread_split.h"

#include <algorithm>
#include <cmath>

namespace kalvora {
namespace {

constexpr float kSplitPi = 3.14159265f;

}  // namespace

SplitFade split_fade_geometry(int order, bool single_sideband) {
  // Order 9 gives 16 and 4, order 10 gives 24 and 6, order 12 gives 32 and 8; single sideband at
  // order 12 gives 64 and 32, the full kMaxFade.
  int length = order < 10 ? 16 : order == 10 ? 24 : 32;
  if (single_sideband) {
    length *= 2;
    return {length, length / 2};
  }
  return {length, length / 4};
}

ThreadSplitSeams::ThreadSplitSeams() = default;

// Keys of -1 match no geometry, so both fade tables are rebuilt at their next use.
void ThreadSplitSeams::reset() {
  split_key_ = {-1, -1};
  merge_key_ = {-1, -1};
}

void ThreadSplitSeams::split(float* left, float* right, int order, bool single_sideband) {
  const SplitFade f = split_fade_geometry(order, single_sideband);
  if (f.length != split_key_.length || f.hold != split_key_.hold) {
    split_key_ = f;
    for (int i = 0; i < f.length; ++i) {
      const float x = std::clamp(static_cast<float>(i - f.hold) * (1.0f / static_cast<float>(f.length - f.hold)), 0.0f, 1.0f);
      split_fade_[i] = 0.5f + 0.5f * std::cos(kSplitPi * x);
    }
  }
  const int n = 1 << order;
  const int m = n / 2;
  float* channels[2] = {left, right};
  for (int c = 0; c < 2; ++c) {
    float* x = channels[c];
    for (int i = 0; i < f.length; ++i) {
      const float w = split_fade_[i];
      // Saved before the overwrite, for merge to restore. With n = 4096, x[0] becomes x[2048], the
      // sample that follows the first half's end.
      head_[c][i] = x[i];
      x[i] = x[m + i] * w + x[i] * (1.0f - w);
    }
    for (int i = 0; i < f.length; ++i) {
      const float w = split_fade_[i];
      // Mirrored at the other end: x[4095] becomes x[2047], the sample before the second half.
      tail_[c][i] = x[n - 1 - i];
      x[n - 1 - i] = x[m - 1 - i] * w + x[n - 1 - i] * (1.0f - w);
    }
  }
}

void ThreadSplitSeams::restore(float* left, float* right, int n, float l, float r, const float* window, float level,
                               const float* subcarrier, const float* added) {
  const float lim = window[n] * level;
  float sum = 0.0f;
  float clipped = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const float c = (l + r) + (l - r) * subcarrier[4 * n + k] + 4.0f * added[4 * n + k];
    sum += c;
    clipped += std::max(-lim, std::min(lim, c));
  }
  // The floor avoids 0/0, and a is at least b, so the gain never exceeds 1. Four composites of
  // 2000 at a limit of 1000 give 4000/8000 = 0.5.
  const float b = std::max(std::fabs(clipped), 1e-8f);
  const float a = std::max(std::fabs(sum), b);
  const float g = b / a;
  left[n] = std::max(-lim, std::min(lim, l * g));
  right[n] = std::max(-lim, std::min(lim, r * g));
}

void ThreadSplitSeams::merge(float* left, float* right, const float* window, float level, const float* subcarrier,
                             const float* added, int order, bool single_sideband) {
  const SplitFade f = split_fade_geometry(order, single_sideband);
  const int h = f.hold;
  if (f.length != merge_key_.length || f.hold != merge_key_.hold) {
    merge_key_ = f;
    for (int j = -h; j < h; ++j) {
      merge_fade_[j + h] = 0.5f + 0.5f * std::cos(kSplitPi * static_cast<float>(j + h) / static_cast<float>(2 * h));
    }
  }
  const int n = 1 << order;
  const int m = n / 2;
  float* channels[2] = {left, right};
  for (float* x : channels) {
    for (int j = -h; j < h; ++j) {
      const float u = merge_fade_[j + h];
      // Left of the seam the first half fades into the second half's wrapped end, right of it the
      // first half's wrapped start fades into the second half. Only hold samples per side are
      // used, where split copied at full weight.
      x[m + j] = j < 0 ? x[m + j] * u + x[n + j] * (1.0f - u) : x[j] * u + x[m + j] * (1.0f - u);
    }
  }
  // Must follow the seam fade, which still reads the prepared samples at both ends.
  for (int i = 0; i < f.length; ++i) {
    restore(left, right, i, head_[0][i], head_[1][i], window, level, subcarrier, added);
    restore(left, right, n - 1 - i, tail_[0][i], tail_[1][i], window, level, subcarrier, added);
  }
}

}  // namespace kalvora
