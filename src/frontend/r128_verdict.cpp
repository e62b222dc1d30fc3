/*
 * Turns one loudness measurement into the choice between another engine pass and the final
 * scaling, and reports it on standard error. The measured gain is judged against the target first;
 * if that does not end the run, three fallbacks are tried in order, each forcing the final pass.
 */
#include "frontend/r128_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kalvora {

R128Decision decide_r128_next_pass(const R128Evaluation& evaluation) {
  R128Decision decision;
  const float g = evaluation.gain;
  decision.final_gain = g;
  // Both bounds are exclusive: with a factor of 1.06, gains between about 0.943 and 1.06 are on
  // target. A NaN gain fails this test and the two below, so the verdict stays kNone.
  if (1.0f / evaluation.precision_factor < g && g < evaluation.precision_factor) {
    decision.verdict = R128Verdict::kTargetReached;
    decision.next_pass_final = true;
  } else if (g < 1.0f) {
    decision.verdict = R128Verdict::kTooLoud;
    // After the first pass only a reduction beyond the true-peak margin is
    // left to the final scaling; after later passes any reduction is.
    const float margin = std::pow(10.0f, 0.05f * evaluation.true_peak_db);
    // At -1 dB the margin is about 0.891: after the first pass a gain of 0.8 goes to the final
    // scaling, while 0.95 asks for another engine pass.
    decision.next_pass_final = !evaluation.after_first_pass || margin >= g;
  } else if (g > 1.0f) {
    decision.verdict = R128Verdict::kTooSoft;
  }
  if (decision.next_pass_final) return decision;
  // Material without a block above the absolute gate has no loudness to bring
  // to the target (raising it would only raise noise): it is written as the
  // engine gave it.
  if (evaluation.nothing_measurable) {
    decision.next_pass_final = true;
    decision.nothing_measurable = true;
    decision.final_gain = 1.0f / evaluation.true_peak_level;
  } else if (decision.verdict == R128Verdict::kTooSoft && evaluation.total_gain * g > kMaxR128TotalGain) {
    decision.next_pass_final = true;
    decision.total_gain_limited = true;
    // With 5 accumulated and a gain of 2 the product 10 exceeds 8, so 8 / 5 = 1.6 is applied; the
    // floor of 1 keeps material already past the limit from being turned down.
    decision.final_gain = std::max(1.0f, kMaxR128TotalGain / evaluation.total_gain);
  } else if (evaluation.engine_passes >= kMaxR128EnginePasses) {
    decision.next_pass_final = true;
    decision.pass_limit_reached = true;
  }
  return decision;
}

void print_r128_decision(const R128Decision& decision, float gain) {
  std::fputs("R128 ", stderr);
  switch (decision.verdict) {
    case R128Verdict::kTargetReached:
      std::fputs("target level reached, writing output...\n\n", stderr);
      break;
    case R128Verdict::kTooLoud:
      std::fprintf(stderr, "output is too loud, needs to be reduced to %.1f%%.\n\n", static_cast<double>(gain * 100.0f));
      break;
    case R128Verdict::kTooSoft:
      std::fprintf(stderr, "output is too soft, needs to be increased to %.1f%%.\n\n",
                   static_cast<double>(gain * 100.0f));
      break;
    case R128Verdict::kNone:
      break;
  }
  // The decision sets at most one of these flags. Its final_gain can differ from the `gain`
  // printed with the verdict.
  if (decision.nothing_measurable) {
    std::fputs("R128: no measurable loudness (silent, or shorter than one 400 ms block), writing output unscaled.\n",
               stderr);
  } else if (decision.total_gain_limited) {
    std::fprintf(stderr, "R128: the level would rise by more than %.1f dB in all, writing output with %.1f%%.\n",
                 20.0 * std::log10(static_cast<double>(kMaxR128TotalGain)),
                 static_cast<double>(decision.final_gain * 100.0f));
  } else if (decision.pass_limit_reached) {
    std::fprintf(stderr, "R128: target not reached after %d passes, writing output with the last gain (%.1f%%).\n",
                 kMaxR128EnginePasses, static_cast<double>(decision.final_gain * 100.0f));
  }
}

}  // namespace kalvora
