#pragma once
// A processing chain with its own settings, scratch pool and block context,
// and block planes for both halves of the stage sequence; shared by the chain
// tests and the chain benchmark. Header only: the benchmark program includes
// it by relative path and does not link the test-support library.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain/processing_chain.h"
#include "chain/thread_affinity.h"
#include "platform/fft.h"
#include "scoped_environment.h"  // by relative path: the benchmark has no tests/ include path
#include "settings/settings_block.h"
#include "stage/block_context.h"
#include "stage/block_layout.h"
#include "stage/scratch_pool.h"

namespace kalvora::test {

struct ChainRig {
  ChainRig() = default;
  explicit ChainRig(int32_t order, float fill = 0.0f) { build(order, fill); }

  // (Re)builds everything for blocks of 2^order samples at 44.1 kHz with a
  // quarter-block overlap, no thread affinities and default settings; every
  // plane of the three buffers holds `fill`.
  void build(int32_t order, float fill = 0.0f) {
    chain.reset();  // stops the old workers before anything they use goes
    init_fft_tables();
    settings = std::make_unique<SettingsBlock>();
    settings->reset_defaults(true);
    pool = std::make_unique<ScratchPool>();
    context = std::make_unique<BlockContext>(nullptr, pool.get());
    const int32_t length = 1 << order;
    context->block_length = length;
    context->overlap = length / 4;
    context->second_overlap = length / 4;
    context->fft_order = order;
    context->sample_rate = 44100.0f;
    context->refresh(0);
    ThreadAffinitySetting affinities[kChainThreadCount];
    chain = std::make_unique<ProcessingChain>(affinities, settings.get());
    chain->block_length = length;
    chain->latency_order = order;
    planes.assign(kMaxChannels * kPlaneStride, fill);
    second = third = planes;
  }

  // Declared in this order so that the chain goes first.
  std::unique_ptr<SettingsBlock> settings;
  std::unique_ptr<ScratchPool> pool;
  std::unique_ptr<BlockContext> context;
  std::unique_ptr<ProcessingChain> chain;
  std::vector<float> planes, second, third;
};

// Failed internal checks (an exhausted scratch pool, a bad release) append to
// "log" in the temporary directory. While alive, TMPDIR names `directory`
// instead; the previous value, or its absence, comes back afterwards.
class ScopedLogDirectory : public ScopedEnvironment {
 public:
  explicit ScopedLogDirectory(const std::string& directory) : ScopedEnvironment("TMPDIR", directory.c_str()) {}
};

}  // namespace kalvora::test
