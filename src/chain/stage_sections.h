#pragma once
// The settings section of each step of the stage sequence, as the warning
// about non-finite audio names it: the section a user opens to find the
// values of the stage that made such audio.

namespace kalvora::stage_section {

inline constexpr const char* kConfiguration = "Kalvora Configuration";  // the input gains
inline constexpr const char* kPnr = "PNR";
inline constexpr const char* kDeclipper = "Declipper";
inline constexpr const char* kDequantizer = "Dequantizer";
inline constexpr const char* kDelossifier = "Delossifier";
inline constexpr const char* kFmHiss = "FM Hiss";
inline constexpr const char* kNoiseGate = "Noise Gate";
inline constexpr const char* kOutputFilter = "Output Filter";
inline constexpr const char* kPhaseRotator = "Phase Rotator";
// The pre and post amplifiers, the clipper, the bass protection, the
// de-esser and the output limiter.
inline constexpr const char* kCommon = "Common";
inline constexpr const char* kStereo = "Stereo";
inline constexpr const char* kStereoDelay = "Stereo Delay";
inline constexpr const char* kChannelDelay = "Channel Delay";
inline constexpr const char* kRazedizUvazaduv2 = "Razediz Uvazaduv 2";
inline constexpr const char* kPhaseEqualizer = "Phase Equalizer";
inline constexpr const char* kPreCompressor = "Pre Compressor";
inline constexpr const char* kPreCompressorBass = "Pre Compressor Bass";
inline constexpr const char* kPostAgcCompressor = "Post Agc Compressor";
inline constexpr const char* kEqualizer = "Equalizer";
inline constexpr const char* kMultibandCompressor = "Multiband Compressor";
inline constexpr const char* kDuroZizi = "Duro Zizi";
inline constexpr const char* kVurivizaVuzer = "Vuriviza Vuzer";
inline constexpr const char* kMultibandCompressor3 = "Multiband Compressor 3";
inline constexpr const char* kMultibandCompressor5 = "Multiband Compressor 5";
inline constexpr const char* kBassBoost = "Bass Boost";
inline constexpr const char* kBs412 = "BS412";  // also the multipath stereo stage
inline constexpr const char* kSinglebandCompressor = "Singleband Compressor";
inline constexpr const char* kSinglebandCompressor2 = "Singleband Compressor 2";
inline constexpr const char* kFinalLimiter = "Final Limiter";
inline constexpr const char* kLossyOutput = "Lossy compression output optimization";
inline constexpr const char* kFmTransmitter = "FM Transmitter";
inline constexpr const char* kAmTransmitter = "AM Transmitter";
inline constexpr const char* kSideChannels = "Side Channels";

}  // namespace kalvora::stage_section
