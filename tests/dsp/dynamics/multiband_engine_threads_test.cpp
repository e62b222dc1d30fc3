// The three multiband engines of the chain give the same bits with their
// split, band-gain and finishing jobs on the chain's workers, and on threads
// of their own with one worker refusing its part (every other block), as on
// the calling thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "chain/processing_chain.h"
#include "dsp/dynamics/multiband_engine.h"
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

}  // namespace
}  // namespace kalvora
