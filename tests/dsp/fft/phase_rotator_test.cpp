// Phase rotator: an all-pass whose phase follows the rotation formula.

#include "dsp/fft/phase_rotator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

std::complex<double> rotator_bin(const std::vector<float>& y, int32_t n, int32_t k) {
  std::complex<double> sum = 0.0;
  for (int32_t t = 0; t < n; ++t) sum += static_cast<double>(y[t]) * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
  return sum;
}

TEST(FftFilter, RotatorIsAnAllPassWithTheSettledPhase) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  PhaseRotatorSettings settings;
  settings.smoothness = 0.0f;  // C = max(a, f) exactly
  const int32_t order = 10, n = 1 << order;
  const float rate = 48000.0f;
  auto filter = std::make_unique<FftFilter>(workspace, &settings);
  filter->sample_rate = rate;
  filter->set_fft_order(order);
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  std::vector<float> planes(6144, 0.0f);
  planes[0] = 1.0f;
  uint8_t order_flag = 0;
  filter->apply(planes.data(), 1, &order_flag);
  for (int32_t k = 1; k < n / 2; k += 5) {
    const double f = k * rate / n;
    const double c = std::max(700.0, f);
    const double turns = 2.0 * 4.0 * (1.0 - 1400.0 / (1400.0 + c - 700.0));
    const std::complex<double> expected = std::polar(1.0, -std::numbers::pi * turns);
    const std::complex<double> h = rotator_bin(planes, n, k);
    ASSERT_NEAR(std::abs(h), 1.0, 1e-4) << k;
    ASSERT_NEAR(std::abs(h - expected), 0.0, 1e-3) << k;
  }

  // No rotations below order 11: transparent.
  settings.rotations = 0.0f;
  filter->new_data = 0;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  std::vector<float> block(6144, 0.0f);
  for (int32_t t = 0; t < n; ++t) block[t] = static_cast<float>(std::sin(0.3 * t) * 1000.0);
  const std::vector<float> before = block;
  filter->apply(block.data(), 1, &order_flag);
  for (int32_t t = 0; t < n; ++t) ASSERT_NEAR(block[t], before[t], 0.01) << t;
  // Unchanged inputs do not rebuild; values below 1 Hz count as 1 Hz.
  filter->new_data = 0;
  settings.start_frequency = 0.5f;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 1);
  filter->new_data = 0;
  settings.start_frequency = 0.25f;
  filter->build_response();
  EXPECT_EQ(filter->new_data, 0);
  filter.reset();
  free_stage_workspace(workspace);
}

// The chain's framing around the block form: blocks of N = 4096 samples
// stepping by 2048 under the input window, joined by the output's cross-fade.
struct ChainBlocks {
  static constexpr int32_t kN = 4096, kOverlap = 2048, kHop = kN - kOverlap;
  ChainBlocks() : masks(std::make_unique<WindowMasks>()), context(masks.get(), nullptr) {
    context.block_length = kN;
    context.overlap = context.second_overlap = kOverlap;
    context.fft_order = 12;
    context.sample_rate = 44100.0f;
    masks->update(context, 0);
  }
  // What the output makes of the signal with the rotator on each block. With
  // a `disagreement` d the blocks disagree near their ends as stages before
  // the rotator leave them, while the cross-fade still gives the signal: over
  // each overlap the earlier block carries the signal x (1 + d w') and the
  // later one x (1 - d w), w and w' being the earlier and the later block's
  // cross-fade weights.
  std::vector<double> run(FftFilter& filter, const std::vector<float>& signal, double disagreement = 0.0) {
    std::vector<double> out(signal.size(), 0.0);
    std::vector<float> plane(6144, 0.0f);
    uint8_t order_flag = 0;
    const auto weight = [&](int32_t i) { return static_cast<double>(masks->shape_ratio_a[i]) * masks->input_window[i]; };
    for (size_t start = 0; start + kN <= signal.size(); start += kHop) {
      for (int32_t i = 0; i < kN; ++i) {
        double gain = 1.0;
        if (i < kOverlap) gain -= disagreement * weight(i + kHop);
        if (i >= kHop) gain += disagreement * weight(i - kHop);
        plane[i] = static_cast<float>(signal[start + i] * gain) * masks->input_window[i];
      }
      filter.process(&context, plane.data(), 1, &order_flag);
      for (int32_t i = 0; i < kN; ++i) out[start + i] += static_cast<double>(plane[i]) * masks->shape_ratio_a[i];
    }
    return out;
  }
  std::unique_ptr<WindowMasks> masks;
  BlockContext context;
};

