#include "dsp/clipper/spectral_clip_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/common/windowed_frames.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "stage/window.h"
#include "support/vector_widths.h"

namespace kalvora {
namespace {

TEST(ChooseClipCounts, IterationsTwofoldStepsAndOverlaps) {
  struct Case {
    int strictness;
    bool shortcuts;
    int order;
    int iterations, twofold, overlap_256;
    bool strict;
  };
  const Case cases[] = {
      {-3, false, 12, 2, 1, 128, false}, {0, true, 12, 2, 1, 64, false},  {2, false, 11, 4, 3, 128, false},
      {3, true, 11, 5, 3, 32, false},    {5, true, 10, 7, 4, 64, false},  {6, false, 12, 8, 0, 128, true},
      {20, false, 9, 22, 0, 128, true},  {500, true, 9, 22, 0, 128, true},
  };
  for (const auto& c : cases) {
    const ClipPassCounts counts = choose_clip_counts(c.strictness, c.shortcuts, c.order);
    EXPECT_EQ(counts.iterations, c.iterations) << c.strictness;
    EXPECT_EQ(counts.iterations_2x, c.twofold) << c.strictness;
    EXPECT_EQ(counts.overlap_256, c.overlap_256) << c.strictness;
    EXPECT_EQ(counts.overlap_1024, 512);
    EXPECT_EQ(counts.strict, c.strict) << c.strictness;
  }
}

// A music-like block: a few partials and a slow envelope.
std::vector<float> music_block(int n) {
  std::vector<float> x(n + 2, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    x[i] = (6000.0f * std::sin(0.013f * t) + 3000.0f * std::sin(0.21f * t + 1.0f) + 800.0f * std::sin(1.9f * t)) *
           (0.6f + 0.4f * std::sin(0.002f * t));
  }
  return x;
}

class SpectralClipPassTest : public ::testing::Test {
 protected:
  ClipPassCounts prepare(int order, const std::vector<float>& input) {
    bool rebuilt = false;
    return pass->prepare(work.data(), input.data(), input.data(), settings, order, 44100.0f, nullptr, rebuilt,
                         nullptr);
  }
  std::unique_ptr<SpectralClipPass> pass = std::make_unique<SpectralClipPass>();
  std::vector<float> work = std::vector<float>(4098);
  ClipPassSettings settings;
};

TEST_F(SpectralClipPassTest, NothingAboveTheLimitsRebuildsTheBlockThroughAllFrameSteps) {
  const int n = 4096;  // order 12: whole block, 31 frames of 256 and 7 of 1024
  settings.medium_filtering_steps = 5;
  // The frame limits hold nothing at Nyquist; a block without highs keeps
  // that bin of its frames empty anyway.
  std::vector<float> input(n + 2, 0.0f);
  for (int i = 0; i < n; ++i) input[i] = 6000.0f * std::sin(0.013f * i) + 3000.0f * std::sin(0.21f * i + 1.0f);
  const ClipPassCounts counts = prepare(12, input);
  ClipStepRequest request;
  request.iterations = counts.iterations;
  request.frame_iterations = counts.iterations;
  const int current = pass->step(work.data(), request, counts, settings, nullptr);
  EXPECT_EQ(current, 0);  // two frame steps: back in buffer 0
  // The first and last frames have an unwindowed edge, so their Nyquist bin
  // is not empty and the frame limits remove it; in between the block comes back.
  for (int i = 1024; i < n - 1024; ++i) EXPECT_NEAR(pass->result(current)[i], input[i], 0.05f) << i;
}

TEST_F(SpectralClipPassTest, LimitFactorsOfTheIterations) {
  // Order 10 has no frame steps. The block is doubled after the set-up, so
  // every bin stands above its limit and ends at factor x the input.
  const int n = 1024;
  const auto input = music_block(n);
  settings.clip_dc = true;  // the DC bin is clipped like the others
  struct Case {
    bool trick;
    int strictness;
    int index;
    float factor;
  };
  const Case cases[] = {{false, 0, 0, 1.0f},  {true, 0, 0, 1.05f},   {true, 0, 1, 1.2f},
                        {true, 0, -1, 1.0f},  {false, 20, 20, 1.03f}, {false, 20, 14, 1.0f}};
  for (const auto& c : cases) {
    settings.cpu_load_trick = c.trick;
    settings.strictness = c.strictness;
    const ClipPassCounts counts = prepare(10, input);
    for (int i = 0; i < n; ++i) pass->result(0)[i] *= 2.0f;
    ClipStepRequest request;
    request.index = c.index;
    request.iterations = counts.iterations;
    request.frame_iterations = counts.iterations;
    const int current = pass->step(work.data(), request, counts, settings, nullptr);
    for (int i = 0; i < n; i += 3) {
      ASSERT_NEAR(pass->result(current)[i], c.factor * input[i], 0.02f + 1e-5f * std::fabs(input[i]))
          << c.trick << " " << c.index << " " << i;
    }
  }
}

TEST_F(SpectralClipPassTest, BandLevelsScaleTheLimitsOfEveryCurve) {
  const auto input = music_block(4096);
  settings.sloppy_level = 0.5f;
  const ClipPassCounts counts = prepare(12, input);
  std::vector<float> before(pass->limits().bin_limits(), pass->limits().bin_limits() + 4098);
  const float frame_before = pass->frame_limits_256()[2 * 60];
  pass->apply_band_levels(counts);
  for (int i = 0; i < 4098; ++i) EXPECT_FLOAT_EQ(pass->limits().bin_limits()[i], 0.5f * before[i]) << i;
  EXPECT_FLOAT_EQ(pass->frame_limits_256()[2 * 60], 0.5f * frame_before);
  // The 31st (last) 256-point frame is scaled too, at its store position.
  EXPECT_EQ(pass->band_levels().high, 0.5f);
}

// The frame steps clip each frame's bins inside the pass that splits and
// joins its spectrum; the result must have the bits of every frame clipped on
// its own between the whole in-place transforms, at every vector width, for
// both frame lengths, with ceilings of 0, infinite and NaN among the limits
// and silent stretches of +0 and -0 in the signal.
TEST_F(SpectralClipPassTest, FramePassGivesTheBitsOfEachFrameClippedBetweenTheWholeTransforms) {
  const int n = 4096;
  std::vector<float> input = music_block(n);
  std::fill(input.begin() + 300, input.begin() + 700, 0.0f);
  std::fill(input.begin() + 1500, input.begin() + 1800, -0.0f);
  prepare(12, input);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> limits(static_cast<size_t>(SpectralClipPass::kMaxFrames) * ClipLimits::kFrameStride);
  for (size_t i = 0; i < limits.size(); ++i) limits[i] = 50.0f + static_cast<float>((i * 7919u) % 4000u);
  for (size_t i = 0; i < limits.size(); i += 97) limits[i] = 0.0f;
  for (size_t i = 5; i < limits.size(); i += 131) limits[i] = inf;
  for (size_t i = 11; i < limits.size(); i += 173) limits[i] = nan;
  for (const int length : {256, 1024}) {
    const int order = length == 256 ? 8 : 10;
    const int overlap = length / 2;
    std::vector<float> window(length);
    for (int i = 0; i < length; ++i) window[i] = std::sin(3.14159265f * (static_cast<float>(i) + 0.5f) / length);
    for (const int width : test::vector_widths_run_here({512, 256, 128})) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", width " << width);
      limit_vector_width(width);
      std::vector<float> expected(n, 0.0f), frame(length + 2);
      BinMagnitudeClipper clipper;
      int index = 0;
      for (int p = 0; p <= n - length && index < SpectralClipPass::kMaxFrames; p += length - overlap, ++index) {
        copy_windowed(frame.data(), input.data() + p, length, overlap, p > 0, p < n - length, window.data());
        ASSERT_EQ(fft_forward_in_place(frame.data(), fft_spec(order), nullptr), kFftOk);
        clipper.clip(frame.data(), limits.data() + static_cast<size_t>(index) * ClipLimits::kFrameStride, nullptr,
                     nullptr, length, 1.3f, true, BinClipGeometry{});
        ASSERT_EQ(fft_inverse_in_place(frame.data(), fft_spec(order), nullptr), kFftOk);
        overlap_add_windowed(frame.data(), expected.data() + p, length, overlap, p > 0, p < n - length,
                             window.data());
      }
      std::vector<float> clipped(n, 0.0f);
      pass->frame_pass(work.data(), length, overlap, input.data(), clipped.data(), 1.3f, window.data(),
                       limits.data(), nullptr);
      EXPECT_EQ(std::memcmp(clipped.data(), expected.data(), sizeof(float) * n), 0);
    }
  }
  limit_vector_width(512);
}

