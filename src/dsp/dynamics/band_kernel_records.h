#pragma once
// Plain records of band processor A's per-channel gain kernel: what one block
// hands every channel (coefficients, geometry), what the channels share
// (gain-curve tables, static curve, histogram dither) and what each channel
// keeps from block to block (state, statistics, gain tracks).

#include <array>
#include <cstdint>
#include <optional>

namespace kalvora {

// The gain tracks and the fast-attack arrays hold one block.
inline constexpr int32_t kGainTrackLength = 4608;
inline constexpr int32_t kGainKernelChannels = 8;
// 64 head entries (ratios below 1) and 640 curve entries.
inline constexpr int32_t kGainCurveLength = 704;
inline constexpr int32_t kStaticCurveLength = 130;
inline constexpr int32_t kGainHistogramBins = 128;

// "Feedback" and "Gass mode" each select one of three classes by exact
// comparison with 0 and 1.
enum class FeedbackMode : uint8_t { off, on, partial };
enum class GassMode : uint8_t { off, on, partial };

// Release toward the smoothed peak's target: absent only at full continuous release.
constexpr bool has_release_branch(GassMode mode) { return mode != GassMode::on; }
// Unconditional drift toward unity gain: present whenever "Gass mode" is not 0.
constexpr bool has_continuous_release(GassMode mode) { return mode != GassMode::off; }

// The six switches that pick one of the 144 kernel members.
struct KernelFlags {
  FeedbackMode feedback_mode = FeedbackMode::off;
  GassMode gass_mode = GassMode::off;
  bool look_ahead = true;
  bool fast_attack = false;
  bool dynamic_release = false;
  bool limit_before_compress = false;

  // 0..143, the switches in the order above (feedback slowest).
  int32_t index() const;
  bool operator==(const KernelFlags&) const = default;
};

// The setting values the dispatcher and the kernel read from the band's two
// settings records (field names and initial values as in those records).
struct BandKernelSettings {
  // Compressor record.
  float density = 1.0f;
  float aggressiveness = 1.0f;
  float attack_time_factor = 1.0f;
  float release_time_factor = 1.0f;
  float drive = 1.0f;
  float output_level = 1.0f;
  float threshold = 8192.0f;
  float knee = 0.5f;
  float ratio = 1000.0f;
  float attack = 30.0f;   // ms
  float release = 75.0f;  // ms
  float feedback = 0.0f;
  float limit_level = 8192.0f;
  float gate_level = 512.0f;
  uint8_t limit_before_compress = 1;
  // Band record.
  float soft_release_start = 25.0f;  // ms
  float dynamic_release_speed = 1.0f;
  float dynamic_release_to_0db = 0.0f;
  uint8_t fast_attack_enabled = 0;
  float fast_attack_ratio = 2.0f;
  float fast_attack = 1.5f;  // ms
  float fast_release_speedup = 1.0f;
  float loud_burst_minimum_drop = 4.0f;
  float look_ahead_time = 0.0f;  // ms
  float attack_gamma = 1.0f;
  float release_gamma = 1.0f;
  float inertia = 0.0f;
  float limiter_attack_distortion = 0.03f;
  float limiter_maximum_release = 70.0f;  // ms
  float gass_mode = 0.0f;
  float attack_time_divisor = 1.0f;
  float hold_time_factor = 1.0f;
  uint8_t slope_mode = 1;
};

// Fields of band processor A that the block set-up refreshes and the
// coefficients depend on.
struct BandKernelObjectFields {
  float sample_rate = 44100.0f;
  float threshold_scale = 1.0f;
  float detection_scale = 1.0f;
  float level_correction = 1.0f;
};

// Block length and overlap, checked once: the tracks hold kGainTrackLength
// samples and the state is committed at block_length - overlap_length.
class BandKernelBlock {
 public:
  static std::optional<BandKernelBlock> make(int32_t block_length, int32_t overlap_length);
  int32_t block_length() const { return block_length_; }
  int32_t overlap_length() const { return overlap_length_; }
  int32_t split() const { return block_length_ - overlap_length_; }

