// The decision after each measured R128 pass, at the gains that matter.

#include "frontend/r128_verdict.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kalvora {
namespace {

// Tables of hand-picked inputs drive both tests. The first fills an R128Evaluation from each row,
// passes it to decide_r128_next_pass and compares verdict, final flag and gain. The second builds
// R128Decision values by hand and compares what print_r128_decision writes to standard error, so
// the wording is checked apart from the decision logic.
struct VerdictCase {
  const char* name;
  float gain;
  float precision_db;
  bool after_first_pass;
  int engine_passes;
  // The product of the gains before this one: at 4.0 a further 1.9 makes 7.6 and stays under 8,
  // while 3.0 would make 12 and is cut.
  float total_gain;
  bool nothing_measurable;
  R128Verdict verdict;
  bool next_pass_final;
  // Equals `gain` unless a limit steps in: 8 / 4.0 turns 3.0 into 2.0, 8 / 8.0 turns 1.2 into 1.0,
  // and with nothing measurable 7.99 gives way to 1 / 0.794328, about 1.259.
  float final_gain;
};

TEST(R128Verdict, NextPassAtTheGainsThatMatter) {
  // Default options: precision 0.1 dB (window 1/1.01158 .. 1.01158), true
  // peak -1 dB (a first-pass reduction to 0.89125 or below goes to the final
  // scaling), stored 2 dB below the engine output (0.794328).
  const float margin = std::pow(10.0f, -2.0f / 20.0f);
  // Rows are filled by position, and gain and precision_db are both floats, so swapping them still
  // compiles.
  const VerdictCase cases[] = {
      {"inside the window", 1.005f, 0.1f, true, 1, 1.0f, false, R128Verdict::kTargetReached, true, 1.005f},
      {"0.89 after the first pass", 0.89f, 0.1f, true, 1, 1.0f, false, R128Verdict::kTooLoud, true, 0.89f},
      {"0.95 after the first pass", 0.95f, 0.1f, true, 1, 1.0f, false, R128Verdict::kTooLoud, false, 0.95f},
      {"0.95 after a later pass", 0.95f, 0.1f, false, 2, 1.3f, false, R128Verdict::kTooLoud, true, 0.95f},
      {"0.5 after a later pass", 0.5f, 0.1f, false, 9, 7.0f, false, R128Verdict::kTooLoud, true, 0.5f},
      {"too soft", 1.5f, 0.1f, true, 1, 1.0f, false, R128Verdict::kTooSoft, false, 1.5f},
      {"precision 0, gain exactly 1", 1.0f, 0.0f, true, 1, 1.0f, false, R128Verdict::kNone, false, 1.0f},
      {"precision 0, just above 1", 1.0001f, 0.0f, true, 1, 1.0f, false, R128Verdict::kTooSoft, false, 1.0001f},
      // Nothing above the absolute gate at unity: written as the engine gave
      // it, the stored true-peak margin taken out.
      {"nothing measurable", 7.99f, 0.1f, true, 1, 1.0f, true, R128Verdict::kTooSoft, true, 1.0f / margin},
      // All passes together raise by at most 8 (+18.1 dB).
      {"total gain bound", 3.0f, 0.1f, false, 2, 4.0f, false, R128Verdict::kTooSoft, true, 2.0f},
      {"total gain bound reached", 1.2f, 0.1f, false, 3, 8.0f, false, R128Verdict::kTooSoft, true, 1.0f},
      {"within the total gain bound", 1.9f, 0.1f, false, 2, 4.0f, false, R128Verdict::kTooSoft, false, 1.9f},
      {"pass limit", 1.2f, 0.1f, false, kMaxR128EnginePasses, 1.5f, false, R128Verdict::kTooSoft, true, 1.2f},
  };
  for (const VerdictCase& c : cases) {
    R128Evaluation evaluation;
    evaluation.gain = c.gain;
    // dB times 0.05 is dB / 20: 0.1 dB gives 10^0.005 = 1.01158, and 0 dB gives exactly 1, which
    // leaves the window no width.
    evaluation.precision_factor = std::pow(10.0f, c.precision_db * 0.05f);
    evaluation.true_peak_db = -1.0f;
    evaluation.true_peak_level = margin;
    evaluation.after_first_pass = c.after_first_pass;
    evaluation.engine_passes = c.engine_passes;
    evaluation.total_gain = c.total_gain;
    evaluation.nothing_measurable = c.nothing_measurable;
    const R128Decision decision = decide_r128_next_pass(evaluation);
    EXPECT_EQ(decision.verdict, c.verdict) << c.name;
    EXPECT_EQ(decision.next_pass_final, c.next_pass_final) << c.name;
    EXPECT_FLOAT_EQ(decision.final_gain, c.final_gain) << c.name;
  }
}

TEST(R128Verdict, LinesPrintedAlsoWhenQuiet) {
  struct Case {
    R128Decision decision;
    float gain;
    const char* text;
  };
  R128Decision reached;
  reached.verdict = R128Verdict::kTargetReached;
  R128Decision loud;
  loud.verdict = R128Verdict::kTooLoud;
  R128Decision soft_limited;
  soft_limited.verdict = R128Verdict::kTooSoft;
  // Only this case sets the flag, and only its expected text has the second line. That line shows
  // final_gain (200.0%), the first the gain passed in (300.0%).
  soft_limited.total_gain_limited = true;
  soft_limited.final_gain = 2.0f;
  const Case cases[] = {
      {reached, 1.0f, "R128 target level reached, writing output...\n\n"},
      {loud, 0.5f, "R128 output is too loud, needs to be reduced to 50.0%.\n\n"},
      {soft_limited, 3.0f,
       "R128 output is too soft, needs to be increased to 300.0%.\n\n"
       "R128: the level would rise by more than 18.1 dB in all, writing output with 200.0%.\n"},
  };
  for (const Case& c : cases) {
    // Capturing has to start before the call and ends when the text is fetched, so each case sees
    // its own output alone.
    testing::internal::CaptureStderr();
    print_r128_decision(c.decision, c.gain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
  }
}

}  // namespace
}  // namespace kalvora
