// Seven-band noise gate: band layout, recombination and gating.

#include "dsp/repair/noise_gate.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "platform/vector_width.h"
#include "gate_ceiling_settings.h"
#include "repair_rig.h"
#include "settings/band_level_settings.h"

namespace kalvora {
namespace {

using test::RepairRig;
using test::gate_ceiling_settings;

float gate_rms(const float* x, int32_t count) {
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(std::sqrt(sum / count));
}

std::vector<float> gate_noise(int64_t frames, float amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> out(2 * frames);
  for (float& x : out) x = dist(gen);
  return out;
}

// With the plain shape the settings layer would use for a plain split.
void plain_shapes(NoiseGateSettings& s) { s.stereo_boost_never_reduce = 0; }

TEST(NoiseGateBands, EdgesAt44100AndSize2048) {
  RepairRig rig(11, 512);
  NoiseGateSettings s;
  NoiseGate gate(rig.workspace, &s);
  gate.process(&rig.context, rig.planes.data(), 2, 1);
  // Crossovers 378.98 .. 19845 Hz at 2048 / 44100 bins per Hz.
  const int32_t edges[] = {0, 17, 28, 35, 57, 70, 115, 140, 230, 281, 460, 563, 921, 1025, 1025};
  for (int32_t b = 1; b <= 7; ++b) {
    const NoiseGate::BandLayout& l = gate.band_layout(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(l.a, b == 1 ? 0 : edges[2 * b - 3]);
    EXPECT_EQ(l.b, b == 1 ? 0 : edges[2 * b - 2]);
    EXPECT_EQ(l.c, edges[2 * b - 1]);
    EXPECT_EQ(l.d, edges[2 * b]);
  }
  EXPECT_EQ(gate.band_layout(2).rounded[0], 16);
  EXPECT_EQ(gate.band_layout(2).rounded[1], 32);
  EXPECT_EQ(gate.band_layout(7).rounded[3], 1032);
}

TEST(NoiseGateBands, PlainTablesSumToOneAndFollowBandFactors) {
  RepairRig rig(11, 512);
  NoiseGateSettings s;
  plain_shapes(s);
  NoiseGate gate(rig.workspace, &s);
  gate.process(&rig.context, rig.planes.data(), 2, 1);
  for (int32_t k = 0; k <= 1024; ++k) {
    float sum = 0.0f;
    for (int32_t b = 1; b <= 7; ++b) sum += gate.band_table(b)[k];
    ASSERT_NEAR(sum, 1.0f, 1e-5f) << k;
  }
  // A changed band factor rebuilds the tables before the next block.
  s.equalizer_enabled = 1;
  s.equalizer_position[4] = 0.5f;
  gate.process(&rig.context, rig.planes.data(), 2, 1);
  const NoiseGate::BandLayout& l = gate.band_layout(4);
  EXPECT_FLOAT_EQ(gate.band_table(4)[(l.b + l.c) / 2], 0.5f);
  EXPECT_FLOAT_EQ(gate.band_table(3)[(gate.band_layout(3).b + gate.band_layout(3).c) / 2], 1.0f);
}

TEST(NoiseGateBands, OrderChangeRelaysTheBands) {
  RepairRig small(10, 256);
  RepairRig large(11, 512);
  NoiseGateSettings s;
  NoiseGate gate(large.workspace, &s);
  gate.process(&small.context, small.planes.data(), 2, 1);
  EXPECT_EQ(gate.order(), 10);
  EXPECT_EQ(gate.band_layout(7).d, 513);
  gate.process(&large.context, large.planes.data(), 2, 1);
  EXPECT_EQ(gate.order(), 11);
  EXPECT_EQ(gate.band_layout(7).d, 1025);
}

TEST(NoiseGateBands, NoRateMeansNoBandCarriesSignal) {
  RepairRig rig(11, 512, 0.0f);
  NoiseGateSettings s;
  NoiseGate gate(rig.workspace, &s);
  const std::vector<float> input = gate_noise(4096, 5.0f, 3);
  rig.load(input, 0);
  const std::vector<float> before = rig.planes;
  gate.process(&rig.context, rig.planes.data(), 2, 1);
  EXPECT_EQ(rig.planes, before);
  EXPECT_EQ(gate.band_layout(3).d, 0);
}

struct TwinCase {
  const char* name;
  uint8_t ceiling;
  uint8_t smooth;
  uint8_t forced;
};

// The gated block and what was removed add back up to the input, on every
// recombination path.
TEST(NoiseGateOutput, TwinOutputsAddToTheInput) {
  const TwinCase cases[] = {
      {"time path", 0, 0, 0},
      {"ceiling, plain shapes", 1, 0, 0},
      {"smooth shapes", 1, 1, 0},
      {"forced spectral", 0, 0, 1},
  };
  std::vector<float> input = gate_noise(8192, 30.0f, 7);
  for (int64_t t = 0; t < 8192; ++t) {
    input[2 * t] += static_cast<float>(300.0 * std::sin(2 * std::numbers::pi * 1000.0 * t / 44100.0));
  }
  for (const TwinCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    RepairRig keep_rig(11, 512);
    RepairRig diff_rig(11, 512);
    NoiseGateSettings s;
    s.clipping_enabled = tc.ceiling;
    s.stereo_boost_never_reduce = tc.smooth;
    s.postprocessing_enabled = tc.forced;
    NoiseGate keep_gate(keep_rig.workspace, &s);
    NoiseGate diff_gate(diff_rig.workspace, &s);
    for (int32_t block = 0; block < 4; ++block) {
      keep_rig.load(input, block);
      diff_rig.load(input, block);
      const std::vector<float> original = keep_rig.planes;
      keep_gate.process(&keep_rig.context, keep_rig.planes.data(), 2, 1);
      diff_gate.process(&diff_rig.context, diff_rig.planes.data(), 2, 0);
      for (int32_t c = 0; c < 2; ++c) {
        for (int32_t j = 0; j < 2048; ++j) {
          const int32_t i = c * kPlaneStride + j;
          ASSERT_NEAR(keep_rig.planes[i] + diff_rig.planes[i], original[i], 2e-3f) << c << " " << j;
        }
      }
    }
  }
}

// The removal gain settles where the detector meets the threshold, near
// T / (|x| + T) with the default detector offset: a band far below its
// threshold T is removed but for about |x| / T of it, a band far above loses
// only about T.
TEST(NoiseGateOutput, RemovesQuietNoiseAndKeepsALoudTone) {
  const int64_t frames = 6 * 1536 + 2048;
  const float peak = 3.0f;
  const std::vector<float> noise = gate_noise(frames, peak, 11);
  std::vector<float> tone(2 * frames);
  for (int64_t t = 0; t < frames; ++t) {
    tone[2 * t] = tone[2 * t + 1] =
        static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * 1000.0 * t / 44100.0));
  }

