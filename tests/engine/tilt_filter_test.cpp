/*
 * Checks how TiltFilter gets one net time constant from a pair, turns it into section
 * coefficients, and runs samples through the sections. Coefficients change only when
 * update_coefficients is called, so the tests set the time constants, order factor and sample rate
 * first. Some tests skip that step and write the coefficients directly, to follow the section
 * states by hand.
 */
#include "engine/tilt_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/last_error.h"

namespace kalvora {
namespace {

TEST(TiltFilter, ResetValuesPassSamplesUnchanged) {
  auto tilt = std::make_unique<TiltFilter>();
  tilt->sample_rate = 44100.0f;
  tilt->update_coefficients();
  EXPECT_FLOAT_EQ(tilt->net_time_constant, -100000.0f);
  EXPECT_EQ(tilt->decay_1, 0.0);
  EXPECT_EQ(tilt->decay_2, 0.0);
  // Compared exactly, not within a tolerance: with both decays at 0 the sections add nothing to
  // the sample.
  for (float x : {0.0f, 1.0f, -32768.0f, 12345.5f}) EXPECT_EQ(tilt->process(x, 0), x);
  EXPECT_EQ(tilt->spare[0], -1.0f);
}

TEST(TiltFilter, NetTimeConstantOfAPair) {
  auto tilt = std::make_unique<TiltFilter>();
  tilt->b_follows_a = 0;
  tilt->time_constant_a = 0.001f;
  tilt->time_constant_b = 0.002f;
  tilt->update_net_time_constant();
  // The values fit a x b / (b - a): 0.000002 / 0.001 = 0.002, and swapping the pair flips the
  // sign.
  EXPECT_NEAR(tilt->net_time_constant, 0.002f, 1e-7f);
  // The other way round the net constant is negative (a cut).
  tilt->time_constant_a = 0.002f;
  tilt->time_constant_b = 0.001f;
  tilt->update_net_time_constant();
  EXPECT_NEAR(tilt->net_time_constant, -0.002f, 1e-7f);
  tilt->time_constant_a = NAN;
  tilt->update_net_time_constant();
  // With a NaN the net constant is minus b, the value the formula tends to as a grows without
  // bound.
  EXPECT_NEAR(tilt->net_time_constant, -0.001f, 1e-7f);
}

TEST(TiltFilter, CoefficientsFromTheTimeConstants) {
  auto tilt = std::make_unique<TiltFilter>();
  tilt->b_follows_a = 0;
  tilt->time_constant_a = 0.001f;
  tilt->time_constant_b = 0.002f;
  tilt->order_factor = 0.5f;
  tilt->sample_rate = 48000.0f;
  tilt->update_coefficients();
  const double t = 1.0 / 48000.0;
  const double c = 0.002;
  // c is 96 sample periods, so e = 1/97 = 0.010309 and the decay is 1 - 0.5/97 = 0.994845.
  const double e = 1.0 - c / (c + t);
  EXPECT_NEAR(tilt->input_weight_1, e, 1e-9);
  EXPECT_NEAR(tilt->decay_1, 1.0 - 0.5 * e, 1e-9);
  EXPECT_NEAR(tilt->input_weight_2, e, 1e-9);
  // Above 0.99 the sections are doubled: time constants doubled too.
  tilt->order_factor = 1.0f;
  tilt->update_coefficients();
  // Now 192 periods: e2 = 1/193 = 0.005181, and with the order factor at 1 the decay is 1 - 1/193
  // = 0.994819.
  const double e2 = 1.0 - 2 * c / (2 * c + t);
  EXPECT_NEAR(tilt->input_weight_1, e2, 1e-9);
  EXPECT_NEAR(tilt->decay_1, 1.0 - e2, 1e-9);
}

TEST(TiltFilter, OnlySectionsOneAndThreeRunBelowTheOrderThreshold) {
  auto tilt = std::make_unique<TiltFilter>();
  tilt->order_factor = 0.5f;
  // Each running section adds its decayed state to the sample, then keeps that decayed state plus
  // the weighted input. Powers of two keep the results exact.
  tilt->decay_1 = 0.5;
  tilt->input_weight_1 = 0.25;
  tilt->decay_2 = 0.5;
  tilt->input_weight_2 = 0.25;
  // First sample: states 0, so x passes; states become 0.25 x.
  EXPECT_FLOAT_EQ(tilt->process(4.0f, 1), 4.0f);
  EXPECT_DOUBLE_EQ(tilt->section_state[0][1], 1.0);
  EXPECT_DOUBLE_EQ(tilt->section_state[2][1], 1.0);
  EXPECT_DOUBLE_EQ(tilt->section_state[1][1], 0.0);
  EXPECT_DOUBLE_EQ(tilt->section_state[3][1], 0.0);
  // Second sample of 0: section 1 gives t = 0.5, x = 0.5, state 0.5;
  // section 3 gives t = 0.5, state 0.125 + 0.5, x = 1.0.
  EXPECT_FLOAT_EQ(tilt->process(0.0f, 1), 1.0f);
  EXPECT_DOUBLE_EQ(tilt->section_state[2][1], 0.625);
}

TEST(TiltFilter, OutOfRangeInputGivesSilenceAndAnError) {
  clear_last_error();
  auto tilt = std::make_unique<TiltFilter>();
  tilt->decay_1 = 0.5;
  // If the section ran, this state would add 0.5 x 3 = 1.5 to the output. A rejected sample must
  // leave it alone, so that the samples after it are not spoiled.
  tilt->section_state[0][0] = 3.0;
  for (float x : {5e9f, -5e9f, NAN}) {
    EXPECT_EQ(tilt->process(x, 0), 0.0f);
    EXPECT_EQ(tilt->section_state[0][0], 3.0);
  }
  EXPECT_TRUE(error_flag());
  EXPECT_EQ(last_error_text(), "TILT: GOT NAN INPUT.\n\nThis is not a serious problem but it should not happen.");
  // The error state is shared beyond this filter, so it is cleared again for the tests that
  // follow.
  clear_last_error();
}

}  // namespace
}  // namespace kalvora
