/*
 * Restores compressor detector and envelope settings to defaults while keeping their link to the
 * core. Each reset builds a fresh object, copies the kept members into it and assigns it back. The
 * detector reset then also writes through the core pointer, with values chosen by band kind and
 * detector mode.
 */
#include "settings/compressor_settings.h"

namespace kalvora {

namespace {

// Core values the detector reset writes, by kind.
struct KindCoreDefaults {
  float threshold;
  float limit_level;
  float ratio;
  float release;
};

KindCoreDefaults kind_core_defaults(int32_t kind) {
  switch (kind) {
    case kCompressorKindSingleband2: return {16384.0f, 2097152.0f, 6.0f, 250.0f};
    case kCompressorKindPostAgc: return {1.5f, 2097152.0f, 3.0f, 50.0f};
    case kCompressorKindMultibandBand: return {8192.0f, 2097152.0f, 3.0f, 250.0f};
    case 3: return {16384.0f, 24525.0f, 1.0f, 250.0f};
    default: return {16384.0f, 2097152.0f, 3.0f, 250.0f};
  }
}

}  // namespace

CompressorDetectorSettings::CompressorDetectorSettings(int32_t kind, bool natural_dynamics)
    : band_kind(kind), block_detector(natural_dynamics ? 1 : 0) {
  look_ahead_time = natural_dynamics ? 1.0f : 0.0f;
}

void CompressorDetectorSettings::reset_defaults() {
  CompressorDetectorSettings defaults(band_kind, block_detector != 0);
  defaults.core = core;
  defaults.initialised = initialised;
  // The constructor reduces this to 0 or 1, so the stored value is copied back unchanged.
  defaults.block_detector = block_detector;
  *this = defaults;

  // Without a core, only the detector's own fields are reset.
  if (core == nullptr) return;
  const bool natural = block_detector != 0;
  const KindCoreDefaults kind = kind_core_defaults(band_kind);
  core->detection_type = (band_kind == kCompressorKindPostAgc || natural) ? 1 : 0;
  core->feedback = (band_kind == kCompressorKindPostAgc || natural) ? 0.0f : 1.0f;
  core->output_level = 1.0f;
  core->threshold = kind.threshold;
  core->limit_level = kind.limit_level;
  core->ratio = kind.ratio;
  core->knee = 1.0f;
  core->attack = 4.0f;
  core->release = kind.release;
  // Kind 3 gets no separation even with natural dynamics.
  core->channel_separation = (natural && band_kind != 3) ? 0.5f : 0.0f;
  limiter_maximum_release = 70.0f;
}

// Unlike the detector reset, this leaves the core's contents untouched.
void CompressorEnvelopeSettings::reset_defaults() {
  CompressorEnvelopeSettings defaults;
  defaults.core = core;
  defaults.initialised = initialised;
  *this = defaults;
}

}  // namespace kalvora
