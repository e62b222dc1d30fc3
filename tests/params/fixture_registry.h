#pragma once
// A small registry laid out like the program's: the four definition lists
// with their scope markers at the same places, a few items of every kind
// (with the ids the settings reader converts) and engine fields of its own.

#include <memory>
#include <string>

#include "engine/audio_engine.h"
#include "params/parameter_registry.h"
#include "settings/eq_curve.h"
#include "settings/pnr_settings.h"

namespace kalvora::testing {

// Live fields the fixture binds its parameters to.
struct FixtureFields {
  float extra_loudness = 1.0f;
  uint8_t fm_enabled = 0;
  int32_t agc_bands = 2;
  int32_t detector_mode = 0;
  float window_x = 0.0f;
  EqCurve equalizer = EqCurve::with_layout(256, 9, -1, 1);
  char password[160] = {};
};

// Ids of fixture items that are not among the program's own ids.
inline constexpr int32_t kWindowXId = 90001;        // before "---ALLSETTINGS START---"
inline constexpr int32_t kDetectorModeId = 90002;   // list "Compressor" / "Detector"
inline constexpr int32_t kEqualizerId = 90003;      // curve "Equalizer" / "PEQ"
inline constexpr int32_t kOutsideId = 90004;        // after the settings, never saved
inline constexpr int32_t kLevelId = 90005;          // float "Common" / "Level", preset default differs
inline constexpr int32_t kStationId = 90006;        // string "RDS" / "Station"
inline constexpr int32_t kTransmitterGroupId = 10245;
inline constexpr int32_t kProcessingGroupId = 10707;
inline constexpr int32_t kPasswordId = 3003;
inline constexpr int32_t kWaveformIntervalId = 90007;
inline constexpr int32_t kProgramTypeId = 90008;     // list "RDS" / "Program type", free text allowed

// The engine shared by the tests of this program.
AudioEngine& test_engine();

struct FixtureRegistry {
  std::unique_ptr<FixtureFields> fields = std::make_unique<FixtureFields>();
  std::unique_ptr<ParameterRegistry> registry;

  FixtureRegistry();
  ParameterRegistry& operator*() { return *registry; }
  ParameterRegistry* operator->() { return registry.get(); }
};

bool file_exists(const std::string& path);

}  // namespace kalvora::testing
