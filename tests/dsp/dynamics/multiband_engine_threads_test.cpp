// The three multiband engines of the chain give the same bits with their
// split, band-gain and finishing jobs on the chain's workers, and on threads
// of their own with one worker refusing its part (every other block), as on
// the calling thread, also when a band of the right channel alone goes wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "band_stage_rig.h"
#include "chain/processing_chain.h"
#include "dsp/dynamics/multiband_engine.h"
#include "settings/multiband_settings.h"
#include "settings/settings_block.h"
#include "stage/split_jobs.h"
#include "stage/window_masks.h"
#include "support/chain_rig.h"

namespace kalvora {
namespace {

constexpr int32_t kEngineThreadsOrder = 11;
constexpr int32_t kEngineThreadsChannels = 4;

enum class EngineUnderTest { natural, multiband3_a, multiband3_b, multiband5 };

// Runs each started job on a thread of its own, routed as the chain routes
// an engine's three jobs; a refused worker leaves its part to the caller, as
// a dead chain worker does.
class EngineLanes final : public SplitJobs {
 public:
  EngineLanes(MultibandEngine& engine, int32_t refused_worker) : engine_(engine), refused_(refused_worker) {}
  bool start(int32_t worker, int32_t job) override {
    if (worker == refused_) return false;
    threads_[static_cast<size_t>(worker)] = std::thread([this, worker, job] {
      const int32_t step = job - engine_.job_base;
      if (step == 1) engine_.split_channel_into_bands(worker);
      if (step == 2) engine_.compute_channel_band_gains(worker);
      if (step == 3) engine_.run_finish_lane(worker);
    });
    return true;
  }
  void wait(int32_t worker) override { threads_[static_cast<size_t>(worker)].join(); }

 private:
  MultibandEngine& engine_;
  int32_t refused_;
  std::thread threads_[kSplitJobChannels];
};

enum class Workers { kNone, kChainAndOwnThreads };

struct EngineRun {
  explicit EngineRun(EngineUnderTest which) : rig(kEngineThreadsOrder), which_(which) {
    context = std::make_unique<BlockContext>(&masks_, rig.pool.get());
    *context = *rig.context;
    context->window_masks = &masks_;
    context->refresh(0);
    SettingsBlock& s = *rig.settings;
    s.multiband3.compressor_type = which == EngineUnderTest::multiband3_a ? 1 : 2;
    // Spectral balance and the release gate put the most work on the jobs.
    s.multiband5.spectral_balance_compensation = 1;
    s.multiband5.release_gate_stop = 2.0f;
    std::fill(std::begin(s.multiband5.sbc_threshold), std::end(s.multiband5.sbc_threshold), 0.5f);
    std::fill(std::begin(s.multiband5.sbc_slope), std::end(s.multiband5.sbc_slope), 1.0f);
    std::fill(std::begin(s.multiband5.sbc_power), std::end(s.multiband5.sbc_power), 1.0f);
    // Coupling and the neighbour links run a channel a finishing lane; the
    // channel links of band processor B a part of the samples a lane.
    for (MultibandSettings* m : {&s.multiband3, &s.multiband5, &s.razediz_uvazaduv2}) {
      m->band_coupling = 0.6f;
      m->coupling_2_to_1 = 0.5f;
      m->coupling_n1_to_n = 1.0f;
      for (CompressorSettings* core : m->band_cores) {
        if (core != nullptr) core->channel_separation = 0.3f;
      }
    }
  }

  MultibandEngine& engine() {
    ProcessingChain::Dynamics& d = rig.chain->dynamics;
    switch (which_) {
      case EngineUnderTest::natural:
        return *d.nd_engine;
      case EngineUnderTest::multiband5:
        return *d.mb3b_engine;
      default:
        return *d.mb3_engine;
    }
  }

  std::vector<float> run(Workers workers) {
    constexpr int32_t kRefusedWorker = 1;
    EngineLanes lanes(engine(), kRefusedWorker);
    SplitJobs* const chain_jobs = engine().split_jobs;
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 6000.0f);
    std::vector<float> out;
    for (int block = 0; block < 4; ++block) {
      rig.pool->release_all();
      for (int32_t c = 0; c < kEngineThreadsChannels; ++c) {
        float* x = plane(rig.planes.data(), c);
        for (int32_t i = 0; i < context->block_length; ++i) x[i] = masks_.input_window[i] * noise(generator);
      }
      engine().use_workers = workers != Workers::kNone;
      engine().split_jobs = block % 2 == 0 ? chain_jobs : &lanes;
      engine().process(context.get(), rig.planes.data(), kEngineThreadsChannels, nullptr, nullptr);
      out.insert(out.end(), rig.planes.begin(), rig.planes.begin() + kEngineThreadsChannels * kPlaneStride);
    }
    engine().split_jobs = chain_jobs;
    return out;
  }

