#include "dsp/clipper/channel_clip_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/vector_width.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

struct SampleCase {
  float in;
  float out;
};

TEST(ClipReflect, MirrorsOvershootsAtTheLimitDownToTheFloor) {
  // Level 100, floor 80, unit envelope.
  const SampleCase cases[] = {{110.0f, 90.0f}, {130.0f, 80.0f}, {-115.0f, -85.0f}, {50.0f, 50.0f},
                              {-100.0f, -100.0f}, {-200.0f, -80.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    float x[4] = {c.in, c.in, c.in, c.in};
    const float w[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    clip_reflect(x, w, 4, 1, 100.0f, 80.0f);
    EXPECT_FLOAT_EQ(x[0], c.out) << "input " << c.in;
  }
}

TEST(ClipEnvelope, AsymmetricFactorsAndHeldEnvelopeAtEveryRate) {
  for (int factor : {1, 2, 4}) {
    const int n = 8;
    std::vector<float> w(n);
    for (int i = 0; i < n; ++i) w[i] = 0.25f * static_cast<float>(i % 4 + 1);
    std::vector<float> x(n * factor);
    for (int j = 0; j < n * factor; ++j) x[j] = (j % 2 ? -1.0f : 1.0f) * 50000.0f;
    clip_envelope(x.data(), w.data(), n, factor, 32768.0f, ClipFactors{1.0f, 0.5f});
    for (int j = 0; j < n * factor; ++j) {
      const float v = w[j / factor];
      const float expected = j % 2 ? -16384.0f * v : 32768.0f * v;
      EXPECT_FLOAT_EQ(x[j], expected) << "factor " << factor << " sample " << j;
    }
  }
}

TEST(ClipEnvelope, CrossedLimitsLetTheLowerOneWin) {
  float x[4] = {10.0f, -10.0f, 0.0f, 5.0f};
  const float w[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // upper -100, lower +100
  clip_envelope(x, w, 4, 1, 100.0f, ClipFactors{});
  for (float v : x) EXPECT_FLOAT_EQ(v, 100.0f);
}

TEST(ClipWithMemory, FirstIterationRecordsResidueLaterOnesPushInside) {
  float x[4] = {130.0f, 50.0f, -130.0f, 100.0f};
  const float w[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float residue[4] = {};
  MemoryClip clip;
  clip.level = 100.0f;
  clip.floor = 100.0f;
  clip.force = true;
  clip.count = 1;
  clip_with_memory(x, w, 4, 1, BlockPart::whole, clip, ClipFactors{}, residue);
  EXPECT_FLOAT_EQ(x[0], 100.0f);
  EXPECT_FLOAT_EQ(residue[0], 30.0f);
  EXPECT_FLOAT_EQ(x[2], -100.0f);
  EXPECT_FLOAT_EQ(residue[1], 0.0f);

  // Second pass, the same overshoot again: d = 30, q = min(0.5, 30/31) = 0.5,
  // e = 30, so 130 -> 70 with residue 60.
  x[0] = 130.0f;
  x[2] = -130.0f;
  clip.count = 2;
  clip.progress = 0.0f;
  clip_with_memory(x, w, 4, 1, BlockPart::whole, clip, ClipFactors{}, residue);
  EXPECT_FLOAT_EQ(x[0], 70.0f);
  EXPECT_FLOAT_EQ(residue[0], 60.0f);
  EXPECT_FLOAT_EQ(x[2], -70.0f);
  EXPECT_FLOAT_EQ(x[1], 50.0f);
  EXPECT_FLOAT_EQ(x[3], 100.0f);  // exactly at the limit: unchanged
}

TEST(ClipWithMemory, CorrectionNeverCrossesZero) {
  // A large new overshoot against a small limit: e is clamped to |y|.
  float x[4] = {1000.0f, 0, 0, 0};
  const float w[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float residue[4] = {0.0f, 0, 0, 0};
  MemoryClip clip;
  clip.level = 10.0f;
  clip.force = true;
  clip.count = 3;
  clip.progress = 1.0f;  // c = 0.875
  clip_with_memory(x, w, 4, 1, BlockPart::whole, clip, ClipFactors{}, residue);
  EXPECT_FLOAT_EQ(x[0], 0.0f);
  EXPECT_FLOAT_EQ(residue[0], 1000.0f);
}

// A later pass over blocks long enough for many stretches, most of them
// inside the level: samples inside keep their value (a -0 comes out +0, as
// the push inside leaves it) and lose their stale residue; each overshoot,
// whether alone in a stretch or in the tail past the last full one, gets
// the push of the worked example above (130 -> 70, residue 60).
TEST(ClipWithMemory, LaterPassLeavesSamplesInsideAndPushesEachOvershoot) {
  for (const int factor : {1, 4}) {
    const int n = 203;  // leaves a tail past the last full stretch at both rates
    const int samples = factor * n;
    const std::vector<float> w(n, 1.0f);
    std::vector<float> x(samples), residue(samples, 5.0f);
    for (int j = 0; j < samples; ++j) x[j] = 90.0f * static_cast<float>((j * 37) % 19 - 9) / 9.0f;
    x[7] = -0.0f;
    const int over[] = {100, 101, samples / 2, samples - 3};
    for (const int j : over) {
      x[j] = j % 2 ? -130.0f : 130.0f;
      residue[j] = 29.0f;
    }
    const std::vector<float> before = x;
    MemoryClip clip;
    clip.level = 100.0f;
    clip.force = true;
    clip.count = 2;
    clip.progress = 0.0f;  // c = 0.5
    clip_with_memory(x.data(), w.data(), n, factor, BlockPart::whole, clip, ClipFactors{}, residue.data());
    for (int j = 0; j < samples; ++j) {
      const bool pushed = std::find(std::begin(over), std::end(over), j) != std::end(over);
      if (pushed) {
        EXPECT_FLOAT_EQ(x[j], before[j] > 0.0f ? 70.0f : -70.0f) << factor << " " << j;
        EXPECT_FLOAT_EQ(residue[j], 60.0f) << factor << " " << j;
      } else {
        EXPECT_EQ(x[j], before[j]) << factor << " " << j;
        EXPECT_EQ(residue[j], 0.0f) << factor << " " << j;
      }
    }
    EXPECT_FALSE(std::signbit(x[7])) << "factor " << factor;
  }
}

// The check that a stretch stays inside its limits and the step over a
// stretch that does not run eight or sixteen samples a vector where AVX or
// AVX-512 is there: with an envelope that changes every sample, asymmetric
// limits, stretches that are inside, that cross a limit by one sample or by
// a signed zero, stretches full of overshoots small and large (whose
// correction is held at zero), infinities, not-a-number samples and
// residues that differ from sample to sample, every width leaves the bits
// of the baseline build in the samples and the residue.
TEST(ClipWithMemory, EveryVectorWidthGivesTheBaselineBits) {
  for (const int factor : {1, 4}) {
    const int n = 1037;
    const int samples = factor * n;
    std::vector<float> w(n);
    for (int j = 0; j < n; ++j) w[j] = 0.5f + 0.5f * static_cast<float>((j * 13) % 29) / 29.0f;
    std::vector<float> input(samples);
    for (int j = 0; j < samples; ++j) input[j] = 60.0f * std::sin(0.05f * static_cast<float>(j));
    input[70] = 130.0f;            // one sample over in an early stretch
    input[300] = -0.0f;            // a signed zero alone
    input[samples / 2] = std::nanf("");
    input[samples - 5] = -140.0f;  // in the tail past the last full stretch
    for (int j = 640; j < 832; ++j) input[j] *= 1.0f + static_cast<float>(j % 11);  // three stretches of overshoots
    input[700] = INFINITY;
    input[701] = -INFINITY;
    input[702] = 1e-40f;
    input[703] = -0.0f;
    MemoryClip clip;
    clip.level = 100.0f;
    clip.force = true;
    clip.progress = 0.4f;
    struct Result {
      std::vector<float> x, residue;
    };
    auto run = [&](int width) {
      limit_vector_width(width);
      Result r{input, std::vector<float>(samples, 3.0f)};
      for (int j = 0; j < samples; j += 3) r.residue[j] = static_cast<float>(j % 50);
      clip_with_memory(r.x.data(), w.data(), n, factor, BlockPart::whole, clip, ClipFactors{1.2f, 0.8f},
                       r.residue.data());
      limit_vector_width(512);
      return r;
    };
    // The first counted pass (a hard clip recording the residue) and a later one.
    for (const int count : {1, 3}) {
      clip.count = count;
      const Result baseline = run(128);
      for (const int width : test::vector_widths_run_here({256, 512})) {
        const Result wide = run(width);
        EXPECT_EQ(std::memcmp(wide.x.data(), baseline.x.data(), sizeof(float) * samples), 0)
            << factor << " " << count << " " << width;
        EXPECT_EQ(std::memcmp(wide.residue.data(), baseline.residue.data(), sizeof(float) * samples), 0)
            << factor << " " << count << " " << width;
      }
    }
  }
}

// The clip of a raised phase reads the raised block and writes its own
// buffer: from a separate input it leaves the bits of the clip in place, in
// the samples and the residue, for the first counted pass, a later one, the
// reflecting fallback and the block sum, at every vector width.
TEST(ClipWithMemory, IntoAnotherBufferGivesTheBitsOfTheClipInPlace) {
  const int n = 1037;
  std::vector<float> w(n);
  for (int j = 0; j < n; ++j) w[j] = 0.5f + 0.5f * static_cast<float>((j * 13) % 29) / 29.0f;
  std::vector<float> input(n);
  for (int j = 0; j < n; ++j) input[j] = 60.0f * std::sin(0.05f * static_cast<float>(j));
  input[70] = 130.0f;
  input[300] = -0.0f;
  input[n / 2] = std::nanf("");
  input[n - 5] = -140.0f;
  struct MemoryCase {
    const char* name;
    int count;
    bool force;
    bool block_sum;
    ClipFactors factors;
  };
  const MemoryCase cases[] = {{"first", 1, true, false, {1.2f, 0.8f}},
                              {"later", 3, true, false, {1.2f, 0.8f}},
                              {"reflect", 2, false, false, {}},
                              {"block_sum", 2, false, true, {1.0f, 0.5f}}};
  for (const MemoryCase& c : cases) {
    MemoryClip clip;
    clip.level = 100.0f;
    clip.floor = 85.0f;
    clip.force = c.force;
    clip.count = c.count;
    clip.progress = 0.4f;
    clip.block_sum = c.block_sum;
    for (const int width : test::vector_widths_run_here({128, 256, 512})) {
      limit_vector_width(width);
      std::vector<float> in_place = input;
      std::vector<float> in_place_residue(n, 3.0f);
      clip_with_memory(in_place.data(), w.data(), n, 1, BlockPart::whole, clip, c.factors, in_place_residue.data());
      std::vector<float> out(n, -7.0f);
      std::vector<float> residue(n, 3.0f);
      const uint64_t touched =
          clip_with_memory_into(input.data(), out.data(), w.data(), n, clip, c.factors, residue.data());
      limit_vector_width(512);
      EXPECT_EQ(std::memcmp(out.data(), in_place.data(), sizeof(float) * n), 0) << c.name << " " << width;
      EXPECT_EQ(std::memcmp(residue.data(), in_place_residue.data(), sizeof(float) * n), 0) << c.name << " " << width;
      // Every changed sample lies in a stretch the mask names.
      for (int j = 0; j < n; ++j) {
        if (!(out[j] == input[j])) {
          EXPECT_NE(touched >> (j / kMemoryClipStretch) & 1, 0u) << c.name << " " << j;
        }
      }
      // The later pass leaves some stretches inside the limits and says so.
      if (c.count > 1 && c.force) {
        EXPECT_NE(touched, ~uint64_t{0}) << c.name << " " << width;
      }
    }
  }
}

TEST(ClipReflect, IntoAnotherBufferGivesTheBitsOfTheClipInPlace) {
  const int n = 97;
  std::vector<float> w(n), input(n);
  for (int j = 0; j < n; ++j) {
    w[j] = 0.25f + static_cast<float>(j % 7) / 7.0f;
    input[j] = 150.0f * std::sin(0.3f * static_cast<float>(j));
  }
  input[5] = std::nanf("");
  input[6] = -0.0f;
  std::vector<float> in_place = input;
  clip_reflect(in_place.data(), w.data(), n, 1, 100.0f, 80.0f);
  std::vector<float> out(n, -7.0f);
  reflect_to_envelope(input.data(), out.data(), w.data(), n, 100.0f, 80.0f);
  EXPECT_EQ(std::memcmp(out.data(), in_place.data(), sizeof(float) * n), 0);
}

// The block-rate hard clip and reflecting clip run whole stretches eight or
// sixteen samples a vector where AVX or AVX-512 is there: with an envelope
// that changes every sample, asymmetric limits, signed zeros, infinities,
// not-a-number samples and a tail past the last full stretch, every width
// leaves the baseline bits, in place and into another buffer, and names
// every stretch whose samples changed and no stretch it left alone.
TEST(EnvelopeClips, EveryVectorWidthGivesTheBaselineBitsAndNamesTheChangedStretches) {
  struct EnvelopeCase {
    const char* name;
    bool reflect;
    int n;
  };
  const EnvelopeCase cases[] = {{"clip", false, 1037}, {"reflect", true, 1037}, {"clip_short", false, 40},
                                {"reflect_short", true, 40}, {"clip_long", false, 4096}};
  for (const EnvelopeCase& c : cases) {
    const int n = c.n;
    std::vector<float> w(n);
    for (int j = 0; j < n; ++j) w[j] = 0.5f + 0.5f * static_cast<float>((j * 13) % 29) / 29.0f;
    std::vector<float> input(n);
    // Inside every limit but in stretches 2 and 3, which overshoot all along.
    for (int j = 0; j < n; ++j) input[j] = 15.0f * std::sin(0.05f * static_cast<float>(j));
    for (int j = 128; j < std::min(n, 256); ++j) input[j] *= 1.0f + static_cast<float>(j % 11);
    const auto set = [&](int j, float v) {
      if (j < n) input[j] = v;
    };
    set(3, -0.0f);
    set(21, 1e-40f);
    set(70, 130.0f);   // one sample over in the second stretch
    set(300, -0.0f);   // a signed zero alone in a stretch that stays inside
    set(n / 2, std::nanf(""));
    set(700, INFINITY);
    set(701, -INFINITY);
    set(n - 3, -140.0f);  // in the tail
    const auto run = [&](int width, bool in_place, uint64_t& touched) {
      limit_vector_width(width);
      std::vector<float> out = in_place ? input : std::vector<float>(n, -7.0f);
      const float* in = in_place ? out.data() : input.data();
      touched = c.reflect ? reflect_to_envelope(in, out.data(), w.data(), n, 40.0f, 32.0f)
                          : clip_to_envelope(in, out.data(), w.data(), n, 40.0f, ClipFactors{1.2f, 0.8f});
      limit_vector_width(512);
      return out;
    };
    uint64_t baseline_touched = 0;
    const std::vector<float> baseline = run(128, false, baseline_touched);
    for (const int width : test::vector_widths_run_here({128, 256, 512})) {
      for (const bool in_place : {false, true}) {
        uint64_t touched = 0;
        const std::vector<float> out = run(width, in_place, touched);
        EXPECT_EQ(std::memcmp(out.data(), baseline.data(), sizeof(float) * n), 0)
            << c.name << " " << width << " " << in_place;
        EXPECT_EQ(touched, baseline_touched) << c.name << " " << width << " " << in_place;
      }
    }
    uint64_t changed = 0;
    for (int j = 0; j < n; ++j) {
      if (std::memcmp(&baseline[j], &input[j], sizeof(float)) != 0) {
        changed |= j / kMemoryClipStretch < 64 ? uint64_t{1} << (j / kMemoryClipStretch) : ~uint64_t{0};
      }
    }
    EXPECT_EQ(baseline_touched, changed) << c.name;
    if (n > 2 * kMemoryClipStretch) {
      EXPECT_EQ(changed >> (300 / kMemoryClipStretch) & 1, 0u) << c.name;
    }
  }
}

TEST(ClipWithMemory, WithoutAsymmetryOrForceItReflectsTheWholeBlock) {
  const int n = 8;
  std::vector<float> w(n, 1.0f);
  std::vector<float> x(4 * n, 110.0f);
  std::vector<float> residue(4 * n, -1.0f);
  MemoryClip clip;
  clip.level = 100.0f;
  clip.floor = 80.0f;
  clip_with_memory(x.data(), w.data(), n, 4, BlockPart::second_half, clip, ClipFactors{}, residue.data());
  for (float v : x) EXPECT_FLOAT_EQ(v, 90.0f);
  for (float r : residue) EXPECT_FLOAT_EQ(r, -1.0f);
}

TEST(ClipWithMemory, FourTimesSecondHalfLeavesTheFirstHalfAlone) {
  const int n = 8;
  std::vector<float> w(n, 1.0f);
  std::vector<float> x(4 * n, 150.0f);
  std::vector<float> residue(4 * n, 0.0f);
  MemoryClip clip;
  clip.level = 100.0f;
  clip.strict = true;
  clip_with_memory(x.data(), w.data(), n, 4, BlockPart::second_half, clip, ClipFactors{}, residue.data());
  for (int j = 0; j < 2 * n; ++j) EXPECT_FLOAT_EQ(x[j], 150.0f) << j;
  for (int j = 2 * n; j < 4 * n; ++j) {
    EXPECT_FLOAT_EQ(x[j], 100.0f) << j;
    EXPECT_FLOAT_EQ(residue[j], 50.0f) << j;
  }
}

TEST(ClipWithMemory, BlockSumScalesAConstantBlockToTheLimit) {
  const int n = 16;
  std::vector<float> w(n, 1.0f);
  std::vector<float> x(n, 40000.0f);
  MemoryClip clip;
  clip.level = 32768.0f;
  clip.block_sum = true;
  clip_with_memory(x.data(), w.data(), n, 1, BlockPart::whole, clip, ClipFactors{}, nullptr);
  for (float v : x) EXPECT_FLOAT_EQ(v, 32768.0f);

  std::vector<float> y(n, -1000.0f);
  clip_block_sum(y.data(), w.data(), n, 100.0f, ClipFactors{1.0f, 0.5f});
  for (float v : y) EXPECT_FLOAT_EQ(v, -50.0f);

  std::vector<float> quiet(n, 10.0f);
  clip_block_sum(quiet.data(), w.data(), n, 100.0f, ClipFactors{});
  for (float v : quiet) EXPECT_EQ(v, 10.0f);
}

TEST(ClipToEnvelope, ClampsToTheEnvelopeBand) {
  const float in[8] = {200.0f, -200.0f, 50.0f, -50.0f, 200.0f, -200.0f, 7.0f, -7.0f};
  const float env[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f};
  float out[8];
  clip_to_envelope(in, out, env, 8, 100.0f, ClipFactors{1.0f, 0.5f});
  const float expected[8] = {100.0f, -50.0f, 50.0f, -50.0f, 0.0f, 0.0f, 7.0f, -7.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;

  float same[8];
  std::copy(in, in + 8, same);
  clip_to_envelope(same, same, env, 8, 0.0f, ClipFactors{});
  for (float v : same) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace kalvora

namespace kalvora {
namespace {

// Each segment's first 24 samples run eight a vector where AVX is there:
// with levels that change from segment to segment, an envelope that changes
// every sample and touches zero, signed zeros, infinities and not-a-number
// samples, every width leaves the baseline bits.
TEST(LimitToLevelTable, EveryVectorWidthGivesTheBaselineBits) {
  const int n = 1037;
  std::vector<float> w(n), levels(n / 25 + 1), input(n);
  for (int j = 0; j < n; ++j) {
    w[j] = 0.5f + 0.5f * static_cast<float>((j * 13) % 29) / 29.0f;
    input[j] = 150.0f * std::sin(0.07f * static_cast<float>(j));
  }
  for (size_t m = 0; m < levels.size(); ++m) levels[m] = 40.0f + static_cast<float>((m * 37) % 90);
  input[40] = -0.0f;
  // A zero envelope: which of the limits' zeros a signed zero takes.
  w[41] = 0.0f;
  input[41] = -0.0f;
  w[42] = 0.0f;
  input[77] = std::nanf("");
  input[300] = INFINITY;
  input[301] = -INFINITY;
  input[n - 20] = 1e-40f;
  const auto run = [&](int width) {
    limit_vector_width(width);
    std::vector<float> x = input;
    limit_to_level_table(x.data(), n, levels.data(), w.data());
    limit_vector_width(512);
    return x;
  };
  const std::vector<float> baseline = run(128);
  for (const int width : test::vector_widths_run_here({256, 512})) {
    EXPECT_EQ(std::memcmp(run(width).data(), baseline.data(), sizeof(float) * n), 0) << width;
  }
}

TEST(LimitToLevelTable, SegmentsInterpolateAndTheGapsStayAlone) {
  const int n = 4096;  // 163 levels; segments m = 1 .. 160 cover samples 37 .. 4036
  std::vector<float> levels(n / 25 + 1);
  for (size_t m = 0; m < levels.size(); ++m) levels[m] = 100.0f + 10.0f * static_cast<float>(m);
  std::vector<float> w(n, 1.0f);
  std::vector<float> x(n, 1e6f);
  limit_to_level_table(x.data(), n, levels.data(), w.data());
  for (int j = 0; j < 12; ++j) EXPECT_FLOAT_EQ(x[j], 100.0f) << j;
  for (int j = 12; j < 37; ++j) EXPECT_EQ(x[j], 1e6f) << j;
  EXPECT_FLOAT_EQ(x[37], 110.0f);                         // segment 1 starts at level 1
  EXPECT_FLOAT_EQ(x[37 + 10], 110.0f * 0.6f + 120.0f * 0.4f);
  EXPECT_FLOAT_EQ(x[4036], 1700.0f * 0.04f + 1710.0f * 0.96f);  // segment 160, j = 24
  for (int j = 4037; j < n; ++j) EXPECT_EQ(x[j], 1e6f) << j;
}

}  // namespace
}  // namespace kalvora
