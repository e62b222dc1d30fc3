#pragma once
// Adjustments made after a preset body.

namespace kalvora {

class ParameterRegistry;

// Adapts a body written for 50 us pre-emphasis to 75 us: Extra loudness down
// by 1/1.15 and Highs priority raised by half, to at most 1.15.
void adapt_preset_for_75us(ParameterRegistry& registry);

}  // namespace kalvora
