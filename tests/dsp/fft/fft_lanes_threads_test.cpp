// The phase equaliser and the FFT low-pass spread their channels over worker
// lanes, the stereo image's azimuth search its candidates, the stereo delay
// its two band limits and its gain recurrences, the stereo image its
// channels' transforms and bins,
// the sample-by-sample high-pass its channels,
// the envelope limit of the stereo image and of the stereo boost its frames:
// every channel gets the same bits as on the calling thread alone, also when
// a worker refuses its part.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/fft/equalizers.h"
#include "dsp/fft/fft_band_filter.h"
#include "dsp/fft/fft_stereo_stage.h"
#include "dsp/fft/iir_stage.h"
#include "dsp/fft/spectral_stereo_processor.h"
#include "dsp/fft/stereo_band_stage.h"
#include "dsp/fft/stereo_stage_rig.h"
#include "platform/fft.h"
#include "settings/filter_group_settings.h"
#include "settings/spectral_stereo_settings.h"
#include "stage/block_context.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"
#include "support/block_geometry.h"
#include "support/threaded_lanes.h"

namespace kalvora {
namespace {

constexpr int32_t kStride = 6144;
constexpr int32_t kChannels = 3;

using test::ThreadedLanes;

// Music-like words near full scale, different in every channel.
float source(int64_t t, int32_t c) {
  const double x = static_cast<double>(t);
  return static_cast<float>(14000.0 * std::sin(0.0173 * x + c) + 9000.0 * std::sin(0.61 * x * (c + 1)) +
                            6000.0 * std::sin(2.1 * x + 0.3 * c));
}

using test::Lanes;

struct PhaseEqRun {
  std::vector<float> output;
  int32_t started = 0;
};

// Six blocks through the phase equaliser with a curve that delays the lows.
PhaseEqRun run_phase_equalizer(Lanes lanes, bool slow) {
  test::ThreadWorkspaces workspaces;
  auto masks = std::make_unique<WindowMasks>();
  BlockContext context(masks.get(), nullptr);
  test::set_quarter_overlap_block(context);
  PhaseEqualizerSettings settings;
  for (int32_t i = 0; i < kEqCurvePoints; ++i) settings.curve.points[i] = 2.0f * i / (kEqCurvePoints - 1);
  ++settings.curve.change_counter;
  settings.slow_fir = slow ? 1 : 0;
  auto equalizer = std::make_unique<PhaseEqualizer>(workspaces.all, &settings);
  PhaseEqualizerStage& stage = *equalizer->stage;
  ThreadedLanes jobs([&stage](int32_t channel) { stage.run_channel_job(channel); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  stage.split_jobs = lanes == Lanes::kNone ? nullptr : &jobs;
  stage.job = 7;
  stage.use_workers = true;

  PhaseEqRun run;
  std::vector<float> planes(kChannels * kStride);
  uint8_t order_flag = 0;
  for (int32_t b = 0; b < 6; ++b) {
    for (int32_t c = 0; c < kChannels; ++c)
      for (int32_t k = 0; k < context.block_length; ++k)
        planes[c * kStride + k] = source(int64_t{b} * context.step + k, c) * masks->input_window[k];
    equalizer->process(&context, planes.data(), kChannels, &order_flag);
    run.output.insert(run.output.end(), planes.begin(), planes.end());
  }
  EXPECT_GT(stage.tap_count, 32) << "the curve gives more than the flat taps";
  run.started = jobs.started;
  return run;
}

TEST(PhaseEqualizerLanes, ChannelsOnWorkersMatchTheCallingThreadBitForBit) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "sample by sample" : "overlap-add");
    const PhaseEqRun serial = run_phase_equalizer(Lanes::kNone, slow);
    const PhaseEqRun threaded = run_phase_equalizer(Lanes::kThreads, slow);
    EXPECT_EQ(threaded.started, 6 * (kChannels - 1));
    EXPECT_EQ(threaded.output, serial.output);
    const PhaseEqRun refused = run_phase_equalizer(Lanes::kThreadsRefused, slow);
    EXPECT_EQ(refused.started, 6);
    EXPECT_EQ(refused.output, serial.output) << "a refused channel runs on the calling thread";
  }
}

struct LowpassRun {
  std::vector<float> output;
  int32_t started = 0;
};

// Two blocks of 2048 samples at 44.1 kHz through a 5 kHz low-pass; channel c
// carries 1 kHz at full level and 12 kHz.
LowpassRun run_lowpass(Lanes lanes) {
  test::ThreadWorkspaces workspaces;
  std::vector<float> shared(65536);
  FftBandFilter filter(workspaces.all[0], 11, shared.data(), nullptr);
  ThreadedLanes jobs([&filter](int32_t channel) { filter.run_lowpass_job(channel); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[2] = true;
  filter.use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  filter.use_workers = true;
  filter.sample_rate = 44100.0f;
  filter.set_fft_order(11, 8);
  filter.cutoff() = 5000.0f;

  LowpassRun run;
  constexpr double kTwoPi = 6.283185307179586;
  std::vector<float> planes(kChannels * kStride);
  uint8_t order_flag = 0;
  for (int32_t b = 0; b < 2; ++b) {
    for (int32_t c = 0; c < kChannels; ++c)
      for (int32_t k = 0; k < 2048; ++k) {
        // Whole periods in the block: 1 kHz and 12 kHz land close to bins.
        const double t = static_cast<double>(k) / 2048.0;
        planes[c * kStride + k] = static_cast<float>(20000.0 * std::sin(kTwoPi * 46.0 * t + c + b) +
                                                     8000.0 * std::sin(kTwoPi * 557.0 * t + 2 * c));
      }
    filter.fft_lowpass(planes.data(), kChannels, &order_flag);
    run.output.insert(run.output.end(), planes.begin(), planes.end());
  }
  EXPECT_EQ(order_flag, 0) << "two calls flip the order byte twice";
  run.started = jobs.started;
  return run;
}

TEST(FftLowpassLanes, ChannelsOnWorkersMatchTheCallingThreadAndLoseTheHighs) {
  const LowpassRun serial = run_lowpass(Lanes::kNone);
  const LowpassRun threaded = run_lowpass(Lanes::kThreads);
  EXPECT_EQ(threaded.started, 2 * (kChannels - 1));
  EXPECT_EQ(threaded.output, serial.output);
  const LowpassRun refused = run_lowpass(Lanes::kThreadsRefused);
  EXPECT_EQ(refused.started, 2);
  EXPECT_EQ(refused.output, serial.output);

  // Every channel of the threaded run kept the 1 kHz tone and lost 12 kHz.
  for (int32_t c = 0; c < kChannels; ++c) {
    const float* x = threaded.output.data() + static_cast<size_t>(kChannels + c) * kStride;
    constexpr double kTwoPi = 6.283185307179586;
    double error = 0.0;
    for (int32_t k = 0; k < 2048; ++k) {
      const double t = static_cast<double>(k) / 2048.0;
      error = std::max(error, std::fabs(x[k] - 20000.0 * std::sin(kTwoPi * 46.0 * t + c + 1)));
    }
    EXPECT_LT(error, 20.0) << "channel " << c;
  }
}

// The planes and their clean copy in one hand-off give what two calls give:
// the same bits in both, both order bytes flipped, and the frame means scaled
// twice (a cut-off low enough to reach 0 Hz scales them).
TEST(FftLowpassLanes, PlanesAndCopyInOneHandOffMatchTwoCalls) {
  for (const float cutoff : {5000.0f, 60.0f}) {
    SCOPED_TRACE(cutoff);
    test::ThreadWorkspaces workspaces;
    std::vector<float> shared(65536);
    FftBandFilter two_calls(workspaces.all[0], 11, shared.data(), nullptr);
    FftBandFilter one_hand_off(workspaces.all[0], 11, shared.data(), nullptr);
    ThreadedLanes jobs([&one_hand_off](int32_t channel) { one_hand_off.run_lowpass_job(channel); });
    one_hand_off.use_split_jobs(&jobs, 7, workspaces.all);
    one_hand_off.use_workers = true;
    for (FftBandFilter* f : {&two_calls, &one_hand_off}) {
      f->sample_rate = 44100.0f;
      f->set_fft_order(11, 8);
      f->cutoff() = cutoff;
      f->frame_means[0] = 100.0f;
      f->frame_means[1] = -50.0f;
    }
    std::vector<float> planes(kChannels * kStride), copy(kChannels * kStride);
    for (int32_t c = 0; c < kChannels; ++c)
      for (int32_t k = 0; k < 2048; ++k) {
        planes[c * kStride + k] = source(k, c);
        copy[c * kStride + k] = 0.5f * source(k + 100, c);
      }
    std::vector<float> planes_b = planes, copy_b = copy;
    uint8_t order_a = 0, copy_order_a = 1, order_b = 0, copy_order_b = 1;
    two_calls.fft_lowpass(planes.data(), kChannels, &order_a);
    two_calls.fft_lowpass(copy.data(), kChannels, &copy_order_a);
    one_hand_off.fft_lowpass_with_copy(planes_b.data(), copy_b.data(), kChannels, &order_b, &copy_order_b);
    EXPECT_EQ(jobs.started, kChannels - 1);
    EXPECT_EQ(planes_b, planes);
    EXPECT_EQ(copy_b, copy);
    EXPECT_EQ(order_b, order_a);
    EXPECT_EQ(copy_order_b, copy_order_a);
    EXPECT_EQ(one_hand_off.frame_means[0], two_calls.frame_means[0]);
    EXPECT_EQ(one_hand_off.frame_means[1], two_calls.frame_means[1]);
    if (cutoff < 100.0f) {
      EXPECT_LT(std::fabs(two_calls.frame_means[0]), 100.0f);
    }
  }
}

struct AzimuthRun {
  std::vector<float> output;
  float delay_state = 0.0f;
  int32_t started = 0;
};

// Right running 3 samples behind left, near full scale, for 12 blocks.
AzimuthRun run_azimuth(Lanes lanes) {
  stereo_test::StereoRig rig(12);
  SpectralStereoSettings settings(0);
  settings.azimuth_enabled = 1;
  settings.azimuth_speed = 2.0f;
  SpectralStereoProcessor stage(rig.workspace, &settings);
  ThreadedLanes jobs([&stage](int32_t lane) { stage.run_search_job(lane); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  stage.split_jobs = lanes == Lanes::kNone ? nullptr : &jobs;
  stage.job = 7;
  stage.use_workers = true;
  auto music = [](double t) {
    using stereo_test::tone;
    return tone(9000.0, 330.0, t) + tone(7000.0, 1234.0, t) + tone(5000.0, 2900.0, t) + tone(3000.0, 6100.0, t);
  };
  AzimuthRun run;
  const uint8_t order = 0;
  for (int32_t b = 0; b < 12; ++b) {
    for (int32_t k = 0; k < rig.n(); ++k) {
      const double t = static_cast<double>(b) * rig.step() + k;
      rig.left()[k] = static_cast<float>(music(t));
      rig.right()[k] = static_cast<float>(music(t - 3.0));
    }
    stage.process(&rig.context, rig.planes.data(), false, &order, false);
    run.output.insert(run.output.end(), rig.planes.begin(), rig.planes.end());
  }
  run.delay_state = stage.delay_state;
  run.started = jobs.started;
  return run;
}

TEST(StereoImageLanes, AzimuthSearchOnTwoLanesMatchesOneThreadAndFollowsTheOffset) {
  const AzimuthRun serial = run_azimuth(Lanes::kNone);
  const AzimuthRun threaded = run_azimuth(Lanes::kThreads);
  EXPECT_EQ(threaded.started, 12);
  EXPECT_EQ(threaded.output, serial.output);
  EXPECT_EQ(threaded.delay_state, serial.delay_state);
  EXPECT_EQ(run_azimuth(Lanes::kThreadsRefused).output, serial.output);
  // The followed correction heads for the 3-sample offset.
  const double samples = std::fabs(threaded.delay_state) * 4096.0 / (2.0 * 3.14159265358979);
  EXPECT_GT(samples, 1.0);
  EXPECT_LT(samples, 3.5);
}

struct StereoDelayRun {
  std::vector<float> output;
  double side_change = 0.0;
  int32_t started = 0;
};

// Eight blocks of a wide stereo chord near full scale through the stereo
// delay, its band limits and its gain recurrences (a chunk behind the level
// recurrences) on one thread or two.
StereoDelayRun run_stereo_delay(Lanes lanes) {
  test::ThreadWorkspaces workspaces;
  auto masks = std::make_unique<WindowMasks>();
  BlockContext context(masks.get(), nullptr);
  test::set_quarter_overlap_block(context);
  StereoDelaySettings settings;
  FftStereoStage stage(workspaces.all[0], &settings);
  ThreadedLanes jobs([&stage](int32_t lane) { stage.run_band_limit_job(lane); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  stage.use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, workspaces.all);
  stage.set_use_workers(true);

  StereoDelayRun run;
  std::vector<float> planes(2 * kStride);
  for (int32_t b = 0; b < 8; ++b) {
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t k = 0; k < 1024; ++k) planes[c * kStride + k] = source(int64_t{b} * 768 + k, c) * masks->input_window[k];
    const std::vector<float> before = planes;
    stage.process(&context, planes.data());
    for (int32_t k = 0; k < 1024; ++k)
      run.side_change += std::fabs((planes[k] - planes[kStride + k]) - (before[k] - before[kStride + k]));
    run.output.insert(run.output.end(), planes.begin(), planes.end());
  }
  run.started = jobs.started;
  return run;
}

TEST(StereoDelayLanes, BandLimitsAndGainRecurrencesOnTwoLanesMatchOneThread) {
  const StereoDelayRun serial = run_stereo_delay(Lanes::kNone);
  const StereoDelayRun threaded = run_stereo_delay(Lanes::kThreads);
  EXPECT_EQ(threaded.started, 8 * 2) << "band limits and gain recurrences each hand worker 1 a part";
  EXPECT_EQ(threaded.output, serial.output);
  EXPECT_EQ(run_stereo_delay(Lanes::kThreadsRefused).output, serial.output);
  EXPECT_GT(serial.side_change, 1000.0) << "the stage changed the side signal";
}

// Eight blocks of three different channels near full scale through the
// sample-by-sample high-pass (order 8, 120 Hz), its channels on one thread
// or on three.
std::vector<float> run_highpass(Lanes lanes, int32_t* started) {
  test::ThreadWorkspaces workspaces;
  auto masks = std::make_unique<WindowMasks>();
  BlockContext context(masks.get(), nullptr);
  test::set_quarter_overlap_block(context);
  OutputFilterGroup settings;
  settings.nonlinear_highpass_order = 8;
  IirStage stage(&settings);
  stage.frequency = 120.0f;
  ThreadedLanes jobs([&stage](int32_t channel) { stage.run_channel_job(channel); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  stage.split_jobs = lanes == Lanes::kNone ? nullptr : &jobs;
  stage.job = 7;
  stage.use_workers = true;
  std::vector<float> output;
  std::vector<float> planes(kChannels * kStride);
  uint8_t order_flag = 0;
  for (int32_t b = 0; b < 8; ++b) {
    for (int32_t c = 0; c < kChannels; ++c)
      for (int32_t k = 0; k < context.block_length; ++k)
        planes[c * kStride + k] = source(int64_t{b} * context.step + k, c) * masks->input_window[k];
    stage.process(&context, planes.data(), kChannels, &order_flag);
    output.insert(output.end(), planes.begin(), planes.end());
  }
  if (started) *started = jobs.started;
  return output;
}

TEST(HighpassLanes, ChannelsOnWorkersMatchTheCallingThread) {
  const std::vector<float> serial = run_highpass(Lanes::kNone, nullptr);
  int32_t started = 0;
  EXPECT_EQ(run_highpass(Lanes::kThreads, &started), serial);
  EXPECT_EQ(started, 8 * (kChannels - 1));
  EXPECT_EQ(run_highpass(Lanes::kThreadsRefused, nullptr), serial);
}

struct LimitRun {
  std::vector<float> output;
  int32_t started = 0;
  double removed = 0.0;  // what the envelope limit took out of the last block, summed magnitude
};

// Music near full scale with a wide, late side through the stereo image with
// the azimuth search and the envelope limit (width and phase raised, so the
// limit has work), four blocks of 2^order samples.
LimitRun run_image_limit(Lanes lanes, int32_t order, bool strong) {
  test::ThreadWorkspaces workspaces;
  stereo_test::StereoRig rig(order);
  SpectralStereoSettings settings(0);
  settings.width_gain = 2.5f;
  settings.phase_gain = 1.8f;
  settings.azimuth_enabled = 1;
  settings.azimuth_speed = 2.0f;
  SpectralStereoProcessor stage(rig.workspace, &settings);
  ThreadedLanes jobs([&stage](int32_t lane) { stage.run_search_job(lane); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  // The single-thread run has no second lane at all, so a seam between the
  // lanes shows.
  stage.use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, lanes == Lanes::kNone ? nullptr : workspaces.all);
  stage.use_workers = true;
  auto mid = [](double t) {
    using stereo_test::tone;
    return tone(12000.0, 180.0, t) + tone(6000.0, 1500.0, t) + tone(3000.0, 7300.0, t);
  };
  auto side = [](double t) {
    return stereo_test::tone(7000.0, 2600.0, t - 17.0) + stereo_test::tone(2500.0, 410.0, t);
  };
  LimitRun run;
  const uint8_t channel_order = 0;
  for (int32_t b = 0; b < 4; ++b) {
    rig.fill(b, mid, side);
    std::vector<float> unlimited = rig.planes;
    SpectralStereoProcessor free_stage(rig.workspace, &settings);
    free_stage.process(&rig.context, unlimited.data(), false, &channel_order, false);
    stage.process(&rig.context, rig.planes.data(), true, &channel_order, strong);
    run.removed = 0.0;
    for (int32_t k = 0; k < rig.n(); ++k)
      for (int32_t c = 0; c < 2; ++c)
        run.removed += std::fabs(std::fabs(unlimited[c * kStride + k]) - std::fabs(rig.planes[c * kStride + k]));
    run.output.insert(run.output.end(), rig.planes.begin(), rig.planes.end());
  }
  run.started = jobs.started;
  return run;
}

TEST(StereoImageLanes, TransformsBinsAndEnvelopeLimitOnTwoLanesMatchOneThread) {
  // Order 9 has three frames: lane 1 takes the last two, overlapping lane 0's one.
  for (const int32_t order : {9, 11, 12}) {
    for (const bool strong : {false, true}) {
      SCOPED_TRACE(testing::Message() << "order " << order << (strong ? " strong" : ""));
      const LimitRun serial = run_image_limit(Lanes::kNone, order, strong);
      const LimitRun threaded = run_image_limit(Lanes::kThreads, order, strong);
      EXPECT_GE(threaded.started, 4 * 6) << "transforms, bins, search and frames each hand worker 1 a part";
      EXPECT_EQ(threaded.output, serial.output);
      EXPECT_EQ(run_image_limit(Lanes::kThreadsRefused, order, strong).output, serial.output);
      EXPECT_GT(serial.removed, 100.0) << "the limit changed the widened block";
    }
  }
}

// A silent block, then four of a wide chord, through the stereo boost with its
// reverb protection: channel split, bands and the protection's frames on two
// lanes. On two lanes the gain slots follow the levels a chunk behind on the
// worker, and each lane writes the widened bands of half the block.
LimitRun run_boost_protected(Lanes lanes) {
  test::ThreadWorkspaces workspaces;
  stereo_test::StereoRig rig(11);
  const uint8_t protect = 1;
  StereoBandStage stage(rig.workspace, &protect);
  ThreadedLanes jobs([&stage](int32_t lane) { stage.run_lane_job(lane); });
  if (lanes == Lanes::kThreadsRefused) jobs.refused[1] = true;
  // The single-thread run has no second lane at all, so a seam between the
  // lanes shows.
  stage.use_split_jobs(lanes == Lanes::kNone ? nullptr : &jobs, 7, lanes == Lanes::kNone ? nullptr : workspaces.all);
  stage.use_workers = true;
  for (float& t : stage.band_settings.band_threshold) t = 2000.0f;
  stage.band_settings.band_stereo_max_gain = 4.0f;
  auto mid = [](double t) { return stereo_test::tone(14000.0, 220.0, t) + stereo_test::tone(5000.0, 3100.0, t); };
  auto side = [](double t) { return stereo_test::tone(4000.0, 1800.0, t) + stereo_test::tone(2000.0, 6400.0, t); };
  LimitRun run;
  for (int32_t b = 0; b < 5; ++b) {
    if (b == 0)
      rig.fill(b, [](double) { return 0.0; }, [](double) { return 0.0; });
    else
      rig.fill(b, mid, side);
    const std::vector<float> before = rig.planes;
    stage.process(&rig.context, rig.planes.data());
    run.removed = 0.0;
    for (size_t k = 0; k < before.size(); ++k) run.removed += std::fabs(rig.planes[k] - before[k]);
    run.output.insert(run.output.end(), rig.planes.begin(), rig.planes.end());
  }
  run.started = jobs.started;
  return run;
}

TEST(StereoBoostLanes, SplitBandsAndReverbProtectionOnTwoLanesMatchOneThread) {
  const LimitRun serial = run_boost_protected(Lanes::kNone);
  const LimitRun threaded = run_boost_protected(Lanes::kThreads);
  EXPECT_EQ(threaded.started, 5 * 4) << "split, gain slots, bands and frames each hand worker 1 a part";
  EXPECT_EQ(threaded.output, serial.output);
  EXPECT_EQ(run_boost_protected(Lanes::kThreadsRefused).output, serial.output);
  EXPECT_GT(serial.removed, 1000.0) << "the boost changed the block";
}

}  // namespace
}  // namespace kalvora
