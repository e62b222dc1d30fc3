/*
 * Turns output samples into a running power total over the last minute. Both feed methods pass a
 * sample's power to add_power, which gathers 256 of them into one integer entry, puts it in place
 * of the oldest in the ring and corrects output_total by the difference. `rate` must be set before
 * feeding, and a rate that gives another ring length clears the history at the next full block.
 */
#include "dsp/output/bs412_output_power.h"

#include <algorithm>
#include <cmath>

#include "stage/setup_failure.h"

namespace kalvora {

namespace {

constexpr float kPeakScale = 3.0517578e-05f;  // 1 / 32768

float sanitized(float x) {
  if (std::isnan(x) || std::fabs(x) >= 4e8f) return 0.0f;
  return std::clamp(x, -32768.0f, 32767.0f);
}

}  // namespace

// The history is sized once for the highest rate, so a rate change never
// allocates on the processing path.
Bs412OutputPower::Bs412OutputPower() : history_(new int64_t[kMaxHistory]()) {}

int32_t Bs412OutputPower::history_length(float rate) {
  const float n = (rate * 60.0f + 128.0f) / 256.0f;
  // The negated test also turns a NaN rate into 0. At 48000 Hz n is 2880128 / 256 = 11250.5, cut
  // to 11250 entries.
  if (!(n >= 0.0f)) return 0;
  return static_cast<int32_t>(std::min(n, static_cast<float>(kMaxHistory)));
}

void Bs412OutputPower::reset() {
  output_length = -1;
  output_position = 0;
  output_total = 0;
}

void Bs412OutputPower::feed_output_pair(float left, float right) {
  const float l = sanitized(left);
  const float r = sanitized(right);
  const float sum = std::fabs(l + r) * 0.5f;
  const float difference = std::fabs(l - r) * 0.5f * 0.70710677f;
  add_power(sum * sum + difference * difference);
  if (output_peak_meter) {
    float& peak = output_peak_meter[output_peak_index];
    peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)) * kPeakScale);
  }
}

void Bs412OutputPower::feed_output_sample(float x) {
  const float s = sanitized(x);
  add_power(s * s);
  if (output_peak_meter) {
    float& peak = output_peak_meter[output_peak_index];
    peak = std::max(peak, std::fabs(x) * kPeakScale);
  }
}

void Bs412OutputPower::add_power(float p) {
  output_energy += p;
  output_count = (output_count + 1) % kBlockSamples;
  const float e = output_partial + p;
  if (output_count != 0) {
    output_partial = e;
    return;
  }
  // A full-scale block reaches 256 * 2^30 = 2^38, hence 64 bits. Whole numbers let the total later
  // subtract exactly what it added, so no rounding error builds up.
  const int64_t v = static_cast<int64_t>(e);
  output_partial = 0.0f;
  const int32_t n = history_length(rate);
  if (n != output_length) {
    if (n == 0) {
      // No minute of history fits: the stage would measure nothing.
      report_setup_failure("Sample rate too low for the 60-second BS.412 power history.");
      return;
    }
    std::fill(history_.get(), history_.get() + n, 0);
    output_length = n;
    output_position = 0;
    output_total = 0;
  }
  output_total += v - history_[output_position];
  history_[output_position] = v;
  output_position = output_position + 1 >= output_length ? 0 : output_position + 1;
}

}  // namespace kalvora
