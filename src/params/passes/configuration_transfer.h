#pragma once
// The configuration items that are not plain bound fields: the RDS settings,
// which travel through the encoder's accessors, and the UECP connection
// state, which only the engine writes.

namespace kalvora {

class AudioEngine;
class ParameterRegistry;

// Items to the encoder: each RDS setter runs only where the item differs from
// the encoder's stored value (texts: in their first 8,192 characters); the
// Windows-1252 flag is handed over every time. Also copies the UECP connected
// state into its item.
void transfer_configuration_specials_to_engine(ParameterRegistry& registry, AudioEngine& engine);

// The encoder's stored values and the UECP connected state into the items.
void read_configuration_specials_from_engine(ParameterRegistry& registry, AudioEngine& engine);

}  // namespace kalvora
