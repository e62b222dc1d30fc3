#pragma once
// The decision after each measured R128 pass: is the stored result close
// enough to the target, or can the final scaling reduce it safely, or must the
// engine run again?

#include <cstdint>

namespace kalvora {

// Engine passes an R128 run makes at most before it writes the final output
// with the last measured gain.
inline constexpr int kMaxR128EnginePasses = 10;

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
  // The meter counted no block that any gain of the search could lift over
  // the absolute gate (silence, or shorter than one block).
  bool nothing_measurable = false;
};

R128Decision decide_r128_next_pass(const R128Evaluation& evaluation);

// Prints the verdict ("R128 " and its line, also when quiet) and, when the
// final pass was forced, the one line that says why.
void print_r128_decision(const R128Decision& decision, float gain);

}  // namespace kalvora
