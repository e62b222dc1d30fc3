#pragma once
// The decision after each measured R128 pass: is the stored result close
// enough to the target, or can the final scaling reduce it safely, or must the
// engine run again?

#include <cstdint>

namespace kalvora {

// Engine passes an R128 run makes at most before it writes the final output
// with the last measured gain.
inline constexpr int kMaxR128EnginePasses = 10;
// The most an R128 run raises the level in all its passes together: the
// meter's search range (+18.1 dB), so that soft material never climbs by
// compounding pass gains.
inline constexpr float kMaxR128TotalGain = 8.0f;

enum class R128Verdict {
  kTargetReached,
  kTooLoud,
  kTooSoft,
  // A gain of exactly 1 outside an empty precision window, or not a number.
  kNone,
};

struct R128Decision {
  R128Verdict verdict = R128Verdict::kNone;
  bool next_pass_final = false;
  // Why the final pass was forced, if it was.
  bool pass_limit_reached = false;
  bool nothing_measurable = false;
  bool total_gain_limited = false;
  // What the final pass multiplies the stored samples by.
  float final_gain = 1.0f;
};

struct R128Evaluation {
  // The meter's gain to the target.
  float gain = 1.0f;
  // 10^(precision / 20).
  float precision_factor = 1.0f;
  // The true-peak setting in dB (-1 by default).
  float true_peak_db = -1.0f;
  bool after_first_pass = true;
  // Engine passes made so far, this one included.
  int engine_passes = 1;
  // The linear factor the stored samples carry below the engine output (the
  // true-peak margin); the final pass divides it out to write unscaled.
  float true_peak_level = 1.0f;
  // The product of the gains handed to the engine passes so far.
  float total_gain = 1.0f;
  // The meter counted no block above the absolute gate at unity gain
  // (silence, material below -70 LUFS, or shorter than one block).
  bool nothing_measurable = false;
};

R128Decision decide_r128_next_pass(const R128Evaluation& evaluation);

// Prints the verdict ("R128 " and its line, also when quiet) and, when the
// final pass was forced, the one line that says why.
void print_r128_decision(const R128Decision& decision, float gain);

}  // namespace kalvora
