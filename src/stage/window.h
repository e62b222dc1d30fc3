#pragma once
// Frame windows shared by the window tables, the clipper and the repair
// stages. A window of `length` values rises over `flank` values, stays at 1.0
// and falls over `flank` values.

namespace kalvora {

// One Hann-shaped sample raised to `exponent`:
// (0.5 - 0.5 cos((2i + 1) pi / n))^exponent, never below 1e-13.
float powered_hann_sample(int i, int n, float exponent);

// Cross-fade window: each flank value and the value `length - flank` further
// on sum to exactly 1, so frames at hop `length - flank` add up to unity.
// The flanks follow a Hann curve raised to 1.71.
void make_window(float* window, int length, int flank);

// Plain Hann flanks (exponent 1 over twice the flank), 1.0 between. When
// 2 x flank exceeds the length the falling flank overwrites the rising one.
void make_hann_flank_window(float* values, int length, int flank);

}  // namespace kalvora
