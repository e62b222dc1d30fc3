#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"
#include "stage/block_context.h"
#include "stage/window_masks.h"

namespace kalvora {
namespace {

struct FrameRig {
  explicit FrameRig(float rate) {
    rds = std::make_unique<RdsEncoder>();
    mpx = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
    rds->set_sample_rate(rate);
    rds->set_rds_output_enabled(1);
    geometry.fft_order = 12;
    geometry.sample_rate = rate;
    geometry.overlap = 2048;
    sca.assign(2048, 0.0f);
  }
  // Runs `frames` frames; the peaks of the new positions of the last one.
  void run(int frames) {
    for (int f = 0; f < frames; ++f) mpx->encode_frame(geometry, rds.get(), sca.data());
    additive_peak = subcarrier_peak = 0.0f;
    for (int32_t j = 2048; j < 4096; ++j) {
      additive_peak = std::max(additive_peak, std::fabs(mpx->additive[j]));
      subcarrier_peak = std::max(subcarrier_peak, std::fabs(mpx->subcarrier[j]));
    }
  }
  std::unique_ptr<RdsEncoder> rds;
  std::unique_ptr<MpxEncoder> mpx;
  MpxEncoder::FrameGeometry geometry;
  std::vector<float> sca;
  float additive_peak = 0.0f;
  float subcarrier_peak = 0.0f;
};

TEST(MpxEncoderFrame, CarriersAreGatedByTheCompositeRate) {
  struct Case {
    float rate;
    bool pilot, subcarrier, rds;
  };
  const Case cases[] = {{38000.0f, false, false, false}, {44100.0f, true, false, false},
                        {114000.0f, true, false, false}, {116000.0f, true, true, false},
                        {120000.0f, true, true, false},  {192000.0f, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    FrameRig pilot(c.rate);
    pilot.mpx->stereo_on = 1;
    pilot.mpx->rds_on = 1;
    pilot.mpx->pilot_level = 9.0f;
    pilot.run(2);
    EXPECT_EQ(pilot.additive_peak > 0.0f, c.pilot);
    EXPECT_EQ(pilot.subcarrier_peak > 0.0f, c.subcarrier);

    FrameRig rds(c.rate);
    rds.mpx->stereo_on = 1;
    rds.mpx->rds_on = 1;
    rds.mpx->rds_level = 5.0f;
    rds.run(6);  // past the symbol filter's 8192 samples
    EXPECT_EQ(rds.additive_peak > 0.0f, c.rds);
  }
}

// Every frame array reads zero in a fresh encoder (untouched pages) and again
// after a reset that follows frames.
TEST(MpxEncoderFrame, FrameArraysStartAndResetToZero) {
  FrameRig rig(192000.0f);
  rig.mpx->stereo_on = 1;
  rig.mpx->pilot_level = 9.0f;
  for (int32_t i = 0; i < 2048; ++i) rig.sca[static_cast<size_t>(i)] = 3.0f;
  const MpxEncoder& mpx = *rig.mpx;
  const float* const arrays[] = {mpx.additive_windowed, mpx.additive_windowed_wrapped, mpx.subcarrier,
                                 mpx.subcarrier_wrapped, mpx.subcarrier_previous, mpx.quadrature,
                                 mpx.quadrature_wrapped, mpx.quadrature_previous, mpx.additive,
                                 mpx.additive_previous, mpx.clip_frame, mpx.clip_frame_previous,
                                 mpx.clip_quadrature};
  const auto expect_zero = [&](const char* when) {
    for (size_t a = 0; a < std::size(arrays); ++a) {
      for (int32_t j = 0; j < MpxEncoder::kFrameCapacity; ++j) {
        ASSERT_EQ(arrays[a][j], 0.0f) << when << ", array " << a << ", position " << j;
      }
    }
  };
  expect_zero("fresh");
  rig.run(3);
  ASSERT_GT(rig.additive_peak, 0.0f);
  rig.mpx->reset();
  expect_zero("after a reset");
}

TEST(MpxEncoderFrame, SwitchesOff) {
  FrameRig off(192000.0f);
  off.mpx->pilot_level = 9.0f;
  off.mpx->rds_level = 5.0f;
  for (int32_t i = 0; i < 2048; ++i) off.sca[static_cast<size_t>(i)] = static_cast<float>(i);
  off.run(3);
  for (int32_t j = 2048; j < 4096; ++j) ASSERT_EQ(off.mpx->additive[j], static_cast<float>(j - 2048));
  EXPECT_EQ(off.rds->scheduler().group_counter().count, 0);  // the generator never ran

  FrameRig rds_only(192000.0f);
  rds_only.mpx->rds_on = 1;
  rds_only.mpx->pilot_level = 9.0f;
  rds_only.mpx->rds_level = 5.0f;
  rds_only.run(6);
  EXPECT_EQ(rds_only.subcarrier_peak, 0.0f);
  EXPECT_GT(rds_only.additive_peak, 0.0f);
  // Without the pilot the additive part is the RDS alone: well below the pilot's 2949.
  EXPECT_LT(rds_only.additive_peak, 5.0f * 327.67f * 1.2f);
}

TEST(MpxEncoderFrame, FadeFollowsTheSidebandModeAndTheCopyMatches) {
  FrameRig rig(192000.0f);
  rig.mpx->stereo_on = 1;
  rig.mpx->pilot_level = 9.0f;
  rig.run(1);
  EXPECT_EQ(rig.mpx->fade_length, 4 * 32);
  EXPECT_EQ(rig.mpx->fade_flat, 32);
  rig.mpx->ssb_mode = 1;
  rig.mpx->composite_clip_on = 1;
  rig.run(1);
  EXPECT_EQ(rig.mpx->fade_length, 8 * 32);
  EXPECT_EQ(rig.mpx->fade_flat, 4 * 32);
  EXPECT_FLOAT_EQ(rig.mpx->fade[0], 1.0f);
  EXPECT_FLOAT_EQ(rig.mpx->fade[255], 0.5f + 0.5f * std::cos(static_cast<float>(M_PI) * 127.0f / 128.0f));
  // The wrapped copy's first sample is the one half a frame on.
  EXPECT_EQ(rig.mpx->subcarrier_wrapped[0], rig.mpx->subcarrier[2048]);

  auto copy = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  copy->clip_frame[10] = 5.0f;
  copy->copy_frame_from(rig.geometry, *rig.mpx);
  for (int32_t j = 0; j < 4096; ++j) {
    ASSERT_EQ(copy->subcarrier[j], rig.mpx->subcarrier[j]);
    ASSERT_EQ(copy->additive_windowed_wrapped[j], rig.mpx->additive_windowed_wrapped[j]);
    ASSERT_EQ(copy->quadrature_previous[j], rig.mpx->quadrature_previous[j]);
  }
  EXPECT_EQ(copy->clip_frame[10], 0.0f);
}

// One frame after another with a window and side-channel samples: the
// previous arrays hold the frame before, the kept tail moves to the front,
// the windowed added signal is half the window times the added signal, the
// wrapped copies match outside the fades at the ends and the clip frame is
// cleared.
TEST(MpxEncoderFrame, ArraysOfANewFrameFollowTheFrameBefore) {
  FrameRig rig(192000.0f);
  rig.mpx->stereo_on = 1;
  rig.mpx->rds_on = 1;
  rig.mpx->pilot_level = 9.0f;
  rig.mpx->rds_level = 5.0f;
  const int32_t n = 4096;
  const int32_t kept = rig.geometry.overlap;
  std::vector<float> window(n);
  for (int32_t j = 0; j < n; ++j) window[j] = 0.1f + 0.9f * std::sin(static_cast<float>(M_PI) * (j + 0.5f) / n);
  rig.geometry.window = window.data();
  for (int32_t i = 0; i < n - kept; ++i) rig.sca[static_cast<size_t>(i)] = 40.0f * std::sin(0.01f * i);
  rig.run(3);
  const MpxEncoder& mpx = *rig.mpx;
  const std::vector<float> sub(mpx.subcarrier, mpx.subcarrier + n);
  const std::vector<float> quad(mpx.quadrature, mpx.quadrature + n);
  const std::vector<float> add(mpx.additive, mpx.additive + n);
  rig.mpx->clip_frame[100] = 7.0f;
  rig.run(1);
  for (int32_t j = 0; j < n; ++j) {
    ASSERT_EQ(mpx.subcarrier_previous[j], sub[j]) << j;
    ASSERT_EQ(mpx.quadrature_previous[j], quad[j]) << j;
    ASSERT_EQ(mpx.additive_previous[j], add[j]) << j;
    ASSERT_EQ(mpx.additive_windowed[j], 0.5f * window[j] * mpx.additive[j]) << j;
    ASSERT_EQ(mpx.clip_frame[j], 0.0f) << j;
    if (j < kept) {
      ASSERT_EQ(mpx.subcarrier[j], sub[j + n - kept]) << j;
      ASSERT_EQ(mpx.quadrature[j], quad[j + n - kept]) << j;
      ASSERT_EQ(mpx.additive[j], add[j + n - kept]) << j;
    }
    if (j >= mpx.fade_length && j < n - mpx.fade_length) {
      ASSERT_EQ(mpx.subcarrier_wrapped[j], mpx.subcarrier[j]) << j;
      ASSERT_EQ(mpx.quadrature_wrapped[j], mpx.quadrature[j]) << j;
      ASSERT_EQ(mpx.additive_windowed_wrapped[j], mpx.additive_windowed[j]) << j;
    }
  }
  EXPECT_GT(rig.subcarrier_peak, 0.5f);  // the new positions carry the subcarrier
  EXPECT_NE(mpx.additive[n - 1], add[n - 1]);
}

// The block's frame is windowed by the smooth window of the block geometry
// (0.999 x smooth + 0.001). Which window it is shows only in the composite's
// look-ahead beyond the block's step, which the next block writes: the part
// written out is the same with the floored window the frame once took.
TEST(MpxEncoderFrame, FrameWindowIsTheSmoothWindowAndStaysInTheLookAhead) {
  const int32_t n = 4096, overlap = 2048;
  auto masks = std::make_unique<WindowMasks>();
  masks->update(n, overlap, overlap, 12, 0);
  BlockContext context(masks.get(), nullptr);
  context.block_length = n;
  context.overlap = context.second_overlap = overlap;
  context.fft_order = 12;
  context.sample_rate = 192000.0f;

  FrameRig smooth(192000.0f), floored(192000.0f);
  for (FrameRig* rig : {&smooth, &floored}) {
    rig->mpx->stereo_on = 1;
    rig->mpx->rds_on = 1;
    rig->mpx->pilot_level = 9.0f;
    rig->mpx->rds_level = 5.0f;
    for (int32_t i = 0; i < n - overlap; ++i) rig->sca[static_cast<size_t>(i)] = 40.0f * std::sin(0.01f * i);
  }
  floored.geometry.window = masks->floored_window;
  for (int f = 0; f < 3; ++f) {
    smooth.mpx->process_block(&context, smooth.rds.get(), smooth.sca.data());
    floored.mpx->encode_frame(floored.geometry, floored.rds.get(), floored.sca.data());
  }
  for (int32_t j = 0; j < n; ++j) {
    // Hann flanks over the overlap, rising over the first half and falling
    // over the second.
    const int32_t i = j < overlap ? j : n - 1 - j;
    const double s = 0.5 - 0.5 * std::cos((2.0 * i + 1.0) * M_PI / (2.0 * overlap));
    const double expected = 0.5 * (0.999 * s + 0.001) * smooth.mpx->additive[j];
    // Single-precision window values: about 1e-7 of the added signal.
    ASSERT_NEAR(smooth.mpx->additive_windowed[j], expected, 1e-6 * std::fabs(smooth.mpx->additive[j]) + 1e-9) << j;
  }

  // The same programme into both composites.
  std::vector<std::vector<float>> written;
  for (FrameRig* rig : {&smooth, &floored}) {
    std::vector<float> left(n), right(n);
    for (int32_t i = 0; i < n; ++i) {
      left[i] = 3000.0f * std::sin(0.05f * i);
      right[i] = 2000.0f * std::sin(0.031f * i + 1.0f);
    }
    rig->mpx->build_oversampled_composite(left.data(), right.data(), n, overlap, 1, false, false);
    written.push_back(left);
  }
  for (int32_t i = 0; i < n - overlap; ++i) ASSERT_EQ(written[0][i], written[1][i]) << i;
  bool look_ahead_differs = false;
  for (int32_t i = n - overlap; i < n; ++i) look_ahead_differs = look_ahead_differs || written[0][i] != written[1][i];
  EXPECT_TRUE(look_ahead_differs);
}

}  // namespace
}  // namespace kalvora
