#pragma once
// The levels the guard holds each place of the chain to (16-bit scale). A
// stage's output may well exceed full scale, but not these: each is above
// what the stage gives with its settings in their ranges, so that a block
// beyond it is a fault of that stage and not of a later one that only
// amplified it.

namespace kalvora {

inline constexpr float kFullScale = 32768.0f;
// "Kalvora Configuration" / "Gain" at most 40, "Balance" at most doubles one
// channel; the input band filter rings a little above its input.
inline constexpr float kInputGainMaximum = 40.0f;
inline constexpr float kBalanceGainMaximum = 2.0f;
inline constexpr float kInputFilterRange = 2.0f;
// What the repair stages hand on stays within these times what came in:
// the declipper rebuilds peaks above the clipped level and the delossifier
// fills holes (18 dB); the others only take away, but their transforms may
// ring above a peak (6 dB).
inline constexpr float kRebuildingRepairRange = 8.0f;
inline constexpr float kReducingRepairRange = 2.0f;
// "Common" / "Pre amplifier" and "Post amplifier" at most.
inline constexpr float kPreAmplifierMaximum = 40.0f;
inline constexpr float kPostAmplifierMaximum = 10.0f;
// The equaliser's curve lifts a block by 24 dB at most (the presets draw
// within 12 dB).
inline constexpr double kEqualizerLevelRange = 16.0;
// "Side Channels" / "Channel 1 Volume" and "Channel 2 Volume" at most 20 %.
inline constexpr float kSideChannelVolumeMaximum = 20.0f;
// What the output paths hand the writer: the limited audio at the post
// amplifier's largest gain, with room for the multiplex's subcarriers and
// the paths' filters. Beyond it the writer would only write full scale.
inline constexpr float kOutputLevelRange = 4.0f * kPostAmplifierMaximum;

}  // namespace kalvora
