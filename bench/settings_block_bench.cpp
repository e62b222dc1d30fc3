// Construction and reset time of the engine's settings block. The block is
// built in place in storage allocated once, as the engine holds it.

#include <benchmark/benchmark.h>

#include <memory>
#include <new>

#include "settings/engine_level_settings.h"
#include "settings/settings_block.h"

namespace {

using kalvora::EngineLevelSettings;
using kalvora::SettingsBlock;

// A plain byte array may start at any address; alignas makes it a valid place to construct the
// block.
struct BlockStorage {
  alignas(SettingsBlock) unsigned char bytes[sizeof(SettingsBlock)];
};

void BM_SettingsBlockConstructAndFullReset(benchmark::State& state) {
  auto storage = std::make_unique<BlockStorage>();
  for (auto _ : state) {
    // Placement new allocates nothing, so the loop times construction, reset and destruction
    // without the cost of this storage.
    SettingsBlock* block = new (storage->bytes) SettingsBlock();
    block->reset_defaults(true);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    // The unique_ptr owns only bytes and would never run this destructor, so it is called by hand
    // before the next pass builds over the same storage.
    block->~SettingsBlock();
  }
  state.counters["bytes"] = static_cast<double>(sizeof(SettingsBlock));
}
BENCHMARK(BM_SettingsBlockConstructAndFullReset)->Unit(benchmark::kMicrosecond);

void BM_SettingsBlockReset(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  // Constructed once outside the loop, so only the two resets are timed.
  auto block = std::make_unique<SettingsBlock>();
  EngineLevelSettings engine_level;
  for (auto _ : state) {
    block->reset_defaults(full);
    engine_level.reset_defaults(full);
    benchmark::DoNotOptimize(block.get());
    benchmark::ClobberMemory();
  }
  state.SetLabel(full ? "full" : "before a preset");
}
BENCHMARK(BM_SettingsBlockReset)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
