/*
 * Gives both band stages an empty process, which leaves the planes as they were, and an output
 * gain worked out from the settings record.
 */
#include "dsp/dynamics/band_dynamics.h"

#include "settings/compressor_settings.h"

namespace kalvora {

namespace {

float drive_times_output_level(const CompressorSettings* settings) {
  // Unity without a record; drive 2 with output_level 0.75 gives 1.5.
  return settings ? settings->drive * settings->output_level : 1.0f;
}

}  // namespace

// Keeps the pointer, so the record must outlive the stage.
BandDynamicsA::BandDynamicsA(const StageWorkspace& workspace, CompressorSettings* settings_record)
    : settings(settings_record) {
  set_up({.workspace = &workspace});
}

void BandDynamicsA::process(const BlockContext*, float*, int32_t, uint8_t*) {}

float BandDynamicsA::output_gain() const { return drive_times_output_level(settings); }

BandDynamicsB::BandDynamicsB(const StageWorkspace* thread_workspaces, CompressorSettings* settings_record)
    : settings(settings_record) {
  // Entry 0 doubles as the stage's own workspace.
  set_up({.workspace = &thread_workspaces[0], .thread_workspaces = thread_workspaces});
}

void BandDynamicsB::process(const BlockContext*, float*, int32_t, uint8_t*) {}

// Read afresh at each call, so changed settings count at once.
float BandDynamicsB::output_gain() const { return drive_times_output_level(settings); }

}  // namespace kalvora
