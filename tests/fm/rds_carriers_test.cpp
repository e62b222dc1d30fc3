#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fm/rds_encoder.h"

namespace kalvora {
namespace {

TEST(RdsCarriers, TablePeriodFollowsTheRateAndBase) {
  struct Case {
    float rate;
    uint8_t polar;
    int32_t period;
  };
  const Case cases[] = {{192000.0f, 0, 192}, {44100.0f, 0, 441}, {176400.0f, 0, 882},
                        {44100.5f, 0, 0},    {192000.0f, 1, 768}, {192001.0f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto rds = std::make_unique<RdsEncoder>();
    rds->set_polar_stereo(c.polar);
    rds->set_sample_rate(c.rate);
    EXPECT_EQ(rds->table_period(), c.period);
  }
  auto rds = std::make_unique<RdsEncoder>();
  int starts = 0;
  for (int32_t i = 0; i < 192; ++i) starts += rds->cycle_start()[i];
  EXPECT_EQ(starts, 19);
  EXPECT_EQ(rds->cycle_start()[0], 1);
}

// The level of the symbol waveform changes only at bit starts: one every 16
// pilot periods, whichever mode generates it.
TEST(RdsCarriers, OneBitPerSixteenPilotPeriodsAndPilotLockedCarriers) {
  for (float rate : {192000.0f, 191999.5f}) {
    SCOPED_TRACE(rate);
    auto rds = std::make_unique<RdsEncoder>();
    rds->set_sample_rate(rate);
    rds->set_rds_output_enabled(1);
    rds->scheduler().set_text(0, "ABCDEFGH", 0);
    const int32_t samples = 200000;
    std::vector<float> pilot(samples), sub(samples), carrier(samples), symbol(samples), quad(samples);
    for (int32_t n = 0; n < samples; ++n)
      rds->next_carriers(&pilot[n], &sub[n], &carrier[n], &symbol[n], &quad[n]);
    int identity_errors = 0;
    int bit_starts = 0;
    for (int32_t n = 1; n < samples; ++n) {
      // Subcarrier sine and cosine share one phase; the RDS carrier is the
      // pilot's third harmonic: sin 3x = 3 sin x - 4 sin^3 x.
      if (std::fabs(sub[n] * sub[n] + quad[n] * quad[n] - 1.0f) > 1e-3f) ++identity_errors;
      const float s = pilot[n];
      if (std::fabs(carrier[n] - (3.0f * s - 4.0f * s * s * s)) > 2e-3f) ++identity_errors;
      if (symbol[n] == 0.0f && symbol[n - 1] != 0.0f) ++bit_starts;
    }
    EXPECT_EQ(identity_errors, 0);
    // The shape is zero only at the start of a bit (sine period of 16 pilot periods).
    const double expected_bits = samples / (rate / 1187.5);
    EXPECT_NEAR(bit_starts, expected_bits, 2.0);
  }
}

TEST(RdsCarriers, OutputsOffStillClockTheBitsAndTheRingComesFirst) {
  auto rds = std::make_unique<RdsEncoder>();
  float p, s, c, d, q;
  for (int i = 0; i < 1000; ++i) {
    rds->next_carriers(&p, &s, &c, &d, &q);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(d, 0.0f);
  }
  EXPECT_GT(rds->scheduler().group_counter().count, 0);  // the scheduler was asked for bits

  rds->push_input_carriers(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
  rds->next_carriers(&p, &s, &c, &d, &q);
  EXPECT_EQ(p, 0.1f);
  EXPECT_EQ(s, 0.2f);
  EXPECT_EQ(c, 0.3f);
  EXPECT_EQ(d, 0.4f);
  EXPECT_EQ(q, 0.5f);

  struct Lock {
    bool a, b, c;
    int32_t state;
  };
  for (const Lock& l : {Lock{false, true, true, 2}, Lock{true, true, true, 1}, Lock{true, true, false, 0},
                        Lock{true, false, true, 4}, Lock{true, false, false, 3}}) {
    rds->set_input_lock_state(l.a, l.b, l.c);
    EXPECT_EQ(rds->input_lock_state(), l.state);
  }
}

}  // namespace
}  // namespace kalvora
