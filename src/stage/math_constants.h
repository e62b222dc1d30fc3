#pragma once

#include <numbers>

namespace kalvora {

// 3.1415927f: the float nearest pi, which the window and curve tables are built with.
inline constexpr float kPi = std::numbers::pi_v<float>;
// 6.2831855f, twice the float pi (doubling is exact).
inline constexpr float kTwoPi = 2.0f * kPi;

}  // namespace kalvora
