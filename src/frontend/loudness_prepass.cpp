#include "frontend/loudness_prepass.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/event.h"
#include "platform/random.h"
#include "platform/threads.h"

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

// One sample through the K-weighting (the shelf then the high pass) for a
// channel (double) or both channels in vector lanes: the same operations on
// each. The older feedback term is taken first, so that a sample waits on
// one product and one subtraction after the previous one.
template <class T>
[[gnu::always_inline]] inline T k_weigh(T x, T& x1, T& x2, T& y1, T& y2, T& h1, T& h2, T& g1, T& g2) {
  const T shelved = (((kShelfB0 * x + kShelfB1 * x1) + kShelfB2 * x2) - kShelfA2 * y2) - kShelfA1 * y1;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = shelved;
  const T weighted = (((shelved - 2.0 * h1) + h2) - kHighPassA2 * g2) - kHighPassA1 * g1;
  h2 = h1;
  h1 = shelved;
  g2 = g1;
  g1 = weighted;
  return weighted;
}

// The high-pass stage keeps one state per channel for the whole program run,
// across meters and resets: its transient carries from one pass into the next.
LoudnessPrepass::FilterState g_high_pass[LoudnessPrepass::kMaxChannels];

}  // namespace

double level_to_amplitude(double level) { return std::pow(10.0, (level + kLevelOffset) * 0.05); }

double amplitude_to_level(double amplitude) {
  return 20.0 * std::log10(std::max(amplitude, 0.000001)) - kLevelOffset;
}

// A thread that helps convert a range of a pair stretch's outputs. The range
// is cut into chunks that either thread claims: this thread takes what the
// helper has not, so a helper held up (a busy machine) costs at most the chunk
// it is working on, and any share gives the same bits.
class LoudnessPrepass::ConversionHelper {
 public:
  ConversionHelper() {
    const StopSignalsBlocked stop_signals_stay_with_the_main_thread;
    thread_ = std::thread([this] { run(); });
  }
  ~ConversionHelper() {
    exiting_.store(true);
    start_.set();
    thread_.join();
  }
  ConversionHelper(const ConversionHelper&) = delete;
  ConversionHelper& operator=(const ConversionHelper&) = delete;

  // Offers outputs [first, last) to the helper in chunks of `chunk`.
  void offer(const RateConverter48k& left, const RateConverter48k& right, const RateConverter48k::PairStretch& stretch,
             int32_t first, int32_t last, int32_t chunk, float* left_out, float* right_out) {
    // As many chunks as `chunk` asks (at most kMaxChunks), of equal length.
    const int32_t chunks = std::min((last - first + chunk - 1) / chunk, kMaxChunks);
    job_ = Job{&left, &right, stretch, first, last, (last - first + chunks - 1) / chunks, left_out, right_out};
    completed_.store(0);
    ++generation_;
    // Published last: a claim of this generation sees the job above.
    claim_.store(static_cast<uint64_t>(generation_) << 32 | static_cast<uint64_t>(chunks) << 16);
    start_.set();
  }
  // Converts the chunks nobody has claimed yet, then waits for the helper's.
  void finish() {
    while (convert_chunk()) {
    }
    const auto chunks = static_cast<int32_t>((claim_.load() >> 16) & 0xFFFF);
    while (completed_.load() < chunks) std::this_thread::yield();
  }

 private:
  // Stretches follow each other within tens of microseconds while a file is
  // measured: watching that long costs less than a sleep and a wake-up.
  static constexpr uint32_t kSpinMicroseconds = 100;
  static constexpr int32_t kMaxChunks = 0xFFFF;
  struct Job {
    const RateConverter48k* left = nullptr;
    const RateConverter48k* right = nullptr;
    RateConverter48k::PairStretch stretch;
    int32_t first = 0, last = 0, chunk = 1;
    float* left_out = nullptr;
    float* right_out = nullptr;
  };

  // Claims the next chunk and converts it; false when none is left. The
  // offering thread waits for every claimed chunk before it offers again, so
  // the job stays as it was for the whole chunk.
  bool convert_chunk() {
    uint64_t seen = claim_.load();
    for (;;) {
      const uint64_t next = seen & 0xFFFF;
      if (next >= ((seen >> 16) & 0xFFFF)) return false;
      if (claim_.compare_exchange_weak(seen, seen + 1)) {
        const int32_t first = job_.first + static_cast<int32_t>(next) * job_.chunk;
        const int32_t last = std::min(first + job_.chunk, job_.last);
        RateConverter48k::pair_outputs(*job_.left, *job_.right, job_.stretch, first, last, job_.left_out,
                                       job_.right_out);
        completed_.fetch_add(1);
        return true;
      }
    }
  }

