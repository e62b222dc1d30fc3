// Channel loops of the stage sequence.

#include "chain/channel_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kalvora {
namespace {

// Three loops share one flag: a loop that finds 0 climbs, one that finds 1 descends, and an odd
// count of loops leaves 1.
TEST(ChannelOrder, LoopsAlternateDirection) {
  uint8_t flag = 0;
  std::vector<int32_t> visits;
  for (int loop = 0; loop < 3; ++loop) for_each_channel(flag, 3, [&](int32_t c) { visits.push_back(c); });
  EXPECT_EQ(visits, (std::vector<int32_t>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace kalvora
