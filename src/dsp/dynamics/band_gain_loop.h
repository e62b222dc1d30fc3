#pragma once
// Band processor B's per-channel gain loop: a second-order level follower
// (the detector level has a slope of its own, carried from sample to sample
// with separate decays for rising and falling) whose level is turned into a
// gain by a table lookup. Eight settings tests decide which terms of the
// per-sample step are present; they are evaluated once per call. Five of
// them (exponential release, the two speed limits, the feedback mode and the
// release gate) pick a loop specialised on their outcomes; the attack reset,
// the peak mode and the limit before compression are tested in the loop,
// where a test that never changes costs next to nothing.
//
// State is committed at the block's split index: the samples after it are
// computed ahead from the committed state and computed again, from that
// state, as the first samples of the next block.

#include <cstdint>

namespace kalvora {

// Entries of `gain_curve_table` and `level_shape_table`.
inline constexpr int kBandLoopTableSize = 258;
// Highest position either table is read at (entries j and j + 1 are read).
inline constexpr float kBandLoopTableTop = 256.0f;
// Longest gain array a channel has; a call's end never exceeds it.
inline constexpr int kBandLoopMaxSamples = 4608;

// One channel's loop state.
struct BandState {
  float band_level = 4096.0f;  // detector level, linear; never below the floor after a step
  float level_slope = 0.0f;    // per-sample change of the level
  // How hard the release speed limit has been cutting the slope, smoothed;
  // widens that limit.
  float aux_state_1 = 0.0f;
  // The same for the attack speed limit.
  float aux_state_2 = 0.0f;
  float band_gain = 1.0f;       // last gain taken from the curve
  float smoothed_input = 0.0f;  // one-pole smoothed detector input of the release gate
};

// The per-block coefficients the loop reads; computed by the block set-up
// (band_b_setup.h).
struct BandLoopCoefficients {
  float attack_temperature_effect = 0.0f;
  float release_temperature_effect = 0.0f;
  float attack_temperature_rise = 0.0f;
  float release_temperature_rise = 0.0f;
  float feedback = 0.0f;  // mix of gained input into the detector (mixed mode)
  float max_attack_step = 0.0f;
  float max_release_step = 0.0f;
  float attack_step = 0.0f;
  float release_step = 0.0f;
  float level_floor = 0.0f;
  float gate_smoothing = 0.0f;
  float gate_stop = 0.0f;
  float gate_scale = 0.0f;
  float attack_rate = 0.0f;
  float attack_rate_inverse = 0.0f;
  float attack_decay = 0.0f;  // carry factor of a rising slope
  float release_blend_offset = 0.0f;
  float release_blend_weight = 0.0f;
  float peak_mode_negative = 0.0f;  // 1 - 1/"Peak mode": cuts falling error and carry
  float peak_mode_rebound = 0.0f;   // 1 - "Peak mode": cuts a falling demand
  float curve_index_scale = 0.0f;   // 64 x threshold level
  float release_rate = 0.0f;
  float limit_level = 0.0f;
  float release_decay = 0.0f;  // carry factor of a falling slope; base of the shape table
};

// What the detector follows: the input before the band's gain, after it, or a
// blend of the two.
enum class BandLoopFeedback : uint8_t { kFeedForward = 0, kMixed = 1, kFeedback = 2 };

struct BandLoopSwitches {
  bool exponential_release = false;
  bool attack_speed_limit = false;
  bool release_speed_limit = false;
  BandLoopFeedback feedback_mode = BandLoopFeedback::kFeedForward;
  bool attack_reset = false;
  bool peak_mode = false;
  bool release_gate = false;
  bool limit_before_compress = false;

  // 0 .. kBandLoopVariants - 1, one per combination of outcomes.
  int variant() const;
  static BandLoopSwitches from_variant(int variant);
};

inline constexpr int kBandLoopVariants = 384;

// The settings the eight tests read, as stored.
struct BandLoopSwitchSettings {
  float exponential_release = 0.0f;  // "Exponential Release"
  float max_attack_speed = 50.0f;    // "Max Attack Speed", dB
  float max_release_speed = 50.0f;   // "Max Release Speed", dB
  float feedback = 0.0f;             // "Feedback"
  int32_t detection_type = 0;        // "Detection type"
  float peak_mode = 1.0f;            // "Peak mode"
  float release_gate_stop = 0.0f;    // "Release Gate Stop", linear
  float gate_level = 512.0f;         // "Gate level", linear
  bool limit_before_compress = true;
  float limit_level = 8192.0f;  // "Limit level", linear
};

// The thresholds are float constants compared with the stored values; a value
// that is not a number takes the outcome of an unordered comparison.
BandLoopSwitches evaluate_band_loop_switches(const BandLoopSwitchSettings& settings);

struct BandLoopTables {
  const float* gain_curve_table = nullptr;   // kBandLoopTableSize entries
  const float* level_shape_table = nullptr;  // kBandLoopTableSize entries
};

// One channel's two state copies and the gate value at the last commit.
struct BandLoopChannel {
  BandState checkpoint;  // committed at the split index; a block starts here
  BandState run_ahead;   // after the last processed sample
  float gate_at_split = 1.0f;
};

// One call over samples [start, end) of one channel.
struct BandLoopCall {
  const float* input_planes = nullptr;     // the channel's detector plane
  const float* release_weights = nullptr;  // the channel's weights; never null (unity when none)
  int start = 0;                           // 0 marks the first call of a block
  int end = 0;                             // at most kBandLoopMaxSamples
  float release_multiplier = 1.0f;         // holds for this call only
  float* raw_gains = nullptr;              // the channel's gain array, indexed like the input
};

// Runs the loop: loads the checkpoint (start 0, level raised to the floor) or
// the run-ahead copy, commits at `split_index` (at least 1) when a pass ends
// there, and stores the run-ahead copy at the end.
void compute_band_gains(const BandLoopCoefficients& coefficients, const BandLoopTables& tables,
                        const BandLoopSwitches& switches, int split_index, BandLoopChannel& channel,
                        const BandLoopCall& call);

// One channel of one band processor in a joint run.
struct BandLoopMember {
  const BandLoopCoefficients* coefficients = nullptr;
  BandLoopTables tables;
  BandLoopChannel* channel = nullptr;
  BandLoopCall call;
};

// compute_band_gains for every member, in the same bits as one call each.
// The members share the switches and split index; those with equal ranges
// are stepped together, up to four at a time (eight where AVX is there),
// since one chain alone leaves the processor waiting on each sample's result.
void compute_band_gains_together(const BandLoopMember* members, int count, const BandLoopSwitches& switches,
                                 int split_index);
// Tests: true holds the joint runs to four lanes where eight could run.
void use_baseline_band_loops(bool baseline);

// The commit point of a block: block length minus look-ahead, with the
// look-ahead clamped to the block and the result at least 1, so that a
// committed sample always exists.
int band_split_index(int block_length, int lookahead_length);

}  // namespace kalvora
