// Declipper: pass count, the repair of clipped peaks, and what it leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/repair/declipper.h"
#include "platform/fft.h"
#include "platform/vector_width.h"
#include "repair_rig.h"
#include "settings/declipper_settings.h"

namespace kalvora {
namespace {

using test::RepairRig;

TEST(DeclipperIterations, FromQualityPrecisionAndDistortion) {
  // n = trunc(o / (-5.198264602161067 ln F) + 0.5), o the even part of the
  // quality moved by 2 per factor 0.68062496 the distortion lies from 0.1.
  struct IterationCase {
    float quality, precision, distortion;
    int32_t passes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const IterationCase cases[] = {
      {25.0f, 0.87f, 0.11f, 36},  // o = 26
      {25.0f, 0.87f, 0.1f, 33},   // o = 24, unchanged at exactly 0.1
      {25.0f, 0.87f, 0.0f, 17},   // treated as 0.01: six steps down, o = 12
      {3.0f, 0.87f, 0.11f, 8},    // below 8 becomes 8
      {-50.0f, 0.87f, 0.11f, 8},  // o <= 0 still runs 8
      {40.0f, 0.95f, 0.3f, 173},  // o = 46
      {25.0f, 1.5f, 0.11f, 498},  // precision held at 0.99
      {1e9f, 0.99f, 0.11f, Declipper::kMaxDeclipIterations},
      {nan, nan, nan, 8},
      {25.0f, 0.0f, inf, 8},
  };
  for (const IterationCase& c : cases) {
    EXPECT_EQ(Declipper::declipper_iterations(c.quality, c.precision, c.distortion), c.passes)
        << c.quality << " " << c.precision << " " << c.distortion;
  }
}

struct DeclipRig {
  explicit DeclipRig(DeclipperSettings* s, int32_t order = 11, int32_t overlap = 512) : rig(order, overlap) {
    for (StageWorkspace& w : threads) w = make_stage_workspace(false);
    core = std::make_unique<Declipper>(threads, s, nullptr, 10);
    wrapper = std::make_unique<DeclipperWrapper>(rig.workspace);
  }
  ~DeclipRig() {
    for (StageWorkspace& w : threads) free_stage_workspace(w);
  }
  void run() { wrapper->process(&rig.context, nullptr, rig.planes.data(), core.get(), 2); }
  RepairRig rig;
  StageWorkspace threads[kStageThreadBuffers];
  std::unique_ptr<Declipper> core;
  std::unique_ptr<DeclipperWrapper> wrapper;
};

// Several incommensurate partials: a sample distribution that thins out
// towards the peaks, as programme audio does.
std::vector<float> declip_partials(int64_t frames, double scale) {
  const double freqs[] = {110.0, 277.0, 523.0, 911.0, 1399.0};
  const double amps[] = {5000.0, 4000.0, 3000.0, 2000.0, 1200.0};
  std::vector<float> out(2 * frames);
  for (int64_t t = 0; t < frames; ++t) {
    const double s = t / 44100.0;
    double v = 0.0;
    for (int i = 0; i < 5; ++i) v += amps[i] * std::sin(2 * std::numbers::pi * freqs[i] * s + 0.7 * i);
    out[2 * t] = static_cast<float>(scale * v);
    out[2 * t + 1] = static_cast<float>(scale * v);
  }
  return out;
}

std::vector<float> declip_clipped(const std::vector<float>& x, float level) {
  std::vector<float> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = std::clamp(x[i], -level, level);
  return out;
}

constexpr int32_t kDeclipBlocks = 12;

// Squared error against the unclipped truth over the block's middle half,
// summed over the last blocks, before and after the declipper; with the
// rebuilt peaks free or held at least at the clipped level.
void expect_peaks_come_back(uint8_t held) {
  DeclipperSettings s;
  s.restored_not_below_clipped = held;
  DeclipRig d(&s);
  const std::vector<float> truth = declip_partials(kDeclipBlocks * 1536 + 2048, 1.0);
  const std::vector<float> damaged = declip_clipped(truth, 9000.0f);
  const float* a = d.rig.masks->input_window;
  double before = 0.0, after = 0.0;
  int32_t repaired_blocks = 0;
  for (int32_t b = 0; b < kDeclipBlocks; ++b) {
    d.rig.load(damaged, b);
    const std::vector<float> input = d.rig.planes;
    d.run();
    if (b < 4) continue;  // the long-term levels settle first
    repaired_blocks += d.core->sub_stages[0].repaired;
    for (int32_t j = 512; j < 1536; ++j) {
      const double want = truth[2 * (static_cast<int64_t>(b) * 1536 + j)] * a[j];
      before += (input[j] - want) * (input[j] - want);
      after += (d.rig.planes[j] - want) * (d.rig.planes[j] - want);
      ASSERT_TRUE(std::isfinite(d.rig.planes[j]));
    }
  }
  EXPECT_GT(repaired_blocks, 0);
  EXPECT_LT(after, 0.1 * before);
  // The display values: peak-held input and output peaks, output above input.
  EXPECT_EQ(d.wrapper->status_updated, 1);
  EXPECT_GT(d.wrapper->status[0], 8000.0f);
  EXPECT_GT(d.wrapper->status[2], d.wrapper->status[0]);
  EXPECT_EQ(d.wrapper->capture_length, 2048);
  EXPECT_EQ(d.wrapper->capture_offset, 2048 - 1216);
}

TEST(Declipper, ClippedPeaksComeBackTowardsTheOriginal) {
  for (const uint8_t held : {0, 1}) {
    SCOPED_TRACE(held);
    expect_peaks_come_back(held);
  }
}

// The marks show which samples the declipper rebuilt: in a clipped block
// every sample that sits at the clip level, in both channels alike, and next
// to nothing away from the clipped runs; in a clean block, whose repair the
// acceptance test turns down, none.
void expect_marks_at_the_clipped_samples(const std::vector<float>& truth, bool clipped) {
  constexpr float kLevel = 9000.0f;
  const std::vector<float> input = clipped ? declip_clipped(truth, kLevel) : truth;
  DeclipperSettings s;
  DeclipRig d(&s);
  for (int32_t b = 0; b < kDeclipBlocks; ++b) {
    d.rig.load(input, b);
    d.run();
    if (b < 4) continue;  // the long-term levels settle first
    auto sample = [&](int32_t j) { return input[2 * (static_cast<int64_t>(b) * 1536 + j)]; };
    const uint8_t* marks = d.core->clip_marks[0];
    int32_t at_level = 0, marked = 0, marked_apart = 0;
    for (int32_t j = 32; j < 2048 - 32; ++j) {
      ASSERT_EQ(marks[j], d.core->clip_marks[1][j]) << "block " << b << " sample " << j;
      marked += marks[j];
      if (clipped && std::fabs(sample(j)) >= kLevel) {
        ++at_level;
        EXPECT_EQ(marks[j], 1) << "block " << b << " sample " << j;
      }
      if (!marks[j]) continue;
      bool near = false;
      for (int32_t k = j - 16; k <= j + 16 && !near; ++k) near = std::fabs(sample(k)) >= kLevel;
      marked_apart += near ? 0 : 1;
    }
    if (!clipped) {
      EXPECT_EQ(marked, 0) << "block " << b;
      continue;
    }
    EXPECT_GT(at_level, 100) << "block " << b;
    EXPECT_LT(marked, 2 * at_level) << "block " << b;
    EXPECT_LT(marked_apart, marked / 20) << "block " << b;
  }
}

TEST(Declipper, MarksTheSamplesItRebuilt) {
  constexpr int64_t kFrames = kDeclipBlocks * 1536 + 2048;
  std::vector<float> sine(2 * kFrames);
  for (int64_t t = 0; t < kFrames; ++t) {
    sine[2 * t] = sine[2 * t + 1] = static_cast<float>(12000.0 * std::sin(2 * std::numbers::pi * 441.0 * t / 44100.0));
  }
  for (const bool clipped : {true, false}) {
    SCOPED_TRACE(clipped ? "clipped" : "clean");
    expect_marks_at_the_clipped_samples(sine, clipped);
    expect_marks_at_the_clipped_samples(declip_partials(kFrames, 1.0), clipped);
  }
}

// Without clipping nothing is marked beyond what the acceptance test throws
// out: the block passes unchanged.
TEST(Declipper, UnclippedSignalPassesUnchanged) {
  DeclipperSettings s;
  DeclipRig d(&s);
  const std::vector<float> truth = declip_partials(kDeclipBlocks * 1536 + 2048, 1.0);
  for (int32_t b = 0; b < kDeclipBlocks; ++b) {
    d.rig.load(truth, b);
    const std::vector<float> input = d.rig.planes;
    d.run();
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < 2048; ++j) {
        ASSERT_EQ(d.rig.planes[c * kPlaneStride + j], input[c * kPlaneStride + j]) << b << " " << c << " " << j;
      }
    }
  }
}

// A rejected repair hands the input back bit for bit and marks nothing as
// rebuilt, though the frame had samples to rebuild; with the acceptance test
// off every frame is taken, and trusted samples keep their values.
TEST(Declipper, AcceptanceThresholdDecidesWhetherTheRepairIsUsed) {
  const std::vector<float> truth = declip_partials(kDeclipBlocks * 1536 + 2048, 1.0);
  const std::vector<float> damaged = declip_clipped(truth, 9000.0f);
  DeclipperSettings never;
  never.resemblance_texture_threshold = 1e30f;  // nothing passes
  DeclipRig d(&never);
  int32_t turned_down = 0;
  for (int32_t b = 0; b < 6; ++b) {
    d.rig.load(damaged, b);
    const std::vector<float> input = d.rig.planes;
    d.run();
    ASSERT_EQ(0, std::memcmp(input.data(), d.rig.planes.data(), 2 * kPlaneStride * sizeof(float))) << b;
    for (int32_t c = 0; c < 2; ++c) {
      const DeclipperSubStage& sub = d.core->sub_stages[c];
      turned_down += std::count(sub.keep.begin() + 32, sub.keep.begin() + 2048 - 32, uint8_t{0}) > 0;
      for (int32_t j = 0; j < 2048; ++j) ASSERT_EQ(d.core->clip_marks[c][j], 0) << "block " << b << " channel " << c;
    }
  }
  EXPECT_GT(turned_down, 4);
  DeclipperSettings always;
  always.resemblance_threshold = 0.0f;
  DeclipRig e(&always);
  for (int32_t b = 0; b < 6; ++b) {
    e.rig.load(damaged, b);
    e.run();
    EXPECT_EQ(e.core->sub_stages[0].repaired, 1) << b;
  }
}

// The wider window set re-windows the block and back: a block the core
// leaves alone comes back equal up to rounding, with either window choice.
TEST(Declipper, WindowChoicesLeaveAnUntouchedBlockAlone) {
  const std::vector<float> truth = declip_partials(6 * 1536 + 2048, 1.0);
  for (const int32_t choice : {1, 2}) {
    SCOPED_TRACE(choice);
    DeclipperSettings s;
    DeclipRig d(&s);
    d.wrapper->option_byte_a = choice == 1;
    d.wrapper->option_byte_b = choice == 2;
    for (int32_t b = 0; b < 6; ++b) {
      d.rig.load(truth, b);
      const std::vector<float> input = d.rig.planes;
      d.run();
      ASSERT_EQ(d.core->sub_stages[0].repaired, 0);
      for (int32_t j = 0; j < 2048; ++j) ASSERT_NEAR(d.rig.planes[j], input[j], 1e-3f * (1.0f + std::fabs(input[j])));
    }
  }
}

// Clipping seen through a constant phase turn (a tilt) no longer looks flat;
// the tilt search finds the turn that flattens the peaks again. The partials
// are periodic over the long transform that turns them, so every block sees
// the same turn.
TEST(Declipper, FindsTheTiltThatFlattensTurnedClipping) {
  constexpr int32_t kOrder = 15;
  constexpr int32_t kLength = 1 << kOrder;
  const int32_t cycles[] = {82, 206, 389, 677, 1040};  // about 110 to 1400 Hz
  const double amps[] = {5000.0, 4000.0, 3000.0, 2000.0, 1200.0};
  std::vector<float> clipped(kLength + 2);
  for (int32_t t = 0; t < kLength; ++t) {
    double v = 0.0;
    for (int32_t i = 0; i < 5; ++i) v += amps[i] * std::sin(2 * std::numbers::pi * cycles[i] * t / kLength + 0.7 * i);
    clipped[t] = std::clamp(static_cast<float>(v), -9000.0f, 9000.0f);
  }
  init_fft_tables();
  std::vector<uint8_t> work(static_cast<size_t>(fft_largest_work_size()) + 64);
  fft_forward_in_place(clipped.data(), fft_spec(kOrder), work.data());
  for (const float tilt : {0.0f, 0.1f, -0.15f}) {
    SCOPED_TRACE(tilt);
    // Every bin but DC and Nyquist turned by +pi x tilt; the search turns
    // them back by the tilt it settles on.
    std::vector<float> turned = clipped;
    const double c = std::cos(std::numbers::pi * tilt);
    const double sn = std::sin(std::numbers::pi * tilt);
    for (int32_t k = 1; k < kLength / 2; ++k) {
      const double re = clipped[2 * k];
      const double im = clipped[2 * k + 1];
      turned[2 * k] = static_cast<float>(re * c - im * sn);
      turned[2 * k + 1] = static_cast<float>(re * sn + im * c);
    }
    fft_inverse_in_place(turned.data(), fft_spec(kOrder), work.data());
    std::vector<float> stereo(2 * static_cast<size_t>(kLength));
    for (int32_t t = 0; t < kLength; ++t) stereo[2 * t] = stereo[2 * t + 1] = turned[t];
    DeclipperSettings s;
    DeclipRig d(&s);
    for (int32_t b = 0; b < 16; ++b) {
      d.rig.load(stereo, b);
      d.run();
      if (b >= 6) {
        EXPECT_NEAR(d.core->sub_stages[0].smoothed_tilt(), tilt, 0.02f) << "block " << b;
      }
    }
  }
}

// The lane kernels give the bits of the baseline build at every vector
// width: rebuilt samples, marks and the status peaks alike, with the rebuilt
// peaks free or held at the clipped level. The hard clip leaves frames with
// dozens of gaps, short and long, so the gap kernels run full lanes and a
// remainder.
void expect_same_bits_at_every_width(float clip_level, uint8_t held) {
  const std::vector<float> damaged = declip_clipped(declip_partials(kDeclipBlocks * 1536 + 2048, 1.0), clip_level);
  std::vector<float> outputs[3];
  std::vector<uint8_t> marks[3];
  std::vector<float> veils[3];  // upper then lower, as the display shows them
  float status[3][4] = {};
  const int widths[3] = {128, 256, 512};
  for (int32_t w = 0; w < 3; ++w) {
    limit_vector_width(widths[w]);
    DeclipperSettings s;
    s.restored_not_below_clipped = held;
    DeclipRig d(&s);
    for (int32_t b = 0; b < kDeclipBlocks; ++b) {
      d.rig.load(damaged, b);
      d.run();
      outputs[w].insert(outputs[w].end(), d.rig.planes.begin(), d.rig.planes.end());
      for (int32_t c = 0; c < 2; ++c) marks[w].insert(marks[w].end(), d.core->clip_marks[c], d.core->clip_marks[c] + 2048);
      for (const DeclipperSubStage& sub : d.core->sub_stages) {
        veils[w].insert(veils[w].end(), sub.upper_veil.begin(), sub.upper_veil.begin() + 2048);
        veils[w].insert(veils[w].end(), sub.lower_veil.begin(), sub.lower_veil.begin() + 2048);
      }
    }
    std::copy_n(d.wrapper->status, 4, status[w]);
  }
  limit_vector_width(512);
  int32_t rebuilt = 0;
  for (const uint8_t m : marks[0]) rebuilt += m;
  EXPECT_GT(rebuilt, 0);
  for (int32_t w = 1; w < 3; ++w) {
    SCOPED_TRACE(widths[w]);
    EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[w].data(), outputs[0].size() * sizeof(float)));
    EXPECT_EQ(marks[0], marks[w]);
    ASSERT_EQ(veils[0].size(), veils[w].size());
    EXPECT_EQ(0, std::memcmp(veils[0].data(), veils[w].data(), veils[0].size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(status[0], status[w], sizeof status[0]));
  }
}