// The block's own step clips its bins the same way when no bass curve asks
// for neighbours: its bits are those of the whole in-place transforms around
// the clipper's clip, at every width, with the DC bin kept and clipped.
TEST_F(SpectralClipPassTest, BlockStepGivesTheBitsOfTheClipBetweenTheWholeTransforms) {
  const int n = 4096;
  std::vector<float> input = music_block(n);
  for (float& v : input) v *= 4.0f;
  std::fill(input.begin() + 900, input.begin() + 1300, -0.0f);
  prepare(12, input);
  // Ceilings of 0 and infinite among the block's own.
  float* limits = pass->limits().bin_limits();
  for (int i = 0; i < n + 2; i += 61) limits[i] = 0.0f;
  for (int i = 7; i < n + 2; i += 89) limits[i] = std::numeric_limits<float>::infinity();
  const std::vector<float> block(pass->result(0), pass->result(0) + n + 2);
  for (const bool clip_dc : {false, true}) {
    for (const int width : test::vector_widths_run_here({512, 256, 128})) {
      SCOPED_TRACE(testing::Message() << "clip DC " << clip_dc << ", width " << width);
      limit_vector_width(width);
      settings.clip_dc = clip_dc;
      std::vector<float> expected = block;
      ASSERT_EQ(fft_forward_in_place(expected.data(), fft_spec(12), nullptr), kFftOk);
      BinMagnitudeClipper clipper;
      clipper.clip(expected.data(), limits, nullptr, pass->tone_flags(), n, 1.0f, !clip_dc, BinClipGeometry{});
      ASSERT_EQ(fft_inverse_in_place(expected.data(), fft_spec(12), nullptr), kFftOk);
      std::copy(block.begin(), block.end(), pass->result(0));
      ClipStepRequest request;
      request.iterations = 1;
      request.frame_iterations = 0;
      ASSERT_EQ(pass->step(work.data(), request, ClipPassCounts{}, settings, nullptr), 0);
      EXPECT_EQ(std::memcmp(pass->result(0), expected.data(), sizeof(float) * n), 0);
      EXPECT_NE(std::memcmp(pass->result(0), block.data(), sizeof(float) * n), 0) << "nothing was clipped";
    }
  }
  limit_vector_width(512);
}