  RepairRig rig(11, 512);
  NoiseGateSettings s;
  NoiseGate quiet(rig.workspace, &s);
  NoiseGate loud(rig.workspace, &s);
  for (int32_t block = 0; block < 6; ++block) {
    rig.load(noise, block);
    quiet.process(&rig.context, rig.planes.data(), 2, 1);
  }
  // Middle of the last block, where the input window is 1.
  const float noise_rms = peak / std::sqrt(3.0f);
  EXPECT_LT(gate_rms(rig.planes.data() + 512, 1024), peak / s.maximum_volume[1] * noise_rms);

  for (int32_t block = 0; block < 6; ++block) {
    rig.load(tone, block);
    loud.process(&rig.context, rig.planes.data(), 2, 1);
  }
  const int64_t start = 5 * 1536 + 512;
  double dot = 0.0, norm = 0.0;
  for (int32_t j = 0; j < 1024; ++j) {
    dot += static_cast<double>(rig.planes[512 + j]) * tone[2 * (start + j)];
    norm += static_cast<double>(tone[2 * (start + j)]) * tone[2 * (start + j)];
  }
  EXPECT_GT(dot / norm, 0.99);
  EXPECT_LE(dot / norm, 1.0);
}

// Reductions above 1 would drive the removal gain below 0.
TEST(NoiseGateOutput, OversizedReductionKeepsGainsAndHistogramInRange) {
  RepairRig rig(11, 512);
  NoiseGateSettings s;
  for (float& r : s.decay_speed) r = 7.0f;
  s.decay_speed[2] = std::nanf("");
  NoiseGate gate(rig.workspace, &s);
  std::vector<float> input = gate_noise(8192, 20000.0f, 5);
  for (int32_t block = 0; block < 3; ++block) {
    rig.load(input, block);
    gate.process(&rig.context, rig.planes.data(), 2, 1);
  }
  EXPECT_EQ(gate.save_points(), 3u);
  for (int32_t b = 1; b <= 7; ++b) {
    for (int32_t c = 0; c < 2; ++c) {
      EXPECT_GE(gate.removal_gain(b, c), 0.0f);
      uint64_t total = 0;
      for (int32_t k = 0; k < NoiseGate::kHistogramBins; ++k) total += gate.histogram(b, c, k);
      EXPECT_EQ(total, 3u);
    }
  }
  for (int32_t i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(rig.planes[i]));
}

// Silence, 16-bit noise near full scale and a quiet stretch, with the ceiling
// clipping or not: the gate divides only where a band actually closes or
// clips, so it raises no invalid operation and no division by zero.
TEST(NoiseGateOutput, RaisesNoInvalidOperationOrDivisionByZero) {
  const TwinCase cases[] = {
      {"time path", 0, 0, 0},
      {"ceiling, plain shapes", 1, 0, 0},
      {"smooth shapes", 1, 1, 0},
  };
  std::vector<float> input = gate_noise(6 * 1536 + 2048, 32000.0f, 9);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = std::round(input[i]);
    if (i < 2 * 2048 || (i / 6000) % 3 == 2) input[i] = 0.0f;
  }
  for (const TwinCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    RepairRig rig(11, 512);
    NoiseGateSettings s = gate_ceiling_settings(tc.ceiling, tc.smooth, 2000.0f, 1.2f);
    s.postprocessing_enabled = tc.forced;
    s.above_top_limiter = 0.0f;  // silence then meets the detector at exactly 0
    NoiseGate gate(rig.workspace, &s);
    std::feclearexcept(FE_ALL_EXCEPT);
    int32_t limits = 0;
    for (int32_t block = 0; block < 6; ++block) {
      rig.load(input, block);
      gate.process(&rig.context, rig.planes.data(), 2, 1);
      for (int32_t b = 1; b < NoiseGate::kEntries; ++b) limits += gate.limit_count(b);
    }
    const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO);
    EXPECT_EQ(raised & FE_INVALID, 0);
    EXPECT_EQ(raised & FE_DIVBYZERO, 0);
    if (tc.ceiling) {
      EXPECT_GT(limits, 0) << "the ceiling clipped";
    }
  }
}

