#pragma once
// Statements that a list attaches to particular items and that every walk
// over the list repeats (transfer in both directions, enable, constrain):
// they change item attributes, a few item values and a few engine fields
// from current values. The walks call them after the list's items.

#include <cstdint>

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

// Configuration list: the connection display of the remote control, the
// deprecated marks of the transmitter items and the enabled state of the
// waveform interval.
void repeat_configuration_statements(ParameterRegistry& registry, AudioEngine& engine);

// Repair and dynamics list, from its first position `first`: the rules its
// rows carry. Skipped (with a failed check) when the list does not stand at
// the positions its rows give.
void repeat_repair_and_dynamics_list_statements(ParameterRegistry& registry, AudioEngine& engine, int32_t first);

// Bass, multiband and limiter list: the rows' own statements at their places
// (display factors among them), then relative clip positions, linked attack
// and decay speeds, the absolute-highs gate levels, the "PER" curve's extra
// value, the band-link captions, the deprecated marks and the preset defaults.
void repeat_bass_multiband_limiter_statements(ParameterRegistry& registry, AudioEngine& engine);

// Bass, multiband and limiter list: when a multiband compressor raised its
// automatic-coupling flag, the rows whose automatic switch is on take their
// live fields as value and default; the flag is cleared. Runs before the
// list's items are copied, so the engine's couplings are what stays.
void take_automatic_couplings(ParameterRegistry& registry, AudioEngine& engine);

// Graphical list, position by position: the two value items it never stores,
// the enabled state of its waveform displays and of the references to the FM
// waveform, which panels, band references and meters show, and which
// singleband compressor's meters. Nothing here reaches the engine or a
// settings file.
void repeat_gui_items_statements(ParameterRegistry& registry);

// The configuration switch that holds a message's don't-show-again choice;
// 0 for a message without one.
int32_t message_switch_id(int32_t message_id);
// Whether the read-back sets the message's choice from its switch (the
// questions only send their choice to the engine).
bool message_choice_reads_back(int32_t message_id);

}  // namespace kalvora