  void run() {
    for (;;) {
      start_.wait_spinning(kSpinMicroseconds);
      if (exiting_.load()) return;
      while (convert_chunk()) {
      }
    }
  }

  Job job_;  // written only while no chunk is claimed or being converted
  // Generation (high 32 bits), chunks (16 bits) and the next unclaimed chunk
  // (low 16 bits) of the current offer.
  std::atomic<uint64_t> claim_{0};
  std::atomic<int32_t> completed_{0};
  uint32_t generation_ = 0;
  AutoResetEvent start_;
  std::atomic<bool> exiting_{false};
  std::thread thread_;
};

LoudnessPrepass::LoudnessPrepass(bool conversion_helper)
    : blocks_(static_cast<size_t>(kMaxChannels) * kBlockLength, 0.0f), histogram_(kHistogramBins, 0) {
  update_channel_gains();
  reset();
  if (conversion_helper && processor_count() > 1) {
    try {
      helper_ = std::make_unique<ConversionHelper>();
    } catch (const std::system_error&) {
      // No second thread: this one converts everything, to the same bits.
    }
  }
}

LoudnessPrepass::~LoudnessPrepass() = default;

void LoudnessPrepass::update_channel_gains() {
  for (int c = 0; c < kMaxChannels; ++c) {
    gains_[c] = weights_db_[c] >= -90.0f ? std::pow(10.0f, weights_db_[c] * 0.05f) : 0.0f;
  }
}

void LoudnessPrepass::reset() {
  // Gathered samples still pass the filters, whose state outlives a reset.
  flush();
  stored_rate_ = -1;
  // Only the bins between the lowest and highest counted can be filled.
  if (lowest_bin_ <= highest_bin_) {
    std::fill(histogram_.begin() + static_cast<std::ptrdiff_t>(lowest_bin_),
              histogram_.begin() + static_cast<std::ptrdiff_t>(highest_bin_) + 1, 0);
  }
  lowest_bin_ = histogram_.size();
  highest_bin_ = 0;
  std::fill(blocks_.begin(), blocks_.end(), 0.0f);
  first_stage_.fill(FilterState{});
  positions_.fill(0);
  filled_ = false;
  hop_energy_.fill(0.0);
  measured_blocks_ = 0;
}

void LoudnessPrepass::feed_other(int32_t rate, float value, int32_t channel, int32_t) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const float weighted = value * gains_[static_cast<size_t>(channel)];
  if (rate != 48000 && rate != stored_rate_) {
    // What is gathered was fed at the old rate.
    flush();
    stored_rate_ = rate;
    for (RateConverter48k& converter : converters_) converter.set_rates(rate, 48000, 64);
  }
  if (channel < 2) {
    if (rate != gathered_rate_) {
      flush();
      gathered_rate_ = rate;
    }
    int32_t& count = gathered_count_[static_cast<size_t>(channel)];
    gathered_[static_cast<size_t>(channel)][static_cast<size_t>(count++)] = weighted;
    if ((channel == 1 && count >= kGatherStretch) || count == kGatherCapacity) flush();
    return;
  }
  // Channels past the pair are filtered but never measured.
  if (rate == 48000) {
    measure_one(weighted, channel, 2);
    return;
  }
  RateConverter48k& converter = converters_[static_cast<size_t>(channel)];
  converter.push(weighted);
  while (converter.has_output()) measure_one(converter.next_output(), channel, 2);
}

void LoudnessPrepass::feed_frames(int32_t rate, const float* interleaved, int64_t frames, int32_t channel_count) {
  int64_t frame = 0;
  // Sample by sample until the pair is in step at the rate already set;
  // the first sample fed there sets the rate.
  auto feed_frame_singly = [&]() {
    for (int32_t c = 0; c < channel_count; ++c) feed(rate, interleaved[frame * channel_count + c], c, channel_count);
    ++frame;
  };
  if (channel_count != 2) {
    while (frame < frames) feed_frame_singly();
    return;
  }
  const float left_gain = gains_[0];
  const float right_gain = gains_[1];
  while (frame < frames) {
    const int32_t count = gathered_count_[0];
    if (count != gathered_count_[1] || rate != gathered_rate_ || (rate != 48000 && rate != stored_rate_)) {
      feed_frame_singly();
      continue;
    }
    // Whole frames up to the stretch, where feeding singly would weigh them.
    const auto run = static_cast<int32_t>(std::min<int64_t>(frames - frame, kGatherStretch - count));
    const float* in = interleaved + frame * 2;
    float* left = gathered_[0].data() + count;
    float* right = gathered_[1].data() + count;
    for (int32_t k = 0; k < run; ++k) {
      left[k] = in[2 * k] * left_gain;
      right[k] = in[2 * k + 1] * right_gain;
    }
    gathered_count_[0] = gathered_count_[1] = count + run;
    frame += run;
    if (count + run >= kGatherStretch) flush();
  }
}

