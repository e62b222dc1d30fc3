#pragma once
// Whole-file integrated loudness meter of the R128 passes: resampled to
// 48 kHz, K-weighted, 400 ms blocks every 100 ms, absolute gate -70, relative
// gate 10 below. Block amplitudes are counted in a fixed histogram, so memory
// does not grow with the file; the answer is the gain that brings the gated
// loudness to a target, found by bisection over the histogram.

#include <array>
#include <cstdint>
#include <vector>

#include "frontend/rate_converter_48k.h"

namespace kalvora {

// The meter's level scale: block amplitude (16-bit units, both channels'
// mean square averaged) to level in LUFS and back.
double level_to_amplitude(double level);
double amplitude_to_level(double amplitude);

class LoudnessPrepass {
 public:
  static constexpr int kMaxChannels = 8;
  static constexpr int kBlockLength = 19200;   // 400 ms at 48 kHz
  static constexpr int kBlockHop = 4800;       // 100 ms
  static constexpr int kHistogramBins = 1 << 21;

  LoudnessPrepass();
  LoudnessPrepass(const LoudnessPrepass&) = delete;
  LoudnessPrepass& operator=(const LoudnessPrepass&) = delete;

  // Channel gains from the weights in dB (0 below -90 dB).
  void update_channel_gains();
  // Forgets everything measured; the converters and the shared second filter
  // stage keep their state.
  void reset();

  // One sample of channel `channel` at `rate` Hz. Channels 8 and above are
  // ignored; blocks always sum channels 0 and 1.
  void feed(int32_t rate, float value, int32_t channel, int32_t channel_count);
  // One K-weighting and block step at 48 kHz.
  void measure_sample(float value, int32_t channel, int32_t channel_count);

  // The gain in (0, range) that brings the gated loudness to `target` LUFS,
  // bisected in `steps` steps. Without a measured block the gain climbs to
  // the top of the range.
  float integrated_gain(float target, float range, int32_t steps) const;

  // Blocks counted since the last reset.
  uint64_t measured_blocks() const { return measured_blocks_; }
  // Whether some block passes the absolute gate when the measured material
  // is multiplied by `gain`.
  bool has_block_above_gate(float gain) const;

  // Direct-form I history of one biquad.
  struct FilterState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };

 private:
  void measure_block();

  std::array<float, kMaxChannels> weights_db_{0.0f, 0.0f, 0.0f, 1.5f, 1.5f, -99.0f, 0.0f, 0.0f};
  std::array<float, kMaxChannels> gains_{};
  std::array<RateConverter48k, kMaxChannels> converters_{};
  int32_t stored_rate_ = -1;
  std::array<FilterState, kMaxChannels> first_stage_{};
  std::vector<float> blocks_;  // kMaxChannels planes of kBlockLength
  std::array<int32_t, kMaxChannels> positions_{};
  bool filled_ = false;
  std::vector<uint64_t> histogram_;
  uint64_t measured_blocks_ = 0;
};

}  // namespace kalvora