// Across the blocks the rotator is one all-pass: a steady tone on a bin of
// the block keeps its level everywhere and turns by pi x M_k, with M_k from
// the rotation formula and the wobble of order 11 and up.
TEST(FftFilter, BlockFormTurnsSteadyTonesWithoutChangingTheirLevel) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  {
    PhaseRotatorSettings settings;  // 700 Hz, 1400 Hz, 4 rotations, 0.98
    const int32_t n = ChainBlocks::kN;
    const double rate = 44100.0;
    auto filter = std::make_unique<FftFilter>(workspace, &settings);
    filter->sample_rate = static_cast<float>(rate);
    filter->set_fft_order(12);
    filter->build_response();
    ChainBlocks blocks;
    for (const int32_t k : {93, 186, 279}) {  // near 1, 2 and 3 kHz
      SCOPED_TRACE(k);
      // M_k as the rows ask for it.
      double c = 700.0, v = 0.0, m = 0.0;
      for (int32_t b = 0; b <= k; ++b) {
        const double f = b * rate / n;
        c = c * 0.98f + std::max(700.0, f) * (1.0 - 0.98f);
        const double l = std::max(f - 200.0, 0.0);
        v += 40.96 / (n * (0.0005 * l + 0.2));
        m = std::min(0.0000875 * l, 1.0) * std::sin(2.0 * std::numbers::pi * v) + 8.0 * (1.0 - 1400.0 / (1400.0 + c - 700.0));
      }
      const double omega = 2.0 * std::numbers::pi * k / n;
      std::vector<float> tone(20 * n);
      for (size_t t = 0; t < tone.size(); ++t) tone[t] = static_cast<float>(10000.0 * std::cos(omega * t));
      // Blocks that agree, and blocks whose ends disagree by up to 40 %:
      // the filtered disagreement must not reach the chain's output.
      for (const double disagreement : {0.0, 0.4}) {
        SCOPED_TRACE(disagreement);
        filter->restart_running_state();
        const std::vector<double> out = blocks.run(*filter, tone, disagreement);
        for (size_t t = 4 * n; t < tone.size() - 2 * n; ++t)
          ASSERT_NEAR(out[t], 10000.0 * std::cos(omega * t - std::numbers::pi * m), 2.0) << t;
      }
    }
  }
  free_stage_workspace(workspace);
}

// A value out of range in one block stays in that block's output: what the
// blocks carry forgets it.
TEST(FftFilter, BlockFormForgetsANonFiniteBlock) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  {
    PhaseRotatorSettings settings;
    auto filter = std::make_unique<FftFilter>(workspace, &settings);
    filter->sample_rate = 44100.0f;
    filter->set_fft_order(12);
    filter->build_response();
    ChainBlocks blocks;
    std::vector<float> plane(6144, 0.0f);
    uint8_t order_flag = 0;
    for (int block = 0; block < 4; ++block) {
      for (int32_t i = 0; i < ChainBlocks::kN; ++i)
        plane[i] = static_cast<float>(1000.0 * std::sin(0.1 * (block * ChainBlocks::kHop + i))) *
                   blocks.masks->input_window[i];
      if (block == 1) plane[3000] = std::numeric_limits<float>::quiet_NaN();
      filter->process(&blocks.context, plane.data(), 1, &order_flag);
      const bool finite = std::all_of(plane.begin(), plane.begin() + ChainBlocks::kN, [](float x) { return std::isfinite(x); });
      EXPECT_EQ(finite, block != 1) << block;
    }
  }
  free_stage_workspace(workspace);
}

}  // namespace
}  // namespace kalvora
