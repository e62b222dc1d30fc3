// Building the program's parameter registry (every definition list, the
// repair and dynamics list among them) and loading a settings file that
// holds all of its persisted items.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

AudioEngine& registry_build_engine() {
  static AudioEngine* engine = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *engine;
}

void BM_BuildProgramRegistry(benchmark::State& state) {
  AudioEngine& engine = registry_build_engine();
  int64_t items = 0;
  for (auto _ : state) {
    auto registry = std::make_unique<ParameterRegistry>(engine);
    items = registry->size();
    benchmark::DoNotOptimize(registry.get());
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_BuildProgramRegistry)->Unit(benchmark::kMillisecond);

void BM_LoadProgramSettings(benchmark::State& state) {
  AudioEngine& engine = registry_build_engine();
  ParameterRegistry registry(engine);
  const std::string text = registry.settings_text(engine);
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.load_settings_text(text, kScopeEverything, engine, false));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadProgramSettings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora
