#pragma once
// Whole-file integrated loudness meter of the R128 passes: resampled to
// 48 kHz, K-weighted, 400 ms blocks every 100 ms, absolute gate -70, relative
// gate 10 below. Block amplitudes are counted in a fixed histogram, so memory
// does not grow with the file; the answer is the gain that brings the gated
// loudness to a target, found by bisection over the histogram.

#include <array>
#include <cstdint>
#include <memory>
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

  // With `conversion_helper` and more than one processor, a second thread
  // converts part of each stretch of the pair; the results are the same bits
  // either way.
  explicit LoudnessPrepass(bool conversion_helper = true);
  ~LoudnessPrepass();
  LoudnessPrepass(const LoudnessPrepass&) = delete;
  LoudnessPrepass& operator=(const LoudnessPrepass&) = delete;

  // Channel gains from the weights in dB (0 below -90 dB).
  void update_channel_gains();
  // Forgets everything measured; the converters and the shared second filter
  // stage keep their state.
  void reset();

  // One sample of channel `channel` at `rate` Hz. Channels 8 and above are
  // ignored; blocks always sum channels 0 and 1. The stereo pair's 48 kHz
  // samples are gathered and weighted a stretch at a time; the queries below
  // take in what is gathered first.
  void feed(int32_t rate, float value, int32_t channel, int32_t channel_count) {
    // The common case inline: a sample of the pair at the rate already set.
    if ((channel == 0 || channel == 1) && rate == gathered_rate_ && (rate == 48000 || rate == stored_rate_)) {
      const size_t c = static_cast<size_t>(channel);
      int32_t& count = gathered_count_[c];
      gathered_[c][static_cast<size_t>(count++)] = value * gains_[c];
      if ((channel == 1 && count >= kGatherStretch) || count == kGatherCapacity) flush();
      return;
    }
    feed_other(rate, value, channel, channel_count);
  }
  // `frames` whole frames of `channel_count` interleaved samples at `rate`
  // Hz: the same as feeding them one by one in order, with the pair's
  // samples gathered a stretch at a time.
  void feed_frames(int32_t rate, const float* interleaved, int64_t frames, int32_t channel_count);
  // One K-weighting and block step at 48 kHz.
  void measure_sample(float value, int32_t channel, int32_t channel_count);
  // Weighs and measures the gathered samples now.
  void flush();

  // The gain in (0, range) that brings the gated loudness to `target` LUFS,
  // bisected in `steps` steps. Without a measured block the gain climbs to
  // the top of the range.
  float integrated_gain(float target, float range, int32_t steps);

  // Blocks counted since the last reset.
  uint64_t measured_blocks() {
    flush();
    return measured_blocks_;
  }
  // Whether some block passes the absolute gate when the measured material
  // is multiplied by `gain`.
  bool has_block_above_gate(float gain);

  // Direct-form I history of one biquad.
  struct FilterState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };

 private:
  // Sums the energy of the hop of both block buffers that ends at `end`,
  // then measures the block when the buffers have been filled once.
  void finish_hop(int32_t end);
  void measure_block();
  void feed_other(int32_t rate, float value, int32_t channel, int32_t channel_count);
  void measure_one(float value, int32_t channel, int32_t channel_count);
  // Both channels' stretch of `count` 48 kHz samples through the K-weighting
  // into the block buffers, measuring at every block boundary.
  void weigh_pair(const float* left, const float* right, int32_t count);
  // The stereo pair's gathered input one sample at a time, in the order fed.
  void measure_gathered_singly(int32_t left_count, int32_t right_count);

  // The pair's gathered input through the converters and the K-weighting.
  void convert_and_weigh_pair(int32_t count);

  // The pair's input is gathered until this many samples of the right channel
  // are in; the room beyond takes a left channel fed ahead.
  static constexpr int32_t kGatherStretch = 8192;
  static constexpr int32_t kGatherCapacity = kGatherStretch + 64;
  // 48 kHz samples weighed at once.
  static constexpr int32_t kConvertedCapacity = 16384;
  // Stretches giving fewer outputs are converted on this thread alone; of
  // longer ones this thread converts this share (percent), the helper the
  // rest.
  static constexpr int32_t kHelperMinimumOutputs = 2048;
  static constexpr int32_t kOwnShare = 40;
  // Outputs of the helper's share claimed at a time.
  static constexpr int32_t kHelperChunkOutputs = 1280;

  std::array<float, kMaxChannels> weights_db_{0.0f, 0.0f, 0.0f, 1.5f, 1.5f, -99.0f, 0.0f, 0.0f};
  std::array<float, kMaxChannels> gains_{};
  std::array<RateConverter48k, kMaxChannels> converters_{};
  int32_t stored_rate_ = -1;
  std::array<FilterState, kMaxChannels> first_stage_{};
  std::vector<float> blocks_;  // kMaxChannels planes of kBlockLength
  std::array<int32_t, kMaxChannels> positions_{};
  bool filled_ = false;
  // Energy of each 100 ms hop of the block buffers, by its place in them.
  std::array<double, kBlockLength / kBlockHop> hop_energy_{};
  std::vector<uint64_t> histogram_;
  // The range of bins counted since the last reset (empty: lowest > highest).
  size_t lowest_bin_ = kHistogramBins;
  size_t highest_bin_ = 0;
  uint64_t measured_blocks_ = 0;
  std::array<std::array<float, kGatherCapacity>, 2> gathered_{};
  std::array<int32_t, 2> gathered_count_{};
  int32_t gathered_rate_ = 48000;
  std::array<std::array<float, kConvertedCapacity>, 2> converted_{};
  class ConversionHelper;
  std::unique_ptr<ConversionHelper> helper_;
};

}  // namespace kalvora