  test::ChainRig rig;
  WindowMasks masks_;
  std::unique_ptr<BlockContext> context;
  EngineUnderTest which_;
};

class EngineWorkers : public ::testing::TestWithParam<EngineUnderTest> {};

TEST_P(EngineWorkers, WorkersOnAndOffGiveTheSameBits) {
  auto serial = std::make_unique<EngineRun>(GetParam());
  auto threaded = std::make_unique<EngineRun>(GetParam());
  const std::vector<float> a = serial->run(Workers::kNone);
  const std::vector<float> b = threaded->run(Workers::kChainAndOwnThreads);
  ASSERT_EQ(a.size(), b.size());
  size_t differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0;
  EXPECT_EQ(differing, 0u);
  bool changed = false;
  for (float v : a) changed = changed || v != 0.0f;
  EXPECT_TRUE(changed);
}

INSTANTIATE_TEST_SUITE_P(Chain, EngineWorkers,
                         ::testing::Values(EngineUnderTest::natural, EngineUnderTest::multiband3_a,
                                           EngineUnderTest::multiband3_b, EngineUnderTest::multiband5));

// The engine's three jobs, each started channel (or lane) on a thread of its
// own, as the chain's workers run them.
class EngineLaneThreads final : public SplitJobs {
 public:
  static constexpr int32_t kJobBase = 60;
  MultibandEngine* engine = nullptr;
  bool start(int32_t worker, int32_t job) override {
    threads_[static_cast<size_t>(worker)] = std::thread([this, worker, job] {
      switch (job - kJobBase) {
        case 1:
          engine->split_channel_into_bands(worker);
          break;
        case 2:
          engine->compute_channel_band_gains(worker);
          break;
        default:
          engine->run_finish_lane(worker);
          break;
      }
    });
    ++started;
    return true;
  }
  void wait(int32_t worker) override { threads_[static_cast<size_t>(worker)].join(); }
  int32_t started = 0;

 private:
  std::array<std::thread, kSplitJobChannels> threads_;
};

constexpr int32_t kLinkedBands = 7;
constexpr int32_t kPoisonedBand = 2;
constexpr int32_t kPoisonedBlock = 1;
constexpr int32_t kLinkedBlocks = 4;

// Band k of channel c: a tone of its own, different on the left and the
// right, whole periods in a 2048-sample block so the test can read it back.
int32_t band_tone_bin(int32_t band, int32_t channel) { return 3 + 9 * band + 4 * channel; }

struct LinkedRun {
  std::vector<float> planes[kLinkedBlocks];  // the engine's two output planes, block by block
  uint32_t non_finite[kLinkedBlocks] = {};
  int32_t started = 0;
};

// Blocks from `first_block` to 3 of bands handed on by an earlier engine (as
// Multiband Compressor 3 hands its bands to Multiband Compressor 5) through
// kind B bands, band 2 loud and compressed; in the poisoned run one sample of
// band 2 of the right channel is NaN in block 1, nothing else.
LinkedRun run_linked_bands(bool threaded, bool poisoned, int32_t first_block = 0) {
  test::BandStageRig rig(11);
  MultibandSettings s(false, 2, kBandsHaveDetectors | kBandsHaveEnvelopes, true);
  s.reset_defaults();
  s.band_cores[kPoisonedBand]->threshold = 1000.0f;
  s.band_cores[kPoisonedBand]->attack = 100.0f;
  auto link = std::make_unique<MultibandLink>();
  EngineLaneThreads jobs;
  MultibandEngine engine(rig.workspaces, 0, &s, threaded ? &jobs : nullptr, EngineLaneThreads::kJobBase);
  jobs.engine = &engine;
  engine.use_workers = 1;
  const int32_t n = rig.length();
  LinkedRun run;
  for (int32_t block = first_block; block < kLinkedBlocks; ++block) {
    rig.pool->release_all();
    std::fill(rig.planes.begin(), rig.planes.end(), 0.0f);
    for (int32_t b = 0; b < kLinkedBands; ++b) {
      for (int32_t c = 0; c < 2; ++c) {
        float* band = link->bands.get() + static_cast<size_t>(kBandPlaneStride) * (kBandPlaneChannels * b + c);
        const double phase = 0.7 * b + 1.3 * c + 0.9 * block;
        for (int32_t i = 0; i < n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double amplitude = b == kPoisonedBand ? 20000.0 : 5000.0;
          band[i] = rig.masks->input_window[i] *
                    static_cast<float>(amplitude * std::sin(2.0 * M_PI * band_tone_bin(b, c) * t + phase));
          plane(rig.planes.data(), c)[i] += band[i];
        }
      }
    }
    if (poisoned && block == kPoisonedBlock) {
      const size_t right_band = static_cast<size_t>(kBandPlaneStride) * (kBandPlaneChannels * kPoisonedBand + 1);
      link->bands.get()[right_band + n / 2] = std::numeric_limits<float>::quiet_NaN();
    }
    engine.process(rig.context.get(), rig.planes.data(), 2, link.get(), nullptr);
    run.planes[block].assign(rig.planes.begin(), rig.planes.begin() + 2 * kPlaneStride);
    run.non_finite[block] = engine.non_finite_bands();
  }
  run.started = jobs.started;
  return run;
}

// Amplitude of bin k in the first n samples of channel c of a run's planes.
double bin_amplitude(const std::vector<float>& planes, int32_t c, int32_t k, int32_t n) {
  double re = 0.0, im = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double x = planes[static_cast<size_t>(c) * kPlaneStride + i];
    re += x * std::cos(2.0 * M_PI * k * i / n);
    im += x * std::sin(2.0 * M_PI * k * i / n);
  }
  return 2.0 * std::hypot(re, im) / n;
}

