#pragma once
// The subcarrier levels of the composite (pilot, RDS, SCA channels), in
// percent, held to the ranges their settings offer where the composite uses
// them. A settings file may hold any value: a pilot at 100 % would leave the
// programme a negative share (inverted, clipped audio), a negative level
// would raise the programme above full deviation.

namespace kalvora {

inline constexpr float kMaxPilotLevel = 18.0f;
inline constexpr float kMaxRdsLevel = 9.0f;
inline constexpr float kMaxScaLevel = 20.0f;

// `percent` within [0, maximum]; NaN counts as 0.
float held_subcarrier_level(float percent, float maximum);

inline float held_pilot_level(float percent) { return held_subcarrier_level(percent, kMaxPilotLevel); }
inline float held_rds_level(float percent) { return held_subcarrier_level(percent, kMaxRdsLevel); }
inline float held_sca_level(float percent) { return held_subcarrier_level(percent, kMaxScaLevel); }

}  // namespace kalvora