TEST(Declipper, SameBitsAtEveryVectorWidth) {
  for (const float level : {9000.0f, 4000.0f}) {
    for (const uint8_t held : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << "clip " << level << " held " << int{held});
      expect_same_bits_at_every_width(level, held);
    }
  }
}

// The shrink of the second limit grows with the most rebuilt samples in any
// 256 in a row: counted here window by window from the marks left in keep.
TEST(Declipper, WorstWindowCountsTheMostRebuiltSamplesInARow) {
  for (const float level : {9000.0f, 6000.0f, 3000.0f}) {
    for (const uint8_t analog : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << "clip " << level << " analog " << int{analog});
      DeclipperSettings s;
      s.analog_input = analog;
      DeclipRig d(&s);
      const std::vector<float> damaged = declip_clipped(declip_partials(8 * 1536 + 2048, 1.0), level);
      int32_t frames_with_gaps = 0;
      for (int32_t b = 0; b < 8; ++b) {
        d.rig.load(damaged, b);
        d.run();
        const DeclipperSubStage& sub = d.core->sub_stages[0];
        int32_t worst = 0;
        for (int32_t start = 0; start + 256 <= 2048; ++start) {
          int32_t rebuilt = 0;
          for (int32_t i = start; i < start + 256; ++i) rebuilt += sub.keep[i] == 0;
          worst = std::max(worst, rebuilt);
        }
        frames_with_gaps += worst > 0;
        ASSERT_EQ(sub.worst_repair_count, worst) << b;
      }
      EXPECT_GT(frames_with_gaps, 0);
    }
  }
}

TEST(Declipper, ExtremeInputAndSettingsStayFinite) {
  DeclipperSettings s;
  s.maximum_expected_distortion = 5.0f;  // shrink threshold above the largest bin
  s.reduction_precision = 3.0f;
  s.mp3_samples = -2000000000;
  s.peak_removal_long_term = std::numeric_limits<float>::quiet_NaN();
  s.peak_removal_short_term = 1e30f;
  s.resemblance_threshold = 0.0f;
  DeclipRig d(&s, 12, 1024);
  std::vector<float> square(2 * 8 * 4096);
  for (size_t i = 0; i < square.size(); ++i) square[i] = ((i / 2) / 37) % 2 ? 32767.0f : -32768.0f;
  for (int32_t b = 0; b < 4; ++b) {
    d.rig.load(square, b);
    d.run();
    for (int32_t c = 0; c < 2; ++c) {
      for (int32_t j = 0; j < 4096; ++j) ASSERT_TRUE(std::isfinite(d.rig.planes[c * kPlaneStride + j])) << j;
    }
  }
}

}  // namespace
}  // namespace kalvora