 private:
  BandKernelBlock(int32_t block_length, int32_t overlap_length)
      : block_length_(block_length), overlap_length_(overlap_length) {}
  int32_t block_length_;
  int32_t overlap_length_;
};

// The kernel's arguments, in the members' argument order.
struct BandKernelArguments {
  float output_gain = 1.0f;
  float hold_step = 1.0f;
  float gate_scale = 1.0f;
  float knee_low = 1.0f;
  float knee_high = 1.0f;
  float threshold = 1.0f;
  float main_release_step = 0.0f;
  float fast_release_step = 0.0f;
  float main_attack_coeff = 1.0f;
  float fast_attack_coeff = 1.0f;
};

// Everything one block's kernel calls read besides the shared tables: the
// same for every channel, so it is derived once before the channels fan out.
struct BandKernelCoefficients {
  BandKernelArguments arguments;
  // Object values the dispatcher writes before the members run.
  float main_continuous_step = 0.0f;
  float fast_continuous_step = 0.0f;
  float limiter_release_factor = 1.0f;
  float dynamic_release_speed = 1.0f;
  float dynamic_release_floor = 0.0f;
  // Per-call values of the kernel.
  float feedback = 0.0f;
  float fast_attack_ratio = 2.0f;
  float loud_burst_minimum_drop = 4.0f;
  float inertia = 0.0f;
  float attack_gamma = 1.0f;
  float release_gamma = 1.0f;
  float envelope_release = 0.0f;  // 1 - k_env: the follower closes this share of its excess per sample
  float limit = 1.0f;             // "Limit level" / max(0.01, level_correction)
  int32_t look_ahead_samples = 0;
  bool look_ahead_requested = true;  // "Look-ahead time" > 0 or slope_mode, before the caller's gains_only
  bool slope_mode = true;
  KernelFlags flags;  // look_ahead as requested by the settings alone
  // Inputs of the static curve (built by the shared refresh).
  float static_knee_factor = 1.0f;
  float static_slope = 0.0f;
  float static_threshold = 1.0f;
  int32_t block_length = 0;
  int32_t overlap_length = 0;
};

// One of the four kernel-built curves with the two values it was built from.
struct GainCurveTable {
  std::array<float, kGainCurveLength> values{};
  float gamma_key = -1.0f;
  float coefficient_key = -1.0f;
};

// What all channels of one band processor share. Refreshed once per block
// before the channels run; the channel calls only read it.
struct BandKernelShared {
  GainCurveTable main_attack_table;
  GainCurveTable main_release_table;
  GainCurveTable fast_attack_table;
  GainCurveTable fast_release_table;
  // The static curve, then the knee curve: one array, so that vector lanes
  // pick either by their index alone.
  std::array<float, 2 * kStaticCurveLength> static_curves{};
  float* static_gain_table() { return static_curves.data(); }
  const float* static_gain_table() const { return static_curves.data(); }
  float* knee_gain_table() { return static_curves.data() + kStaticCurveLength; }
  const float* knee_gain_table() const { return static_curves.data() + kStaticCurveLength; }
  float cached_slope = -1.0f;
  float cached_knee_factor = -1.0f;
  float cached_threshold = -1.0f;
  // The histogram's own generator; never reseeded after construction.
  uint32_t histogram_seed = 0;
  // This block's 15-bit dither value of each channel.
  std::array<uint32_t, kGainKernelChannels> histogram_draw{};
};

// One channel's state carried from block to block, committed at the split.
struct GainKernelChannelState {
  float main_gain = 1.0f;
  float fast_gain = 1.0f;
  float fast_gain_prev = 1.0f;
  float main_hold = 1.0f;
  float fast_hold = 1.0f;
  float main_inertia = 0.0f;
  float fast_inertia = 0.0f;
  float fast_engage = 0.0f;
  float limiter_gain = 1.0f;
  // For the meters.
  float split_main_gain = 1.0f;
  float split_gain = 1.0f;
  float limiter_gain_min = 1.0f;
};

// Everything the kernel keeps for one channel.
struct GainKernelChannel {
  GainKernelChannelState state;
  std::array<uint64_t, kGainHistogramBins> gain_histogram{};
  uint64_t gain_histogram_total = 0;
  alignas(64) std::array<float, kGainTrackLength> engage_track;
  alignas(64) std::array<float, kGainTrackLength> gain_track;

  GainKernelChannel() { reset(); }
  // State and tracks to their start values; statistics cleared.
  void reset();
  void clear_statistics();
};

// The channel's planes of the block's three peak buffers and its band signal.
struct BandKernelPlanes {
  const float* raw_peak_per_sample = nullptr;
  float* smoothed_raw_peak_per_sample_limiter = nullptr;
  float* smooth_peak_per_sample = nullptr;
  float* audio = nullptr;
};

}  // namespace kalvora
