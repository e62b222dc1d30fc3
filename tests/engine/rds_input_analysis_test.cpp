/*
 * Feeds sample blocks straight into the RDS input analysis, on the test's own thread, and reads
 * the results back from the encoder it writes to. Each test builds its own rig, so filter history,
 * lock state and pending carriers start fresh. The carriers queue in the encoder during the call
 * and are drained only afterwards.
 */
#include "engine/rds_input_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fm/band_limit_filter.h"
#include "fm/rds_encoder.h"

namespace kalvora {
namespace {

// Owns everything the analysis works on; the raw pointers in filters stay valid only as long as
// owned does.
struct AnalysisRig {
  AnalysisRig() {
    // Each pair is upper, then lower cut-off in Hz; the first is centred on the 57 kHz RDS
    // subcarrier.
    static constexpr float kCorners[3][2] = {{59500.0f, 54500.0f}, {2475.0f, 2275.0f}, {4750.0f, 0.0f}};
    for (int i = 0; i < 3; ++i) {
      owned[i] = std::make_unique<BandLimitFilter>(StageWorkspace{});
      owned[i]->upper_cutoff = kCorners[i][0];
      owned[i]->lower_cutoff = kCorners[i][1];
      filters[i] = owned[i].get();
    }
    rds = std::make_unique<RdsEncoder>();
    analysis = std::make_unique<RdsInputAnalysis>();
  }
  std::unique_ptr<BandLimitFilter> owned[3];
  BandLimitFilter* filters[3];
  std::unique_ptr<RdsEncoder> rds;
  std::unique_ptr<RdsInputAnalysis> analysis;
};

TEST(RdsInputAnalysis, FirstCallRecomputesTheSums) {
  AnalysisRig rig;
  rig.analysis->analyse(nullptr, 0, 192000.0f, rig.filters, *rig.rds, false, 4096, 4096);
  EXPECT_FLOAT_EQ(rig.analysis->sum_in_phase, 256.0f * 1024.0f);
  EXPECT_EQ(rig.analysis->sample_counter, 1);
  EXPECT_EQ(rig.rds->input_lock_state(), -1);  // no chunk yet
}

TEST(RdsInputAnalysis, NoiseDoesNotLockAndEverySampleGivesOneCarrierSample) {
  AnalysisRig rig;
  std::vector<float> noise(12288);
  uint32_t seed = 12345;
  for (float& v : noise) {
    // Unsigned wrap-around and a fixed seed give the same noise every run; the top 16 bits become
    // -3276.8 to 3276.7.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed >> 16) - 32768) * 0.1f;
  }
  rig.analysis->analyse(noise.data(), static_cast<int32_t>(noise.size()), 192000.0f, rig.filters, *rig.rds, false,
                        4096, 4096);
  EXPECT_EQ(rig.rds->input_lock_state(), 2);
  // The ring holds one entry per input sample; they come out before the own carriers.
  EXPECT_EQ(rig.rds->input_pending(), static_cast<int32_t>(noise.size()));
  float p, s, c, d, q;
  for (size_t i = 0; i < noise.size(); ++i) {
    rig.rds->next_carriers(&p, &s, &c, &d, &q);
    ASSERT_TRUE(std::isfinite(p) && std::isfinite(d));
    ASSERT_EQ(q, 0.0f);  // no Hilbert sideband: no quadrature carrier
  }
  EXPECT_EQ(rig.rds->scheduler().group_counter().count, 0);  // the own generator stood still

  // A changed rate: outputs at twice the input rate.
  AnalysisRig twice;
  // 2048 samples at the ratio 8192 / 4096 should give about 4096 carriers.
  twice.analysis->analyse(noise.data(), 2048, 96000.0f, twice.filters, *twice.rds, true, 8192, 4096);
  EXPECT_NEAR(twice.rds->input_pending(), 4096, 8);
}

}  // namespace
}  // namespace kalvora
