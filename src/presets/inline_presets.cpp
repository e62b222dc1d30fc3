// The presets that write the engine's live settings directly: the two
// constant-volume rows and the six AM transmitter rows. They run after the
// engine's own defaults were restored; no transfer from the registry follows.

#include <algorithm>
#include <iterator>

#include "engine/audio_engine.h"
#include "presets/live_settings.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

// A live write named by its parameter: a flag (on/off) or a number.
struct LiveWrite {
  int32_t id;
  bool is_flag;
  float value;  // 1 or 0 for a flag
};

constexpr LiveWrite live_on(int32_t id) { return {id, true, 1.0f}; }
constexpr LiveWrite live_off(int32_t id) { return {id, true, 0.0f}; }
constexpr LiveWrite live_number(int32_t id, float value) { return {id, false, value}; }

void write_all(const LiveSettings& live, std::span<const LiveWrite> writes) {
  for (const LiveWrite& w : writes) {
    if (w.is_flag)
      live.set_flag(w.id, w.value != 0.0f);
    else
      live.set_number(w.id, w.value);
  }
}

// The classic multiband compressor keeps its band speeds in arrays of 11
// (entry 0 and bands 1 to 10); these presets fill every entry.
void set_band_speeds(AudioEngine& engine, float attack, float decay) {
  auto& compressor = engine.settings.multiband_compressor;
  std::fill(std::begin(compressor.attack_speed), std::end(compressor.attack_speed), attack);
  std::fill(std::begin(compressor.decay_speed), std::end(compressor.decay_speed), decay);
}

constexpr int32_t kNoiseGateEnabledId = 11;
constexpr int32_t kBassBoostEnabledId = 244;

constexpr LiveWrite kConstantVolumeWrites[] = {
    live_on(25),             // Pre Compressor: Enabled
    live_on(33),             // Multiband Compressor: Enabled
    live_number(85, 1.0f),   // Above Top Limiter
    live_number(93, 0.6f),   // Final limiter value
    live_number(94, 0.5f),   // Final limiter decay speed
    live_on(87),             // Postprocessing enabled
    live_number(95, 1.0f),   // Final limiter clipping
    live_number(6, 10.0f),   // Common: Pre amplifier
    live_number(7, 0.93f),   // Common: Post amplifier
    live_number(107, 1.0f),  // Final Limiter: Pre-amp
    live_on(105),            // Final Limiter: Enabled
    live_on(225),            // Stereo AZIMUTH Enabled
    live_on(227),            // Stereo Boost Enabled
    live_number(228, 3.0f),  // Stereo Boost strength
    live_number(229, 2.0f),  // Stereo Boost maximum amplification
};
constexpr float kConstantVolumeAttack = 0.00005f;
constexpr float kConstantVolumeDecay = 0.0004f;

// The AM rows: both regions, then what only one region or only the soft or
// the full rows write.
constexpr LiveWrite kAmCommonWrites[] = {
    live_number(6, 40.0f),       // Common: Pre amplifier
    live_on(25),                 // Pre Compressor: Enabled
    live_number(27, 30000.0f),   // Pre Compressor: Maximum volume - Band 1
    live_on(33),                 // Multiband Compressor: Enabled
    live_number(93, 0.3f),       // Final limiter value
    live_number(94, 0.0004f),    // Final limiter decay speed
    live_on(87),                 // Postprocessing enabled
    live_number(215, 80.0f),     // Common: Bass protection - Deep bass boost
    live_on(10),                 // Common: Hard limit output
    live_on(98),                 // Output Filter: Enabled
};
constexpr LiveWrite kAmFullWrites[] = {
    live_off(105),              // Final Limiter: Enabled
    live_number(107, 1.0f),     // Final Limiter: Pre-amp
    live_on(539),               // Extra loudness - Enabled
    live_number(8, 3.0f),       // Extra loudness (live field 2.0)
    live_on(287),               // Singleband Compressor: AGC RMS style Enabled
    live_on(257),               // Phase Rotator: Enabled
    live_on(2787),              // AM Transmitter: AM Enabled
    live_on(2791),              // AM mono output
};
constexpr LiveWrite kAmSoftWrites[] = {
    live_on(105),               // Final Limiter: Enabled
    live_number(107, 1.5f),     // Final Limiter: Pre-amp
    live_off(257),              // Phase Rotator: Enabled
};
constexpr LiveWrite kAmEuropeWrites[] = {
    live_number(99, 4500.0f),   // Output Filter: Lowpass filter
};
constexpr LiveWrite kAmAmericaWrites[] = {
    live_number(19, 0.0f),      // Stereo: Image phase amplifier
    live_number(22, 0.0f),      // Stereo: Image width amplifier
    live_on(225),               // Stereo AZIMUTH Enabled
    live_on(226),               // Stereo Image Enabled
    live_number(99, 10000.0f),  // Output Filter: Lowpass filter
};
constexpr LiveWrite kAmAmericaFullWrites[] = {
    live_on(2788),              // AM modified 75us Pre-emphasis
    live_off(2789),             // Pre-emphasized AM output
};
constexpr float kAmAttack = 0.00013f;
constexpr float kAmDecay = 0.0008f;

}  // namespace

void PresetManager::preset_constant_volume(const ParameterRegistry& registry, AudioEngine& engine,
                                           bool reduced_noise) {
  const LiveSettings live(registry);
  if (reduced_noise) live.set_flag(kNoiseGateEnabledId, true);
  write_all(live, kConstantVolumeWrites);
  set_band_speeds(engine, kConstantVolumeAttack, kConstantVolumeDecay);
}

void PresetManager::preset_am_transmitter(const ParameterRegistry& registry, AudioEngine& engine,
                                          int32_t command_id) {
  const bool europe = command_id == 0 || command_id == 1 || command_id == 6;
  const bool america = command_id == 2 || command_id == 3 || command_id == 7;
  if (!europe && !america) return;
  const bool soft = command_id >= 6;
  const LiveSettings live(registry);
  if (command_id == 1 || command_id == 3) live.set_flag(kBassBoostEnabledId, true);
  write_all(live, kAmCommonWrites);
  set_band_speeds(engine, kAmAttack, kAmDecay);
  write_all(live, soft ? std::span<const LiveWrite>(kAmSoftWrites) : std::span<const LiveWrite>(kAmFullWrites));
  write_all(live, europe ? std::span<const LiveWrite>(kAmEuropeWrites) : std::span<const LiveWrite>(kAmAmericaWrites));
  if (america && !soft) write_all(live, kAmAmericaFullWrites);
}

}  // namespace kalvora
