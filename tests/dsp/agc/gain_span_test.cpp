/*
 * Compares the width-limited gain loop with its plain counterpart and demands identical bits, both
 * in the output and in the gain state left behind. For each combination of case, form, link, fade
 * and span, the plain loop runs once as the reference, then the other loop repeats the work from
 * the same start state and output contents. The width limit is set outside the call, so each pass
 * raises it again afterwards.
 */
#include "dsp/agc/gain_span.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

// One starting point with a value per channel: env, d and ramp seed the GainTrack that a span
// advances, while share and step are passed alongside it.
struct SpanCase {
  float env[2], d[2], ramp[2];
  float share[2], step[2];
};

// Falling and rising envelopes, an envelope that crosses zero (the link's
// ratio turns negative and infinite), ramps on both sides of 1, and ramps
// that cross so that each channel's link bound takes over in turn.
constexpr SpanCase kCases[] = {
    {{0.9f, 0.95f}, {0.0f, 0.0f}, {1.0f, 0.3f}, {0.0f, 0.0f}, {-0.004f, 0.004f}},
    {{0.95f, 0.9f}, {-0.001f, 0.0f}, {0.3f, 1.0f}, {0.01f, 0.0f}, {0.004f, -0.004f}},
    {{0.9f, 0.7f}, {-0.01f, -0.002f}, {0.5f, 0.6f}, {0.013f, 0.021f}, {0.003f, 0.0017f}},
    {{0.2f, 0.004f}, {0.0f, -0.3f}, {1.3f, 0.2f}, {0.0f, 0.0061f}, {-0.002f, 0.009f}},
    {{1.0f, 1.0f}, {-0.5f, -0.5f}, {0.95f, 0.97f}, {0.009f, 0.009f}, {0.0f, 0.0f}},
};

// Compares bytes, so a NaN equals an identical NaN, which == would deny, and 0 differs from -0.
bool same_bits(const float* a, const float* b, size_t count) { return std::memcmp(a, b, sizeof(float) * count) == 0; }

TEST(GainSpan, EveryWidthGivesThePlainLoopsBits) {
  constexpr int32_t kFrames = 512;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> word(-32768.0f, 32767.0f);
  std::vector<float> input(2 * kFrames), crossfade(kFrames), previous(2 * kFrames);
  for (float& x : input) x = word(random);
  for (float& x : previous) x = word(random);
  for (int32_t i = 0; i < kFrames; ++i) crossfade[i] = static_cast<float>(i + 1) / (kFrames + 1);
  // Frame 100, second channel; only the span from 100 to 355 covers it, as its first frame.
  input[2 * 100 + 1] = std::numeric_limits<float>::quiet_NaN();

  // Spans of every leftover count after whole vectors, a full chunk, and
  // starts that are not a whole vector into the block.
  const int32_t spans[][2] = {{0, 1}, {3, 6}, {8, 15}, {16, 24}, {5, 68}, {100, 355}, {256, 512}, {40, 40}};
  for (const SpanCase& sc : kCases) {
    for (const GainForm form : {GainForm::kPlain, GainForm::kLinear, GainForm::kHarmonic}) {
      for (const bool linked : {false, true}) {
        for (const bool fade : {false, true}) {
          for (const auto& span : spans) {
            const SpanArgs base{1.0f, 0.99f, 0.3f, crossfade.data(), input.data(), nullptr};
            const GainTrack start{{sc.env[0], sc.env[1]}, {sc.d[0], sc.d[1]}, {sc.ramp[0], sc.ramp[1]}, {0.0f, 0.0f}};
            std::vector<float> plain = previous;
            SpanArgs args = base;
            args.output = plain.data();
            GainTrack plain_track = start;
            apply_gain_span_plain(form, linked, fade, plain_track, sc.share, sc.step, args, span[0], span[1]);
            // If the reference left the buffer as it was, the comparison below would pass even
            // with both loops idle; the 40 to 40 span is empty and has nothing to change.
            if (span[1] > span[0]) {
              ASSERT_FALSE(same_bits(plain.data(), previous.data(), plain.size())) << "no gain applied";
            }
            for (const int width : test::vector_widths_run_here({128, 256})) {
              limit_vector_width(width);
              std::vector<float> lanes = previous;
              args.output = lanes.data();
              GainTrack track = start;
              apply_gain_span(form, linked, fade, track, sc.share, sc.step, args, span[0], span[1]);
              limit_vector_width(512);
              const int f = static_cast<int>(form);
              EXPECT_TRUE(same_bits(lanes.data(), plain.data(), lanes.size()))
                  << f << linked << fade << " " << span[0] << "-" << span[1] << " at " << width;
              // The 8 floats starting at env take in the track's four pairs, so the carried state
              // must match too, not just the samples.
              EXPECT_TRUE(same_bits(&track.env[0], &plain_track.env[0], 8))
                  << f << linked << fade << " " << span[0] << "-" << span[1] << " at " << width;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvora
