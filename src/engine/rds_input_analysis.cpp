/*
 * Recovers a 2375 Hz clock from the squared RDS band with a phase loop and demodulates the data
 * with it. Each sample passes the band filter, the squarer, the clock filter and two running sums,
 * whose ratio steers clock_phase. The data then goes to the encoder directly at equal rates, or
 * through a linear interpolator with its own phase. Filters, sums, phases and the interpolator's
 * position carry over between calls, so blocks must arrive in order and all three filters must
 * exist.
 */
#include "engine/rds_input_analysis.h"

#include <algorithm>
#include <cmath>

#include "fm/band_limit_filter.h"
#include "fm/rds_encoder.h"
#include "stage/math_constants.h"

namespace kalvora {

namespace {

constexpr float kLockedQuadrature = 25600.0f;
constexpr float kStrongQuadrature = 256000.0f;

}  // namespace

// The first sums start at 256 x 1024 = 262144 in phase and 0 in quadrature, so the loop stays
// still until real products have displaced enough of this fill.
RdsInputAnalysis::RdsInputAnalysis() { std::fill(std::begin(in_phase), std::end(in_phase), 1024.0f); }

void RdsInputAnalysis::analyse(const float* x, int32_t count, float rate, BandLimitFilter* const filters[3],
                               RdsEncoder& rds, bool hilbert, int32_t frame_length, int32_t input_block_length) {
  if (!(rate > 0.0f) || !std::isfinite(rate) || count < 0 || (count > 0 && !x)) return;
  count = std::min(count, kMaxBlock);
  for (int i = 0; i < 3; ++i) filters[i]->rate = rate;

  // The counter restarts at 1, not 0, so that the next call does not sum the rings again.
  if (sample_counter == 0 || static_cast<int64_t>(sample_counter) + count >= (1 << 24)) {
    // Plain sums again: the running ones drift.
    sample_counter = 1;
    sum_in_phase = 0.0f;
    sum_quadrature = 0.0f;
    for (int32_t i = 0; i < kRingLength; ++i) {
      sum_in_phase += in_phase[i];
      sum_quadrature += quadrature[i];
    }
  } else {
    sample_counter += count;
  }

  const float offset = rds.carrier_phase_offset();
  // The clock counts in cycles. Its 8th, 16th and 24th multiples are 19, 38 and 57 kHz, and being
  // whole multiples they do not jump when the phase wraps at 1.
  const float step = 2375.0f / rate;
  const bool same_rate = frame_length == input_block_length;
  const double output_ratio =
      same_rate || input_block_length <= 0 ? 1.0 : static_cast<double>(frame_length) / input_block_length;

  for (int32_t chunk_start = 0; chunk_start < count; chunk_start += kChunk) {
    const int32_t chunk = std::min(kChunk, count - chunk_start);
    float correction = 0.0f;
    // Rate-change path: the chunk's data after the last value of the previous chunk.
    if (!same_rate) resample_fill = std::min(resample_fill, 1);
    for (int32_t i = 0; i < chunk; ++i) {
      const float v = x[chunk_start + i];
      const float b = filters[0]->process_sample(v);
      const float t = filters[1]->process_sample(b * b);
      clock_phase += step;
      if (clock_phase >= 1.0f) clock_phase -= 1.0f;
      const float s = std::sin(kTwoPi * clock_phase);
      const float c = std::cos(kTwoPi * clock_phase);
      // The slot still holds the product from 256 samples ago, so it must be subtracted before it
      // is overwritten below.
      sum_in_phase += t * s - in_phase[ring_position];
      sum_quadrature += t * c - quadrature[ring_position];
      in_phase[ring_position] = t * s;
      quadrature[ring_position] = t * c;
      ring_position = (ring_position + 1) % kRingLength;

      const float q = std::fabs(sum_quadrature);
      // While the in-phase sum is at least as large, the error is within 45 degrees and the phase
      // is left alone.
      if (q > sum_in_phase && q > kLockedQuadrature) {
        // With sums of 200000 and 300000, g is 0.5 and u about 0.000025 cycles. The sign follows
        // the quadrature sum, and u never exceeds 1/8192 cycle.
        const float g = std::clamp(q / std::max(sum_in_phase, 1.0f) - 1.0f, 0.0f, 1.0f);
        const float u = g * g * std::min(1.0f, q / kStrongQuadrature) * sum_quadrature /
                        (8192.0f * std::sqrt(sum_in_phase * sum_in_phase + sum_quadrature * sum_quadrature));
        clock_phase += u;
        correction += u;
      }
      const float d = filters[2]->process_sample(b * std::sin(kTwoPi * 24.0f * clock_phase));
      // The level decays slowly but jumps to 0.4 of a peak at once, which keeps the normalised
      // data within about 1.77.
      level = std::max(0.9999f * level + 0.0001f * std::fabs(d), 0.4f * std::fabs(d));
      const float data = d / std::max(1.4142135f * level, 1.0f);
      if (same_rate) {
        rds.push_input_carriers(std::sin(kTwoPi * 8.0f * clock_phase), std::sin(kTwoPi * 16.0f * clock_phase),
                                std::sin(kTwoPi * 24.0f * clock_phase + offset), data,
                                hilbert ? std::cos(kTwoPi * 16.0f * clock_phase) : 0.0f);
      } else if (resample_fill < kResampleLength - 1) {
        resample[resample_fill++] = data;
      }
    }
    const float q = std::fabs(sum_quadrature);
    rds.set_input_lock_state(q > kLockedQuadrature, q > kStrongQuadrature,
                             chunk > 0 && std::fabs(correction / static_cast<float>(chunk)) > 0.00001f);
    if (same_rate) continue;

    // Outputs falling into this chunk, interpolated between neighbouring inputs.
    resample[resample_fill] = 0.0f;
    const double input_step = 1.0 / output_ratio;
    // For 4096 frames from 6144 the input step is 1.5; 257 stored values from position 0 give 171
    // outputs. The count serves only to spread the clock's correction over output_phase.
    const int32_t outputs = static_cast<int32_t>((static_cast<double>(resample_fill - 1) - output_position) / input_step) + 1;
    const float output_step = 2375.0f / (rate * static_cast<float>(output_ratio)) +
                              (outputs > 0 ? correction / static_cast<float>(outputs) : 0.0f);
    while (output_position < static_cast<double>(resample_fill - 1)) {
      const int32_t at = static_cast<int32_t>(output_position);
      const float fraction = static_cast<float>(output_position - at);
      const float data = resample[at] + fraction * (resample[at + 1] - resample[at]);
      output_phase += output_step;
      if (output_phase >= 1.0f) output_phase -= 1.0f;
      if (output_phase < 0.0f) output_phase += 1.0f;
      rds.push_input_carriers(std::sin(kTwoPi * 8.0f * output_phase), std::sin(kTwoPi * 16.0f * output_phase),
                              std::sin(kTwoPi * 24.0f * output_phase + offset), data,
                              hilbert ? std::cos(kTwoPi * 16.0f * output_phase) : 0.0f);
      output_position += input_step;
    }
    // Keep the chunk's last value as the first of the next.
    output_position -= static_cast<double>(resample_fill - 1);
    if (resample_fill > 0) resample[0] = resample[resample_fill - 1];
    resample_fill = resample_fill > 0 ? 1 : 0;
  }
}

}  // namespace kalvora
