#include "frontend/loudness_prepass.h"

#include <algorithm>
#include <cmath>

#include "platform/random.h"

namespace kalvora {

namespace {

// Offset of the level scale: 20 log10 of the block amplitude minus this is the
// level in LUFS (16-bit full scale, both channels' mean squares averaged).
constexpr double kLevelOffset = 87.99615;
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = 10.0;
// Bins hold twice the block amplitude.
constexpr double kBinsPerAmplitude = 2.0;

// K-weighting at 48 kHz: the high shelf and the high pass.
constexpr double kShelfB0 = 1.53512485958697;
constexpr double kShelfB1 = -2.69169618940638;
constexpr double kShelfB2 = 1.19839281085285;
constexpr double kShelfA1 = -1.69065929318241;
constexpr double kShelfA2 = 0.73248077421585;
constexpr double kHighPassA1 = -1.99004745483398;
constexpr double kHighPassA2 = 0.99007225036621;

// The high-pass stage keeps one state per channel for the whole program run,
// across meters and resets: its transient carries from one pass into the next.
LoudnessPrepass::FilterState g_high_pass[LoudnessPrepass::kMaxChannels];

}  // namespace

double level_to_amplitude(double level) { return std::pow(10.0, (level + kLevelOffset) * 0.05); }

double amplitude_to_level(double amplitude) {
  return 20.0 * std::log10(std::max(amplitude, 0.000001)) - kLevelOffset;
}

LoudnessPrepass::LoudnessPrepass()
    : blocks_(static_cast<size_t>(kMaxChannels) * kBlockLength, 0.0f), histogram_(kHistogramBins, 0) {
  update_channel_gains();
  reset();
}

void LoudnessPrepass::update_channel_gains() {
  for (int c = 0; c < kMaxChannels; ++c) {
    gains_[c] = weights_db_[c] >= -90.0f ? std::pow(10.0f, weights_db_[c] * 0.05f) : 0.0f;
  }
}

void LoudnessPrepass::reset() {
  stored_rate_ = -1;
  std::fill(histogram_.begin(), histogram_.end(), 0);
  std::fill(blocks_.begin(), blocks_.end(), 0.0f);
  first_stage_.fill(FilterState{});
  positions_.fill(0);
  filled_ = false;
  measured_blocks_ = 0;
}

void LoudnessPrepass::feed(int32_t rate, float value, int32_t channel, int32_t) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const float weighted = value * gains_[static_cast<size_t>(channel)];
  if (rate == 48000) {
    measure_sample(weighted, channel, 2);
    return;
  }
  if (rate != stored_rate_) {
    stored_rate_ = rate;
    for (RateConverter48k& converter : converters_) converter.set_rates(rate, 48000, 64);
  }
  RateConverter48k& converter = converters_[static_cast<size_t>(channel)];
  converter.push(weighted);
  while (converter.has_output()) measure_sample(converter.next_output(), channel, 2);
}

void LoudnessPrepass::measure_sample(float value, int32_t channel, int32_t channel_count) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const size_t c = static_cast<size_t>(channel);
  FilterState& shelf = first_stage_[c];
  const double x = value;
  const double shelved =
      kShelfB0 * x + kShelfB1 * shelf.x1 + kShelfB2 * shelf.x2 - kShelfA1 * shelf.y1 - kShelfA2 * shelf.y2;
  shelf.x2 = shelf.x1;
  shelf.x1 = x;
  shelf.y2 = shelf.y1;
  shelf.y1 = shelved;
  FilterState& high_pass = g_high_pass[c];
  const double weighted =
      shelved - 2.0 * high_pass.x1 + high_pass.x2 - kHighPassA1 * high_pass.y1 - kHighPassA2 * high_pass.y2;
  high_pass.x2 = high_pass.x1;
  high_pass.x1 = shelved;
  high_pass.y2 = high_pass.y1;
  high_pass.y1 = weighted;

  int32_t& position = positions_[c];
  blocks_[c * kBlockLength + static_cast<size_t>(position)] = static_cast<float>(weighted);
  // Set as the last channel fills the buffers, so that the first 400 ms block
  // (ending at the 19,200th sample) is measured too: a loud start counts.
  if (channel == channel_count - 1 && position == kBlockLength - 1) filled_ = true;
  if (channel == channel_count - 1 && filled_ && (position + 1) % kBlockHop == 0) measure_block();
  if (++position == kBlockLength) position = 0;
}

void LoudnessPrepass::measure_block() {
  // Always both channels of the stereo pair, over a fixed divisor.
  double energy = 0.0;
  for (size_t i = 0; i < 2 * static_cast<size_t>(kBlockLength); ++i) {
    const double sample = blocks_[i];
    energy += sample * sample;
  }
  const double amplitude = std::sqrt(energy / (2.0 * kBlockLength));
  // The truncation to a bin is dithered, so that bins stay unbiased.
  const double position = kBinsPerAmplitude * amplitude + (random_next() & 0x7FFF) / 32768.0;
  size_t bin = 0;
  if (position >= kHistogramBins - 1) {
    bin = kHistogramBins - 1;
  } else if (position > 0.0) {
    bin = static_cast<size_t>(position);
  }
  ++histogram_[bin];
  ++measured_blocks_;
}

bool LoudnessPrepass::has_block_above_gate(float gain) const {
  const double absolute_gate = level_to_amplitude(kAbsoluteGate);
  const double bin_amplitude = gain / kBinsPerAmplitude;
  for (size_t b = histogram_.size(); b-- > 1;) {
    if (bin_amplitude * static_cast<double>(b) <= absolute_gate) break;
    if (histogram_[b] != 0) return true;
  }
  return false;
}

float LoudnessPrepass::integrated_gain(float target, float range, int32_t steps) const {
  // Only filled bins contribute; visiting them in ascending order gives the
  // same sums as a walk over the whole histogram.
  std::vector<uint32_t> filled_bins;
  filled_bins.reserve(std::min<uint64_t>(measured_blocks_, histogram_.size()));
  for (size_t b = 0; b < histogram_.size(); ++b) {
    if (histogram_[b] != 0) filled_bins.push_back(static_cast<uint32_t>(b));
  }
  const double target_amplitude = level_to_amplitude(target);
  const double absolute_gate = level_to_amplitude(kAbsoluteGate);
  const auto gated_mean_square_root = [&](double bin_amplitude, double gate) {
    double sum = 0.0;
    double count = 0.0;
    for (uint32_t b : filled_bins) {
      const double amplitude = bin_amplitude * b;
      if (amplitude > gate) {
        sum += amplitude * amplitude * static_cast<double>(histogram_[b]);
        count += static_cast<double>(histogram_[b]);
      }
    }
    return std::sqrt(sum / (count == 0.0 ? 1.0 : count));
  };
  float gain = range / 2.0f;
  float step = range / 4.0f;
  for (int32_t i = 0; i < steps; ++i) {
    const double bin_amplitude = gain / kBinsPerAmplitude;
    const double ungated_level = amplitude_to_level(gated_mean_square_root(bin_amplitude, absolute_gate));
    const double relative_gate = level_to_amplitude(ungated_level - kRelativeGate);
    const double gated = gated_mean_square_root(bin_amplitude, relative_gate);
    if (gated > target_amplitude) gain -= step;
    if (gated < target_amplitude) gain += step;
    step /= 2.0f;
  }
  return gain;
}

}  // namespace kalvora