void LoudnessPrepass::flush() {
  const int32_t left = gathered_count_[0];
  const int32_t right = gathered_count_[1];
  if (left == 0 && right == 0) return;
  gathered_count_ = {0, 0};
  if (left != right || positions_[0] != positions_[1]) {
    measure_gathered_singly(left, right);
    return;
  }
  if (gathered_rate_ == 48000) {
    weigh_pair(gathered_[0].data(), gathered_[1].data(), left);
    return;
  }
  if (!converters_[0].in_step_with(converters_[1])) {
    measure_gathered_singly(left, right);
    return;
  }
  convert_and_weigh_pair(left);
}

void LoudnessPrepass::convert_and_weigh_pair(int32_t count) {
  RateConverter48k& a = converters_[0];
  RateConverter48k& b = converters_[1];
  float* left_out = converted_[0].data();
  float* right_out = converted_[1].data();
  int32_t done = 0;
  while (done < count) {
    const RateConverter48k::PairStretch stretch = RateConverter48k::begin_pair(
        a, b, gathered_[0].data() + done, gathered_[1].data() + done, count - done, kConvertedCapacity);
    if (stretch.inputs == 0) break;  // cannot happen while the room exceeds 1000 outputs
    // The helper converts the later outputs while this thread converts the
    // first ones and weighs them, then takes what the helper has not begun
    // and weighs the rest: the split balances the two when both run.
    const int32_t split =
        helper_ && stretch.outputs >= kHelperMinimumOutputs ? stretch.outputs * kOwnShare / 100 : stretch.outputs;
    if (split < stretch.outputs) {
      helper_->offer(a, b, stretch, split, stretch.outputs, kHelperChunkOutputs, left_out, right_out);
    }
    RateConverter48k::pair_outputs(a, b, stretch, 0, split, left_out, right_out);
    weigh_pair(left_out, right_out, split);
    if (split < stretch.outputs) {
      helper_->finish();
      weigh_pair(left_out + split, right_out + split, stretch.outputs - split);
    }
    RateConverter48k::end_pair(a, b, stretch);
    done += stretch.inputs;
  }
}

void LoudnessPrepass::measure_gathered_singly(int32_t left_count, int32_t right_count) {
  const bool converting = gathered_rate_ != 48000;
  for (int32_t i = 0; i < std::max(left_count, right_count); ++i) {
    for (int32_t c = 0; c < 2; ++c) {
      if (i >= (c == 0 ? left_count : right_count)) continue;
      const float value = gathered_[static_cast<size_t>(c)][static_cast<size_t>(i)];
      if (!converting) {
        measure_one(value, c, 2);
        continue;
      }
      RateConverter48k& converter = converters_[static_cast<size_t>(c)];
      converter.push(value);
      while (converter.has_output()) measure_one(converter.next_output(), c, 2);
    }
  }
}

