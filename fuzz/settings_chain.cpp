// Fuzz target for hostile settings meeting the processing chain: arbitrary
// bytes are loaded as the settings file of a run over the built-in default
// preset, then a tenth of a second of music-like audio at 16-bit levels runs
// through the whole engine: two blocks at the default latency (more at
// shorter ones), so that a stage's set-up, its first block and the block
// after it (after a start-over, too) all run. Any value a file can hold must
// keep the chain within its memory and free of undefined behaviour. The
// engine is built once and reused by every input.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/audio_engine.h"
#include "fuzzer_flags.h"
#include "params/parameter_registry.h"
#include "params/password_digest.h"
#include "params/settings_file.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "presets/preset_manager.h"

namespace kalvora {
namespace {

// The built-in default preset: GENERIC, command id 4103.
constexpr int32_t kDefaultPresetCategory = 0;
constexpr int32_t kDefaultPresetCommand = 4103;
constexpr float kRate = 44100.0f;
// A tenth of a second. At the default latency of 4096 samples a block runs
// every 2048 frames: two blocks, each of which costs some hundreds of
// milliseconds in the instrumented build.
constexpr int32_t kFrames = 4410;

struct Rig {
  AudioEngine* engine = nullptr;
  ParameterRegistry* registry = nullptr;
  PresetManager* presets = nullptr;
  std::string settings_path;
  FILE* silent = nullptr;
};

Rig& rig() {
  static Rig* made = [] {
    init_fft_tables();
    enable_flush_to_zero();
    set_password_hash_cost(PasswordHashCost::kMinimum);
    auto* r = new Rig();
    r->engine = new AudioEngine();
    r->registry = new ParameterRegistry(*r->engine);
    r->presets = new PresetManager();
    std::string pattern = join_path(temp_dir(), "kalvora_fuzz_settings_XXXXXX");
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    r->settings_path = pattern;
    std::atexit([] { ::unlink(rig().settings_path.c_str()); });
    r->silent = std::fopen("/dev/null", "w");
    return r;
  }();
  return *made;
}

// Chords, a bass line and noise bursts near full scale, the same every run.
float music_word(int32_t frame, int32_t channel) {
  const double t = frame / static_cast<double>(kRate);
  const double beat = std::fmod(t * 2.0, 1.0);
  double v = 6000.0 * std::sin(2.0 * M_PI * 220.0 * t + channel) + 5000.0 * std::sin(2.0 * M_PI * 277.2 * t) +
             4000.0 * std::sin(2.0 * M_PI * 329.6 * t * (1.0 + 0.01 * channel)) +
             9000.0 * std::exp(-8.0 * beat) * std::sin(2.0 * M_PI * 55.0 * t);
  v += static_cast<double>(random_next() - 16384) * 0.3 * std::exp(-20.0 * beat);
  return static_cast<float>(std::round(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace
}  // namespace kalvora

// Inputs as long as a whole settings file. Every input runs the whole chain,
// which in the instrumented build takes a while: such units are the rule
// here, not findings to write out as "slow-unit" files.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char* const kFlags[] = {kalvora::fuzz::kSettingsMaxLen, "-report_slow_units=100000"};
  kalvora::fuzz::put_default_flags(argc, argv, kFlags);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvora;
  Rig& r = rig();
  FILE* file = std::fopen(r.settings_path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

  // As a run starts: the default preset, then the file over it.
  FILE* console = stderr;
  stderr = r.silent;
  r.presets->apply_preset(*r.registry, *r.engine, kDefaultPresetCategory, kDefaultPresetCommand);
  load_settings_from_command_line(*r.engine, *r.registry, r.settings_path, false);
  r.registry->read_parameters_from_engine(*r.engine);
  stderr = console;

  random_seed(1);
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    for (int32_t c = 0; c < 2; ++c) {
      float value = music_word(frame, c);
      r.engine->process_sample(value, kRate, (2 * frame + c) % 2048 == 0, c);
    }
  }
  return 0;
}
