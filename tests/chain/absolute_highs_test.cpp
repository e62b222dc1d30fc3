// The absolute-highs step's wiring around its filler and gate: what reaches
// the block and the incoming copy.

#include <gtest/gtest.h>

#include <vector>

#include "chain/processing_chain.h"
#include "support/chain_rig.h"

namespace kalvora {
namespace {

TEST(AbsoluteHighs, SwitchedOffOrUngatedStepLeavesTheBlockToTheFiller) {
  test::ChainRig rig(10, 3.0f);
  rig.chain->begin_block(rig.context.get(), 2);
  std::vector<float> copy(kMaxChannels * kPlaneStride, 5.0f);
  uint8_t order_flag = 0;
  rig.chain->filters.absolute_highs_on = 0;
  rig.chain->run_absolute_highs(rig.planes.data(), 2, 1, copy.data(), &order_flag, 100000.0f);
  EXPECT_EQ(order_flag, 0);  // nothing ran
  EXPECT_EQ(rig.planes, std::vector<float>(rig.planes.size(), 3.0f));

  rig.chain->filters.absolute_highs_on = 1;
  rig.settings->noise_gate_levels.highs_gate_threshold = 1.0f;  // exactly 1: no gate
  rig.chain->run_absolute_highs(rig.planes.data(), 2, 1, copy.data(), &order_flag, 100000.0f);
  // The filler adds nothing to this block, so the incoming copy gains nothing.
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(copy[i], 5.0f);
}

TEST(AbsoluteHighs, GatedDifferenceLeavesOnlyTheAddedHighs) {
  test::ChainRig rig(10, 3.0f);
  rig.chain->begin_block(rig.context.get(), 2);
  rig.chain->filters.absolute_highs_on = 1;
  rig.settings->noise_gate_levels.highs_gate_threshold = 2.0f;
  rig.settings->vuriviza_vuzer.difference = 1;
  uint8_t order_flag = 0;
  rig.chain->run_absolute_highs(rig.planes.data(), 2, 0, nullptr, &order_flag, 100000.0f);
  // Nothing was added, so the gated difference is silence.
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(rig.planes[c * kPlaneStride + i], 0.0f) << c << " " << i;
  // Without "Difference" the block comes back whole.
  rig.settings->vuriviza_vuzer.difference = 0;
  std::fill(rig.planes.begin(), rig.planes.end(), 3.0f);
  rig.chain->run_absolute_highs(rig.planes.data(), 2, 0, nullptr, &order_flag, 100000.0f);
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(rig.planes[c * kPlaneStride + i], 3.0f) << c << " " << i;
}

}  // namespace
}  // namespace kalvora
