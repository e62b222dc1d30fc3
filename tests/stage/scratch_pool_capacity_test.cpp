// The pool's fixed size: 32 slots handed out of 34 allocated, 98,944 floats
// each. Written as plain numbers so that a change of the constants shows.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "stage/scratch_pool.h"
#include "platform/last_error.h"
#include "support/chain_rig.h"

namespace kalvora {
namespace {

TEST(ScratchPoolCapacity, ThirtyTwoSlotsOfThirtyFourAreHandedOut) {
  char pattern[] = "/tmp/kalvora_capacity_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  {
    test::ScopedLogDirectory log_directory(dir);
    clear_last_error();
    ScratchPool pool;
    const float* previous = nullptr;
    for (int i = 0; i < 32; ++i) {
      const float* slot = claim_ss(&pool);
      ASSERT_NE(slot, nullptr) << i;
      if (previous) {
        EXPECT_EQ(slot - previous, 98944) << i;
      }
      previous = slot;
    }
    EXPECT_EQ(claim_ss(&pool), nullptr);
    EXPECT_EQ(error_count(), 1);
    // The two spare slots exist and carry the start-up fill; a sanitizer
    // build would flag a shorter allocation here.
    EXPECT_EQ(pool.ss[32 * 98944], -1.0f);
    EXPECT_EQ(pool.ss[34 * 98944 - 1], -1.0f);
    clear_last_error();
  }
  unlink((dir + "/log").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace kalvora