// A steady offset in a block is the block's window times that offset. Where
// the window's spectrum stays under the bass (its second bin under 25 Hz:
// the 4096 block at 44.1 and 48 kHz) the whole-block step keeps it as the
// window carries it, so a block of nothing but an offset, every bin over its
// limit, comes back whole; where the window reaches into the bass (shorter
// blocks, higher rates) a block's mean is its bass, and the step is the
// plain bin clip with the DC bin kept.
TEST_F(SpectralClipPassTest, BlockStepKeepsTheWindowedDcOnlyWhereTheWindowStaysUnderTheBass) {
  const struct {
    float rate;
    int order;
    bool windowed_dc;
  } cases[] = {{44100.0f, 12, true},  {48000.0f, 12, true},  {32000.0f, 12, true},
               {44100.0f, 11, false}, {44100.0f, 10, false}, {96000.0f, 12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, order " << c.order);
    const int n = 1 << c.order;
    std::vector<float> window(n);
    make_window(window.data(), n, n / 2);
    for (float& v : window) v = 0.001f + 0.999f * v;
    std::vector<float> input(n + 2, 0.0f);
    for (int i = 0; i < n; ++i) input[i] = 2000.0f * window[i];
    settings.clip_dc = false;
    bool rebuilt = false;
    pass->prepare(work.data(), input.data(), input.data(), settings, c.order, c.rate, nullptr, rebuilt, nullptr,
                  window.data());
    // Twice the block its limits were measured on: every bin is over.
    std::vector<float> block(n + 2, 0.0f);
    for (int i = 0; i < n; ++i) block[i] = 2.0f * input[i];
    std::copy(block.begin(), block.end(), pass->result(0));
    ClipStepRequest request;
    request.iterations = 1;
    request.frame_iterations = 0;
    ASSERT_EQ(pass->step(work.data(), request, ClipPassCounts{}, settings, nullptr), 0);
    const float* out = pass->result(0);
    if (c.windowed_dc) {
      for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i], block[i], 0.5f) << i;
      continue;
    }
    std::vector<float> expected = block;
    ASSERT_EQ(fft_forward_in_place(expected.data(), fft_spec(c.order), nullptr), kFftOk);
    BinMagnitudeClipper clipper;
    clipper.clip(expected.data(), pass->limits().bin_limits(), nullptr, pass->tone_flags(), n, 1.0f, true,
                 BinClipGeometry{});
    ASSERT_EQ(fft_inverse_in_place(expected.data(), fft_spec(c.order), nullptr), kFftOk);
    float apart = 0.0f;
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(out[i], expected[i], 0.05f) << i;
      apart = std::max(apart, std::fabs(out[i] - block[i]));
    }
    EXPECT_GT(apart, 100.0f) << "the offset's neighbour bins were clipped";
  }
}

}  // namespace
}  // namespace kalvora