// The gate steps its band entries four or eight at a time by the vectors the
// processor runs; the output, gains and limit counts keep their bits at every
// width, with the ceiling clipping and without it.
TEST(NoiseGateOutput, SameBitsAtEveryVectorWidth) {
  const TwinCase cases[] = {
      {"time path", 0, 0, 0},
      {"ceiling, plain shapes", 1, 0, 0},
      {"smooth shapes", 1, 1, 0},
  };
  std::vector<float> input = gate_noise(6 * 1536 + 2048, 32000.0f, 13);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = std::round(input[i]);
    if ((i / 5000) % 3 == 1) input[i] *= 0.001f;
  }
  const int widths[2] = {128, 512};
  for (const TwinCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<float> outputs[2];
    std::vector<float> gains[2];
    int32_t limits[2] = {};
    for (int32_t w = 0; w < 2; ++w) {
      limit_vector_width(widths[w]);
      RepairRig rig(11, 512);
      NoiseGateSettings s = gate_ceiling_settings(tc.ceiling, tc.smooth, 2000.0f, 1.2f);
      NoiseGate gate(rig.workspace, &s);
      for (int32_t block = 0; block < 6; ++block) {
        rig.load(input, block);
        gate.process(&rig.context, rig.planes.data(), 2, 1);
        outputs[w].insert(outputs[w].end(), rig.planes.begin(), rig.planes.end());
        for (int32_t b = 1; b < NoiseGate::kEntries; ++b) {
          limits[w] += gate.limit_count(b);
          for (int32_t c = 0; c < 2; ++c) gains[w].push_back(gate.removal_gain(b, c));
        }
      }
    }
    limit_vector_width(512);
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_EQ(0, std::memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(gains[0].data(), gains[1].data(), gains[0].size() * sizeof(float)));
    EXPECT_EQ(limits[0], limits[1]);
    if (tc.ceiling) {
      EXPECT_GT(limits[0], 0) << "the ceiling clipped";
    }
  }
}

}  // namespace
}  // namespace kalvora
