/*
 * Sums squared samples, stores each finished run of 1024 as one integer in a ring and keeps a
 * running total, from which read() takes the root mean square over the blocks filled so far. The
 * owner must set rate before feeding. A new block count is noticed only at a block's end and
 * starts the minute afresh.
 */
#include "dsp/output/power_meter_60s.h"

#include <algorithm>
#include <cmath>

#include "stage/float_index.h"

namespace kalvora {

namespace {

// 1 / 5869.854: the RMS level of a sine whose peak is 19/75 of full scale.
constexpr float kReferenceScale = 0.000170362f;

// Blocks in 60 seconds; 0 for a rate at which less than half a block fits.
int32_t blocks_per_minute(float rate) {
  const float n = std::min((rate * 60.0f + 512.0f) / 1024.0f, static_cast<float>(PowerMeter60s::kMaxBlocks));
  return float_index(n, 0, PowerMeter60s::kMaxBlocks);
}

}  // namespace

PowerMeter60s::PowerMeter60s() : blocks_(new int64_t[kMaxBlocks]()) {}

void PowerMeter60s::reset() {
  total = 0;
  filled = 0;
  position = 0;
  length = 0;
  sample_count = 0;
  partial = 0.0f;
}

void PowerMeter60s::add_sample(float x) {
  x = std::clamp(x, -32768.0f, 32767.0f);
  // clamp() passes a NaN through, and one NaN in partial would spoil the whole block's sum.
  if (std::isnan(x)) x = 0.0f;
  sample_count = (sample_count + 1) % kBlockSamples;
  const float e = x * x + partial;
  if (sample_count != 0) {
    partial = e;
    return;
  }
  const int32_t n = blocks_per_minute(rate);
  if (n != length) {
    reset();
    length = n;
    // A count of 0 still uses slot 0, hence at least one cleared entry.
    std::fill(blocks_.get(), blocks_.get() + std::max(n, 1), 0);
  }
  partial = 0.0f;
  const int64_t v = static_cast<int64_t>(e);
  total += v - blocks_[position];
  blocks_[position] = v;
  position = position + 1 >= length ? 0 : position + 1;
  filled = std::min(filled + 1, n);
}

float PowerMeter60s::read(float* fill) const {
  if (fill) *fill = static_cast<float>(filled) / static_cast<float>(std::max(length, 1));
  const double mean = static_cast<double>(total) / (1024.0 * std::max(filled, 1));
  return static_cast<float>(std::sqrt(mean)) * kReferenceScale;
}

}  // namespace kalvora
