#pragma once
// The live value of every processing setting the stages read. One instance,
// a member of the engine, built once and never copied: stages keep pointers to
// its records and parameters are bound to its fields. Everything is held by
// value, so building it allocates nothing.
//
// Members are in the block's fixed order, one record or group per settings
// section. The engine restores the defaults with reset_defaults() (full at
// start-up, partial before each preset).

#include <cstdint>

#include "settings/band_level_settings.h"
#include "settings/bs412_settings.h"
#include "settings/clipper_settings.h"
#include "settings/compressor_settings.h"
#include "settings/declipper_settings.h"
#include "settings/duro_zizi_settings.h"
#include "settings/dynamics_group_settings.h"
#include "settings/eq_curve.h"
#include "settings/filter_group_settings.h"
#include "settings/fm_transmitter_settings.h"
#include "settings/highs_fill_settings.h"
#include "settings/multiband_settings.h"
#include "settings/pnr_settings.h"
#include "settings/pre_compressor_settings.h"
#include "settings/repair_group_settings.h"
#include "settings/spectral_stereo_settings.h"

namespace kalvora {

class SettingsBlock {
 public:
  // [0] "Stereo"; [1] no parameters; [2] "BS412" multipath stereo.
  SpectralStereoSettings spectral_stereo[3] = {SpectralStereoSettings(0), SpectralStereoSettings(0),
                                               SpectralStereoSettings(2)};
  // "Multiband Compressor", plus four "Stereo" boost settings.
  MultibandCompressorSettings multiband_compressor;
  PhaseRotatorSettings phase_rotator;                   // "Phase Rotator"
  SinglebandCompressorSettings singleband_compressor;   // "Singleband Compressor"
  PreCompressorSettings pre_compressor;                 // "Pre Compressor"
  ChannelDelaySettings channel_delay;                   // "Channel Delay"
  OutputFilterGroup output_filter;                      // "Output Filter", "FM Transmitter", "AM Transmitter"
  // mode = "FM Transmitter" / "Pre-emphasis time" (choice).
  EqCurveSlot fm_pre_emphasis;
  // No parameters; fed to the chain's second group of emphasis filters.
  EqCurveSlot emphasis_slot_2;
  // [0] "Noise Gate"; [1] the absolute-highs gate of the "Vuriviza Vuzer" step.
  NoiseGateSettings noise_gates[2];
  NoiseGateLevels noise_gate_levels;                    // "Noise Gate", "Vuriviza Vuzer"
  BassProtectionSettings bass_protection;               // "Common" / "Bass protection - ..."
  SinglebandRmsSettings singleband_rms;                 // "Singleband Compressor" / "AGC RMS style ..."
  FmHissSettings fm_hiss;                               // "FM Hiss"
  float deesser_limit = 200000.0f;                      // "Common" / "Extra loudness - De-esser limit"
  PreCompressorBassSettings pre_compressor_bass;        // "Pre Compressor Bass"
  LowLatencySettings low_latency;                       // "Phase Rotator" look-around; constructor only
  DeclipperSettings declipper;                          // "Declipper"
  DequantizerSettings dequantizer;                      // "Dequantizer"
  FinalLimiterSettings final_limiter;                   // "Final Limiter"
  float deesser_slope = 0.25f;                          // "Common" / "Extra loudness - De-esser slope"
  ClipperSettings clipper;                              // "Common" / "Extra loudness - ...", "BS412" composite clipping
  CompressorDetectorSettings singleband2_detector{kCompressorKindSingleband2, false};  // "Singleband Compressor 2"
  MultibandSettings multiband3{false, 1, kBandsHaveDetectors | kBandsHaveEnvelopes, false};  // "Multiband Compressor 3"
  MultibandSettings multiband5{false, 2, kBandsHaveDetectors | kBandsHaveEnvelopes, true};   // "Multiband Compressor 5"
  EqualizerSettings equalizer;                          // "Equalizer"
  PhaseEqualizerSettings phase_equalizer;               // "Phase Equalizer"
  CompressorDetectorSettings post_agc_detector{kCompressorKindPostAgc, false};  // "Post Agc Compressor"
  MultibandSettings razediz_uvazaduv2{true, 1, kBandsHaveDetectors, false};      // "Razediz Uvazaduv 2"
  DelossifierSettings delossifier;                      // "Delossifier"; constructor only
  PnrSettings pnr;                                      // "PNR"; constructor only
  CompressorEnvelopeSettings singleband2_envelope;      // "Singleband Compressor 2"
  CompressorSettings post_agc_core;                     // "Post Agc Compressor"; reached through its detector and envelope
  CompressorSettings singleband2_core;                  // "Singleband Compressor 2"; likewise
  CompressorEnvelopeSettings post_agc_envelope;         // "Post Agc Compressor"; constructor only
  BassBoostSettings bass_boost;                         // "Bass Boost"
  uint8_t hard_limit_output = 0;                        // "Common" / "Hard limit output"
  uint8_t stereo_boost_reverb_protection = 0;           // "Stereo" / "Stereo Boost Excessive Reverb Protection Enabled"
  StereoDelaySettings stereo_delay;                     // "Stereo Delay"; constructor only
  DuroZiziSettings duro_zizi;                           // "Duro Zizi"
  HighsFillSettings vuriviza_vuzer{false};              // "Vuriviza Vuzer"
  HighsFillSettings spectral_hole_filler{true};         // "Delossifier" / "Spectral hole filler - ..."
  Bs412Settings bs412;                                  // "BS412", "Singleband Compressor" / "BS412 ..."
  FmTransmitterSettings fm_transmitter;                 // "FM Transmitter", "BS412", "Common"
  AmTransmitterSettings am_transmitter;                 // "AM Transmitter"
  EqCurveSlot emphasis_slot_3;                          // no parameters

  // Links the two stand-alone compressors' detectors and envelopes to their
  // cores and resets the detectors. The engine then runs the full reset.
  SettingsBlock();
  SettingsBlock(const SettingsBlock&) = delete;
  SettingsBlock& operator=(const SettingsBlock&) = delete;

  // Restores the defaults record by record. Without `full` (before a preset)
  // the transmitter settings survive except the FM and AM switches.
  void reset_defaults(bool full);

  // Band levels of both noise gates from the noise gate levels, entries 1 to 7.
  void derive_noise_gate_levels();
};

}  // namespace kalvora
