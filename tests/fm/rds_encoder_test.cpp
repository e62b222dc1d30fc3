#include "fm/rds_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kalvora {
namespace {

TEST(RdsEncoder, PolarStereoMovesTheSubcarrierBase) {
  auto rds = std::make_unique<RdsEncoder>();
  EXPECT_EQ(rds->subcarrier_base_hz(), 19000);
  rds->set_polar_stereo(1);
  EXPECT_EQ(rds->polar_stereo(), 1);
  EXPECT_EQ(rds->subcarrier_base_hz(), 31250);
  rds->set_polar_stereo(0);
  EXPECT_EQ(rds->subcarrier_base_hz(), 19000);
}

TEST(RdsEncoder, KeepFlagLeavesTheStoredStereoSettingAlone) {
  auto rds = std::make_unique<RdsEncoder>();
  rds->set_stereo_flag(1, 0);
  EXPECT_EQ(rds->stereo(), 1);
  rds->set_stereo_flag(0, 1);
  EXPECT_EQ(rds->stereo(), 1);
  EXPECT_EQ(rds->on_air_stereo(), 0);
}

TEST(RdsEncoder, TextsAreCutToTheirLimitAndTransientTextsAreNotStored) {
  auto rds = std::make_unique<RdsEncoder>();
  const std::string long_text(RdsEncoder::kMaxTextLength + 100, 'x');
  rds->set_radiotext(long_text.c_str(), 0, 0);
  EXPECT_EQ(std::string(rds->radiotext()).size(), static_cast<size_t>(RdsEncoder::kMaxTextLength));
  rds->set_ps_text("2s:ONE", 0, 0);
  rds->set_ps_text("2s:TWO", 0, 1);
  EXPECT_STREQ(rds->ps_text(), "2s:ONE");
  rds->set_ps_text(nullptr, 0, 0);
  EXPECT_STREQ(rds->ps_text(), "");
}

}  // namespace
}  // namespace kalvora