// A band that goes wrong in the right channel only, with the channels'
// work spread over threads: the engine reports that band, leaves it out of
// the right channel for that block and starts it over; the left channel is
// what it would have been without the fault; and every channel has the bits
// of the one-thread run.
TEST(EngineLanes, BandPoisonedInTheRightChannelOnlyIsReportedDroppedAndRestarted) {
  const LinkedRun serial = run_linked_bands(false, true);
  const LinkedRun threaded = run_linked_bands(true, true);
  const LinkedRun clean = run_linked_bands(false, false);
  const int32_t n = 2048;
  EXPECT_GT(threaded.started, 0);
  for (int32_t block = 0; block < kLinkedBlocks; ++block) {
    SCOPED_TRACE(::testing::Message() << "block " << block);
    for (int32_t c = 0; c < 2; ++c) {
      const auto first = serial.planes[block].begin() + static_cast<ptrdiff_t>(c) * kPlaneStride;
      const auto lanes = threaded.planes[block].begin() + static_cast<ptrdiff_t>(c) * kPlaneStride;
      EXPECT_TRUE(std::equal(first, first + n, lanes)) << "channel " << c << " differs from the one-thread run";
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(*(first + i))) << "channel " << c << " sample " << i;
    }
    EXPECT_EQ(threaded.non_finite[block], serial.non_finite[block]);
    EXPECT_EQ(serial.non_finite[block], block == kPoisonedBlock ? 1u << kPoisonedBand : 0u)
        << "only the poisoned band is reported, and only in its block";
    EXPECT_EQ(clean.non_finite[block], 0u);
    if (block <= kPoisonedBlock) {
      const auto left = serial.planes[block].begin();
      EXPECT_TRUE(std::equal(left, left + n, clean.planes[block].begin())) << "the left channel is untouched";
    }
  }
  // The right channel's band 2 is silence in the poisoned block; its other
  // bands play on.
  const int32_t poisoned_bin = band_tone_bin(kPoisonedBand, 1);
  const double clean_level = bin_amplitude(clean.planes[kPoisonedBlock], 1, poisoned_bin, n);
  ASSERT_GT(clean_level, 1000.0);
  EXPECT_LT(bin_amplitude(serial.planes[kPoisonedBlock], 1, poisoned_bin, n), 0.01 * clean_level);
  for (int32_t b = 0; b < kLinkedBands; ++b) {
    if (b == kPoisonedBand) continue;
    const int32_t bin = band_tone_bin(b, 1);
    EXPECT_NEAR(bin_amplitude(serial.planes[kPoisonedBlock], 1, bin, n),
                bin_amplitude(clean.planes[kPoisonedBlock], 1, bin, n), 0.1 * clean_level)
        << "band " << b;
  }
  // Started over, band 2 of both channels begins the next block as an engine
  // that starts there does (at full gain, attacking again), where the run
  // without the fault has long been compressing it.
  const LinkedRun fresh = run_linked_bands(false, false, kPoisonedBlock + 1);
  for (int32_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(::testing::Message() << "channel " << c);
    const int32_t bin = band_tone_bin(kPoisonedBand, c);
    const double started_over = bin_amplitude(fresh.planes[kPoisonedBlock + 1], c, bin, n);
    const double compressing = bin_amplitude(clean.planes[kPoisonedBlock + 1], c, bin, n);
    ASSERT_GT(started_over, 1.1 * compressing);
    EXPECT_NEAR(bin_amplitude(serial.planes[kPoisonedBlock + 1], c, bin, n), started_over, 0.04 * started_over);
  }
}

}  // namespace
}  // namespace kalvora