void LoudnessPrepass::weigh_pair(const float* left, const float* right, int32_t count) {
  // The two channels run side by side in the lanes of one vector, each lane
  // doing the same operations in the same order as measure_one; the state
  // stays in registers for the whole stretch.
  typedef double Pair __attribute__((vector_size(16)));
  const auto pair = [](const FilterState* states, double FilterState::*field) {
    return Pair{states[0].*field, states[1].*field};
  };
  Pair x1 = pair(first_stage_.data(), &FilterState::x1), x2 = pair(first_stage_.data(), &FilterState::x2);
  Pair y1 = pair(first_stage_.data(), &FilterState::y1), y2 = pair(first_stage_.data(), &FilterState::y2);
  Pair h1 = pair(g_high_pass, &FilterState::x1), h2 = pair(g_high_pass, &FilterState::x2);
  Pair g1 = pair(g_high_pass, &FilterState::y1), g2 = pair(g_high_pass, &FilterState::y2);
  int32_t position = positions_[0];
  int32_t i = 0;
  while (i < count) {
    // Up to the next 100 ms boundary, where a block may be measured.
    const int32_t run = std::min(count - i, kBlockHop - position % kBlockHop);
    float* left_out = blocks_.data() + position;
    float* right_out = blocks_.data() + kBlockLength + position;
    for (int32_t k = 0; k < run; ++k) {
      const Pair w = k_weigh(Pair{left[i + k], right[i + k]}, x1, x2, y1, y2, h1, h2, g1, g2);
      left_out[k] = static_cast<float>(w[0]);
      right_out[k] = static_cast<float>(w[1]);
    }
    i += run;
    position += run;
    // The first 400 ms block counts as soon as the buffers are full.
    if (position == kBlockLength) filled_ = true;
    if (position % kBlockHop == 0) finish_hop(position);
    if (position == kBlockLength) position = 0;
  }
  for (size_t c = 0; c < 2; ++c) {
    first_stage_[c] = {x1[c], x2[c], y1[c], y2[c]};
    g_high_pass[c] = {h1[c], h2[c], g1[c], g2[c]};
  }
  positions_[0] = positions_[1] = position;
}

void LoudnessPrepass::measure_sample(float value, int32_t channel, int32_t channel_count) {
  flush();
  measure_one(value, channel, channel_count);
}

void LoudnessPrepass::measure_one(float value, int32_t channel, int32_t channel_count) {
  if (channel < 0 || channel >= kMaxChannels) return;
  const size_t c = static_cast<size_t>(channel);
  FilterState& shelf = first_stage_[c];
  FilterState& high_pass = g_high_pass[c];
  const double weighted = k_weigh<double>(value, shelf.x1, shelf.x2, shelf.y1, shelf.y2, high_pass.x1, high_pass.x2,
                                          high_pass.y1, high_pass.y2);

  int32_t& position = positions_[c];
  blocks_[c * kBlockLength + static_cast<size_t>(position)] = static_cast<float>(weighted);
  // Set as the last channel fills the buffers, so that the first 400 ms block
  // (ending at the 19,200th sample) is measured too: a loud start counts.
  if (channel == channel_count - 1 && position == kBlockLength - 1) filled_ = true;
  if (channel == channel_count - 1 && (position + 1) % kBlockHop == 0) finish_hop(position + 1);
  if (++position == kBlockLength) position = 0;
}

void LoudnessPrepass::finish_hop(int32_t end) {
  // Both channels of the stereo pair. Eight independent partial sums: one
  // running sum would wait on every add.
  constexpr size_t kLanes = 8;
  static_assert(kBlockHop % kLanes == 0);
  double lanes[kLanes] = {};
  const auto first = static_cast<size_t>(end - kBlockHop);
  for (size_t c = 0; c < 2; ++c) {
    const float* samples = blocks_.data() + c * kBlockLength + first;
    for (size_t i = 0; i < static_cast<size_t>(kBlockHop); i += kLanes) {
      for (size_t k = 0; k < kLanes; ++k) {
        const double sample = samples[i + k];
        lanes[k] += sample * sample;
      }
    }
  }
  hop_energy_[first / kBlockHop] =
      ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) + ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
  if (filled_) measure_block();
}

void LoudnessPrepass::measure_block() {
  // The block is its four hops, over a fixed divisor.
  const double energy = (hop_energy_[0] + hop_energy_[1]) + (hop_energy_[2] + hop_energy_[3]);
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
  lowest_bin_ = std::min(lowest_bin_, bin);
  highest_bin_ = std::max(highest_bin_, bin);
  ++measured_blocks_;
}

bool LoudnessPrepass::has_block_above_gate(float gain) {
  flush();
  const double absolute_gate = level_to_amplitude(kAbsoluteGate);
  const double bin_amplitude = gain / kBinsPerAmplitude;
  for (size_t b = highest_bin_ + 1; b-- > std::max<size_t>(lowest_bin_, 1);) {
    if (bin_amplitude * static_cast<double>(b) <= absolute_gate) break;
    if (histogram_[b] != 0) return true;
  }
  return false;
}

float LoudnessPrepass::integrated_gain(float target, float range, int32_t steps) {
  flush();
  // Only filled bins contribute; visiting them in ascending order gives the
  // same sums as a walk over the whole histogram.
  std::vector<uint32_t> filled_bins;
  filled_bins.reserve(std::min<uint64_t>(measured_blocks_, histogram_.size()));
  for (size_t b = lowest_bin_; b <= highest_bin_; ++b) {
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
