// Load and save time of a full-size settings file: a registry of a few
// thousand items of every kind, and the two stored noise profiles.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "params/bool_parameter.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/noise_profile_sections.h"
#include "params/parameter_registry.h"
#include "params/settings_file.h"
#include "params/settings_file_contents.h"
#include "params/string_parameter.h"
#include "platform/fft.h"
#include "platform/paths.h"
#include "settings/eq_curve.h"
#include "settings/pnr_settings.h"

namespace kalvora {
namespace {

constexpr int32_t kSections = 120;
constexpr int32_t kItemsPerSection = 40;  // 4800 items
// At namespace scope, so the rows outlive every registry whose list items are built from them.
constexpr ListRow kRows[] = {{0, "Off", "Off"}, {1, "Soft", "Soft"}, {2, "Hard", "Hard"}};

// Built on first use and shared by the benchmarks here. The FFT tables are set up before the
// engine is constructed, and the engine is never deleted, so no destructor runs for it at exit.
AudioEngine& bench_engine() {
  static AudioEngine* engine = [] {
    init_fft_tables();
    return new AudioEngine();
  }();
  return *engine;
}

// Items spread over many sections, after the configuration list's markers.
std::unique_ptr<ParameterRegistry> full_size_registry(EqCurve* curves) {
  ParameterRegistry::DefinitionLists lists = ParameterRegistry::DefinitionLists::built_in();
  // A copy taken before the member is replaced. The new list calls this copy; calling
  // lists.configuration instead would lead back into itself.
  const ParameterRegistry::DefinitionList configuration = lists.configuration;
  lists.configuration = [configuration, curves](ParameterRegistry& r, AudioEngine& e, int32_t& p, int32_t& s) {
    configuration(r, e, p, s);
    // Ids run on without gaps: the 4800 items take 100000 to 104799, the six curves 104800 to
    // 104805 and the string 104806.
    int32_t id = 100000;
    for (int32_t section = 0; section < kSections; ++section) {
      const std::string name = "Section " + std::to_string(section);
      for (int32_t k = 0; k < kItemsPerSection; ++k, ++id) {
        // The same 40 keys come back in each section, so only the section name together with the
        // key identifies an item.
        const std::string key = "Setting " + std::to_string(k) + " of a long descriptive name";
        // Of the 40 items in a section, 8 are bools, 16 floats, 8 ints and 8 lists, since two of
        // the five remainders give floats.
        switch (k % 5) {
          case 0:
            r.emplace<BoolParameter>(p, id, k % 2, false, "", name, key, CaptionSet("S|%s"));
            break;
          case 1:
          case 2:
            r.emplace<FloatParameter>(p, id, 0.0f, 10.0f, 10.0f, 0.1f * k + section, 2, 1.0f, "", name, key,
                                      CaptionSet("F|%.2f"));
            break;
          case 3:
            r.emplace<IntParameter>(p, id, 0, 100000, 100000, k * 37, "", name, key, CaptionSet("I|%lld"));
            break;
          default:
            // k is 4, 9, 14 and so on here, so k % 3 gives 1, 0, 2 in turn and all three rows
            // occur.
            r.emplace<ListParameter>(p, id, kRows, false, 3, 2, k % 3, "", name, key, CaptionSet("L|%s"));
            break;
        }
      }
    }
    // The caller's array must hold at least six curves and outlive the registry, because the items
    // are given pointers into it. Filling the points here overwrites whatever the curves held.
    for (int32_t c = 0; c < 6; ++c) {
      for (int32_t i = 0; i < kEqCurvePoints; ++i) curves[c].points[i] = 0.01f * i - 1.0f;
      r.emplace<EqCurveParameter>(p, id++, false, &curves[c], 0, "", "Curve " + std::to_string(c), "PEQ",
                                  CaptionSet("PEQ"));
    }
    r.emplace<StringParameter>(p, id++, 8192, std::string(600, 'r'), "", "RDS", "RadioText", CaptionSet("T|%s"));
  };
  return std::make_unique<ParameterRegistry>(bench_engine(), lists);
}

std::string bench_path(const char* name) { return join_path(temp_dir(), name); }

void BM_SaveSettingsFile(benchmark::State& state) {
  // Declared before the registry, so it is destroyed after the items that point into it.
  auto curves = std::make_unique<EqCurve[]>(6);
  auto registry = full_size_registry(curves.get());
  const std::string path = bench_path("kalvora_bench_save.kvx");
  for (auto _ : state) {
    // SkipWithError ends the loop but does not leave the function, so the file is still removed
    // below.
    if (!save_settings(bench_engine(), *registry, path, true)) state.SkipWithError("save failed");
  }
  state.counters["items"] = registry->size();
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveSettingsFile)->Unit(benchmark::kMillisecond);

void BM_LoadSettingsFile(benchmark::State& state) {
  auto curves = std::make_unique<EqCurve[]>(6);
  auto registry = full_size_registry(curves.get());
  const std::string path = bench_path("kalvora_bench_load.kvx");
  // Saved once, outside the timing. The bytes are read back only to learn the file's size for the
  // throughput figure; the load itself goes by path.
  save_settings(bench_engine(), *registry, path, true);
  std::string bytes;
  read_file_bytes(path, bytes);
  for (auto _ : state) {
    if (!load_settings_from_command_line(bench_engine(), *registry, path, false)) state.SkipWithError("load failed");
  }
  state.counters["items"] = registry->size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadSettingsFile)->Unit(benchmark::kMillisecond);

// Both profiles full: 8 channels of 4097 bins, three statistics each.
void BM_NoiseProfileSections(benchmark::State& state) {
  // On the heap because of its size: 2 profiles * 8 channels * 4097 bins * 3 statistics makes
  // 196656 values.
  auto pnr = std::make_unique<PnrSettings>();
  for (PnrNoiseProfile& profile : pnr->profiles) {
    // Fits the bin count: a real transform of 8192 samples has 8192 / 2 + 1 = 4097 bins.
    profile.block_size = 8192;
    profile.overlap = 4;
    profile.channels = kPnrChannels;
    for (int32_t c = 0; c < kPnrChannels; ++c) {
      for (int32_t b = 0; b < kPnrBins; ++b) profile.minimum[c][b] = profile.average[c][b] = profile.sigma[c][b] = 0.001f * b;
    }
  }
  SettingsFileContents contents;
  write_noise_profiles(*pnr, contents);
  const std::string text = contents.print();
  // Each pass is a full round trip: parse the text, read it into the profiles, write those to
  // fresh contents and print them. New contents objects each time keep entries from piling up over
  // the passes.
  for (auto _ : state) {
    SettingsFileContents parsed;
    parsed.parse(text);
    read_noise_profiles(parsed, *pnr);
    SettingsFileContents written;
    write_noise_profiles(*pnr, written);
    benchmark::DoNotOptimize(written.print());
  }
  // The text counts once per pass although it is both parsed and printed, so this is the rate of
  // the whole round trip.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NoiseProfileSections)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvora
